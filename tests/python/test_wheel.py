#!/usr/bin/env python3
"""The package as pip builds and installs it: `python3 -m build --no-isolation --wheel` makes a
wheel (its C++ core built by CMake; here in the CMake tree given, so that the test does not build
the core a second time), the wheel installs into a fresh `python3 -m venv --system-site-packages`
and imports there, from another folder, with no PYTHONPATH: its version is the program's. The wheel
carries the shipped experiments: validate() works from the installed package, and finds the data as
the command line does ($MAGMARIN_DATA first).

Usage: test_wheel.py SOURCE_DIR CMAKE_BUILD_DIR MAGMARIN_EXE
Exit status 77 (skipped) when python3-build or python3-venv is missing.
"""
import glob
import os
import subprocess
import sys
import tempfile
import zipfile

source, tree, exe = sys.argv[1:4]
for module in ("build", "venv", "setuptools", "wheel"):
    try:
        __import__(module)
    except ImportError:
        print(f"python3-{module} is not installed: test skipped")
        sys.exit(77)

env = dict(os.environ, MAGMARIN_CMAKE_BUILD_DIR=tree, MAGMARIN_BUILD_JOBS="2")
env.pop("PYTHONPATH", None)
with tempfile.TemporaryDirectory() as folder:
    dist = os.path.join(folder, "dist")
    subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", dist, source], env=env,
                   check=True, stdout=subprocess.DEVNULL)
    wheels = glob.glob(os.path.join(dist, "magmarin-*.whl"))
    assert len(wheels) == 1, wheels
    names = zipfile.ZipFile(wheels[0]).namelist()
    for part in ("magmarin/__init__.py", "magmarin/plot.py"):
        assert part in names, (part, names)
    assert any(n.startswith("magmarin/_core") and n.endswith(".so") for n in names), names
    for mineral in ("Ol", "Plag", "Cpx", "Opx"):
        assert f"magmarin/data/experiments/{mineral}_liq_pairs.csv" in names, (mineral, names)

    venv = os.path.join(folder, "venv")
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    python = os.path.join(venv, "bin", "python")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps", "--quiet", wheels[0]], env=env, check=True)
    probe = ("import magmarin, pandas as pd; "
             "print(magmarin.__version__); print(magmarin.__file__); "
             "print(magmarin.liquidus(pd.DataFrame({'SiO2': [50.0], 'FeO': [9.0], 'MgO': [9.0], 'Al2O3': [15.0]}), "
             "models='Ford et al. 1983')['T_C'].iloc[0])")
    out = subprocess.run([python, "-c", probe], env=env, cwd=folder, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    version, where, t = out.stdout.split("\n")[:3]
    assert where.startswith(venv), f"imported from {where}, not from the virtual environment"
    program = subprocess.run([exe, "--version"], capture_output=True, text=True).stdout.split()[-1]
    assert version == program, (version, program)
    assert 1000 < float(t) < 1400, t

    # validate() from the wheel's own data, as the program from the source tree's: the same table.
    probe = ("import magmarin, warnings; warnings.simplefilter('ignore'); "
             "t = magmarin.validate('orthopyroxene', models='Beattie 1983'); "
             "print(int(t['N'][0]), int(t['No_answer'][0]), '%.1f' % t['RMSE_T_C'][0])")
    plain = dict(env)
    plain.pop("MAGMARIN_DATA", None)
    out = subprocess.run([python, "-c", probe], env=plain, cwd=folder, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    row = subprocess.run([exe, "validate", "--mineral", "orthopyroxene", "--models", "Beattie 1983", "--csv"], env=plain,
                         capture_output=True, text=True).stdout.splitlines()[1].split(",")
    assert out.stdout.split() == [row[3], row[4], row[6]], (out.stdout, row)
    # $MAGMARIN_DATA comes first for both.
    own = os.path.join(folder, "own", "experiments")
    os.makedirs(own)
    with open(os.path.join(source, "data", "experiments", "Opx_liq_pairs.csv")) as f:
        lines = f.readlines()
    with open(os.path.join(own, "Opx_liq_pairs.csv"), "w") as f:
        f.writelines(lines[:4])
    moved = dict(plain, MAGMARIN_DATA=os.path.dirname(own))
    out = subprocess.run([python, "-c", probe], env=moved, cwd=folder, capture_output=True, text=True)
    row = subprocess.run([exe, "validate", "--mineral", "orthopyroxene", "--models", "Beattie 1983", "--csv"], env=moved,
                         capture_output=True, text=True).stdout.splitlines()[1].split(",")
    assert out.returncode == 0, out.stderr
    n, none = map(int, out.stdout.split()[:2])
    assert n + none == 3 and int(row[3]) + int(row[4]) == 3, (out.stdout, row)
print("the wheel installs and imports:", os.path.basename(wheels[0]))
