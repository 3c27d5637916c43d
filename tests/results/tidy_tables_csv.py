#!/usr/bin/env python3
"""The tidy result tables of magmarin, read by a CSV reader that is not their writer (Python's csv).

Runs `magmarin run --tidy` (a forward crystallisation following two traces, and a melt liquidus
association with every model of three minerals over a data file) and checks what a user of pandas
or a spreadsheet relies on: every label unique, not empty and without blanks around it, no cell
after the last label, no column empty in every row, every cell but Sample, Note and Warning a
number. For the forward run in addition: the first row is the melt at its liquidus (F_pct 0, no crystals) and
F_pct grows from row to row; Mg#_melt, Fe3_FeT_melt and F_pct agree with the same row's oxide and
amount columns worked out here; two identical runs write byte-identical tables; and with
--decimal-comma the tables hold the same numbers with decimal commas between semicolons.

Usage: tidy_tables_csv.py MAGMARIN_EXE DATA_FILE
"""
import csv
import math
import os
import subprocess
import sys
import tempfile

failures = []

# Molar masses as the program's tables give them (g/mol): cations and O.
MASS = {"Mg": 24.31, "Fe": 55.85, "O": 16.0}
MGO = MASS["Mg"] + MASS["O"]
FEO = MASS["Fe"] + MASS["O"]
FEO15 = MASS["Fe"] + 1.5 * MASS["O"]  # Fe2O3 per iron

BASALT = "SiO2=49.5,TiO2=1.2,Al2O3=15,Fe2O3=1.5,FeO=8.2,MnO=0.17,MgO=9,CaO=11.5,Na2O=2.6,K2O=0.3,Ni=150,La=5"
TEXT_COLUMNS = {"Sample", "Note", "Warning"}


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def run(exe, args):
    r = subprocess.run([exe] + args, capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"magmarin {' '.join(args)} exited with {r.returncode}: {r.stderr[-2000:]}")
    return r


def read_table(path, delimiter=","):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f, delimiter=delimiter))


def number(text, decimal="."):
    if decimal != ".":
        if "." in text:
            raise ValueError(f"{text!r} holds a point")
        text = text.replace(decimal, ".")
    value = float(text)
    if not math.isfinite(value):
        raise ValueError(f"{text!r} is not finite")
    return value


def check_layout(path, delimiter=",", decimal=".", all_columns_filled=True):
    """The checks every tidy table passes; returns the rows as dictionaries of numbers."""
    where = os.path.basename(path)
    rows = read_table(path, delimiter)
    if len(rows) < 2:
        fail(f"{where}: no data row")
        return []
    header = rows[0]
    if len(set(header)) != len(header):
        seen = set()
        fail(f"{where}: labels met twice: {sorted({h for h in header if h in seen or seen.add(h)})}")
    for label in header:
        if label == "" or label != label.strip() or " " in label:
            fail(f"{where}: label {label!r} is empty or holds blanks")
    if header[0] != "Sample":
        fail(f"{where}: the first column is {header[0]!r}, not Sample")
    if "Time" in header:
        fail(f"{where}: a wall-clock column")
    out = []
    for i, row in enumerate(rows[1:], start=2):
        if len(row) != len(header):
            fail(f"{where} line {i}: {len(row)} cells for {len(header)} labels")
            continue
        values = {}
        for label, cell in zip(header, row):
            if label in TEXT_COLUMNS:
                values[label] = cell
            elif cell == "":
                values[label] = None
            else:
                try:
                    values[label] = number(cell, decimal)
                except ValueError as e:
                    fail(f"{where} line {i} column {label}: {e}")
        out.append(values)
    if all_columns_filled:
        for label in header:
            # A Note says what the run changed or could not do, a Warning which model answered
            # outside its calibration: empty where nothing was.
            if label not in ("Note", "Warning") and all(r.get(label) in (None, "") for r in out):
                fail(f"{where}: column {label} is empty in every row")
    return out


