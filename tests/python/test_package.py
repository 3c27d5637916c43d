#!/usr/bin/env python3
"""The package as petrologists use it: the one-line liquid line of descent against `magmarin run`
cell for cell, tidy frames whose every column holds what its label says, the numbers at full
precision, the plots, and the calls that must stop or refuse.

Usage: test_package.py MAGMARIN_EXE (with the package importable)
Exit status 77 (skipped) when pandas or the package cannot be imported.
"""
import csv
import decimal
import math
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

try:
    import numpy as np
    import pandas as pd
    import magmarin
except ImportError as e:
    print(f"{e}: test skipped (python3-pandas, and the package importable)")
    sys.exit(77)

EXE = sys.argv[1] if len(sys.argv) > 1 else "magmarin"

MORB = {"SiO2": 50.4, "TiO2": 1.5, "Al2O3": 15.2, "Fe2O3": 1.2, "FeO": 8.8, "MnO": 0.17, "MgO": 7.6, "CaO": 11.3,
        "Na2O": 2.7, "K2O": 0.18, "P2O5": 0.15}


def table_cell(value):
    """A number as the run's tables print it (results/tables.cpp): the shortest decimal that reads
    back as the value, rounded to 16 decimals where it needs more."""
    text = format(decimal.Decimal(repr(abs(value))), "f")
    if "." in text and len(text.split(".")[1]) > 16:
        text = f"{abs(value):.16f}"
    text = text.rstrip("0").rstrip(".") if "." in text else text
    return text if value >= 0 or text == "0" else "-" + text


def cli_table(*args):
    with tempfile.TemporaryDirectory() as folder:
        stem = os.path.join(folder, "t")
        r = subprocess.run([EXE, "run", *map(str, args), "--out", stem], capture_output=True, text=True)
        if r.returncode not in (0, 3):  # 3: ended before its stop condition, as the package's run may
            raise AssertionError(f"magmarin run {' '.join(map(str, args))}: {r.returncode}\n{r.stderr}")
        name = next(f for f in os.listdir(folder) if f.endswith("__.csv"))
        with open(os.path.join(folder, name), newline="") as f:
            return list(csv.reader(f))


class LiquidLineOfDescent(unittest.TestCase):
    def test_default_melt_equals_the_command_line(self):
        """lld() on the default melt is `magmarin run --tidy` with the same settings, cell for cell:
        the package's numbers print as the program's cells."""
        got = magmarin.lld()
        rows = cli_table("--calc", "fractional", "--tidy", "--p-kbar", 0.001, "--buffer", "QFM", "--shift", 0,
                         "--stop", "frac=50", "--output", "frac=5", "--step", 0.01)
        self.assertEqual(list(got.columns), rows[0])
        self.assertEqual(len(got), len(rows) - 1)
        self.assertGreater(len(got), 5)
        self.assertEqual(got["F_pct"].iloc[0], 0)  # the start row: the melt at its liquidus
        for r, row in enumerate(rows[1:]):
            for c, label in enumerate(rows[0]):
                value = got[label].iloc[r]
                what = f"row {r} {label}"
                if isinstance(value, str):
                    self.assertEqual(value, row[c], what)
                elif row[c] == "":
                    self.assertTrue(math.isnan(value), what)
                else:
                    self.assertEqual(table_cell(value), row[c], what)
        minerals = pd.DataFrame(got.attrs["minerals"])
        # The default minerals of every face: the default melt, a tholeiite, crystallises all three.
        self.assertEqual(set(minerals["Phase"]), {"Olivine", "Plagioclase", "Clinopyroxene"})
        self.assertTrue((minerals["Step"] >= 1).all() and (minerals["Step"] < len(got)).all())
        # The olivine of a step is the one whose Fo the table gives for the magma.
        olivine = minerals[minerals["Phase"] == "Olivine"]
        last = olivine[olivine["Step"] == olivine["Step"].max()].iloc[0]
        self.assertAlmostEqual(last["Parameter_pct"], got["Fo_magma_pct"].iloc[int(last["Step"])], places=9)
        self.assertAlmostEqual(sum(last[f"{o}_wt_pct"] for o in ("SiO2", "FeO", "MgO", "MnO", "CaO", "NiO")
                                   if f"{o}_wt_pct" in last), 100, delta=1.5)

    def test_frames_and_workers(self):
        """A DataFrame is one run per row, named by its Sample column; two workers give the frame one
        gives, and a slice of the frame the rows of the whole."""
        rng = np.random.default_rng(7)
        n = 200
        frame = pd.DataFrame({k: v * (1 + 0.04 * rng.standard_normal(n)) for k, v in MORB.items()})
        frame.insert(0, "Sample", [f"M{i:03d}" for i in range(n)])
        one = magmarin.lld(frame, stop_frac=6, output_frac=3, step=0.05, jobs=1)
        two = magmarin.lld(frame, stop_frac=6, output_frac=3, step=0.05, jobs=2)
        pd.testing.assert_frame_equal(one, two, check_exact=True)
        self.assertEqual(list(one["Sample"].unique()), list(frame["Sample"]))
        part = magmarin.lld(frame.iloc[50:53], stop_frac=6, output_frac=3, step=0.05)
        pd.testing.assert_frame_equal(part.reset_index(drop=True),
                                      one[one["Sample"].isin(frame["Sample"].iloc[50:53])].reset_index(drop=True),
                                      check_exact=True)

    def test_equilibrium_keeps_the_crystals(self):
        frac = magmarin.lld(MORB, stop_frac=20, output_frac=10)
        eq = magmarin.lld(MORB, stop_frac=20, output_frac=10, mode="equilibrium")
        self.assertEqual(frac["Olv_cumulate_g"].iloc[-1] > 0, True)
        # Every default mineral stays: none reaches the cumulate, and the crystals make the 20 %.
        minerals = [s for s in ("Olv", "Plg", "Cpx") if f"{s}_cumulate_g" in eq.columns]
        self.assertIn("Plg", minerals)
        for s in minerals:
            self.assertEqual(eq[f"{s}_cumulate_g"].iloc[-1], 0, s)
        self.assertGreater(sum(eq[f"{s}_magma_g"].iloc[-1] for s in minerals), 15)
        # The olivine that stays re-equilibrates: the last melt's MgO differs from fractional's.
        self.assertNotEqual(eq["MgO_melt_wt_pct"].iloc[-1], frac["MgO_melt_wt_pct"].iloc[-1])

    def test_basalt_minerals(self):
        got = magmarin.lld(MORB, minerals="basalt", stop_frac=40, output_frac=10)
        for s in ("Olv", "Plg", "Cpx"):
            self.assertIn(f"{s}_magma_g", got.columns)
        self.assertGreater((got["Plg_magma_g"] + got["Plg_cumulate_g"]).iloc[-1], 0)


