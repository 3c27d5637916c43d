#!/usr/bin/env python3
"""Python calls side by side: the same calls through two builds of the `magmarin` package (for
example the previous one and this one) and the command line, in one run, each package in a process
of its own (two packages of one name cannot share a process). Wall and CPU seconds, the median of
`--repeat` runs after one warm-up.

Usage: bench_python.py [--repeat N] [--exe MAGMARIN] NAME=PYTHONPATH [NAME=PYTHONPATH ...]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

# Each case: (name, setup, statement). `frame(n, wet)` gives n synthetic basalts.
PRELUDE = r'''
import os, time, statistics, json, sys, warnings
import numpy as np, pandas as pd
import magmarin
warnings.simplefilter("ignore")
def frame(n, wet=False):
    rng = np.random.default_rng(11)
    d = {"SiO2": rng.uniform(46, 52, n), "TiO2": rng.uniform(0.6, 2, n), "Al2O3": rng.uniform(13, 17, n),
         "FeO": rng.uniform(7, 11, n), "MnO": np.full(n, 0.15), "MgO": rng.uniform(5, 14, n),
         "CaO": rng.uniform(9, 13, n), "Na2O": rng.uniform(1.8, 3.2, n), "K2O": rng.uniform(0.05, 0.6, n)}
    if wet:
        d["H2O"] = rng.uniform(1, 4, n); d["CO2"] = rng.uniform(100, 2000, n)
    return pd.DataFrame(d)
def measure(stmt, repeat, number=1):
    fn = eval("lambda: " + stmt)
    fn()
    walls, cpus = [], []
    for _ in range(repeat):
        w, c = time.perf_counter(), time.process_time()
        for _ in range(number):
            fn()
        walls.append((time.perf_counter() - w) / number); cpus.append((time.process_time() - c) / number)
    return statistics.median(walls), statistics.median(cpus)
'''

CASES = [
    ("liquidus 10,000 rows, Ford et al. 1983", "f = frame(10000)", "magmarin.liquidus(f, models='Ford et al. 1983')", 1),
    ("liquidus 10,000 rows, every olivine model", "f = frame(10000)", "magmarin.liquidus(f, minerals='Olivine')", 1),
    ("saturation 10,000 dry rows", "f = frame(10000)", "magmarin.saturation(f, 1200, 1)", 1),
    ("liquidus one row, Ford et al. 1983 (per call)", "f = frame(1)", "magmarin.liquidus(f, models='Ford et al. 1983')", 200),
    ("liquidus one row with a Sample, Beattie 1993 (per call)", "f = frame(1).assign(Sample=['a'])",
     "magmarin.liquidus(f, models='Beattie 1993')", 200),
    ("melts of 100,000 rows with a Sample column (read only)",
     "f = frame(100000).assign(Sample=[f'S{i}' for i in range(100000)])", "magmarin._Melts(f)", 1),
    ("liquidus 10,000 rows, every olivine model, wide", "f = frame(10000)",
     "magmarin.liquidus(f, minerals='Olivine', wide=True)", 1),
    ("redox 20,000 rows", "f = frame(20000)", "magmarin.redox(f, 1200)", 1),
    ("melt_properties 20,000 rows", "f = frame(20000)", "magmarin.melt_properties(f, 1200)", 1),
]

CLI_CASES = [
    ("redox 20,000 rows", ["redox", "--t-c", "1200"], 20000),
    ("melt_properties 20,000 rows", ["melt", "--t-c", "1200"], 20000),
    ("liquidus 10,000 rows, Ford et al. 1983", ["liquidus", "--model", "Ford et al. 1983"], 10000),
]


def run_package(path, repeat):
    out = {}
    for name, setup, stmt, number in CASES:
        code = PRELUDE + f"{setup}\nprint(json.dumps(measure({stmt!r}, {repeat}, {number})))\n"
        env = dict(os.environ, PYTHONPATH=path)
        r = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
        if r.returncode != 0:
            # A call an older package lacks (an option it does not take) leaves its cell empty.
            print(f"  {path}: {name}: failed: {r.stderr.strip().splitlines()[-1]}", file=sys.stderr, flush=True)
            continue
        out[name] = json.loads(r.stdout.strip().splitlines()[-1])
        print(f"  {path}: {name}: {out[name][0]:.4f} s wall, {out[name][1]:.4f} s CPU", file=sys.stderr, flush=True)
    return out


def run_cli(exe, repeat):
    import statistics
    import time
    out = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, args, n in CLI_CASES:
            data = os.path.join(folder, f"{n}.csv")
            code = PRELUDE.replace("import magmarin\n", "") + f"frame({n}).to_csv({data!r}, index=False)\n"
            subprocess.run([sys.executable, "-c", code], check=True)
            walls, cpus = [], []
            for _ in range(repeat + 1):
                t = time.perf_counter()
                before = os.times()
                subprocess.run([exe, *args, "--data", data, "--csv", os.path.join(folder, "o.csv")],
                               capture_output=True, check=True)
                after = os.times()
                walls.append(time.perf_counter() - t)
                cpus.append(after.children_user + after.children_system - before.children_user - before.children_system)
            out[name] = (statistics.median(walls[1:]), statistics.median(cpus[1:]))
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--exe", default="magmarin")
    p.add_argument("packages", nargs="+")
    a = p.parse_args()
    results = {}
    for given in a.packages:
        name, path = given.split("=", 1)
        results[name] = run_package(path, a.repeat)
    results["command line"] = run_cli(a.exe, a.repeat)
    names = list(results)
    print(f"{'call':58}" + "".join(f"{n:>26}" for n in names))
    load = os.getloadavg()
    print(f"(median of {a.repeat} runs after one warm-up; load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f})")
    print(f"{'':58}" + "".join(f"{'wall s / CPU s':>26}" for _ in names))
    for case, *_ in CASES:
        cells = []
        for n in names:
            v = results[n].get(case)
            cells.append(f"{v[0]:>12.4f} / {v[1]:<11.4f}" if v else f"{'':>26}")
        print(f"{case:58}" + "".join(cells))


if __name__ == "__main__":
    main()
