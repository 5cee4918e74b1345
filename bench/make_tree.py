#!/usr/bin/env python3
"""Writes a tree of files for the writer's scale benchmark: MEGABYTES of data in files of
1 KB to 24 MB, the same tree for the same SEED. Most files are text-like (pieces of a
word salad, each slightly changed, so that the parse finds matches near and far and
literals between them); one in ten is noise.

    make_tree.py SEED MEGABYTES DIR
"""
import os
import random
import sys


def word_salad(rng, size):
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    words = ["".join(rng.choice(letters) for _ in range(rng.randint(1, 9))) for _ in range(3000)]
    parts, length = [], 0
    while length < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + "\n"
        parts.append(line)
        length += len(line)
    return bytearray("".join(parts)[:size], "ascii")


def text_file(rng, base, size):
    out = bytearray()
    while len(out) < size:
        at = rng.randrange(len(base) - 65536)
        piece = bytearray(base[at:at + rng.randint(64, 65536)])
        for _ in range(len(piece) // 512 + 1):
            piece[rng.randrange(len(piece))] = rng.randrange(256)
        out += piece
    return out[:size]


def main():
    seed, megabytes, root = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    base = word_salad(rng, 4 << 20)
    total, target, index = 0, megabytes << 20, 0
    while total < target:
        size = min(int(2 ** rng.uniform(10, 24.6)), target - total)
        folder = os.path.join(root, "d%02d" % (index % 17))
        os.makedirs(folder, exist_ok=True)
        data = rng.randbytes(size) if rng.random() < 0.1 else text_file(rng, base, size)
        with open(os.path.join(folder, "f%05d.%s" % (index, rng.choice(["txt", "dll", "dat"]))), "wb") as f:
            f.write(data)
        total += size
        index += 1


if __name__ == "__main__":
    main()