class TidyFrames(unittest.TestCase):
    """Every column of a tidy table holds what its label says: no sentinel, values in the range of
    the unit the label names."""

    # (how the label ends or reads, lowest, highest): wt% and % of a whole, ppm, degrees C above
    # absolute zero and below any melt, kbar, grams per 100 g of the starting melt, ratios.
    CHECKS = [
        # Amounts exchanged with the outside are signed (taken up or given off); the others not.
        (lambda c: c in ("O2_exchanged_g", "Volatiles_reset_g"), -100, 100),
        # The inclusion's olivine: added back (+) or crystallised on its wall (-), % of the melt.
        (lambda c: c == "Olv_pct", -100, 100),
        (lambda c: c == "Melt_pct", 0, 200),  # 100 - Olv_pct
        (lambda c: c.endswith("_wt_pct"), 0, 100),
        (lambda c: c.endswith("_ppm"), 0, 1e6),
        (lambda c: c.startswith("T_") and c.endswith("_C"), -273.15, 3000),
        (lambda c: c == "F_pct" or c.endswith("_magma_pct") or c.endswith("_cumulate_pct") or c.endswith("_pct"), 0, 100),
        (lambda c: c.endswith("_kbar"), 0, 100),
        (lambda c: c.endswith("_g"), 0, 1000),
        (lambda c: c in ("Mg#_melt", "Mg#"), 0, 100),
        (lambda c: c in ("Fe3_FeT_melt", "Fe3_FeT"), 0, 1),
        (lambda c: c == "density_g_cm3", 1.5, 4.5),
        (lambda c: c == "log_fO2", -40, 5),
    ]

    def check(self, table, what):
        self.assertGreater(len(table), 0, what)
        for column in table.columns:
            values = table[column]
            if values.dtype == object:
                for sentinel in ("N/A", "n.d.", "NAN", "INF"):
                    self.assertFalse((values == sentinel).any(), f"{what}: {column} holds {sentinel}")
                continue
            finite = values.dropna()
            self.assertTrue(np.isfinite(finite).all(), f"{what}: {column}")
            for matches, low, high in self.CHECKS:
                if matches(column):
                    self.assertTrue(((finite >= low) & (finite <= high)).all(),
                                    f"{what}: {column} outside {low}..{high}: {finite.min()}..{finite.max()}")
                    break

    def test_every_calculation(self):
        wet = dict(MORB, H2O=1.5, CO2=500)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", magmarin.MagmarinWarning)
            self.check(magmarin.lld(MORB, minerals="basalt", stop_frac=30), "lld")
            self.check(magmarin.lld(wet, p_kbar=2, stop_frac=20, model={"fluid": "Iacono-Marziano et al 2012"}),
                       "lld wet")
            self.check(magmarin.reverse(MORB, stop_frac=10), "reverse")
            self.check(magmarin.mla(pd.DataFrame([MORB, wet]), models={"olivine": "all"}), "mla")
            self.check(magmarin.inclusions(MORB, host_fo=88, final_feo=9), "inclusions")


