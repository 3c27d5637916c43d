#!/usr/bin/env python3
"""The Python package against the command line: every function gives, value by value, what the
`magmarin` program writes for the same melts and settings (to the digits the program prints; the
package's numbers are the library's own, at full precision), and bad input raises MagmarinError
naming the row, the sample and the column.

The command line reads the melts from a data file (liquidus, saturation, run --all) or a --melt text
(redox, melt); the package from a DataFrame, as numpy columns handed to the library. Both go through
the same models, so any difference is a fault of the package: a column read as another, a number
changed on the way, an option passed wrongly, a table or note misread.

Usage: test_module.py MAGMARIN_EXE (with the module on PYTHONPATH)
Exit status 77 (skipped) when pandas or the module cannot be imported.
"""
import csv
import decimal
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest
import warnings

try:
    import numpy as np
    import pandas as pd
    import magmarin
except ImportError as e:
    print(f"{e}: test skipped (python3-pandas, and the module built in <build>/python on PYTHONPATH)")
    sys.exit(77)

EXE = sys.argv[1] if len(sys.argv) > 1 else "magmarin"

# Glasses as a thermobarometry table names them (total iron, the _Liq suffix, a column of another
# phase that is ignored), with the melt's own volatiles.
GLASSES = pd.DataFrame({
    "Sample": ["MORB-1", "BA-7", "picrite, rim"],
    "SiO2_Liq": [50.41, 53.2, 47.1],
    "TiO2_Liq": [1.52, 0.95, 0.8],
    "Al2O3_Liq": [15.2, 17.1, 11.3],
    "FeOt_Liq": [9.91, 8.2, 11.2],
    "MnO_Liq": [0.17, 0.16, 0.18],
    "MgO_Liq": [7.6, 5.1, 16.4],
    "CaO_Liq": [11.3, 9.4, 10.1],
    "Na2O_Liq": [2.7, 3.1, 1.7],
    "K2O_Liq": [0.18, 0.6, 0.3],
    "H2O_Liq": [0.25, 2.0, 0.5],
    "SiO2_Cpx": [51.0, 52.0, 53.0],
})

# Melts with oxides only, as `--melt` takes them.
MELTS = pd.DataFrame({
    "SiO2": [50.5, 48.9], "TiO2": [1.0, 1.9], "Al2O3": [16.5, 14.2], "Fe2O3": [1.5, 2.1], "FeO": [7.0, 9.8],
    "MnO": [0.17, 0.2], "MgO": [7.0, 8.3], "CaO": [10.5, 11.1], "Na2O": [2.8, 2.4], "K2O": [0.7, 0.25],
    "P2O5": [0.2, 0.15], "H2O": [4.0, 0.3],
}, index=["arc", "ocean island"])

# A wet, sulfur-bearing arc basalt and a MORB.
WET = pd.DataFrame({
    "Sample": ["arc", "MORB"], "SiO2": [50.5, 50.4], "TiO2": [1.0, 1.5], "Al2O3": [16.5, 15.2],
    "Fe2O3": [1.5, 1.2], "FeO": [7.0, 8.8], "MnO": [0.17, 0.17], "MgO": [7.0, 7.6], "CaO": [10.5, 11.3],
    "Na2O": [2.8, 2.7], "K2O": [0.7, 0.18], "P2O5": [0.2, 0.15], "H2O": [4.0, 0.2], "CO2": [800, 150],
    "S": [1500, 1100],
})


