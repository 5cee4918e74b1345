# shellcheck shell=bash
# Sourced by the bench scripts: assembles a corpus from a list in the form of
# bench/corpus.txt.
#
# make_corpus LIST DIR: copies the listed files, in list order, into DIR/corpus (a path
# ending in .gz is stored decompressed under its name without .gz), sets NAMES to their
# names in that order, and writes DIR/corpus.tar of the same files (fixed owner and time)
# as the input of the other tools. Two paths whose names differ at most in case are an
# error: the second would overwrite the first, or qarc would refuse the pair.
make_corpus() {
  local list=$1 dir=$2 path name
  local -A seen=()
  rm -rf "$dir" && mkdir -p "$dir/corpus"
  NAMES=()
  while read -r path; do
    [[ -z $path || $path == \#* ]] && continue
    name=$(basename "$path")
    [[ $path == *.gz ]] && name=${name%.gz}
    if [[ -n ${seen[${name,,}]:-} ]]; then
      echo "make_corpus: $name comes twice in $list (case aside)" >&2
      return 1
    fi
    seen[${name,,}]=1
    if [[ $path == *.gz ]]; then
      gzip -dc "$path" >"$dir/corpus/$name"
    else
      cp "$path" "$dir/corpus/$name"
    fi
    NAMES+=("$name")
  done <"$list"
  tar -C "$dir/corpus" -cf "$dir/corpus.tar" --owner=0 --group=0 --numeric-owner \
    --mtime=2000-01-01 "${NAMES[@]}"
}
