#!/usr/bin/env python3
"""Benchmark cometcsv against wc -l and cat on generated element text.

Builds the release binary, generates the inputs (kept between runs), then
times the three commands interleaved, several rounds each, on cached files,
and prints a table of medians. It only reports; it never fails on speed.

    python3 bench/run.py [--rounds N] [--sizes 10M,100M,1G] [--data DIR]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
UNITS = {"K": 1 << 10, "M": 1000 * 1000, "G": 1 << 30}


def parse_size(text):
    return int(text[:-1]) * UNITS[text[-1]] if text[-1] in UNITS else int(text)


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCOMETCSV_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--parallel"], check=True, stdout=subprocess.DEVNULL)


def generate(data_dir, size, seed=1):
    path = os.path.join(data_dir, f"elements-{seed}-{size}.txt")
    if not os.path.exists(path):
        with open(path + ".part", "wb") as out:
            subprocess.run([os.path.join(BUILD, "bench", "generate_elements"), str(seed), str(size)],
                           stdout=out, check=True)
        os.rename(path + ".part", path)
    return path


def timed(command, path):
    """Seconds of one run, output discarded."""
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        status = subprocess.run(command + [path], stdout=sink, stderr=subprocess.DEVNULL).returncode
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{command[0]} failed on {path}")
    return seconds


def peak_rss_mib(command, path):
    """Peak resident set of one run, as /usr/bin/time sees it (a forked
    Python's own pages would count in a rusage taken from here)."""
    with tempfile.NamedTemporaryFile("r") as report, open(os.devnull, "wb") as sink:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command + [path],
                       stdout=sink, stderr=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1]) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--sizes", default="10M,100M,1G")
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "cometcsv-bench"))
    args = parser.parse_args()

    build()
    os.makedirs(args.data, exist_ok=True)
    commands = {"wc -l": ["wc", "-l"], "cat": ["cat"],
                "cometcsv": [os.path.join(BUILD, "cometcsv")]}
    print("| input | cometcsv s | GB/s | x wc -l | x cat | wc -l s | cat s | peak RSS |")
    print("|---|---|---|---|---|---|---|---|")
    for size_text in args.sizes.split(","):
        size = parse_size(size_text)
        path = generate(args.data, size)
        for command in commands.values():  # warm the page cache
            timed(command, path)
        seconds = {name: [] for name in commands}
        for _ in range(args.rounds):
            for name, command in commands.items():
                seconds[name].append(timed(command, path))
        peak = peak_rss_mib(commands["cometcsv"], path)
        median = {name: statistics.median(times) for name, times in seconds.items()}
        ours = median["cometcsv"]
        print(f"| {size_text} | {ours:.3f} | {size / ours / 1e9:.2f} | "
              f"{ours / median['wc -l']:.2f} | {ours / median['cat']:.2f} | "
              f"{median['wc -l']:.3f} | {median['cat']:.3f} | {peak:.1f} MiB |", flush=True)


if __name__ == "__main__":
    main()