def cli(*args, check=True):
    r = subprocess.run([EXE, *map(str, args)], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError(f"magmarin {' '.join(map(str, args))}: status {r.returncode}\n{r.stderr}")
    return r


def without_provenance(report):
    """The command line's report less the provenance lines it opens with (version, command line, melt
    origin, changed settings), which a call from Python does not print."""
    lines = report.split("\n")
    starts = ("Program: ", "Command line: ", "Melt: ", "Data file: ", "Settings", "   ")
    i = 0
    while i < len(lines) and lines[i].startswith(starts):
        i += 1
    return "\n".join(lines[i:])


def csv_rows(text):
    return list(csv.reader(text.splitlines()))


def fixed(value, decimals):
    """A number as the command line's fixed-decimal cells print it ("" for none)."""
    if math.isnan(value):
        return ""
    text = f"{value:.{decimals}f}"
    return text[1:] if text.startswith("-") and set(text[1:]) <= set("0.") else text


def significant15(value):
    """A number as the command line's Model,Quantity,Value cells print it: 15 significant digits."""
    return float(f"{value:.14e}")


def table_cell(value):
    """A number as the run's tables print it: the shortest decimal that reads back as the value,
    rounded to 16 decimals where it needs more (results/tables.cpp, FormatResultNumber)."""
    if math.isnan(value):
        return None
    text = format(decimal.Decimal(repr(abs(value))), "f")
    if "." in text and len(text.split(".")[1]) > 16:
        text = f"{abs(value):.16f}"
    text = text.rstrip("0").rstrip(".") if "." in text else text
    return text if value >= 0 or text in ("0", "") else "-" + text


def melt_text(row):
    return ",".join(f"{k}={repr(float(v))}" for k, v in row.items())


class ValueByValue(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def data_file(self, df, name="data.csv"):
        df.to_csv(self.path(name), index=False)
        return self.path(name)

    def assertCell(self, cli_cell, value, note="", what="", decimals=3):
        """A CSV cell of the command line against the package's number, to the decimals the command
        prints (NaN and its note where the command prints the note)."""
        try:
            float(cli_cell)
        except ValueError:
            self.assertTrue(math.isnan(value), f"{what}: {value} where the command line says {cli_cell!r}")
            self.assertEqual(note, cli_cell, what)
            return
        self.assertEqual(fixed(value, decimals), cli_cell, what)
        self.assertEqual(note, "", what)

    def test_liquidus(self):
        data = self.data_file(GLASSES)
        cases = [
            ({"p_kbar": 2}, ["--p-kbar", 2]),
            ({"minerals": "Olivine", "models": ["Ford83", "Danyushevsky 2001"], "fe2_fe3": 9},
             ["--mineral", "Olivine", "--model", "Ford83", "--model", "Danyushevsky 2001", "--fe2-fe3", 9]),
        ]
        for kwargs, args in cases:
            with self.subTest(kwargs=kwargs):
                expected = csv_rows(cli("liquidus", "--data", data, "--csv", *args).stdout)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    got = magmarin.liquidus(GLASSES, **kwargs)
                self.assertTrue(any("SiO2_Cpx" in str(w.message) for w in caught), "the ignored column is named")
                self.assertEqual(list(got.columns), ["Sample", "Mineral", "Model", "T_C", "Parameter", "Note", "Warning"])
                self.assertEqual(expected[0], ["Sample", "Mineral", "Model", "T_C", "Parameter", "Warning"])
                self.assertEqual(len(got), len(expected) - 1)
                self.assertGreater(got["T_C"].notna().sum(), len(got) // 2)
                for (sample, mineral, model, t, parameter, warning), row in zip(expected[1:], got.itertuples()):
                    what = f"{sample} {model}"
                    self.assertEqual((row.Sample, row.Mineral, row.Model), (sample, mineral, model))
                    self.assertEqual(fixed(row.T_C, 2), t, what)
                    self.assertCell(parameter, row.Parameter, row.Note, what)
                    self.assertEqual(row.Warning, warning, what)
                # BA-7 holds 2 wt% H2O: the models that do not read it are named, once each.
                blind = got[(got["Sample"] == "BA-7") & got["Warning"].str.contains("does not read the melt's H2O")]
                self.assertGreater(len(blind), 0)
                said = [str(w.message) for w in caught]
                for model, mineral in set(zip(blind["Model"], blind["Mineral"])):
                    self.assertEqual(sum(m.startswith(f"{model} ({mineral}): ") for m in said), 1, model)

    def test_saturation(self):
        data = self.data_file(WET)
        expected = csv_rows(cli("saturation", "--data", data, "--t-c", 1100, "--p-kbar", 1, "--buffer", "NNO",
                                "--shift", 1, "--csv").stdout)
        got = magmarin.saturation(WET, 1100, 1, buffer="NNO", shift=1)
        self.assertEqual(expected[0], ["Sample", "Model", "Quantity", "Value", "Warning"])
        self.assertEqual(list(got.columns), ["Sample", "Model", "Quantity", "Value", "Note", "Warning"])
        self.assertEqual(len(got), len(expected) - 1)
        decimals = {"H2O_melt_wt": 4, "XH2O_fluid": 5}
        for (sample, model, quantity, value, warning), row in zip(expected[1:], got.itertuples()):
            self.assertEqual((row.Sample, row.Model, row.Quantity), (sample, model, quantity))
            self.assertCell(value, row.Value, row.Note, f"{sample} {model} {quantity}", decimals.get(quantity, 2))
            self.assertEqual(row.Warning, warning, f"{sample} {model} {quantity}")
        self.assertIn("no fluid", set(got["Note"]))
        # models= asks only those models, with the command line's answers for them.
        chosen = ["Smythe17", "Iacono-Marziano et al 2012 (fluid)"]
        some = magmarin.saturation(WET, 1100, 1, buffer="NNO", shift=1, models=chosen)
        self.assertEqual(set(some["Model"]), {"Smythe et al. 2017", "Iacono-Marziano et al 2012 (fluid)"})
        whole = got[got["Model"].isin(set(some["Model"]))].reset_index(drop=True)
        pd.testing.assert_frame_equal(some.reset_index(drop=True), whole)
        with self.assertRaises(magmarin.MagmarinError):
            magmarin.saturation(WET, 1100, 1, models="no such model")

    def one_melt_command(self, command, function, args, kwargs):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", magmarin.MagmarinWarning)
            got = function(MELTS, **kwargs)
        self.assertEqual(list(got.columns), ["Sample", "Model", "Quantity", "Value", "Note", "Warning"])
        self.assertEqual(list(dict.fromkeys(got["Sample"])), list(MELTS.index))
        for name, melt in MELTS.iterrows():
            expected = csv_rows(cli(command, "--melt", melt_text(melt), *args, "--csv").stdout)
            self.assertEqual(expected[0], ["Model", "Quantity", "Value", "Warning"])
            rows = got[got["Sample"] == name]
            self.assertEqual(len(rows), len(expected) - 1)
            for (model, quantity, value, warning), row in zip(expected[1:], rows.itertuples()):
                self.assertEqual((row.Model, row.Quantity), (model, quantity))
                self.assertEqual(row.Warning, warning, f"{name} {model} {quantity}")
                if value == "":
                    self.assertTrue(math.isnan(row.Value), f"{name} {model} {quantity}")
                else:
                    self.assertEqual(significant15(row.Value), float(value), f"{name} {model} {quantity}")

    def test_redox(self):
        self.one_melt_command("redox", magmarin.redox, ["--t-c", 1150, "--p-kbar", 2, "--buffer", "NNO", "--shift", -0.5],
                              {"t_c": 1150, "p_kbar": 2, "buffer": "NNO", "shift": -0.5})
        # --models and models= ask only those models, and both faces read the names alike.
        self.one_melt_command("redox", magmarin.redox, ["--t-c", 1150, "--models", "Kress91,Nash et al 2019"],
                              {"t_c": 1150, "models": ["Kress91", "Nash et al 2019"]})
        some = magmarin.redox(MELTS, 1150, models="nash et al 2019")
        self.assertEqual(list(dict.fromkeys(some["Model"])), ["QFM", "Nash et al 2019"])

    def test_melt_properties(self):
        self.one_melt_command("melt", magmarin.melt_properties, ["--t-c", 1180], {"t_c": 1180})
        # A model's name may hold a comma, also in a list the command line splits at commas.
        grd = "Giordano, Russell & Dingwell 2008"
        self.one_melt_command("melt", magmarin.melt_properties, ["--t-c", 1180, "--models", grd + ",Lange & Carmichael 1987"],
                              {"t_c": 1180, "models": [grd, "Lange & Carmichael 1987"]})
        some = magmarin.melt_properties(MELTS, 1180, models=grd)
        self.assertEqual(set(some["Model"]), {grd})

    def test_models(self):
        expected = json.loads(cli("models", "--json").stdout)
        got = magmarin.models()
        rows = [{"set": s["set"], **m} for s in expected for m in s["models"]]
        self.assertEqual(len(got), len(rows))
        self.assertEqual(got.to_dict("records"), rows)

    def assertTablesEqual(self, stem, tables):
        folder, prefix = os.path.dirname(stem), os.path.basename(stem) + "_"
        files = sorted(f for f in os.listdir(folder) if f.startswith(prefix) and f.endswith(".csv"))
        self.assertEqual(sorted(tables), [f[len(prefix):-4] for f in files])
        for f in files:
            with open(os.path.join(folder, f), newline="") as h:
                rows = list(csv.reader(h))
            table = tables[f[len(prefix):-4]]
            header = [c.strip() for c in rows[0] if c.strip()]
            self.assertEqual(list(table.columns), header, f)
            self.assertEqual(len(table), len(rows) - 1, f)
            for r, row in enumerate(rows[1:]):
                for c, label in enumerate(header):
                    if label == "Time":  # seconds the run took
                        continue
                    cell, value = row[c].strip(), table[label].iloc[r]
                    what = f"{f} row {r + 1} {label}"
                    if isinstance(value, str):
                        self.assertEqual(value, cell, what)
                    elif cell in ("", "N/A", "n.d."):
                        self.assertTrue(math.isnan(value), what)
                    else:
                        self.assertEqual(table_cell(value), cell, what)

    def test_run_fractional(self):
        settings = {"p_kbar": 1, "buffer": "QFM", "stop": {"frac": 12}, "output": {"frac": 4},
                    "model": {"olivine": "Ford83"}}
        r = cli("run", "--calc", "fractional", "--p-kbar", 1, "--buffer", "QFM", "--stop", "frac=12",
                "--output", "frac=4", "--model", "olivine=Ford83", "--out", self.path("cli/frac"))
        got = magmarin.run("fractional", tidy=False, **settings)
        self.assertEqual(got.outcome, "completed")
        self.assertEqual(got.report, without_provenance(r.stdout))
        self.assertEqual(list(got.samples["Status"]), ["completed"])
        self.assertIn("FRAC__", got.tables)
        self.assertGreaterEqual(len(got.tables["FRAC__"]), 3)
        self.assertTablesEqual(self.path("cli/frac"), got.tables)
        # out= keeps the tables where the command line puts them.
        kept = magmarin.run("fractional", out=self.path("py/frac"), tidy=False, **settings)
        self.assertTablesEqual(self.path("py/frac"), kept.tables)

    def test_run_with_corrections(self):
        """The liquidus corrections of the command line by the same names: h2o_correction,
        p_correction (a dict, or a text MINERAL=VALUE), corrections_for_all_models."""
        melt = "SiO2=51,TiO2=0.9,Al2O3=17,FeO=9,MnO=0.17,MgO=6.5,CaO=10.5,Na2O=2.8,K2O=0.7,P2O5=0.2,H2O=2"
        fluid = "Iacono-Marziano et al 2012"
        r = cli("run", "--calc", "fractional", "--melt", melt, "--p-kbar", 2, "--stop", "frac=10", "--output",
                "frac=5", "--model", f"fluid={fluid}", "--h2o-correction", "all=default", "--p-correction",
                "olivine=10", "--corrections-for-all-models", "--out", self.path("cli/corr"))
        got = magmarin.run("fractional", melt, tidy=False, p_kbar=2, stop={"frac": 10}, output={"frac": 5},
                           model={"fluid": fluid}, h2o_correction="all=default", p_correction={"olivine": 10},
                           corrections_for_all_models=True)
        self.assertEqual(got.report, without_provenance(r.stdout))
        self.assertTablesEqual(self.path("cli/corr"), got.tables)
        plain = magmarin.run("fractional", melt, tidy=False, p_kbar=2, stop={"frac": 10}, output={"frac": 5},
                             model={"fluid": fluid})
        self.assertNotEqual(plain.report, got.report)  # the corrections were taken
        lld = magmarin.lld(melt, p_kbar=2, stop_frac=10, output_frac=5, model={"fluid": fluid},
                           h2o_correction="all=default", p_correction={"olivine": 10}, corrections_for_all_models=True)
        self.assertEqual(lld.attrs["report"], magmarin.run("fractional", melt, p_kbar=2, stop={"frac": 10},
                                                           output={"frac": 5}, buffer="QFM", shift=0, step=0.01,
                                                           model={"fluid": fluid},
                                                           h2o_correction="all=default", p_correction={"olivine": 10},
                                                           corrections_for_all_models=True).report)

    def test_validate(self):
        """validate() is `magmarin validate`: the table to the digits the command prints, the residuals
        to the last bit (the command prints them in full), the same options by the same names."""
        settings = dict(models=["Danyus01", "Arisk93", "Drake76"], group="h2o+sio2",
                        h2o_correction={"plagioclase": "power:50,0.5"})
        args = ["--models", "Danyus01,Arisk93,Drake76", "--group", "h2o+sio2", "--h2o-correction",
                "plagioclase=power:50,0.5"]
        r = cli("validate", "--mineral", "plagioclase", *args, "--csv", "--residuals", self.path("res.csv"))
        expected = list(csv.DictReader(r.stdout.splitlines()))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            got = magmarin.validate("plagioclase", **settings)
        self.assertTrue(any("have no answer" in str(w.message) for w in caught))
        self.assertEqual(list(got.columns), ["Mineral", "Model", "Group", "N", "No_answer", "Bias_T_C", "RMSE_T_C",
                                             "MAE_param_molpct", "Warned"])
        self.assertEqual(len(got), len(expected))
        for row, e in zip(got.itertuples(), expected):
            what = f"{e['Model']} {e['Group']}"
            self.assertEqual((row.Mineral, row.Model, row.Group), (e["Mineral"], e["Model"], e["Group"]))
            self.assertEqual((str(row.N), str(row.No_answer)), (e["N"], e["No_answer"]), what)
            self.assertEqual(fixed(row.Bias_T_C, 1), e["Bias_T_C"], what)
            self.assertEqual(fixed(row.RMSE_T_C, 1), e["RMSE_T_C"], what)
            self.assertEqual(fixed(row.MAE_param_molpct, 2), e["MAE_param_molpct"], what)
        with open(self.path("res.csv"), newline="") as f:
            cells = list(csv.DictReader(f))
        residuals = pd.DataFrame(got.attrs["residuals"])
        self.assertEqual(list(residuals.columns), list(cells[0].keys()))
        self.assertEqual(len(residuals), len(cells))
        for row, e in zip(residuals.itertuples(), cells):
            self.assertEqual((row.Sample, row.Citation, row.Model, row.Warning),
                             (e["Sample"], e["Citation"], e["Model"], e["Warning"]))
            for label in ("T_exp_C", "T_model_C", "Param_exp", "Param_model"):
                value = getattr(row, label)
                self.assertTrue(math.isnan(value) if e[label] == "" else value == float(e[label]), label)
        # The statistics of "all" and Warned worked out again from the residuals, here at full precision.
        for model, part in residuals.groupby("Model", sort=False):
            answered = part[part["T_model_C"].notna()]
            d = answered["T_model_C"] - answered["T_exp_C"]
            both = answered[answered["Param_exp"].notna()]
            row = got[(got["Model"] == model) & (got["Group"] == "all")].iloc[0]
            self.assertEqual((row.N, row.No_answer), (len(answered), len(part) - len(answered)), model)
            self.assertAlmostEqual(row.Bias_T_C, d.mean(), places=9)
            self.assertAlmostEqual(row.RMSE_T_C, math.sqrt((d ** 2).mean()), places=9)
            self.assertAlmostEqual(row.MAE_param_molpct, (both["Param_model"] - both["Param_exp"]).abs().mean(), places=9)
            self.assertEqual(row.Warned, int((answered["Warning"] != "").sum()), model)
        # A DataFrame of a lab's own experiments, as --data takes its file.
        shipped = os.path.join(os.path.dirname(magmarin.__file__), "data", "experiments", "Ol_liq_pairs.csv")
        own = pd.read_csv(shipped).head(5)
        own.to_csv(self.path("own.csv"), index=False)
        expected = cli("validate", "--mineral", "olivine", "--data", self.path("own.csv"), "--csv",
                       "--corrections-for-all-models", "--h2o-correction", "olivine=default").stdout
        got = magmarin.validate("olivine", data=own, corrections_for_all_models=True, h2o_correction="olivine=default")
        self.assertEqual([fixed(v, 1) for v in got["RMSE_T_C"]],
                         [e["RMSE_T_C"] for e in csv.DictReader(expected.splitlines())])
        # The DataFrame's columns are read as its file's cells, to the last bit; a cell refused names
        # its row, sample and column, as the DataFrames of the other queries do.
        from_file = magmarin.validate("olivine", data=self.path("own.csv"), corrections_for_all_models=True,
                                      h2o_correction="olivine=default")
        pd.testing.assert_frame_equal(pd.DataFrame(got.attrs["residuals"]), pd.DataFrame(from_file.attrs["residuals"]))
        bad = own.copy()
        bad["T_C"] = bad["T_C"].astype(object)
        bad.loc[bad.index[2], "T_C"] = "hot"
        with self.assertRaisesRegex(magmarin.MagmarinError,
                                    rf'^row 2 \(sample "{own["Sample"][2]}"\), column "T_C": "hot" is not a number'):
            magmarin.validate("olivine", data=bad)
        bad = own.copy()
        bad.loc[bad.index[1], "P_kbar"] = 0.0
        with self.assertRaisesRegex(magmarin.MagmarinError, r"^row 1 \(sample .*\): P_kbar 0; a run at 1 atm"):
            magmarin.validate("olivine", data=bad)
        with self.assertRaisesRegex(magmarin.MagmarinError, "models: no Olivine model \"Nobody\""):
            magmarin.validate("olivine", models="Nobody")
        with self.assertRaisesRegex(magmarin.MagmarinError, "h2o_correction"):
            magmarin.validate("olivine", h2o_correction={"olivine": "nobody"})

    def test_run_whole_frame(self):
        data = self.data_file(GLASSES)
        r = cli("run", "--calc", "mla", "--data", data, "--all", "--mla-models", "olivine=all",
                "--out", self.path("cli/mla"))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", magmarin.MagmarinWarning)
            got = magmarin.run("mla", GLASSES, mla_models={"olivine": "all"}, tidy=False)
        self.assertEqual(got.report, without_provenance(r.stdout))
        self.assertEqual(list(got.samples["Sample"]), list(GLASSES["Sample"]))
        self.assertEqual(len(got.tables["MLA__"]), 3)
        self.assertTablesEqual(self.path("cli/mla"), got.tables)

    def test_run_one_melt(self):
        """A Series is one melt (not --all) and a text is the --melt of the command line."""
        melt = MELTS.iloc[1].drop("H2O")  # a dry melt: no fluid model needed
        text = melt_text(melt)
        r = cli("run", "--calc", "fractional", "--melt", text, "--stop", "frac=5", "--out", self.path("cli/one"))
        got = magmarin.run("fractional", text, stop={"frac": 5}, tidy=False)
        self.assertEqual(got.report, without_provenance(r.stdout))
        self.assertTablesEqual(self.path("cli/one"), got.tables)
        series = magmarin.run("fractional", melt, stop={"frac": 5}, tidy=False)
        self.assertEqual(list(series.samples["Sample"]), ["ocean island"])
        # The same melt under another name; Time is the seconds the run took.
        pd.testing.assert_frame_equal(series.tables["FRAC__"].drop(columns=["Sample", "Time"]),
                                      got.tables["FRAC__"].drop(columns=["Sample", "Time"]), check_exact=True)


class FacesAgree(unittest.TestCase):
    """The package means by each word what the command line means by it: every case here was read
    one way by the package and another by the command line (or not at all)."""

    DRY = MELTS.iloc[1].drop("H2O")  # no fluid model needed
    DRY_TEXT = melt_text(DRY)
    MORB_GLASS = {"SiO2": 50.5, "TiO2": 1.5, "Al2O3": 15.0, "FeO": 9.5, "MnO": 0.17, "MgO": 7.5, "CaO": 11.5,
                  "Na2O": 2.7, "K2O": 0.15, "P2O5": 0.15, "Cr2O3": 0.04}

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        warnings.simplefilter("ignore", magmarin.MagmarinWarning)

    def cli_report(self, *options):
        return without_provenance(cli("run", "--calc", "fractional", "--melt", self.DRY_TEXT, "--stop",
                                      "frac=10", "--output", "frac=5", *options, "--out",
                                      os.path.join(self.folder.name, "r")).stdout)

    def test_minerals(self):
        """No minerals: olivine, plagioclase and clinopyroxene under the default models, as the command
        line without --model and the window; "basalt" is the command line's --minerals basalt."""
        cases = [
            ({}, (), ["Olivine is: Ford et al. 1983", "Plagioclase is: Ariskin et al. 1993",
                      "Clinopyroxene is: Ariskin et al. 1993"]),
            ({"minerals": "basalt"}, ("--minerals", "basalt"),
             ["Olivine is: Ford et al. 1983", "Plagioclase is: Drake 1976",
              "Clinopyroxene is: Ariskin et al. 1993"]),
            ({"minerals": {"plagioclase": "none", "clinopyroxene": "none"}},
             ("--model", "plagioclase=none", "--model", "clinopyroxene=none"), ["Olivine is: Ford et al. 1983"]),
        ]
        for kwargs, options, models in cases:
            with self.subTest(kwargs=kwargs):
                table = magmarin.lld(self.DRY_TEXT, stop_frac=10, **kwargs)
                report = table.attrs["report"]
                self.assertEqual(report, self.cli_report(*options))
                self.assertEqual(report.count("The model used for "), len(models), report)
                for m in models:
                    self.assertIn(f"The model used for {m}\n", report)
                # run() takes the preset by name, and models by mineral as --model.
                given = kwargs.get("minerals")
                options = {"model": given} if isinstance(given, dict) else kwargs
                run = magmarin.run("fractional", self.DRY_TEXT, stop={"frac": 10}, output={"frac": 5}, **options)
                self.assertEqual(run.report, report)

    def test_on_oversaturated(self):
        """on_oversaturated="refuse" fails a melt that holds more water than it dissolves at 1 bar,
        which the default degasses."""
        wet, fluid = MELTS.iloc[0], {"fluid": "Iacono-Marziano et al 2012"}
        for over, status in (("degas", 0), ("refuse", 1)):
            with self.subTest(on_oversaturated=over):
                r = cli("run", "--calc", "fractional", "--melt", melt_text(wet), "--stop", "frac=5", "--model",
                        "fluid=Iacono-Marziano et al 2012", "--on-oversaturated", over, "--out",
                        os.path.join(self.folder.name, "wet"), check=False)
                self.assertEqual(r.returncode, status, r.stderr)
                if status == 0:
                    self.assertEqual(magmarin.lld(wet, stop_frac=5, model=fluid, on_oversaturated=over).attrs["outcome"],
                                     "completed")
                else:
                    with self.assertRaises(magmarin.CalculationError):
                        magmarin.lld(wet, stop_frac=5, model=fluid, on_oversaturated=over)

    def test_a_dict_carries_its_conditions(self):
        """A dict is a one-row DataFrame: its P_kbar is its pressure."""
        deep = dict(self.DRY, P_kbar=8)
        one = magmarin.lld(deep, stop_frac=5)
        frame = magmarin.lld(pd.DataFrame([deep], index=["ocean island"]), stop_frac=5)
        shallow = magmarin.lld(dict(self.DRY), stop_frac=5)
        self.assertEqual(one["T_C"].iloc[0], frame["T_C"].iloc[0])
        self.assertEqual(one["P_kbar"].iloc[-1], 8)
        self.assertGreater(one["T_C"].iloc[0], shallow["T_C"].iloc[0] + 10)

    def test_stop_replaces_the_default_stop(self):
        """reverse(stop={"fo": 93}) goes on to Fo 93, as --stop fo=93, past the default 20 % added
        (olivine alone, as the README's example)."""
        text = ",".join(f"{k}={v}" for k, v in self.MORB_GLASS.items())
        stem = os.path.join(self.folder.name, "rev")
        cli("run", "--calc", "reverse", "--melt", text, "--model", "plagioclase=none", "--model", "clinopyroxene=none",
            "--stop", "fo=93", "--output", "frac=2", "--tidy", "--out", stem)
        table = magmarin.reverse(self.MORB_GLASS, stop={"fo": 93}, model={"plagioclase": "none", "clinopyroxene": "none"})
        self.assertEqual(table.attrs["outcome"], "completed")
        expected = pd.read_csv(stem + "_REV__.csv")
        self.assertEqual(len(table), len(expected))
        self.assertAlmostEqual(table["T_C"].iloc[-1], expected["T_C"].iloc[-1], places=3)

    def test_sample_id_liq_names_the_samples(self):
        frame = GLASSES.drop(columns="Sample").assign(Sample_ID_Liq=GLASSES["Sample"])
        got = magmarin.liquidus(frame, minerals="olivine")
        self.assertEqual(list(dict.fromkeys(got["Sample"])), list(GLASSES["Sample"]))

    def test_a_missing_or_blank_sample_name_falls_back_on_the_row(self):
        """A Sample cell that is missing (None, NaN, pd.NA) or blank names its row as the index does; any
        other cell is its text, whether the column holds strings, integers or a mixture."""
        melt = {k: v for k, v in GLASSES.iloc[0].items() if k != "Sample"}
        frame = pd.DataFrame([melt] * 7, index=[10, 11, 12, 13, 14, 15, 16])
        cases = [
            (["a", None, "", "  ", "\u3000", " b ", "c"], ["a", "Sample_12", "Sample_13", "Sample_14", "Sample_15", " b ", "c"]),
            ([1, 2, 3, 4, 5, 6, 7], ["1", "2", "3", "4", "5", "6", "7"]),
            (["a", math.nan, pd.NA, 2, 2.5, True, "\t"], ["a", "Sample_12", "Sample_13", "2", "2.5", "True", "Sample_17"]),
        ]
        for given, expected in cases:
            with self.subTest(given=given):
                got = magmarin.liquidus(frame.assign(Sample=given), models="Beattie 1993")
                self.assertEqual(list(got["Sample"]), expected)
        text = magmarin.liquidus(frame.assign(Sample=["x"] * 7).rename(index=str), models="Beattie 1993")
        self.assertEqual(list(text["Sample"]), ["x"] * 7)
        unnamed = magmarin.liquidus(frame.rename(index=str).assign(Sample=[None, "y", "", "z", None, "w", " "]),
                                    models="Beattie 1993")
        self.assertEqual(list(unnamed["Sample"]), ["10", "y", "12", "z", "14", "w", "16"])

    def test_wide_holds_the_values_of_the_long_table(self):
        """wide=True: a row a melt, a float column a model and quantity, each value that of the long
        table's row (NaN where the long table has none, a melt not calculated too); warnings as many."""
        wet = pd.concat([WET, WET.iloc[[0]].assign(Sample="no T")], ignore_index=True)
        cases = [
            (magmarin.liquidus, GLASSES, {}),
            (magmarin.saturation, wet.assign(T_C=[1150.0, 1200.0, math.nan]), {"p_kbar": 2}),
            (magmarin.redox, MELTS, {"t_c": 1180}),
        ]
        for function, frame, kwargs in cases:
            with self.subTest(function=function.__name__):
                with warnings.catch_warnings(record=True) as said_long:
                    warnings.simplefilter("always")
                    long = function(frame, **kwargs)
                with warnings.catch_warnings(record=True) as said_wide:
                    warnings.simplefilter("always")
                    wide = function(frame, wide=True, **kwargs)
                self.assertEqual(len(said_wide), len(said_long))
                self.assertTrue(all("Warning column" not in str(w.message) for w in said_wide))
                self.assertTrue(all(dtype == np.float64 for dtype in wide.dtypes))
                self.assertTrue(wide.columns.is_unique)
                names = list(dict.fromkeys(long["Sample"]))
                self.assertEqual(list(wide.index), names)
                if function is magmarin.liquidus:
                    items = [(f"{r.Model} ({r.Mineral}): {q}", r.Sample, getattr(r, q))
                             for r in long.itertuples() for q in ("T_C", "Parameter")]
                else:
                    items = [(f"{r.Model}: {r.Quantity}", r.Sample, r.Value) for r in long.itertuples()
                             if r.Model != "(sample)"]
                for column, sample, value in items:
                    got = wide.loc[sample, column]
                    self.assertTrue(got == value or (math.isnan(got) and math.isnan(value)), (column, sample))
                self.assertEqual(wide.shape, (len(names), len({c for c, _, _ in items})))
                not_calculated = long[long["Model"] == "(sample)"]["Sample"]
                for sample in not_calculated:
                    self.assertTrue(wide.loc[sample].isna().all(), sample)
                if function is magmarin.saturation:
                    self.assertEqual(list(not_calculated), ["no T"])

    def test_a_rows_own_temperature_and_pressure(self):
        """T_C and P_kbar columns are each row's conditions; t_c and p_kbar stand in where a row has none."""
        own = GLASSES.assign(T_C=[1150, 1200, 1250], P_kbar=[1, 2, 3])
        cases = [
            (magmarin.saturation, {}, lambda t, p: {"t_c": t, "p_kbar": p}),
            (magmarin.redox, {}, lambda t, p: {"t_c": t, "p_kbar": p}),
            (magmarin.melt_properties, {}, lambda t, p: {"t_c": t}),
        ]
        for function, kwargs, given in cases:
            with self.subTest(function=function.__name__):
                together = function(own, **kwargs)
                for i, (t, p) in enumerate(zip(own["T_C"], own["P_kbar"])):
                    alone = function(GLASSES.iloc[[i]], **given(t, p))
                    rows = together[together["Sample"] == GLASSES["Sample"].iloc[i]].reset_index(drop=True)
                    pd.testing.assert_series_equal(rows["Value"], alone["Value"], check_exact=True)
                    # An option does not override a row's own value.
                    over = function(own.iloc[[i]], **given(t + 100, p + 1))
                    pd.testing.assert_series_equal(over["Value"].reset_index(drop=True), alone["Value"],
                                                   check_exact=True)
        # A row with neither its own conditions nor the options' is not calculated, saying why.
        s = magmarin.saturation(GLASSES.iloc[[0]])
        self.assertIn("no temperature", s["Note"].iloc[0])


class BadInput(unittest.TestCase):
    """Bad input raises ValueError with the place and the program's words; the interpreter lives on."""

    def assertRefused(self, call, *words):
        with self.assertRaises(magmarin.MagmarinError) as caught:
            call()
        for w in words:
            self.assertIn(w, str(caught.exception))

    def test_cells(self):
        cases = [
            ("MgO", "abc", ["row 1", "BA-7", "MgO_Liq", "not a number"]),
            ("MgO", -0.5, ["row 1", "MgO_Liq", "negative"]),
            ("H2O", math.inf, ["row 1", "H2O_Liq", "not a finite number"]),
            ("MgO", True, ["row 1", "MgO_Liq", "not a number"]),
        ]
        for column, value, words in cases:
            with self.subTest(value=value):
                df = GLASSES.copy().astype({f"{column}_Liq": object})
                df.loc[1, f"{column}_Liq"] = value
                for function in (magmarin.liquidus, lambda d: magmarin.redox(d, 1200),
                                 lambda d: magmarin.run("fractional", d, stop={"frac": 1})):
                    self.assertRefused(lambda: function(df), *words)

    def test_frames(self):
        no_iron = pd.DataFrame({"Sample": ["Fe-free"], "SiO2": [50.0], "MgO": [10.0], "CaO": [12.0]})
        # A melt no query calculates keeps its place with the reason, as the command line's --data
        # does; the other melts are calculated.
        for function in (magmarin.liquidus, lambda d: magmarin.saturation(d, 1100, 1), lambda d: magmarin.redox(d, 1200),
                         lambda d: magmarin.melt_properties(d, 1200)):
            got = function(no_iron)
            self.assertTrue(len(got) > 0)
            self.assertTrue((got["Sample"] == "Fe-free").all())
            self.assertTrue(got.astype(str).apply(lambda r: "the melt holds no iron" in " ".join(r), axis=1).all())
        self.assertRefused(lambda: magmarin.liquidus(pd.DataFrame({"SiO2": []})), "empty")
        self.assertRefused(lambda: magmarin.liquidus(pd.DataFrame({"Label": ["x"]})), "no column", "Label")
        twice = pd.DataFrame({"SiO2": [50.0], "SiO2_Liq": [50.0], "FeO": [9.0]})
        self.assertRefused(lambda: magmarin.liquidus(twice), "same quantity")
        self.assertRefused(lambda: magmarin.liquidus([1, 2, 3]), "DataFrame")
        # A stop value beyond its range is the reader's own refusal, with its place.
        stops = GLASSES.assign(Stop_Frac=[10.0, 500.0, 10.0])
        self.assertRefused(lambda: magmarin.run("fractional", stops, file_stops=True), "row 1", "Stop_Frac")

    def test_options(self):
        self.assertRefused(lambda: magmarin.liquidus(GLASSES, models="No Such Model"), "models")
        self.assertRefused(lambda: magmarin.liquidus(GLASSES, minerals="Unobtainium"), "minerals", "Unobtainium")
        self.assertRefused(lambda: magmarin.liquidus(GLASSES, p_kbar=-1), "p_kbar")
        self.assertRefused(lambda: magmarin.redox(MELTS, 1200, buffer="XYZ"), "buffer", "XYZ")
        self.assertRefused(lambda: magmarin.melt_properties(MELTS, 5000), "t_c")
        self.assertRefused(lambda: magmarin.redox(MELTS, 1200, models=["Kress91", "Nobody 2020"]), "models", "Nobody 2020")
        self.assertRefused(lambda: magmarin.melt_properties(MELTS, 1200, models="Giordano"), "models", "Giordano")
        self.assertRefused(lambda: magmarin.saturation(WET, 1100, 1, fe2_fe3=5, buffer="NNO"), "fe2_fe3")
        self.assertRefused(lambda: magmarin.run("sideways"), "sideways")
        self.assertRefused(lambda: magmarin.run("fractional", model={"olivine": "No Such Model"}), "No Such Model")
        self.assertRefused(lambda: magmarin.run("fractional", no_such_option=1), "no_such_option", "p_kbar")
        self.assertRefused(lambda: magmarin.run("fractional", "SiO2=50,MgO=abc"), "MgO")
        self.assertRefused(lambda: magmarin.run("fractional", data="x.csv"), "melt_or_df")
        self.assertRefused(lambda: magmarin.liquidus(GLASSES, jobs=0), "jobs")
        # Values pybind cannot hand over raised its own TypeError ("incompatible function
        # arguments"): a number of workers beyond a C int, a text that is no Unicode (a lone
        # surrogate, as os.fsdecode makes of bytes that are not UTF-8).
        self.assertRefused(lambda: magmarin.liquidus(GLASSES, jobs=10**12), "jobs", "1024")
        self.assertRefused(lambda: magmarin.run("fractional", jobs=10**12), "jobs")
        lone = GLASSES.assign(Sample=["A", "B\udc80", "C"])
        for call in (lambda: magmarin.liquidus(lone), lambda: magmarin.run("fractional", lone)):
            self.assertRefused(call, "row 1", "Sample", "\\udc80", "lone surrogate")
        self.assertRefused(lambda: magmarin.liquidus(GLASSES.assign(**{"Colour\udc80": 1.0})), "column label",
                           "\\udc80")
        self.assertRefused(lambda: magmarin.redox(MELTS, 1200, buffer="QFM\udc80"), "buffer", "lone surrogate")
        self.assertRefused(lambda: magmarin.run("fractional", out="r\udc80/x"), "out", "lone surrogate")
        # Every option is checked for its kind, by its name.
        self.assertRefused(lambda: magmarin.run("fractional", p_kbar=True), "p_kbar", "True")
        self.assertRefused(lambda: magmarin.lld(p_kbar=True), "p_kbar")
        self.assertRefused(lambda: magmarin.run("fractional", closed_system=2), "closed_system")
        self.assertRefused(lambda: magmarin.run("fractional", out=""), "out")
        self.assertRefused(lambda: magmarin.redox(MELTS, "hot"), "t_c")
        self.assertRefused(lambda: magmarin.lld(mode="batch"), "mode")
        self.assertRefused(lambda: magmarin.lld(minerals="granite"), "minerals")

    def test_read_only_out(self):
        """Tables that cannot be written raise; nothing is written."""
        with tempfile.TemporaryDirectory() as folder:
            blocker = os.path.join(folder, "a-file")
            open(blocker, "w").close()
            self.assertRefused(lambda: magmarin.run("fractional", stop={"frac": 2}, out=os.path.join(blocker, "r")),
                               "a-file")
            self.assertEqual(os.listdir(folder), ["a-file"])
            os.chmod(folder, 0o500)
            try:
                if os.access(folder, os.W_OK):  # root writes anywhere
                    self.skipTest("the folder stays writable for this user")
                self.assertRefused(lambda: magmarin.run("fractional", stop={"frac": 2}, out=os.path.join(folder, "r")),
                                   folder)
            finally:
                os.chmod(folder, 0o700)

    def test_jobs(self):
        """The rows of a frame on two workers: the same frame as on one, row for row."""
        frame = pd.concat([GLASSES] * 4, ignore_index=True)
        frame["Sample"] = [f"G-{i}" for i in range(len(frame))]
        calls = [
            lambda jobs: magmarin.liquidus(frame, p_kbar=2, jobs=jobs),
            lambda jobs: magmarin.saturation(frame, 1150, 1, jobs=jobs),
            lambda jobs: magmarin.redox(frame, 1200, jobs=jobs),
        ]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", magmarin.MagmarinWarning)
            for call in calls:
                one, two = call(1), call(2)
                self.assertGreater(len(one), len(frame))
                pd.testing.assert_frame_equal(one, two)
            dry = frame.drop(columns="H2O_Liq")
            runs = [magmarin.run("fractional", dry, stop={"frac": 2}, step=0.5, jobs=jobs) for jobs in (1, 2)]
        self.assertEqual(list(runs[0].tables), list(runs[1].tables))
        for name in runs[0].tables:
            # Every column but the wall-clock time of each row.
            one, two = (r.tables[name].drop(columns=[c for c in r.tables[name] if c.strip() == "Time"]) for r in runs)
            self.assertGreater(len(one), len(dry))
            pd.testing.assert_frame_equal(one, two)
        pd.testing.assert_frame_equal(runs[0].samples, runs[1].samples)

    def test_failed_run(self):
        """A run whose every sample fails raises with the program's reason, its result attached; one
        failed sample among others is reported in the samples table."""
        no_iron = pd.DataFrame({"Sample": ["Fe-free"], "SiO2": [50.0], "Al2O3": [15.0], "MgO": [10.0], "CaO": [12.0]})
        with self.assertRaises(magmarin.CalculationError) as caught:
            magmarin.run("fractional", no_iron, stop={"frac": 5})
        self.assertIn("Fe-free", str(caught.exception))
        self.assertEqual(list(caught.exception.result.samples["Status"]), ["failed"])
        mixed = pd.concat([MELTS.drop(columns="H2O").reset_index(drop=True), no_iron], ignore_index=True)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", magmarin.MagmarinWarning)
            r = magmarin.run("fractional", mixed, stop={"frac": 5})
        self.assertEqual(r.outcome, "failed")
        self.assertEqual(list(r.samples["Status"]), ["completed", "completed", "failed"])
        self.assertEqual(list(r.tables["FRAC__"]["Sample"].unique()), ["Sample_1", "Sample_2"])

    def test_ended_early_warns(self):
        """A sample that ends before its stop condition (steps of 2 % of the melt leave it short of
        MgO before half has crystallised) is named in a MagmarinWarning with its reason."""
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            r = magmarin.run("fractional", stop={"frac": 50}, step=2,
                             model={"plagioclase": "none", "clinopyroxene": "none"})
        self.assertEqual(list(r.samples["Status"]), ["ended early"])
        name, reason = r.samples["Sample"][0], r.samples["Reason"][0]
        self.assertIn("the melt ran out of", reason)
        said = [str(w.message) for w in caught if issubclass(w.category, magmarin.MagmarinWarning)]
        self.assertTrue(any(w.endswith(f'sample "{name}" ended before its stop condition: {reason}') for w in said),
                        said)


class Interrupt(unittest.TestCase):
    """Ctrl-C during run() stops the calculation after its current step and raises KeyboardInterrupt
    in the caller; the rows written so far are whole."""

    CHILD = """
import sys, magmarin
try:
    magmarin.run("fractional", stop={"frac": 60}, step=0.0002, output={"frac": 0.5}, out=sys.argv[1])
    print("finished")
except KeyboardInterrupt as e:
    print("interrupted:", e)
"""

    def test_keyboard_interrupt(self):
        import signal
        import time
        with tempfile.TemporaryDirectory() as folder:
            stem = os.path.join(folder, "long")
            child = subprocess.Popen([sys.executable, "-c", self.CHILD, stem], stdout=subprocess.PIPE, text=True,
                                     preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
            table = stem + "_FRAC__.csv"
            # Once the table has a data row, the calculation is running inside the module.
            while child.poll() is None and not (os.path.exists(table) and len(open(table).readlines()) >= 2):
                time.sleep(0.05)
            child.send_signal(signal.SIGINT)
            out, _ = child.communicate(timeout=300)
            self.assertIn("interrupted: the calculation stopped after its current step", out)
            with open(table, newline="") as f:
                rows = list(csv.reader(f))
            self.assertTrue(all(len(r) == len(rows[0]) for r in rows), "every row whole")


class ReleasesTheGil(unittest.TestCase):
    def test_python_runs_beside_a_calculation(self):
        """The main thread watches the table of a run in another thread grow: if the module held the
        GIL while calculating, the main thread could look only once the table was complete."""
        import threading
        import time
        with tempfile.TemporaryDirectory() as folder:
            stem = os.path.join(folder, "side")
            results = []
            worker = threading.Thread(target=lambda: results.append(magmarin.run(
                "fractional", stop={"frac": 30}, step=0.0005, output={"frac": 0.5}, out=stem)))
            worker.start()
            table = stem + "_FRAC__.csv"
            seen = 0
            while worker.is_alive() and seen < 3:
                seen = len(open(table).readlines()) if os.path.exists(table) else 0
                time.sleep(0.01)
            worker.join()
            final = len(open(table).readlines())
            self.assertGreater(final, 20)
            self.assertLess(seen, final, "the table was complete before Python code could run beside the run")
            self.assertEqual(len(results[0].tables["FRAC__"]), final - 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
