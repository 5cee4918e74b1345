#!/usr/bin/python3
"""Turns the measurements of bench/run.sh into results.md and size_speed.png.

Usage: report.py WORK_DIR RESULTS_DIR CORPUS_BYTES. Speeds are corpus bytes (MB = 10^6
bytes) per second, from the median wall time of hyperfine's runs and from its mean CPU
time (user + system), which a shared machine disturbs less.
"""
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

WINDOW_BYTES = 1 << 21  # run.sh writes every archive with -w 21
MIB = 1 << 20


def load_jobs(work, corpus_bytes):
    jobs = []
    with open(os.path.join(work, "jobs.tsv")) as f:
        for line in f:
            job_id, tool, level = line.rstrip("\n").split("\t")[:3]
            job = {"id": job_id, "tool": tool, "level": int(level)}
            with open(os.path.join(work, job_id + ".size")) as s:
                job["size"] = int(s.read())
            for phase in ("compress", "decompress"):
                with open(os.path.join(work, f"{job_id}.{phase}.json")) as j:
                    run = json.load(j)["results"][0]
                job[phase + "_wall"] = corpus_bytes / run["median"] / 1e6
                job[phase + "_cpu"] = corpus_bytes / (run["user"] + run["system"]) / 1e6
                job[phase + "_runs"] = len(run["times"])
                with open(os.path.join(work, f"{job_id}.{phase}.mem")) as m:
                    job[phase + "_mem"] = int(m.read().split()[-1]) * 1024
            jobs.append(job)
    return jobs


def find(jobs, job_id):
    return next(j for j in jobs if j["id"] == job_id)


def mb(value):
    return f"{value / MIB:.1f}"


def write_tables(out, jobs, corpus_bytes):
    ours = find(jobs, "qarc-9")
    out.append("## Writing\n")
    out.append("| tool | level | size (bytes) | % of input | size / qarc -m 9 | MB/s wall | MB/s CPU | peak RSS (MiB) |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|")
    for j in jobs:
        out.append(
            f"| {j['tool']} | {j['level']} | {j['size']} | {100 * j['size'] / corpus_bytes:.2f} "
            f"| {j['size'] / ours['size']:.3f} | {j['compress_wall']:.2f} | {j['compress_cpu']:.2f} "
            f"| {mb(j['compress_mem'])} |")
    out.append("\n## Decoding (qarc t / -d to /dev/null)\n")
    out.append("Ratio: the tool's CPU speed over ours (qarc t of the level-9 archive).\n")
    out.append("| tool | level of the input | MB/s wall | MB/s CPU | ratio to ours | peak RSS (MiB) |")
    out.append("|---|---|---:|---:|---:|---:|")
    for j in jobs:
        out.append(
            f"| {j['tool']} | {j['level']} | {j['decompress_wall']:.1f} | {j['decompress_cpu']:.1f} "
            f"| {j['decompress_cpu'] / ours['decompress_cpu']:.2f} | {mb(j['decompress_mem'])} |")


def load_paths(work, corpus_bytes):
    """The decoder's paths (run.sh measure_paths): name, MB/s wall and CPU."""
    paths = []
    with open(os.path.join(work, "paths.txt")) as f:
        for name in f.read().split():
            with open(os.path.join(work, f"path-{name}.json")) as j:
                run = json.load(j)["results"][0]
            paths.append({"name": name, "wall": corpus_bytes / run["median"] / 1e6,
                          "cpu": corpus_bytes / (run["user"] + run["system"]) / 1e6})
    return paths


def write_paths(out, jobs, paths):
    gz_best = max((j for j in jobs if j["tool"] == "gzip"), key=lambda j: j["decompress_cpu"])
    portable = next(p for p in paths if p["name"] == "portable")
    out.append("\n## Decoder paths (qarc t of the level-9 archive)\n")
    out.append("Each path forced with QSETUP_DECODER_PATH; without it the decoder takes the "
               "fastest path the processor has (CPUID). The portable path is the one for "
               "processors without SSE2.\n")
    out.append("| path | MB/s wall | MB/s CPU | ratio to portable | ratio to gzip -d (fastest input) |")
    out.append("|---|---:|---:|---:|---:|")
    for p in paths:
        out.append(f"| {p['name']} | {p['wall']:.1f} | {p['cpu']:.1f} | {p['cpu'] / portable['cpu']:.2f} "
                   f"| {p['cpu'] / gz_best['decompress_cpu']:.2f} |")