class FullPrecision(unittest.TestCase):
    def test_a_small_change_moves_the_answer(self):
        """MgO changed by 1e-4 wt% changes the liquidus: no rounding on the way."""
        melts = pd.DataFrame([MORB, dict(MORB, MgO=MORB["MgO"] + 1e-4)])
        t = magmarin.liquidus(melts, models="Ford et al. 1983")["T_C"]
        self.assertNotEqual(t.iloc[0], t.iloc[1])
        self.assertAlmostEqual(t.iloc[0], t.iloc[1], delta=0.05)


class Plots(unittest.TestCase):
    def setUp(self):
        try:
            import matplotlib
            matplotlib.use("Agg")
        except ImportError:
            self.skipTest("python3-matplotlib is not installed")
        self.frame = magmarin.lld(pd.DataFrame([dict(MORB, Sample="A"), dict(MORB, MgO=8.6, Sample="B")]),
                                  minerals="basalt", stop_frac=30)

    def test_figures(self):
        for figure, samples in ((magmarin.plot.lld(self.frame, x="MgO", y=["SiO2", "CaO"]), 2),
                                (magmarin.plot.temperature(self.frame), 2),
                                (magmarin.plot.phases(self.frame), 2)):
            axes = [a for a in figure.axes if a.get_visible()]
            self.assertGreater(len(axes), 0)
            for ax in axes:
                for label in (ax.get_xlabel(), ax.get_ylabel()):
                    self.assertRegex(label, r", (wt%|°C|%|g per 100 g)$")
                self.assertEqual(len(ax.get_lines()), samples)
        self.assertEqual(magmarin.plot.lld(self.frame, y=["SiO2"]).axes[0].get_xlabel(), "MgO, wt%")

    def test_validation(self):
        """The models' liquidus against the experiments': one series a model (the best few by RMSE,
        or those asked) and the 1:1 line, both axes in °C."""
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", magmarin.MagmarinWarning)
            table = magmarin.validate("clinopyroxene")
        residuals = pd.DataFrame(table.attrs["residuals"])
        answered = residuals[residuals["T_model_C"].notna()]
        rmse = ((answered["T_model_C"] - answered["T_exp_C"]) ** 2).groupby(answered["Model"]).mean() ** 0.5
        for figure, models in ((magmarin.plot.validation(table, best=3), list(rmse.sort_values().index[:3])),
                               (magmarin.plot.validation(residuals, models=["Nielsen 1988"]), ["Nielsen 1988"])):
            ax = figure.axes[0]
            self.assertEqual((ax.get_xlabel(), ax.get_ylabel()), ("Experiment temperature, °C", "Model liquidus, °C"))
            lines = ax.get_lines()
            self.assertEqual([l.get_label().split(" (RMSE")[0] for l in lines], models + ["1:1"])
            for line, model in zip(lines, models):
                self.assertEqual(len(line.get_xdata()), len(answered[answered["Model"] == model]))
                self.assertIn(f"RMSE {rmse[model]:.0f} °C", line.get_label())
            x, y = lines[-1].get_data()
            self.assertEqual(list(x), list(y))
        with self.assertRaises(magmarin.MagmarinError):
            magmarin.plot.validation(self.frame)


