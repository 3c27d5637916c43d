#!/usr/bin/env python3
"""Runs random melts through every calculation with two builds of magmarin and compares what each
writes (standard output, standard error, every table, the exit status) byte for byte.

    bench/compare_binaries.py OLD_BINARY NEW_BINARY [--melts N] [--work DIR] [--seed S] [--tolerance]
                              [--perturb REL]

A refactoring that must not change any result runs this before it is merged. With --tolerance a
change that moves results within the stated tolerance passes (docs/result-tables.md, "How exact the
results are"): where the bytes differ, every number of a CSV table is held to 0.01 K in a
temperature column, 2e-4 in a log fO2 column (what 0.01 K moves a buffer), 1 in a ppm column
(1e-4 wt%), 1e-3 in a mineral's composition parameter (mol%), 0.0036 kbar in the cotectic pressure (0.182 kbar
per degree between two temperatures) and 1e-4 in any other (wt%, kbar), and every number of a
text (report, standard output and error, a Note cell) to one unit of its last printed digit, 1e-4 or
a millionth of its size; the words around the numbers must match. It lists, per case and file, the largest difference in each column. The melts drift
(small random steps from a basalt, so that the searches of consecutive samples start close to the
last root) and jump (anything from a picrite to an andesite), some hold H2O, CO2 and sulfur. The
forward tables are written tidy (a classic table carries the run time of each row); one classic
run is compared with its time column cut off.

With --perturb REL the new binary reads the same melts with SiO2 scaled by 1 + REL (both binaries may
be the same): how far results move for an input change far below any analysis, the floor under any
tolerance a change of arithmetic can be held to.
"""
import argparse
import csv
import io
import os
import random
import re
import shutil
import subprocess
import sys

OXIDES = ["SiO2", "TiO2", "Al2O3", "Fe2O3", "FeO", "MnO", "MgO", "CaO", "Na2O", "K2O", "P2O5", "Cr2O3"]
BASALT = [49.5, 1.2, 15.0, 1.0, 8.5, 0.17, 9.0, 11.5, 2.6, 0.3, 0.15, 0.05]
RANGES = [(44, 60), (0.3, 3), (10, 19), (0, 3), (5, 13), (0.1, 0.25), (3, 18), (6, 13), (1, 4.5),
          (0.05, 2.5), (0, 0.6), (0, 0.15)]


def melts(n, rng, volatiles):
    """n melts, alternately drifting from the last and jumping anywhere in the ranges."""
    rows = []
    last = BASALT[:]
    for i in range(n):
        if i % 7 == 6:
            m = [rng.uniform(lo, hi) for lo, hi in RANGES]
        else:
            m = [max(0.0, v * (1 + rng.gauss(0, 0.01))) for v in last]
        last = m
        row = {o: round(v, 6) for o, v in zip(OXIDES, m)}
        if volatiles:
            row["H2O"] = round(rng.choice([0, 0, 0.3, 1.5, 4.0]) * rng.uniform(0.8, 1.2), 4)
            row["CO2"] = round(rng.choice([0, 200, 1500]) * rng.uniform(0.8, 1.2), 2)
            row["S"] = round(rng.choice([0, 800, 1600]) * rng.uniform(0.8, 1.2), 2)
            row["Ni"] = round(rng.uniform(50, 300), 2)
        row["Host_Fo"] = round(rng.uniform(82, 91), 3)
        row["Final_FeO"] = round(rng.uniform(7, 11), 3)
        rows.append(row)
    return rows


def write_data(path, rows):
    cols = ["Sample"] + list(rows[0].keys())
    with open(path, "w") as f:
        f.write(",".join(cols) + "\n")
        for i, r in enumerate(rows):
            f.write(",".join([f"S{i + 1}"] + [repr(r[c]) for c in cols[1:]]) + "\n")


