#!/usr/bin/env bash
# The packages as a user gets them (scripts/package.sh, reusing the built trees): the
# Debian package's fields and files, lintian without errors, and the package unpacked
# into a temporary root, whose qarc shows the version and makes and verifies a disc
# without --stub (it finds the packaged setup.exe); its bash completion offers commands,
# options and their values; the zip's listing. Prints what a release note shows. The
# zip's qarc.exe is tested under Wine by the win32 tests (zip_test.sh).
# Usage: package_test.sh (from anywhere in the clone).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/qsetup-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mapfile -t packages < <(bash scripts/package.sh 2> "$work/package.log") ||
  { tail -n 30 "$work/package.log" >&2; echo "FAIL: scripts/package.sh" >&2; exit 1; }
deb=${packages[0]} zip=${packages[1]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/host/CMakeCache.txt)
[ "$(basename "$deb")" = "qsetup_${version}_amd64.deb" ] || fail "the package is named $(basename "$deb")"
[ "$(basename "$zip")" = "qsetup-${version}-win32.zip" ] || fail "the zip is named $(basename "$zip")"

echo "---- dpkg-deb -I $(basename "$deb")"
dpkg-deb -I "$deb" | tee "$work/info.txt"
echo "---- dpkg-deb -c $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$work/contents.txt"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qsetup ] && [ "$(field Version)" = "$version" ] && [ "$(field Architecture)" = amd64 ] ||
  fail "package fields: $(cat "$work/info.txt")"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no maintainer or description"
# From the binary: the libraries qarc links, not a list written by hand.
for library in libarchive13 libpng16-16 libssl3 libstdc++6 libc6; do
  field Depends | grep -q "$library" || fail "Depends lacks $library: $(field Depends)"
done
for path in ./usr/bin/qarc ./usr/share/qsetup/setup.exe ./usr/share/man/man1/qarc.1.gz \
  ./usr/share/bash-completion/completions/qarc ./usr/share/doc/qsetup/copyright \
  ./usr/share/doc/qsetup/changelog.gz ./usr/share/doc/qsetup/README.md ./usr/share/doc/qsetup/CHANGELOG.md \
  $(ls docs/*.md | sed 's|^|./usr/share/doc/qsetup/|'); do
  grep -q " $path\$" "$work/contents.txt" || fail "the package lacks $path"
done

echo "---- lintian $(basename "$deb")"
lintian --fail-on error "$deb" | tee "$work/lintian.txt" || fail "lintian reports errors"
grep -q '^E:' "$work/lintian.txt" && fail "lintian: $(grep '^E:' "$work/lintian.txt")"

# The package's own qarc, unpacked as apt would lay it out; its documents' links lead to
# files of the package; its manual page breaks no word at a hyphen and has no note for a
# build without media.
dpkg -x "$deb" "$work/root"
python3 tests/package/check_links.py "$work/root/usr/share/doc/qsetup" || fail "links in share/doc lead nowhere"
zcat "$work/root/usr/share/man/man1/qarc.1.gz" | groff -t -man -Tascii -P-cbou > "$work/man.txt" 2> "$work/man.err"
[ -s "$work/man.txt" ] && [ ! -s "$work/man.err" ] || fail "the manual page does not set: $(cat "$work/man.err")"
grep -n -- '[a-z]-$' "$work/man.txt" && fail "the manual page breaks words at hyphens"
tr -s " \n" "  " < "$work/man.txt" | grep -q "has no media command" && fail "the package's manual page says qarc has no media command"
qarc=$work/root/usr/bin/qarc
[ "$("$qarc" --version)" = "qarc $version" ] || fail "qarc --version: $("$qarc" --version)"
python3 -m zipfile -e "$zip" "$work/zip"
cmp -s "$work/root/usr/share/qsetup/setup.exe" "$work/zip/qsetup-$version-win32/setup.exe" ||
  fail "the two packages hold different setup.exe files"
mkdir -p "$work/payload"
printf 'installer\n' > "$work/payload/install.exe"
printf 'uninstaller\n' > "$work/payload/qxuninst.exe"
"$qarc" media "$work/disc" "$work/payload" --iso "$work/disc.iso" > "$work/media.out" 2>&1 ||
  fail "the packaged qarc's media without --stub: $(cat "$work/media.out")"
cmp -s "$work/disc/setup.exe" "$work/root/usr/share/qsetup/setup.exe" || fail "the disc's setup.exe is not the packaged one"
"$qarc" media --verify "$work/disc.iso" "$work/payload" > "$work/verify.out" 2>&1 ||
  fail "verify of the packaged qarc's disc: $(cat "$work/verify.out")"
grep -q "signature    unsigned" "$work/verify.out" || fail "the unsigned stub is not reported: $(cat "$work/verify.out")"

# The completion, with bash-completion's two helpers stood in for: commands, a command's
# options from its --help, the values of --medium, and folders after -d.
complete_line() {  # complete_line WORD...: the completions of the last word
  PATH="$work/root/usr/bin:$PATH" bash -c '
    _init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
    _filedir() { COMPREPLY=("filedir:${1:-any}"); }
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _qarc qarc "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
    "$work/root/usr/share/bash-completion/completions/qarc" "$@"
}
[ "$(complete_line qarc me)" = "media " ] || fail "completion of a command: $(complete_line qarc me)"
[ "$(complete_line qarc media --sign)" = "--sign-command --sign-password-file --sign-pkcs12 " ] ||
  fail "completion of media's options: $(complete_line qarc media --sign)"
[ "$(complete_line qarc media --medium c)" = "cd650 cd700 " ] || fail "completion of --medium: $(complete_line qarc media --medium c)"
[ "$(complete_line qarc x -d '')" = "filedir:-d " ] || fail "completion after -d: $(complete_line qarc x -d '')"
[ "$(complete_line qarc media --sign-pkcs12 '')" = "filedir:any " ] || fail "completion after --sign-pkcs12"

echo "---- $(basename "$zip")"
python3 -c 'import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(f"{i.file_size:>10}  {i.filename}")' "$zip"

[ "$failures" -eq 0 ] && echo "the packages are as they should be"
[ "$failures" -eq 0 ]
