#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Measures permlist as a user runs it, side by side with the floor that only writes its bytes.

Usage: bench/measure.py [--check] [BUILD_DIR ...]      (default: build/default build/linux-x86_64)

Each build's permlist is installed into a temporary prefix and run from there, with standard
output going to a file. For it and for the build's listing_floor, the table gives
  writes        write calls to standard output, counted by strace (one per line: 25)
  heap blocks   blocks allocated beyond the floor's, which are the language runtime's own (1, of
                16 bytes); valgrind counts them, or gdb where a static program cannot host valgrind's
                allocator
  instructions  instructions executed, counted by valgrind's callgrind, which gives the same count on
                every run, and their ratio to the floor's.
Last it runs the successor step benchmark of the first build, whose repetitions of the two cases
run interleaved, and gives next_arrangement's time for a full cycle over std::next_permutation's
in each repetition: their median, quartiles and range.

With --check it fails unless every program made 25 writes and permlist one heap block of 16 bytes
beyond the floor's: counts of what the design promises, which come out the same on every run.
The times and the instruction ratios are figures to read, never a verdict.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_tool(command, folder):
    """Runs a measuring tool over the program, with the program's output going to a file."""
    with open(os.path.join(folder, "out"), "wb") as output:
        return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.PIPE,
                              check=True)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return text.read()


def is_static(program):
    return "statically linked" in subprocess.run(["file", "--dereference", program], capture_output=True,
                                                 text=True, check=True).stdout


def stdout_writes(program, folder):
    log = os.path.join(folder, "strace")
    run_tool(["strace", "-f", "-qq", "-e", "trace=write", "-o", log, program], folder)
    return len(re.findall(r"^(?:\d+ +)?write\(1,", read(log), re.MULTILINE))


def heap_blocks(program, folder):
    """Returns the number of heap blocks the run allocated, and their bytes."""
    log = os.path.join(folder, "heap")
    if is_static(program):
        # The sizes come from the argument registers of x86-64 Linux.
        run_tool(["gdb", "-batch", "-nx", "-ex", f"set logging file {log}", "-ex", "set logging redirect on",
                  "-ex", "set logging enabled on",
                  "-ex", 'dprintf malloc,"heap-block %lu\\n",$rdi',
                  "-ex", 'dprintf calloc,"heap-block %lu\\n",$rdi*$rsi',
                  "-ex", 'dprintf realloc,"heap-block %lu\\n",$rsi',
                  "-ex", "run >/dev/null", program], folder)
        blocks = [int(size) for size in re.findall(r"^heap-block (\d+)$", read(log), re.MULTILINE)]
        return len(blocks), sum(blocks)
    run_tool(["valgrind", f"--log-file={log}", program], folder)
    usage = re.search(r"total heap usage: ([\d,]+) allocs, [\d,]+ frees, ([\d,]+) bytes", read(log))
    return tuple(int(number.replace(",", "")) for number in usage.groups())


def instructions(program, folder):
    log = os.path.join(folder, "callgrind")
    run_tool(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", f"--log-file={log}", program],
             folder)
    return int(re.search(r"Collected : (\d+)", read(log))[1])


def measure(program):
    with tempfile.TemporaryDirectory() as folder:
        return {"writes": stdout_writes(program, folder),
                "heap": heap_blocks(program, folder),
                "instructions": instructions(program, folder)}


def install(build_dir, prefix):
    subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], stdout=subprocess.DEVNULL, check=True)
    return os.path.join(prefix, "bin", "permlist")


def benchmark_ratios(build_dir):
    """Each repetition's time for next_arrangement over std::next_permutation's, the cases interleaved."""
    benchmark = os.path.join(build_dir, "bench", "successor_step_benchmark")
    report = json.loads(subprocess.run([benchmark, "--benchmark_format=json"],
                                       capture_output=True, text=True, check=True).stdout)
    times = {}
    for run in report["benchmarks"]:
        if run.get("run_type") == "iteration":
            times.setdefault(run["run_name"], {})[run["repetition_index"]] = run["real_time"]
    ours = times["full_cycle/next_arrangement"]
    theirs = times["full_cycle/std_next_permutation"]
    return [ours[index] / theirs[index] for index in sorted(ours.keys() & theirs.keys())]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail unless the writes and heap blocks are as promised")
    parser.add_argument("build_dirs", nargs="*", metavar="BUILD_DIR",
                        default=[os.path.join(SOURCE_DIR, "build", name) for name in ("default", "linux-x86_64")])
    arguments = parser.parse_args()
    for build_dir in arguments.build_dirs:
        if not os.path.isfile(os.path.join(build_dir, "bench", "listing_floor")):
            sys.exit(f"{build_dir} holds no build; bench/README.md says how to make it")

    broken = []
    print(f"{'build':<14} {'program':<14} {'writes':>6} {'heap blocks':>12} {'bytes':>6} "
          f"{'instructions':>13} {'vs floor':>9}")
    for build_dir in arguments.build_dirs:
        with tempfile.TemporaryDirectory() as prefix:
            program = install(build_dir, prefix)
            # Beside the program, so that both start from paths of the same length.
            floor = shutil.copy(os.path.join(build_dir, "bench", "listing_floor"), os.path.dirname(program))
            figures = {"permlist": measure(program), "listing_floor": measure(floor)}
        name = os.path.basename(os.path.normpath(build_dir))
        base = figures["listing_floor"]
        for label, counts in figures.items():
            beyond = (counts["heap"][0] - base["heap"][0], counts["heap"][1] - base["heap"][1])
            ratio = counts["instructions"] / base["instructions"]
            print(f"{name:<14} {label:<14} {counts['writes']:>6} {beyond[0]:>12} {beyond[1]:>6} "
                  f"{counts['instructions']:>13,} {ratio:>9.3f}")
            promised = (1, 16) if label == "permlist" else (0, 0)
            if counts["writes"] != 25 or beyond != promised:
                broken.append(f"{name} {label}: {counts['writes']} writes, heap blocks and bytes {beyond}")

    ratios = benchmark_ratios(arguments.build_dirs[0])
    quartiles = statistics.quantiles(ratios, n=4)
    print(f"\nfull cycle, next_arrangement's time over std::next_permutation's, {len(ratios)} interleaved "
          f"repetitions: median {statistics.median(ratios):.2f}, quartiles {quartiles[0]:.2f} to {quartiles[2]:.2f}, "
          f"range {min(ratios):.2f} to {max(ratios):.2f}")
    if arguments.check and broken:
        sys.exit("not as promised: " + "; ".join(broken))


if __name__ == "__main__":
    main()
