#!/usr/bin/env python3
"""The workbooks of magmarin, opened by a spreadsheet reader that is not their writer (openpyxl).

Runs `magmarin run --xlsx` on the default melt and `magmarin export-xlsx` on a table with awkward
cells, then checks every sheet against its CSV table, read with Python's csv module: the sheet is
named after the table, holds every row and column of it and nothing more, the header row is
frozen (its labels without surrounding blanks), text stays text and every number is a numeric cell
of the same value (libxlsxwriter writes 16 significant digits).

Usage: workbook_openpyxl.py MAGMARIN_EXE
Exit status 77 (skipped) only when openpyxl cannot be imported.
"""
import csv
import math
import os
import re
import subprocess
import sys
import tempfile

try:
    import openpyxl
except ImportError:
    print("openpyxl is not installed (Debian package python3-openpyxl): test skipped")
    sys.exit(77)

NUMBER = re.compile(r"-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$")
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def csv_rows(path):
    """The rows of a result table as a spreadsheet program reads them."""
    with open(path, newline="", encoding="utf-8") as f:
        text = f.read()
    first = text.split("\n", 1)[0].rstrip("\r")
    delimiter = first[-1] if first and first[-1] in ",;\t|" else ","
    rows = list(csv.reader(text.splitlines(keepends=True), delimiter=delimiter))
    # Magmarin ends every cell with the delimiter: the empty field after the last one is no cell.
    if first.endswith(delimiter):
        rows = [r[:-1] if r and r[-1] == "" else r for r in rows]
    return [r for r in rows if r]


def check_sheet(ws, table):
    rows = csv_rows(table)
    where = os.path.basename(table)
    if ws.freeze_panes != "A2":
        fail(f"{where}: header row not frozen (freeze_panes {ws.freeze_panes})")
    if ws.max_row != len(rows):
        fail(f"{where}: {ws.max_row} rows in the sheet, {len(rows)} in the table")
    width = max(len(r) for r in rows)
    if ws.max_column != width:
        fail(f"{where}: {ws.max_column} columns in the sheet, {width} in the table")
    numbers = 0
    for i, row in enumerate(ws.iter_rows(min_row=1, max_row=max(ws.max_row, len(rows)),
                                         max_col=max(ws.max_column, width), values_only=True)):
        expected = rows[i] if i < len(rows) else []
        for j, value in enumerate(row):
            text = expected[j] if j < len(expected) else ""
            if i == 0:
                text = text.strip(" ")  # labels lose the blanks the classic tables pad them with
            cell = f"{where} row {i + 1} column {j + 1}"
            if i > 0 and NUMBER.match(text):
                if isinstance(value, bool) or not isinstance(value, (int, float)):
                    fail(f"{cell}: {text!r} is not a numeric cell ({value!r})")
                elif not math.isclose(value, float(text), rel_tol=1e-15, abs_tol=0.0):
                    fail(f"{cell}: {value!r} is not {text}")
                else:
                    numbers += 1
            elif (value if value is not None else "") != text:
                fail(f"{cell}: {value!r} is not the text {text!r}")
    return numbers


def check_workbook(path, tables):
    if not os.path.exists(path):
        fail(f"no workbook {path}")
        return
    wb = openpyxl.load_workbook(path)
    names = [os.path.basename(t)[:-4] for t in tables]
    if wb.sheetnames != names:
        fail(f"{path}: sheets {wb.sheetnames}, tables {names}")
        return
    numbers = sum(check_sheet(wb[name], table) for name, table in zip(names, tables))
    if numbers == 0:
        fail(f"{path}: not a single numeric cell checked")
    print(f"{os.path.basename(path)}: {len(names)} sheets, {numbers} numeric cells checked")


def run(args):
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"{' '.join(args)} exited with {r.returncode}:\n{r.stdout[-2000:]}{r.stderr[-2000:]}")
    return r


def main():
    magmarin = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="magmarin_workbook_") as d:
        # A forward run of the default melt, its tables gathered by the run itself.
        stem = os.path.join(d, "run1")
        run([magmarin, "run", "--calc", "fractional", "--stop", "frac=10", "--output", "frac=2",
             "--melt", "SiO2=50,TiO2=1,Al2O3=15,FeO=9,MgO=10,CaO=12,Na2O=2.5,K2O=0.2,La=5,Ni=150",
             "--out", stem, "--xlsx"])
        check_workbook(stem + "_FRAC.xlsx", [stem + "_FRAC__.csv", stem + "_FRAC__EL.csv"])

        # Awkward cells gathered by export-xlsx: quoted delimiters and quotes, a line break, text
        # that looks almost like a number, an empty cell, exponents, a 17-digit value.
        odd = os.path.join(d, "odd_T__.csv")
        with open(odd, "w", newline="", encoding="utf-8") as f:
            f.write(" SiO2,Name,Flag,Note,Value,\n")
            f.write('50.123456789012345,"A, 1",1,"say ""hi""",-1.5e-07,\n')
            f.write('0.30000000000000004,"two\nlines",0,N/A,1E+300,\n')
            f.write("7,n.d.,,NAN,-0,\n")
            f.write("1e5x,INF, 5,+5,.5,\n")
        run([magmarin, "export-xlsx", os.path.join(d, "odd_T")])
        check_workbook(os.path.join(d, "odd_T.xlsx"), [odd])

    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("workbooks match their tables")
    return 0


if __name__ == "__main__":
    sys.exit(main())
