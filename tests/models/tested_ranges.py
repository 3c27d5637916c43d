#!/usr/bin/env python3
"""The tested calibration ranges: for each mineral-melt model that no source bounds, the 5th to 95th
percentiles of SiO2, MgO, Na2O+K2O (wt% of the liquid free of H2O), H2O (wt% of the liquid), P (kbar)
and T (degrees C) of the shipped experiments it answered in `magmarin validate`, their number and the
model's RMSE of the temperature there.

Check (the default): runs `magmarin validate --mineral M --residuals R` over the shipped experiments
of each mineral, works the ranges out again from the residuals (an experiment counts when its row has
a T_model_C) and the experiments file, and compares them with `magmarin models --ranges --json`:
every model of the four sets whose basis is "tested" carries exactly these, and no model of them is
left "not stated".

--write FILE: writes the table models/calibration_tested.inc from the same numbers (run it again when
the experiments, a model or validate change, and commit the file).

Usage: tested_ranges.py MAGMARIN_EXE EXPERIMENTS_FOLDER [--write FILE]
"""
import csv
import json
import math
import os
import subprocess
import sys
import tempfile

MINERALS = [("olivine", "Olivine", "phOlivine", "Ol_liq_pairs.csv"),
            ("plagioclase", "Plagioclase", "phPlagioclase", "Plag_liq_pairs.csv"),
            ("clinopyroxene", "Clinopyroxene", "phClinopyroxene", "Cpx_liq_pairs.csv"),
            ("orthopyroxene", "Orthopyroxene", "phOrthopyroxene", "Opx_liq_pairs.csv")]
LIQUID = ["SiO2_liq", "TiO2_liq", "Al2O3_liq", "FeOt_liq", "MnO_liq", "MgO_liq", "CaO_liq", "Na2O_liq",
          "K2O_liq", "Cr2O3_liq", "P2O5_liq"]
# In the order of the program's calibration variables, with the digits the table keeps.
VARIABLES = [("SiO2", "V::SiO2", 3), ("MgO", "V::MgO", 3), ("Na2O+K2O", "V::Alkalis", 3), ("P", "V::P", 4),
             ("T", "V::T", 2), ("H2O", "V::H2O", 3)]

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def number(text):
    text = (text or "").strip()
    if text == "" or text.lower() == "n.d.":
        return None
    return float(text)


def percentile(values, p):
    # Linear between the closest ranks (the usual definition, numpy's default).
    v = sorted(values)
    h = (len(v) - 1) * p
    lo = math.floor(h)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (h - lo) * (v[hi] - v[lo])


def quantities(e):
    """The experiment's values of the calibration variables, or None where one is missing."""
    oxides = [number(e.get(c)) or 0.0 for c in LIQUID]
    total = sum(max(x, 0.0) for x in oxides)
    h2o = max(number(e.get("H2O_liq")) or 0.0, 0.0)
    p, t = number(e.get("P_kbar")), number(e.get("T_C"))
    if total <= 0 or p is None or t is None:
        return None
    return {"SiO2": 100 * max(oxides[0], 0) / total, "MgO": 100 * max(oxides[5], 0) / total,
            "Na2O+K2O": 100 * (max(oxides[7], 0) + max(oxides[8], 0)) / total, "P": p, "T": t,
            "H2O": 100 * h2o / (total + h2o)}