class Series(unittest.TestCase):
    def test_series_against_the_command_line(self):
        """validate_series() gives the tables of `magmarin validate --series` cell for cell (sets side
        by side, from run() keywords or from a text of options), warns naming each run that ended
        early, and plot.series() draws a series' paths against its experiments."""
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = magmarin.validate_series(sets={"defaults": {}, "basalt": "--minerals basalt"}, jobs=2)
        table, residuals, phases = result
        with tempfile.TemporaryDirectory() as folder:
            files = {k: os.path.join(folder, k + ".csv") for k in ("table", "residuals", "phases")}
            r = subprocess.run([EXE, "validate", "--series", "--set", "defaults:", "--set", "basalt:--minerals basalt",
                                "--csv", files["table"], "--residuals", files["residuals"], "--phases",
                                files["phases"]], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            for name, frame in (("table", table), ("residuals", residuals), ("phases", phases)):
                with open(files[name], newline="") as f:
                    rows = list(csv.reader(f))
                self.assertEqual(list(frame.columns), rows[0], name)
                self.assertEqual(len(frame), len(rows) - 1, name)
                for i, row in enumerate(rows[1:]):
                    for label, cell in zip(rows[0], row):
                        value = frame[label].iloc[i]
                        if isinstance(value, str) or cell == "":
                            self.assertEqual("" if pd.isna(value) else str(value), cell, (name, i, label))
                        else:
                            self.assertEqual(float(value), float(cell), (name, i, label))
        early = table[table["Outcome"] != "completed"]
        messages = [str(w.message) for w in caught if issubclass(w.category, magmarin.MagmarinWarning)]
        self.assertEqual(bool(messages), len(early) > 0)
        for row in early.itertuples():
            self.assertIn(f"{row.Series} ({row.Set}): {row.Outcome}", messages[0])
        figure = magmarin.plot.series(result, "NEA19_HAL_100MPa")
        labels = [ax.get_ylabel() for ax in figure.axes if ax.get_visible()]
        self.assertEqual(labels[:5], [f"{o} of the melt, wt% (free of volatiles)" for o in ("MgO", "SiO2", "Al2O3", "CaO")]
                         + ["Melt, % of the charge"])
        with self.assertRaises(magmarin.MagmarinError):
            magmarin.plot.series(result)  # several series: one must be named
        with self.assertRaises(magmarin.MagmarinError):
            magmarin.validate_series(p_kbar=3)  # each series sets its pressure

class Calls(unittest.TestCase):
    def test_ctrl_c_within_a_step(self):
        """SIGINT (Ctrl-C) sent from another thread while redox runs over 20,000 rows raises
        KeyboardInterrupt within a second."""
        frame = pd.DataFrame([MORB] * 20000)
        sent = []

        def interrupt():
            time.sleep(0.05)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)

        raised = None
        for _ in range(20):  # until the signal lands inside a call
            sent.clear()
            threading.Thread(target=interrupt).start()
            try:
                while not sent or time.monotonic() - sent[0] < 2:
                    magmarin.redox(frame, 1200, jobs=1)
            except KeyboardInterrupt:
                raised = time.monotonic()
                break
        self.assertIsNotNone(raised)
        self.assertLess(raised - sent[0], 1.0)

    def test_nothing_on_the_terminal(self):
        """A call writes nothing to stderr or stdout itself: its warnings are Python's."""
        child = ("import warnings, magmarin, pandas as pd\n"
                 "warnings.simplefilter('ignore')\n"
                 "df = pd.DataFrame({'SiO2': [50.0], 'FeO': [9.0], 'MgO': [30.0], 'Odd': [1]})\n"
                 "magmarin.liquidus(df); magmarin.redox(df, 1200); magmarin.saturation(df, 1200, 1)\n"
                 "magmarin.lld(stop_frac=2)\n")
        r = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual((r.stdout, r.stderr), ("", ""))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            magmarin.liquidus(pd.DataFrame({"SiO2": [50.0], "FeO": [9.0], "MgO": [30.0], "Odd": [1]}))
        self.assertTrue(any(issubclass(w.category, magmarin.MagmarinWarning) and "Odd" in str(w.message)
                            for w in caught))

    def test_a_run_warns_of_a_model_outside_its_calibration(self):
        """A komatiite under Gaetani & Watson 2002 (basaltic melts): one MagmarinWarning for the run,
        however many steps the model answers; the default MORB under the default models: none."""
        komatiite = "SiO2=45.5,TiO2=0.3,Al2O3=6.5,FeO=10.5,MnO=0.18,MgO=28,CaO=6.5,Na2O=0.5,K2O=0.05"
        for calc in ("fractional", "mla"):
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                options = ({"model": {"olivine": "Gaetan02"}, "step": 0.2, "stop": {"frac": 5}}
                           if calc == "fractional" else {"mla_models": {"olivine": "Gaetani & Watson 2002"}})
                r = magmarin.run(calc, komatiite, **options)
            said = [str(w.message) for w in caught if issubclass(w.category, magmarin.MagmarinWarning)
                    and "outside its calibration" in str(w.message)]
            self.assertEqual(len(said), 1, said)
            self.assertIn("Gaetani & Watson 2002 (Olivine): MgO 28.", said[0])
            self.assertIn("(up to 18.00 wt%)", said[0])
            self.assertIn("Warning: Gaetani & Watson 2002 (Olivine): MgO 28.", r.report)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            magmarin.run("fractional", step=0.2, stop={"frac": 5})
        self.assertEqual([str(w.message) for w in caught if "calibration" in str(w.message)], [])

    def test_version(self):
        r = subprocess.run([EXE, "--version"], capture_output=True, text=True)
        self.assertEqual(r.stdout.split()[-1], magmarin.__version__)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
