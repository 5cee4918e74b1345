#!/usr/bin/env python3
"""What --keep-going recovers from damaged archives.

    python3 bench/salvage.py QARC [OUT]

Makes a 30-entry archive of mixed data with `QARC c` (text, structured binary, noise and
repetitive data, 1 KB to 64 KB each, from a fixed seed), then 200 copies with one bit
flipped each, at positions spread evenly over the coded data (after the file table), and
50 copies cut at random points of the coded data. Each copy is tested with `QARC t --json`
and `QARC t --keep-going --json`; an entry counts as recovered when its state is "ok"
(its checksum matched). Each copy is also extracted with `QARC x --keep-going`, and the
files it writes are compared with the sources. Prints the mean and the distribution of recovered entries for
both, and writes the same text to OUT when given.

The SHA-256 list: LIST_FLIPS further copies with one bit flipped each are extracted with
`QARC x --keep-going --json`, once alone and once with the archive's digest list beside
them (NAME.sha256, in sha256sum's form, made here from the sources). Counted: entries
reported "written" whose file differs from its source (a wrong file under a sound state,
which the 16-bit checksum lets through now and then), and entries the list turned from
"written" into "damaged".
"""
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile
from collections import Counter
from pathlib import Path

ENTRIES = 30
FLIPS = 200
CUTS = 50
SEED = 20261217
LIST_FLIPS = int(os.environ.get("SALVAGE_LIST_FLIPS", "2000"))