def tested(exe, folder):
    """Per (set, model): the experiments file, the number answered, the RMSE and the bounds."""
    out = {}
    for mineral, set_name, _, file in MINERALS:
        with open(os.path.join(folder, file), newline="") as f:
            experiments = list(csv.DictReader(f))
        with tempfile.TemporaryDirectory() as tmp:
            residuals_file = os.path.join(tmp, "r.csv")
            r = subprocess.run([exe, "validate", "--mineral", mineral, "--csv", os.path.join(tmp, "t.csv"),
                                "--residuals", residuals_file], capture_output=True, text=True)
            if r.returncode != 0:
                fail("validate --mineral %s exited with %d: %s" % (mineral, r.returncode, r.stderr))
                continue
            with open(residuals_file, newline="") as f:
                residuals = list(csv.DictReader(f))
        per_model = {}
        for row in residuals:
            per_model.setdefault(row["Model"], []).append(row)
        for model, rows in per_model.items():
            if len(rows) != len(experiments):
                fail("%s %s: %d residuals for %d experiments" % (set_name, model, len(rows), len(experiments)))
                continue
            answered, squares = [], []
            for i, row in enumerate(rows):
                if row["T_model_C"] == "":
                    continue
                q = quantities(experiments[i])
                if q is None:
                    continue
                answered.append(q)
                squares.append((float(row["T_model_C"]) - float(row["T_exp_C"])) ** 2)
            if not answered:
                continue
            bounds = []
            for name, _, digits in VARIABLES:
                values = [q[name] for q in answered]
                bounds.append((round(percentile(values, 0.05), digits), round(percentile(values, 0.95), digits)))
            out[(set_name, model)] = {"file": file, "n": len(answered),
                                      "rmse": round(math.sqrt(sum(squares) / len(squares)), 2), "bounds": bounds}
    return out


def ranges_json(exe):
    r = subprocess.run([exe, "models", "--ranges", "--json"], capture_output=True, text=True)
    if r.returncode != 0:
        fail("models --ranges --json exited with %d: %s" % (r.returncode, r.stderr))
        return []
    return json.loads(r.stdout)


def write(path, table, ranges):
    sourced = {(m["set"], m["name"]) for m in ranges if m["basis"] not in ("tested", "not stated")}
    enum = {set_name: ph for _, set_name, ph, _ in MINERALS}
    lines = ["// The tested calibration ranges (models/calibration.cpp), written by tests/models/tested_ranges.py",
             "// --write from magmarin validate over data/experiments/: write it again, do not edit it."]
    for (set_name, model), t in table.items():
        if (set_name, model) in sourced:
            continue
        bounds = ", ".join("{%s, %r, %r}" % (v, lo, hi) for (_, v, _), (lo, hi) in zip(VARIABLES, t["bounds"]))
        lines.append("{%s - 1, %s, \"%s\", %d, %r, {%s}}," % (enum[set_name], json.dumps(model), t["file"], t["n"],
                                                              t["rmse"], bounds))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def check(table, ranges):
    sets = {set_name for _, set_name, _, _ in MINERALS}
    seen = 0
    for m in ranges:
        if m["set"] not in sets:
            continue
        key = (m["set"], m["name"])
        if m["basis"] == "not stated":
            fail("%s %s: not stated" % key)
        if m["basis"] != "tested":
            continue
        seen += 1
        t = table.get(key)
        if t is None:
            fail("%s %s: tested, but it answered no experiment" % key)
            continue
        if m["experiments"] != t["n"]:
            fail("%s %s: %s experiments, recomputed %d" % (key + (m["experiments"], t["n"])))
        if abs(m["rmse_T_C"] - t["rmse"]) > 1e-9:
            fail("%s %s: RMSE %s, recomputed %r" % (key + (m["rmse_T_C"], t["rmse"])))
        for (name, _, digits), (lo, hi) in zip(VARIABLES, t["bounds"]):
            got = m[name]
            if abs(got[0] - lo) > 10 ** -digits / 2 or abs(got[1] - hi) > 10 ** -digits / 2:
                fail("%s %s: %s %s, recomputed [%r, %r]" % (key + (name, got, lo, hi)))
    if seen == 0:
        fail("no model of the four sets has a tested range")
    print("%d tested ranges checked" % seen)


def main():
    exe, folder = sys.argv[1], sys.argv[2]
    table = tested(exe, folder)
    ranges = ranges_json(exe)
    if len(sys.argv) > 4 and sys.argv[3] == "--write":
        write(sys.argv[4], table, ranges)
    else:
        check(table, ranges)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