def params_with_corrections(binary, path, extra):
    """A parameter file with every mineral's pressure (5 or 10 degrees per kbar) and H2O
    (Default law) corrections on."""
    subprocess.run([binary, "params", "save", path] + extra, check=True, capture_output=True)
    text = open(path).read()
    text = text.replace('Pressure_correction="false" Pressure_correction_coeff="0"',
                        'Pressure_correction="true" Pressure_correction_coeff="7.5"')
    text = text.replace('H2O_correction="false" ModForH2O_corr="Power_f"',
                        'H2O_correction="true" ModForH2O_corr="Default"')
    open(path, "w").write(text)


def cases(work, rng, n):
    d = os.path.join(work, "data")
    os.makedirs(d, exist_ok=True)
    dry = os.path.join(d, "dry.csv")
    wet = os.path.join(d, "wet.csv")
    write_data(dry, melts(n, rng, False))
    write_data(wet, melts(n, rng, True))
    small = max(1, n // 8)
    dry_s = os.path.join(d, "dry_small.csv")
    wet_s = os.path.join(d, "wet_small.csv")
    write_data(dry_s, melts(small, rng, False))
    write_data(wet_s, melts(small, rng, True))
    three = ["--model", "plagioclase=Ariskin et al. 1993", "--model", "clinopyroxene=Ariskin et al. 1993"]
    # Olivine alone, since a run without --model crystallises plagioclase and clinopyroxene too.
    olivine = ["--model", "plagioclase=none", "--model", "clinopyroxene=none"]
    fluid = ["--model", "fluid=Iacono-Marziano et al 2012", "--model", "sulfide=O'Neill 2021",
             "--model", "sulfate=Ca sulphate"]
    corr = ["--params", os.path.join(d, "corrections.MgmParam")]
    # With Danyushevsky 2001 olivine and plagioclase, a sample's cotectic estimate leaves a
    # temperature gap for the next sample's plagioclase (CotecticTGap): such runs go on one worker,
    # in file order, so that the samples meet the same gaps in both runs.
    mla_all = ["--jobs", "1", "--mla-models", "olivine=all,plagioclase=all,clinopyroxene=all,orthopyroxene=all,spinel=all"]
    run = ["run", "--all", "--tidy"]
    c = [
        ("fwd_ol", run + ["--calc", "fractional", "--data", dry, "--step", "0.3", "--stop", "frac=25",
                          "--output", "frac=5"] + olivine),
        ("fwd_ol_fine", run + ["--calc", "fractional", "--data", dry_s, "--stop", "frac=10", "--output", "frac=2"]
         + olivine),
        ("fwd_3min", run + ["--calc", "fractional", "--data", dry_s, "--step", "0.2", "--stop", "frac=45",
                            "--output", "frac=5"] + three),
        ("fwd_sack_path", run + ["--calc", "fractional", "--data", dry_s, "--step", "0.3", "--stop", "frac=30",
                                 "--fe-model", "Sack et al. 1980", "--closed-system", "--p-kbar", "1",
                                 "--dpdf", "3@20", "--output", "frac=5"] + three),
        ("fwd_dpdt", run + ["--calc", "fractional", "--data", dry_s, "--step", "0.3", "--stop", "frac=30",
                            "--p-kbar", "3", "--dpdt", "5", "--output", "temp=10"]),
        ("fwd_fluid_sulfur", run + ["--calc", "fractional", "--data", wet_s, "--step", "0.3", "--stop", "frac=30",
                                    "--p-kbar", "1", "--output", "frac=5"] + three + fluid),
        ("fwd_saturated", run + ["--calc", "fractional", "--data", wet_s, "--step", "0.3", "--stop", "frac=20",
                                 "--p-kbar", "2", "--fluid-saturated", "--sulfide-saturated"] + fluid),
        ("fwd_corrections", run + ["--calc", "fractional", "--data", wet_s, "--step", "0.3", "--stop", "frac=30",
                                   "--p-kbar", "2", "--output", "frac=5"] + three + fluid + corr),
        ("fwd_recharge", run + ["--calc", "fractional", "--data", dry_s, "--step", "0.3", "--stop", "frac=40",
                                "--recharge", "crystals=5", "--recharge-amount", "5", "--eruption-amount", "3",
                                "--frac", "olivine=60"] + three),
        # Runs that end early: the melt runs out of an element (the subtraction fails).
        ("fwd_exhausted", run + ["--calc", "fractional", "--data", dry_s, "--step", "1", "--stop", "frac=90",
                                 "--model", "orthopyroxene=Bolikhovskaya et al. 1996",
                                 "--model", "magnetite=Ariskin & Barmina 1999", "--frac", "plagioclase=20",
                                 "--frac", "clinopyroxene=20", "--frac", "olivine=20"] + three),
        ("fwd_equilibrium", run + ["--calc", "fractional", "--data", dry_s, "--step", "3", "--stop", "frac=80",
                                   "--model", "orthopyroxene=Bolikhovskaya et al. 1996", "--frac", "plagioclase=0",
                                   "--frac", "clinopyroxene=0", "--frac", "olivine=0",
                                   "--frac", "orthopyroxene=0"] + three),
        ("fwd_cotectic", run + ["--calc", "fractional", "--data", dry_s, "--jobs", "1", "--step", "0.3", "--stop", "frac=20",
                                "--cotectic", "--p-kbar", "1",
                                "--model", "olivine=Danyushevsky 2001", "--model", "plagioclase=Danyushevsky 2001",
                                "--model", "fluid=Iacono-Marziano et al 2012"]),
        ("rev_ol", run + ["--calc", "reverse", "--data", dry, "--step", "0.3", "--stop", "frac=15",
                          "--output", "frac=5"] + olivine),
        ("rev_3min", run + ["--calc", "reverse", "--data", dry_s, "--step", "0.3", "--stop", "frac=15",
                            "--exclude", "plagioclase:t=1250"] + three),
        ("rev_fluid", run + ["--calc", "reverse", "--data", wet_s, "--step", "0.3", "--stop", "frac=10",
                             "--p-kbar", "1", "--fluid-saturated", "--sulfide-saturated"] + fluid),
        ("rev_corrections", run + ["--calc", "reverse", "--data", wet_s, "--step", "0.3", "--stop", "frac=10",
                                   "--p-kbar", "2"] + three + fluid + corr),
        ("mla", run + ["--calc", "mla", "--data", dry] + mla_all),
        ("mla_wet", run + ["--calc", "mla", "--data", wet, "--p-kbar", "1"] + mla_all + fluid),
        ("mla_corrections", run + ["--calc", "mla", "--data", wet, "--p-kbar", "2"] + mla_all + fluid + corr),
        ("mla_cotectic", run + ["--calc", "mla", "--data", dry_s, "--jobs", "1",
                                "--mla-models", "olivine=Danyushevsky 2001,plagioclase=Danyushevsky 2001,"
                                                "clinopyroxene=Danyushevsky 2001"]),
        ("irl", run + ["--calc", "ironloss", "--data", dry, "--jobs", "1"]),
        ("irl_wet", run + ["--calc", "ironloss", "--data", wet_s, "--jobs", "1"] + corr),
        ("liquidus", ["liquidus", "--data", dry, "--csv"]),
        ("liquidus_wet", ["liquidus", "--data", wet, "--p-kbar", "2", "--csv"]),
        ("redox", ["redox", "--data", wet, "--t-c", "1150", "--csv"]),
        ("melt", ["melt", "--data", wet, "--t-c", "1150", "--csv"]),
        ("saturation", ["saturation", "--data", wet, "--t-c", "1150", "--p-kbar", "1", "--csv"]),
        # The shipped experiments under every model of each mineral, as they are and corrected.
        ("validate_ol", ["validate", "--mineral", "olivine", "--residuals", "res.csv", "--csv", "-",
                         "--group", "h2o+sio2"]),
        ("validate_pl_corr", ["validate", "--mineral", "plagioclase", "--residuals", "res.csv",
                              "--h2o-correction", "all=default", "--p-correction", "all=default", "--csv", "-"]),
        ("validate_cpx", ["validate", "--mineral", "clinopyroxene", "--residuals", "res.csv",
                          "--corrections-for-all-models", "--p-correction", "all=default"]),
        ("validate_opx", ["validate", "--mineral", "orthopyroxene", "--residuals", "res.csv"]),
        # The classic table: compared with its time column cut off.
        ("fwd_classic", ["run", "--all", "--calc", "fractional", "--data", dry_s, "--step", "0.3",
                         "--stop", "frac=20"] + three),
    ]
    return c


def strip_time(path):
    """A classic forward table without its last cell (the run time of the row)."""
    out = []
    for line in open(path, "rb").read().split(b"\n"):
        cells = line.split(b",")
        out.append(b",".join(cells[:-2] + cells[-1:]) if len(cells) > 2 else line)
    return b"\n".join(out)


PERTURBED = "data_perturbed"


def perturb_data(work, rel):
    """Copies of the melts of work/data with SiO2 scaled by 1 + rel, in work/data_perturbed."""
    src, dst = os.path.join(work, "data"), os.path.join(work, PERTURBED)
    shutil.copytree(src, dst)
    for f in os.listdir(dst):
        if not f.endswith(".csv"):
            continue
        path = os.path.join(dst, f)
        rows = list(csv.reader(open(path, newline="")))
        i = rows[0].index("SiO2")
        for r in rows[1:]:
            r[i] = repr(float(r[i]) * (1 + rel))
        with open(path, "w", newline="") as o:
            csv.writer(o).writerows(rows)


def run_case(binary, work, tag, name, args, perturbed=False):
    out = os.path.join(work, tag, name)
    os.makedirs(out, exist_ok=True)
    given, moved = os.path.join(work, "data"), os.path.join(work, PERTURBED)
    if perturbed:
        args = [a.replace(given, moved) for a in args]
    full = [binary] + args
    if args[0] == "run":
        full += ["--out", "t"]
    p = subprocess.run(full, capture_output=True, cwd=out)
    files = {"stdout": p.stdout, "stderr": p.stderr, "status": str(p.returncode).encode()}
    for f in sorted(os.listdir(out)):
        path = os.path.join(out, f)
        if f.endswith(".lock"):
            continue
        data = open(path, "rb").read()
        if name == "fwd_classic" and f.endswith("__.csv"):
            data = strip_time(path)
        if name == "fwd_classic" and f.endswith("__EL.csv"):
            data = strip_time(path)
        files[f] = data
    # The report names the program as it was called, and the melts' file as it was given.
    return {k: v.replace(binary.encode(), b"magmarin").replace(moved.encode(), given.encode())
            for k, v in files.items()}


TEMPERATURE_TOLERANCE = 0.01  # K (or degrees C)
OTHER_TOLERANCE = 1e-4  # wt% for compositions; the same bound for every other number of a table
# log fO2 at the liquidus follows the temperature: a buffer moves by 25,000 / T^2 per K, some 0.015
# log units per K at 1300 K, so 0.01 K moves it by up to 1.5e-4.
LGFO2_TOLERANCE = 2e-4
PPM_TOLERANCE = 1.0  # 1e-4 wt%
# The olivine-clinopyroxene cotectic pressure: 0.182 kbar per degree between two liquidus temperatures.
PCALC_TOLERANCE = 2 * 0.182 * TEMPERATURE_TOLERANCE
# A mineral's composition parameter (Fo, An, Mg#, Cr#: mol%) follows its model's temperature, and some
# models' own iterations move it by a few 1e-4 when the temperature moves by one step of its search.
MINERAL_PARAMETER_TOLERANCE = 1e-3
TEXT_RELATIVE = 1e-6
NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def is_temperature(header):
    """A temperature column: T_C, T_K, "T Ford83", "T(C)", Temperature..., TL_C."""
    h = header.strip()
    return bool(re.match(r"^(T|TL|Tliq|Temperature)([ _(]|$)", h, re.I)) or "temperature" in h.lower()


def is_mineral_parameter(header):
    """A mineral's composition parameter in mol%: "Fo Ford83", "An_Plg_Arisk93_pct", "Mg#Cpx_...", and
    the reverse tables' "Olv_Fo_pct", "Plg_An"."""
    h = header.strip()
    h = re.sub(r"^[A-Z][a-z]{2}_(?=Fo|An|Mg#|Cr#)", "", h)
    return bool(re.match(r"^(Fo|An|Mg#|Cr#|Fe#|CO2#|Ca#|Si#|K#|Na#)", h)) and not h.startswith("Mg#_melt") \
        and h != "Mg#"


def bound_of(header):
    """The tolerance of a column (docs/result-tables.md, "How exact the results are")."""
    h = header.lower()
    if is_temperature(header):
        return TEMPERATURE_TOLERANCE
    if "fo2" in h:
        return LGFO2_TOLERANCE
    if "ppm" in h:
        return PPM_TOLERANCE
    if "pcalc" in h:
        return PCALC_TOLERANCE
    if is_mineral_parameter(header):
        return MINERAL_PARAMETER_TOLERANCE
    return OTHER_TOLERANCE


def as_float(cell):
    try:
        return float(cell)
    except ValueError:
        return None


def compare_csv(old, new):
    """Largest difference per column of two CSV texts of the same shape: ({column: (max, bound)},
    problems), problems naming what is not numbers within a tolerance."""
    a = list(csv.reader(io.StringIO(old.decode("utf-8", "replace"))))
    b = list(csv.reader(io.StringIO(new.decode("utf-8", "replace"))))
    problems = []
    if len(a) != len(b):
        return {}, [f"{len(a)} rows against {len(b)}"]
    header = a[0] if a else []
    worst = {}
    for r, (ra, rb) in enumerate(zip(a, b)):
        if len(ra) != len(rb):
            problems.append(f"row {r + 1}: {len(ra)} cells against {len(rb)}")
            continue
        for c, (x, y) in enumerate(zip(ra, rb)):
            if x == y:
                continue
            fx, fy = as_float(x), as_float(y)
            name = header[c].strip() if c < len(header) else f"column {c + 1}"
            if fx is None or fy is None:
                # A text cell (a Note) is held as a line of a report is.
                _, text_problems = compare_text(x.encode(), y.encode())
                problems += [f"row {r + 1} {name}: {x!r} against {y!r}" for _ in text_problems[:1]]
                continue
            bound = bound_of(name)
            d = abs(fx - fy)
            if d > worst.get(name, (0, bound))[0]:
                worst[name] = (d, bound)
            if d > bound:
                problems.append(f"row {r + 1} {name}: {x} against {y} (by {d:.3g}, bound {bound:g})")
    return worst, problems


def last_digit(token):
    """One unit of the last printed digit of a number's text."""
    mantissa = re.split("[eE]", token)[0]
    exponent = int(re.split("[eE]", token)[1]) if re.search("[eE]", token) else 0
    decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
    return 10.0 ** (exponent - decimals)


def compare_text(old, new):
    """Texts whose words match and whose numbers differ by at most one unit of their last printed
    digit (a rounding that went the other way), 1e-4, or a millionth of their size (a number printed
    to 15 digits, a viscosity of 1e8 poise to 0.1): (largest difference, problems)."""
    la = old.decode("utf-8", "replace").split("\n")
    lb = new.decode("utf-8", "replace").split("\n")
    if len(la) != len(lb):
        return 0, [f"{len(la)} lines against {len(lb)}"]
    worst, problems = 0.0, []
    for i, (x, y) in enumerate(zip(la, lb)):
        if x == y:
            continue
        if NUMBER.sub("#", x) != NUMBER.sub("#", y):
            problems.append(f"line {i + 1}: {x.strip()[:100]!r} against {y.strip()[:100]!r}")
            continue
        for tx, ty in zip(NUMBER.findall(x), NUMBER.findall(y)):
            if tx == ty:
                continue
            d = abs(float(tx) - float(ty))
            unit = max(last_digit(tx), last_digit(ty))
            worst = max(worst, d)
            if d > unit * 1.000001 and d > OTHER_TOLERANCE and d > TEXT_RELATIVE * abs(float(tx)):
                problems.append(f"line {i + 1}: {tx} against {ty} ({x.strip()[:80]!r})")
    return worst, problems


def within_tolerance(name, key, old, new):
    """Whether one differing output holds to the tolerance, and what differs, as lines."""
    is_csv = key.endswith(".csv") or (key == "stdout" and b"," in old.split(b"\n")[0]
                                      and any(w in name for w in ("liquidus", "redox", "melt", "saturation",
                                                                  "validate")))
    if is_csv:
        worst, problems = compare_csv(old, new)
        lines = [f"    {key} {col}: up to {d:.3g} (bound {b:g})" for col, (d, b) in sorted(worst.items())]
    else:
        worst, problems = compare_text(old, new)
        lines = [f"    {key}: numbers up to {worst:.3g} apart, each within a unit of its last printed digit"]
    return not problems, lines + [f"    {key} BEYOND: {p}" for p in problems[:10]]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--melts", type=int, default=2000)
    ap.add_argument("--work", default="/tmp/magmarin_compare")
    ap.add_argument("--seed", type=int, default=33)
    ap.add_argument("--only", default="")
    ap.add_argument("--tolerance", action="store_true",
                    help="pass differences within the stated tolerance, and list them")
    ap.add_argument("--perturb", type=float, default=0.0,
                    help="the new binary reads the melts with SiO2 scaled by 1 + PERTURB")
    a = ap.parse_args()
    a.old, a.new, a.work = os.path.abspath(a.old), os.path.abspath(a.new), os.path.abspath(a.work)
    shutil.rmtree(a.work, ignore_errors=True)
    rng = random.Random(a.seed)
    all_cases = cases(a.work, rng, a.melts)
    params_with_corrections(a.old, os.path.join(a.work, "data", "corrections.MgmParam"),
                            ["--model", "plagioclase=Ariskin et al. 1993"])
    if a.perturb:
        perturb_data(a.work, a.perturb)
    differ = 0
    for name, args in all_cases:
        if a.only and a.only not in name:
            continue
        old = run_case(a.old, a.work, "old", name, args)
        new = run_case(a.new, a.work, "new", name, args, perturbed=bool(a.perturb))
        bad = [k for k in sorted(set(old) | set(new)) if old.get(k) != new.get(k)]
        samples = old["stdout"].count(b"\n")
        verdict = "SAME" if not bad else "DIFFER: " + ", ".join(bad)
        details = []
        if bad and a.tolerance and all(k in old and k in new and k != "status" for k in bad):
            held = True
            for k in bad:
                ok, lines = within_tolerance(name, k, old[k], new[k])
                held = held and ok
                details += lines
            verdict = ("WITHIN TOLERANCE: " if held else "BEYOND TOLERANCE: ") + ", ".join(bad)
            bad = [] if held else bad
        print(f"{name:18s} status {old['status'].decode():>2s} files {len(old) - 3:2d} "
              f"stdout lines {samples:7d}  {verdict}", flush=True)
        for line in details:
            print(line, flush=True)
        differ += bool(bad)
    print(("all within tolerance" if a.tolerance else "all identical") if differ == 0 else f"{differ} cases differ")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