def make_tree(root: Path, rng: random.Random) -> None:
    words = ("setup install volume archive window match literal offset checksum "
             "entry folder file data disk media drive driver system program").split()
    for i in range(ENTRIES):
        size = rng.randint(1024, 65536)
        kind = i % 4
        if kind == 0:  # text
            out = []
            while sum(len(w) + 1 for w in out) < size:
                out.append(rng.choice(words))
            data = " ".join(out)[:size].encode()
        elif kind == 1:  # structured binary: records with counters
            data = b"".join(
                bytes([j & 0xFF, (j >> 8) & 0xFF, rng.randint(0, 3), 0x20]) for j in range(size // 4))
        elif kind == 2:  # noise
            data = bytes(rng.getrandbits(8) for _ in range(size))
        else:  # repetitive
            unit = bytes(rng.getrandbits(8) for _ in range(rng.randint(3, 40)))
            data = (unit * (size // len(unit) + 1))[:size]
        (root / f"f{i:02d}.bin").write_bytes(data)


def coded_data_start(archive: bytes) -> int:
    """The offset after the file table: where the coded stream begins."""
    count = archive[4] | (archive[5] << 8)
    at = 8
    for _ in range(count):
        for _ in range(2):  # name, comment: counted strings
            b = archive[at]
            if b < 0x80:
                at += 1 + b
            else:
                at += 2 + ((b & 0x7F) << 8 | archive[at + 1])
        at += 8  # size, dosTime, dosDate
    return at


def recovered(qarc: str, path: Path, keep_going: bool) -> int:
    args = [qarc, "t", "-q", "--json"] + (["--keep-going"] if keep_going else []) + [str(path)]
    run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    lines = [json.loads(line) for line in run.stdout.decode().splitlines() if line.strip()]
    return sum(1 for entry in lines if entry["state"] == "ok")


def wrong_files(qarc: str, path: Path, out: Path, tree: Path) -> int:
    """Extracts with --keep-going into out; the files written whose bytes differ from the
    source (an entry taken for sound although it is not): 0 unless a checksum collides."""
    subprocess.run([qarc, "x", "-q", "-y", "--keep-going", str(path), "-d", str(out)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wrong = 0
    for written in out.rglob("*"):
        if written.is_file():
            if written.read_bytes() != (tree / written.name).read_bytes():
                wrong += 1
            written.unlink()
    return wrong


def stored_names(qarc: str, archive: Path) -> list:
    run = subprocess.run([qarc, "l", "--json", str(archive)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True)
    return [entry["name"] for entry in json.loads(run.stdout)[0]["entries"]]


def write_list(names: list, tree: Path, path: Path) -> None:
    """The digest list of the sources under their stored names, as qarc media writes it."""
    lines = []
    for name in names:
        data = (tree / name.split("\\")[-1]).read_bytes()
        lines.append(f"{hashlib.sha256(data).hexdigest()}  {name.replace(chr(92), '/')}\n")
    path.write_text("".join(lines))


def extraction_states(qarc: str, path: Path, out: Path, tree: Path) -> Counter:
    """x --keep-going --json into out: the count of each state, and of "written" files whose
    bytes differ from the source ("wrong written")."""
    run = subprocess.run([qarc, "x", "-q", "-y", "--keep-going", "--json", str(path), "-d", str(out)],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    counts = Counter()
    for line in run.stdout.decode().splitlines():
        entry = json.loads(line)
        counts[entry["state"]] += 1
        if entry["state"] == "written":
            base = entry["name"].split("\\")[-1]
            written = next(out.rglob(base))
            if written.read_bytes() != (tree / base).read_bytes():
                counts["wrong written"] += 1
    for written in sorted(out.rglob("*"), reverse=True):
        if written.is_file():
            written.unlink()
    return counts


def list_measurement(qarc: str, archive: bytes, start: int, names: list, tree: Path,
                     work_dir: Path, rng: random.Random) -> list:
    coded = len(archive) - start
    copy = work_dir / "listed.q"
    listed = work_dir / "listed.q.sha256"
    alone, beside = Counter(), Counter()
    wrong_copies = [0, 0]
    turned = 0
    for _ in range(LIST_FLIPS):
        damaged = bytearray(archive)
        damaged[start + rng.randrange(coded)] ^= 1 << rng.randrange(8)
        copy.write_bytes(damaged)
        if listed.exists():
            listed.unlink()
        without = extraction_states(qarc, copy, work_dir / "out", tree)
        write_list(names, tree, listed)
        with_list = extraction_states(qarc, copy, work_dir / "out", tree)
        alone.update(without)
        beside.update(with_list)
        wrong_copies[0] += 1 if without["wrong written"] else 0
        wrong_copies[1] += 1 if with_list["wrong written"] else 0
        turned += max(0, without["written"] - with_list["written"])
    return [
        f"one flipped bit, x --keep-going --json, without and with the SHA-256 list ({LIST_FLIPS} copies)",
        f"  without the list: {alone['wrong written']} entries \"written\" with wrong bytes, "
        f"in {wrong_copies[0]} copies; {alone['damaged']} damaged",
        f"  with the list:    {beside['wrong written']} entries \"written\" with wrong bytes, "
        f"in {wrong_copies[1]} copies; {beside['damaged']} damaged",
        f"  entries the list turned from \"written\" into \"damaged\": {turned}",
    ]


def distribution(counts: list) -> str:
    buckets = Counter()
    for n in counts:
        if n == ENTRIES:
            buckets["30"] += 1
        elif n == 0:
            buckets["0"] += 1
        else:
            low = (n - 1) // 5 * 5 + 1
            buckets[f"{low}-{min(low + 4, ENTRIES - 1)}"] += 1
    order = ["0", "1-5", "6-10", "11-15", "16-20", "21-25", "26-29", "30"]
    return "  ".join(f"{key}: {buckets[key]}" for key in order)


def summary(name: str, without: list, with_: list) -> list:
    gained = sum(1 for a, b in zip(without, with_) if b > a)
    return [
        f"{name} ({len(without)} copies)",
        f"  without --keep-going: mean {sum(without) / len(without):.2f} of {ENTRIES} entries recovered",
        f"    distribution: {distribution(without)}",
        f"  with --keep-going:    mean {sum(with_) / len(with_):.2f} of {ENTRIES} entries recovered",
        f"    distribution: {distribution(with_)}",
        f"  copies where --keep-going recovered more: {gained}; total entries gained: "
        f"{sum(with_) - sum(without)}",
    ]


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    qarc = sys.argv[1]
    rng = random.Random(SEED)
    with tempfile.TemporaryDirectory(prefix="qarc-salvage.") as work:
        work_dir = Path(work)
        tree = work_dir / "tree"
        tree.mkdir()
        make_tree(tree, rng)
        archive_path = work_dir / "mixed.q"
        subprocess.run([qarc, "c", "-q", str(archive_path), str(tree)], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        archive = archive_path.read_bytes()
        start = coded_data_start(archive)
        coded = len(archive) - start
        assert recovered(qarc, archive_path, False) == ENTRIES, "the sound archive does not test ok"
        copy = work_dir / "copy.q"
        flips = ([], [])
        wrong = 0
        for k in range(FLIPS):
            offset = start + (k * coded) // FLIPS + rng.randrange(max(1, coded // FLIPS))
            damaged = bytearray(archive)
            damaged[offset] ^= 1 << rng.randrange(8)
            copy.write_bytes(damaged)
            flips[0].append(recovered(qarc, copy, False))
            flips[1].append(recovered(qarc, copy, True))
            wrong += wrong_files(qarc, copy, work_dir / "out", tree)
        cuts = ([], [])
        for _ in range(CUTS):
            copy.write_bytes(archive[:rng.randrange(start, len(archive))])
            cuts[0].append(recovered(qarc, copy, False))
            cuts[1].append(recovered(qarc, copy, True))
            wrong += wrong_files(qarc, copy, work_dir / "out", tree)
        list_lines = list_measurement(qarc, archive, start, stored_names(qarc, archive_path), tree,
                                      work_dir, rng) if LIST_FLIPS > 0 else []
    lines = [f"archive: {ENTRIES} entries of mixed data, {len(archive)} bytes, coded data "
             f"from offset {start} ({coded} bytes); seed {SEED}"]
    lines += summary("one flipped bit", *flips)
    lines += summary("cut at a random point", *cuts)
    lines.append(f"files written by x --keep-going over all {FLIPS + CUTS} copies whose bytes "
                 f"differ from the source: {wrong}")
    lines += list_lines
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if len(sys.argv) > 2:
        Path(sys.argv[2]).write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