def close(a, b, tol, what):
    if a is None or b is None or abs(a - b) > tol:
        fail(f"{what}: {a} against {b} (tolerance {tol})")


def check_forward(rows, where):
    if not rows:
        return
    first = rows[0]
    if first.get("F_pct") != 0:
        fail(f"{where}: the first row has F_pct {first.get('F_pct')}, not 0 (no start row)")
    crystals = [k for k in first if k.endswith("_magma_g") and k != "Melt_magma_g" or k.endswith("_cumulate_g")]
    if not crystals:
        fail(f"{where}: no crystal amount columns")
    if any(first[k] != 0 for k in crystals):
        fail(f"{where}: crystals in the start row: {[(k, first[k]) for k in crystals if first[k]]}")
    if first.get("T_C") != first.get("T_Olv_C"):
        fail(f"{where}: the start row is at {first.get('T_C')} C, olivine's liquidus is {first.get('T_Olv_C')} C")
    previous = -1
    for n, r in enumerate(rows, start=1):
        if r["F_pct"] is None or r["F_pct"] <= previous:
            fail(f"{where} row {n}: F_pct {r['F_pct']} does not grow from {previous}")
        previous = r["F_pct"] if r["F_pct"] is not None else previous
        # Mg# (Fe2+) and Fe3+/FeT of the melt from its oxides in the same row.
        mg = r["MgO_melt_wt_pct"] / MGO
        fe2 = r["FeO_melt_wt_pct"] / FEO
        fe3 = r["Fe2O3_melt_wt_pct"] / FEO15
        close(r["Mg#_melt"], 100 * mg / (mg + fe2), 1e-9, f"{where} row {n} Mg#_melt")
        close(r["Fe3_FeT_melt"], fe3 / (fe3 + fe2), 1e-12, f"{where} row {n} Fe3_FeT_melt")
        # F: the crystals (phenocrysts and cumulate) over the system of melt and crystals.
        solid = sum(r[k] for k in crystals)
        close(r["F_pct"], 100 * solid / (solid + r["Melt_magma_g"]), 1e-9, f"{where} row {n} F_pct")
    if abs(rows[-1]["F_pct"] - 20) > 0.05:
        fail(f"{where}: the last row is at F_pct {rows[-1]['F_pct']}, the run stops at 20")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, data = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        # Olivine alone: every column of the minerals chosen gets a value by 20 % crystallised.
        forward = ["run", "--calc", "fractional", "--tidy", "--melt", BASALT, "--model", "plagioclase=none",
                   "--model", "clinopyroxene=none", "--stop", "frac=20", "--output", "frac=5"]
        run(exe, forward + ["--out", os.path.join(tmp, "a")])
        run(exe, forward + ["--out", os.path.join(tmp, "b")])
        run(exe, forward + ["--decimal-comma", "--out", os.path.join(tmp, "c")])
        for suffix in ("_FRAC__.csv", "_FRAC__EL.csv"):
            a, b, c = (os.path.join(tmp, stem + suffix) for stem in "abc")
            rows = check_layout(a)
            if suffix == "_FRAC__.csv":
                check_forward(rows, os.path.basename(a))
            with open(a, "rb") as fa, open(b, "rb") as fb:
                if fa.read() != fb.read():
                    fail(f"{suffix}: two identical runs wrote different tables")
            # The same numbers with decimal commas, cells between semicolons.
            comma = check_layout(c, delimiter=";", decimal=",")
            if comma != rows:
                fail(f"{suffix}: the --decimal-comma table holds other values than the table with points")

        mla = ["run", "--calc", "mla", "--tidy", "--data", data, "--all", "--mla-models",
               "olivine=all,plagioclase=all,clinopyroxene=all", "--out", os.path.join(tmp, "m")]
        run(exe, mla)
        for suffix in ("_MLA__.csv", "_MLA__EL.csv"):
            # A model may answer no sample of the file: its columns may be empty.
            check_layout(os.path.join(tmp, "m" + suffix), all_columns_filled=False)

    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("tidy tables: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
