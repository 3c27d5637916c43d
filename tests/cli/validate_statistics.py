#!/usr/bin/env python3
"""The statistics of `magmarin validate` worked out again from its own residuals.

Runs `magmarin validate --mineral plagioclase --group h2o+sio2 --csv T --residuals R` over the
shipped experiments (plagioclase: a model that cannot take a sixth of them, a row whose H2O is
below 0) and checks, with Python's csv reader and arithmetic:
- the residuals hold every experiment under every model, in file order per model, each with its
  sample, citation and measured temperature as the experiments file gives them;
- for every model and every group (all, and each bin of H2O crossed with SiO2, binned here from the
  experiments file), N, No_answer, the bias and RMSE of T_model - T_exp and the MAE of the mineral's
  parameter equal the printed digits of the table;
- a row without an answer says why in its Warning.

Usage: validate_statistics.py MAGMARIN_EXE EXPERIMENTS_FOLDER
"""
import csv
import math
import os
import subprocess
import sys
import tempfile

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def fixed(value, decimals):
    # The program prints no "-0.0".
    text = "%.*f" % (decimals, value)
    return text[1:] if text.startswith("-") and float(text) == 0 else text


def h2o_bin(h2o):
    return "H2O<0.5" if h2o < 0.5 else "0.5<=H2O<3" if h2o < 3 else "H2O>=3"


def sio2_bin(sio2):
    return "SiO2<52" if sio2 < 52 else "52<=SiO2<63" if sio2 < 63 else "SiO2>=63"


LIQUID = ["SiO2_liq", "TiO2_liq", "Al2O3_liq", "FeOt_liq", "MnO_liq", "MgO_liq", "CaO_liq", "Na2O_liq",
          "K2O_liq", "Cr2O3_liq", "P2O5_liq"]


def main():
    exe, folder = sys.argv[1], sys.argv[2]
    with open(os.path.join(folder, "Plag_liq_pairs.csv"), newline="") as f:
        experiments = list(csv.DictReader(f))
    groups = []  # per experiment: the crossed bin
    for e in experiments:
        h2o = max(float(e["H2O_liq"] or 0), 0.0)
        total = sum(float(e[c] or 0) for c in LIQUID)
        groups.append(h2o_bin(h2o) + "&" + sio2_bin(100 * float(e["SiO2_liq"]) / total))

    with tempfile.TemporaryDirectory() as tmp:
        table_file, residuals_file = os.path.join(tmp, "t.csv"), os.path.join(tmp, "r.csv")
        r = subprocess.run([exe, "validate", "--mineral", "plagioclase", "--group", "h2o+sio2", "--csv",
                            table_file, "--residuals", residuals_file], capture_output=True, text=True)
        if r.returncode != 0:
            fail("validate exited with %d: %s" % (r.returncode, r.stderr))
            return
        with open(table_file, newline="") as f:
            reader = csv.DictReader(f)
            if reader.fieldnames != ["Mineral", "Model", "Group", "N", "No_answer", "Bias_T_C", "RMSE_T_C",
                                     "MAE_param_molpct"]:
                fail("table header %s" % reader.fieldnames)
            table = list(reader)
        with open(residuals_file, newline="") as f:
            reader = csv.DictReader(f)
            if reader.fieldnames[:7] != ["Sample", "Citation", "Model", "T_exp_C", "T_model_C", "Param_exp",
                                         "Param_model"]:
                fail("residuals header %s" % reader.fieldnames)
            residuals = list(reader)

    models = []
    for row in residuals:
        if row["Model"] not in models:
            models.append(row["Model"])
    if len(models) < 10 or len(residuals) != len(models) * len(experiments):
        fail("%d residuals for %d models and %d experiments" % (len(residuals), len(models), len(experiments)))
        return
    by_model = {m: residuals[k * len(experiments):(k + 1) * len(experiments)] for k, m in enumerate(models)}
    for m, rows in by_model.items():
        for e, row in zip(experiments, rows):
            if row["Model"] != m or row["Sample"] != e["Sample"].strip() or row["Citation"] != e["Citation"] or \
                    float(row["T_exp_C"]) != float(e["T_C"]):
                fail("%s: residual of %s out of place" % (m, e["Sample"]))
                return
            if row["T_model_C"] == "" and row["Warning"] == "":
                fail("%s, %s: no answer and no reason" % (m, e["Sample"]))

    def statistics(rows):
        answered = [r for r in rows if r["T_model_C"] != ""]
        d = [float(r["T_model_C"]) - float(r["T_exp_C"]) for r in answered]
        p = [abs(float(r["Param_model"]) - float(r["Param_exp"])) for r in answered
             if r["Param_model"] != "" and r["Param_exp"] != ""]
        return {
            "N": str(len(d)),
            "No_answer": str(len(rows) - len(d)),
            "Bias_T_C": fixed(sum(d) / len(d), 1) if d else "",
            "RMSE_T_C": fixed(math.sqrt(sum(x * x for x in d) / len(d)), 1) if d else "",
            "MAE_param_molpct": fixed(sum(p) / len(p), 2) if p else "",
        }

    checked = 0
    for row in table:
        rows = by_model.get(row["Model"])
        if rows is None:
            fail("table model %s has no residuals" % row["Model"])
            continue
        taken = rows if row["Group"] == "all" else [r for r, g in zip(rows, groups) if g == row["Group"]]
        expected = statistics(taken)
        for column, value in expected.items():
            if row[column] != value:
                fail("%s, %s: %s %s, from the residuals %s" % (row["Model"], row["Group"], column, row[column], value))
        checked += 1
    if checked != len(models) * 10:  # all, then 3 x 3 bins
        fail("%d rows of the table checked" % checked)


main()
if failures:
    sys.exit(1)
print("ok")
