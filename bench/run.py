#!/usr/bin/env python3
"""Benchmark cometcsv against wc -l and cat on generated element text.

Builds the release binary, generates one input per density (kept between
runs), then times every command interleaved, several rounds each, on cached
files, and prints a table of medians with ratios to wc -l and cat from the
same rounds, and the peak resident set. It only reports; it never fails on
speed.

A named regular file is converted on several threads; the same file given
as standard input is read on one, which is how the table shows both without
any option of the program's.

With --reference NAME=PROGRAM (as often as wanted), a build from before a
change runs beside this one in the same rounds, so that they are compared
under the same load.

    python3 bench/run.py [--rounds N] [--size 1G] [--modes typical,inner,...] [--seeds 1,2] [--data DIR]
                         [--reference NAME=PROGRAM ...] [--command NAME ...]

--command keeps only the commands named (as the table names them, and
always wc -l and cat), for a quicker run over many inputs.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
UNITS = {"K": 1 << 10, "M": 1000 * 1000, "G": 1 << 30}
PROGRAM = os.path.join(BUILD, "cometcsv")
# The generator's inputs: circular-like text, prose, and element-dense text in each layout.
MODES = ["typical", "inner", "circular", "ephemerides", "dense", "two-columns", "side-by-side", "minor-planet",
         "label-lines", "prose", "lost", "stranded", "joined"]
# "joined" is not generated: it is the project's own texts of real layouts, one after another.
JOINED_FROM = ["examples", os.path.join("tests", "fixtures")]


def parse_size(text):
    return int(text[:-1]) * UNITS[text[-1]] if text[-1] in UNITS else int(text)


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCOMETCSV_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--parallel"], check=True, stdout=subprocess.DEVNULL)


def join_real_layouts(out, size, seed):
    """The texts under JOINED_FROM in an order the seed draws, again and
    again, to size bytes, cut after a line."""
    texts = []
    for top in JOINED_FROM:
        for directory, _, names in sorted(os.walk(os.path.join(ROOT, top))):
            for name in sorted(names):
                if name.endswith(".txt"):
                    with open(os.path.join(directory, name), "rb") as text:
                        texts.append(text.read().rstrip(b"\n") + b"\n\n")
    order = random.Random(seed)
    written = 0
    while written < size:
        order.shuffle(texts)
        piece = b"".join(texts)[:size - written]
        if written + len(piece) == size:
            piece = piece[:piece.rfind(b"\n") + 1]
        out.write(piece)
        written += len(piece)
        if not piece:
            break


def generate(data_dir, size, mode, seed=1):
    path = os.path.join(data_dir, f"elements-{mode}-{seed}-{size}.txt")
    if not os.path.exists(path):
        with open(path + ".part", "wb") as out:
            if mode == "joined":
                join_real_layouts(out, size, seed)
            else:
                subprocess.run([os.path.join(BUILD, "bench", "generate_elements"), str(seed), str(size), mode],
                               stdout=out, check=True)
        os.rename(path + ".part", path)
    return path


def commands(path, scratch, references=()):
    """Each command as a shell line; {time} is where /usr/bin/time goes to
    measure the process that matters."""
    out_file = os.path.join(scratch, "out.csv")
    before = {}
    for reference in references:
        name, program = reference.split("=", 1)
        before |= {
            f"{name}: default, threads": f"{{time}} '{program}' '{path}' >/dev/null 2>&1",
            f"{name}: default, one thread": f"{{time}} '{program}' <'{path}' >/dev/null 2>&1",
            f"{name}: --labels, threads": f"{{time}} '{program}' --labels '{path}' >/dev/null 2>&1",
            f"{name}: --labels, one thread": f"{{time}} '{program}' --labels <'{path}' >/dev/null 2>&1",
            f"{name}: --format=mpc, threads": f"{{time}} '{program}' --format=mpc --equinox=2000 '{path}' >/dev/null 2>&1",
            f"{name}: --format=mpc, one thread": f"{{time}} '{program}' --format=mpc --equinox=2000 <'{path}' >/dev/null 2>&1",
        }
    return before | {
        "wc -l": f"{{time}} wc -l '{path}' >/dev/null",
        "cat": f"{{time}} cat '{path}' >/dev/null",
        "default, threads": f"{{time}} '{PROGRAM}' '{path}' >/dev/null 2>&1",
        "default, one thread": f"{{time}} '{PROGRAM}' <'{path}' >/dev/null 2>&1",
        "--labels, threads": f"{{time}} '{PROGRAM}' --labels '{path}' >/dev/null 2>&1",
        "--labels, one thread": f"{{time}} '{PROGRAM}' --labels <'{path}' >/dev/null 2>&1",
        "--format=mpc, threads": f"{{time}} '{PROGRAM}' --format=mpc --equinox=2000 '{path}' >/dev/null 2>&1",
        "--format=xephem, threads": f"{{time}} '{PROGRAM}' --format=xephem --equinox=2000 '{path}' >/dev/null 2>&1",
        "--format=mpc, one thread": f"{{time}} '{PROGRAM}' --format=mpc --equinox=2000 <'{path}' >/dev/null 2>&1",
        "--explain, threads": f"{{time}} '{PROGRAM}' --explain '{path}' >/dev/null 2>/dev/null",
        "--explain, one thread": f"{{time}} '{PROGRAM}' --explain <'{path}' >/dev/null 2>/dev/null",
        "--labels --explain, threads": f"{{time}} '{PROGRAM}' --labels --explain '{path}' >/dev/null 2>/dev/null",
        "default, through a pipe": f"cat '{path}' | {{time}} '{PROGRAM}' 2>/dev/null | cat >/dev/null",
        "default, to a file": f"{{time}} '{PROGRAM}' '{path}' '{out_file}' 2>/dev/null",
    }


def timed(line):
    start = time.perf_counter()
    status = subprocess.run(["bash", "-o", "pipefail", "-c", line.format(time="")]).returncode
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {line}")
    return seconds


def peak_rss_mib(line):
    """Peak resident set of the measured process, as /usr/bin/time sees it."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["bash", "-c", line.format(time=f"/usr/bin/time -f %M -o {report.name}")], check=True)
        return int(report.read().split()[-1]) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--size", default="1G")
    parser.add_argument("--modes", default=",".join(MODES))
    parser.add_argument("--seeds", default="1",
                        help="the generator's seeds, comma-separated: each gives another text of each mode")
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "cometcsv-bench"))
    parser.add_argument("--reference", action="append", default=[],
                        help="NAME=PROGRAM: a cometcsv built before a change, run beside this one")
    parser.add_argument("--command", action="append", default=[],
                        help="only this command, by its name in the table (as often as wanted)")
    args = parser.parse_args()

    build()
    os.makedirs(args.data, exist_ok=True)
    size = parse_size(args.size)
    print(f"{args.size} of each input, {args.rounds} rounds, {os.cpu_count()} cores")
    print()
    print("| input | command | seconds | GB/s | x wc -l | x cat | peak RSS |")
    print("|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as scratch:
        seeds = [int(seed) for seed in args.seeds.split(",")]
        for mode, seed in [(mode, seed) for mode in args.modes.split(",") for seed in seeds]:
            path = generate(args.data, size, mode, seed)
            label = mode if len(seeds) == 1 else f"{mode} ({seed})"
            lines = commands(path, scratch, args.reference)
            if args.command:
                wanted = {"wc -l", "cat"} | set(args.command)
                unknown = wanted - {name.split(": ", 1)[-1] for name in lines}
                if unknown:
                    sys.exit(f"no such command: {', '.join(sorted(unknown))}")
                lines = {name: line for name, line in lines.items() if name in wanted or
                         name.split(": ", 1)[-1] in wanted}
            for line in lines.values():  # warm the page cache
                timed(line)
            seconds = {name: [] for name in lines}
            for _ in range(args.rounds):
                for name, line in lines.items():
                    seconds[name].append(timed(line))
            median = {name: statistics.median(times) for name, times in seconds.items()}
            for name, line in lines.items():
                ours = median[name]
                peak = peak_rss_mib(line)
                print(f"| {label} | {name} | {ours:.3f} | {size / ours / 1e9:.2f} | "
                      f"{ours / median['wc -l']:.2f} | {ours / median['cat']:.2f} | {peak:.1f} MiB |", flush=True)


if __name__ == "__main__":
    main()