def write_targets(out, jobs, baseline_mem):
    ours = find(jobs, "qarc-9")
    fast = find(jobs, "qarc-1")
    xz9, gz9, xz1 = find(jobs, "xz-9"), find(jobs, "gzip-9"), find(jobs, "xz-1")
    fastest_xz = max((j for j in jobs if j["tool"] == "xz"), key=lambda j: j["decompress_cpu"])
    gz_best = max((j for j in jobs if j["tool"] == "gzip"), key=lambda j: j["decompress_cpu"])

    def verdict(ok):
        return "met" if ok else "MISSED"

    out.append("\n## Targets\n")
    out.append("| target | measured | verdict |")
    out.append("|---|---|---|")
    for label, x in (("xz -d (fastest of its inputs)", fastest_xz), ("xz -d (xz -9 input)", xz9)):
        r = ours["decompress_cpu"] / x["decompress_cpu"]
        out.append(f"| decoding at least as fast as {label} | ours {ours['decompress_cpu']:.1f} MB/s CPU, "
                   f"xz {x['decompress_cpu']:.1f} ({r:.2f}x) | {verdict(r >= 1)} |")
    r = ours["decompress_cpu"] / gz_best["decompress_cpu"]
    out.append(f"| decoding at least as fast as gzip -d (fastest of its inputs) | ours "
               f"{ours['decompress_cpu']:.1f} MB/s CPU, gzip -d {gz_best['decompress_cpu']:.1f} "
               f"({r:.2f}x) | {verdict(r >= 1)} |")
    out.append(f"| best level <= 0.85 x gzip -9 | {ours['size'] / gz9['size']:.3f} x gzip -9 "
               f"| {verdict(ours['size'] <= 0.85 * gz9['size'])} |")
    out.append(f"| best level within 10% of xz -9 | {ours['size'] / xz9['size']:.3f} x xz -9 "
               f"| {verdict(ours['size'] <= 1.10 * xz9['size'])} |")
    out.append(f"| best level <= 1.20 x xz -9 | {ours['size'] / xz9['size']:.3f} x xz -9 "
               f"| {verdict(ours['size'] <= 1.20 * xz9['size'])} |")
    out.append(f"| best level writes at least as fast as xz -9 | qarc -m 9 {ours['compress_cpu']:.2f} "
               f"MB/s CPU, xz -9 {xz9['compress_cpu']:.2f} "
               f"| {verdict(ours['compress_cpu'] >= xz9['compress_cpu'])} |")
    out.append(f"| fast level faster than xz -1 | qarc -m 1 {fast['compress_cpu']:.2f} MB/s CPU, "
               f"xz -1 {xz1['compress_cpu']:.2f} | {verdict(fast['compress_cpu'] > xz1['compress_cpu'])} |")
    peak = max(j["decompress_mem"] for j in jobs if j["tool"] == "qarc")
    extra = peak - baseline_mem
    out.append(f"| qarc t peak memory <= window + 1 MiB | peak {mb(peak)} MiB, of it {mb(baseline_mem)} "
               f"MiB the program with a 1 KB window: {mb(extra)} MiB for a {mb(WINDOW_BYTES)} MiB window "
               f"| {verdict(extra <= WINDOW_BYTES + MIB)} |")


def plot(jobs, corpus_bytes, path):
    fig, axes = plt.subplots(1, 2, figsize=(13, 5.5))
    markers = {"qarc": "o", "xz": "s", "gzip": "^", "zstd": "D"}
    for ax, phase, title in ((axes[0], "compress", "writing"), (axes[1], "decompress", "decoding")):
        for tool in markers:
            points = [j for j in jobs if j["tool"] == tool]
            xs = [j[phase + "_cpu"] for j in points]
            ys = [100 * j["size"] / corpus_bytes for j in points]
            ax.plot(xs, ys, marker=markers[tool], linestyle="-", label=tool)
            for j, x, y in zip(points, xs, ys):
                ax.annotate(str(j["level"]), (x, y), textcoords="offset points", xytext=(4, 4))
        ax.set_xscale("log")
        ax.set_xlabel(f"{title} speed, MB/s of CPU time (log)")
        ax.set_ylabel("compressed size, % of the corpus")
        ax.set_title(f"size against {title} speed")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    work, results, corpus_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
    jobs = load_jobs(work, corpus_bytes)
    with open(os.path.join(work, "qarc-baseline.mem")) as m:
        baseline_mem = int(m.read().split()[-1]) * 1024
    out = ["# Side-by-side benchmark\n",
           f"Corpus: {corpus_bytes} bytes (bench/corpus.txt); the other tools read one tar of it. "
           f"qarc archives use a {WINDOW_BYTES >> 20} MiB window (-w 21). Runs per tool: "
           f"{jobs[0]['compress_runs']} writing, {jobs[0]['decompress_runs']} decoding. "
           "MB = 10^6 bytes of the corpus per second. Machine: see machine.txt.\n"]
    write_tables(out, jobs, corpus_bytes)
    write_paths(out, jobs, load_paths(work, corpus_bytes))
    write_targets(out, jobs, baseline_mem)
    out.append("\n![size against speed](size_speed.png)\n")
    with open(os.path.join(results, "results.md"), "w") as f:
        f.write("\n".join(out) + "\n")
    plot(jobs, corpus_bytes, os.path.join(results, "size_speed.png"))


if __name__ == "__main__":
    main()
