"""Magmarin from Python: the program's commands over pandas DataFrames.

Each function runs the same C++ code as the ``magmarin`` command line, in this process, with the
GIL released while it calculates (so threads, and Dask's threaded or distributed schedulers, run
calls side by side):

    liquidus(df, p_kbar=None, minerals=None, models=None, fe2_fe3=None)
    redox(df, t_c, buffer="QFM", shift=0, p_kbar=None, fe_model=None)
    melt_properties(df, t_c)
    saturation(df, t_c, p_kbar, fe2_fe3=None, buffer=None, shift=None, fe_model=None, sulfide=None)
    run(calc, melt_or_df=None, **options)   # options of `magmarin run` in snake_case
    models()

A DataFrame's columns are read by the rules of the program's data files (docs/data-files.md):
oxide names in wt% (SiO2, TiO2, ..., Cr2O3), total iron as FeOt (or FeO*, Fe2O3t, ...), volatiles
and traces by name, any of them with the ``_Liq`` suffix of thermobarometry tables, and Sample,
P_kbar, Host_Fo, ... for the other settings a sample can carry. A missing value (NaN, None, "",
"n.d.") is "not determined"; a negative value, a value that is not a number or not finite raises
ValueError naming the row and the column. Without a Sample column the samples are named after the
index (``Sample_<i+1>`` for an integer index), so that any slice of a frame names its samples as
the whole frame does. Columns the program does not read are ignored with a warning.

The results are DataFrames with the columns of the command's CSV (``--csv``), numbers as floats;
where the CSV puts a model's message in place of a number, the number is NaN and the message is in
a ``Note`` column. The program's warnings become Python warnings (MagmarinWarning); bad input and
settings raise ValueError with the program's message.

``jobs=N`` calculates the rows of one call on N workers side by side (``--jobs`` of the command
line; default None: the machine's cores); the result is the same for any N. Inside Dask's
``map_partitions``, whose partitions already run side by side, give ``jobs=1``.
"""

import csv
import decimal
import json
import math
import numbers
import os
import re
import shutil
import tempfile
import warnings
from dataclasses import dataclass, field

import pandas as pd

from . import _core

__all__ = ["liquidus", "redox", "melt_properties", "saturation", "run", "models", "RunResult",
           "CalculationError", "MagmarinWarning", "__version__"]

__version__ = _core.version.split()[-1]


class MagmarinWarning(UserWarning):
    """A warning of the program (a column it does not read, a model that could not answer, ...)."""


class CalculationError(RuntimeError):
    """Every sample of a run failed; ``result`` holds its report and the reason of each sample."""

    def __init__(self, message, result):
        super().__init__(message)
        self.result = result


@dataclass
class RunResult:
    """What `magmarin run` gives: its tables, its report and how each sample ended."""

    tables: dict = field(default_factory=dict)  # by the table's name, e.g. "FRAC__", "FRAC__EL"
    report: str = ""
    samples: pd.DataFrame = None  # Sample, Status, Reason, Left_out
    outcome: str = ""  # completed, ended early, failed (the worst sample's)
    messages: list = field(default_factory=list)  # (kind, text)


# ---- input: a DataFrame as a data file -------------------------------------------------------

def _number_text(value):
    """The shortest decimal that reads back as the same double, without an exponent."""
    text = format(decimal.Decimal(repr(float(value))), "f")
    return text[:-2] if text.endswith(".0") else text


def _is_missing(value):
    if value is None or value is pd.NA or value is pd.NaT:
        return True
    return isinstance(value, numbers.Real) and not isinstance(value, bool) and math.isnan(value)


def _as_frame(data, what):
    if isinstance(data, pd.DataFrame):
        return data
    if isinstance(data, pd.Series):
        return data.to_frame().T
    if isinstance(data, dict):
        return pd.DataFrame([data])
    raise TypeError(f"{what}: give a pandas DataFrame (one melt a row), a Series or a dict of one melt, "
                    f"not {type(data).__name__}")


def _sample_names(df):
    integer = pd.api.types.is_integer_dtype(df.index.dtype)
    return [f"Sample_{int(i) + 1}" if integer else str(i) for i in df.index]


def _write_data_file(df, path):
    """Writes the frame as a data file; returns the row labels and sample names for messages."""
    if len(df.columns) == 0 or len(df) == 0:
        raise ValueError("the DataFrame is empty: give one melt a row, with columns such as SiO2, TiO2, ...")
    labels = [str(c) for c in df.columns]
    kinds = [_core.data_label_kind(label) for label in labels]
    if not any(k == "melt" for k in kinds):
        raise ValueError("the DataFrame has no column the program reads as a melt component (SiO2, TiO2, ..., "
                         f"FeOt, H2O, ...; see docs/data-files.md); its columns: {', '.join(labels)}")
    sample_column = next((i for i, label in enumerate(labels) if label.strip().lower() == "sample"), None)
    names = _sample_names(df)
    rows = list(df.itertuples(index=False, name=None))
    if sample_column is not None:
        names = [names[r] if _is_missing(row[sample_column]) else str(row[sample_column]) for r, row in enumerate(rows)]
    where = [f"row {label!r} (sample \"{name}\")" for label, name in zip(df.index, names)]

    def cell(r, c, value):
        kind = kinds[c]
        if kind == "":
            return ""
        if _is_missing(value):
            return ""
        if kind == "text":
            return str(value)
        if isinstance(value, str):
            text = value.strip()
            if text == "" or text.lower() == "n.d.":
                return ""
            try:
                value = float(text)
            except ValueError:
                raise ValueError(f"{where[r]}, column \"{labels[c]}\": \"{value}\" is not a number") from None
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise ValueError(f"{where[r]}, column \"{labels[c]}\": {value!r} is not a number")
        value = float(value)
        if not math.isfinite(value):
            raise ValueError(f"{where[r]}, column \"{labels[c]}\": {value} is not a finite number")
        if value < 0:
            raise ValueError(f"{where[r]}, column \"{labels[c]}\": {_number_text(value)} is negative; give 0 or "
                             "more, or leave the cell empty (NaN) where it was not determined")
        return _number_text(value)

    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(labels if sample_column is not None else ["Sample"] + labels)
        for r, row in enumerate(rows):
            cells = [cell(r, c, v) for c, v in enumerate(row)]
            w.writerow(cells if sample_column is not None else [names[r]] + cells)
    return where


def _plain(text, path, where, options=None):
    """The program's message with the temporary file and the command's options in Python's words."""
    if path:
        text = text.replace(f"File {path}, line 1:", "The DataFrame's columns:")

        def row(m):
            n = int(m.group(1)) - 2
            return where[n] if 0 <= n < len(where) else f"row {n}"

        text = re.sub(re.escape(f"File {path}, line ") + r"(\d+)", row, text)
        text = text.replace(f"File {path}", "The DataFrame").replace(path, "the DataFrame")
    names = {"data": "", **(options or {})}
    for option in (k for k, v in names.items() if v == ""):  # stands for the DataFrame itself
        text = re.sub(rf"(^|\s)--{option}(\s|:\s*)", r"\1", text)
    return re.sub(r"--([a-z][a-z0-9-]*)", lambda m: names.get(m.group(1), m.group(1).replace("-", "_")), text)


def _warn(messages, path="", where=(), options=None, stacklevel=3):
    for kind, text in messages:
        if kind in ("warning", "error"):
            warnings.warn(_plain(text, path, where, options), MagmarinWarning, stacklevel=stacklevel)


def _check_jobs(jobs):
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, numbers.Integral) or jobs < 1):
        raise ValueError(f"jobs: {jobs!r} is not a number of workers (1 or more)")


def _jobs(jobs):
    """The workers as the program takes them: 0 for the machine's cores."""
    return 0 if jobs is None else int(jobs)


def _option(name, value):
    """`--name value`, or nothing for None."""
    if value is None:
        return []
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        value = _number_text(value)
    return [f"--{name}", str(value)]


def _listed(name, values):
    if values is None:
        return []
    if isinstance(values, str):
        values = [values]
    return [a for v in values for a in (f"--{name}", str(v))]


# ---- output: the commands' CSV as DataFrames -------------------------------------------------

def _read_csv_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def _float(text):
    try:
        return float(text)
    except ValueError:
        return math.nan


def _number_or_note(text):
    """A number, or NaN and the text that stands for it."""
    try:
        return float(text), ""
    except ValueError:
        return math.nan, text


def _model_value_frame(rows, sample=None):
    """Model,Quantity,Value (redox, melt) and Sample,Model,Quantity,Value (saturation)."""
    header, body = rows[0], rows[1:]
    out = []
    for r in body:
        record = dict(zip(header, r))
        value, note = _number_or_note(record["Value"]) if record["Value"] != "" else (math.nan, "")
        out.append({"Sample": record.get("Sample", sample), "Model": record["Model"],
                    "Quantity": record["Quantity"], "Value": value, "Note": note})
    return pd.DataFrame(out, columns=["Sample", "Model", "Quantity", "Value", "Note"])


def _table_frame(path):
    """A table of `magmarin run` (labels may start with blanks; each line may end with the delimiter)."""
    with open(path, newline="", encoding="utf-8") as f:
        text = f.read()
    if not text.strip():
        return pd.DataFrame()
    delimiter = ";" if text.split("\n", 1)[0].count(";") > text.split("\n", 1)[0].count(",") else ","
    rows = list(csv.reader(text.splitlines(), delimiter=delimiter))
    header = [h.strip() for h in rows[0]]
    body = rows[1:]
    width = max([len(header)] + [len(r) for r in body])
    while width > 0 and (width > len(header) or header[width - 1] == "") and all(
            len(r) < width or r[width - 1].strip() == "" for r in body):
        width -= 1
    header = (header + [""] * width)[:width]
    columns = {}
    for c, label in enumerate(header):
        cells = [r[c].strip() if c < len(r) else "" for r in body]
        label = label or f"column_{c + 1}"
        while label in columns:
            label += "_"
        numeric = []
        for x in cells:
            if x in ("", "N/A", "n/a", "NAN", "INF", "-INF"):
                numeric.append({"INF": math.inf, "-INF": -math.inf}.get(x, math.nan))
                continue
            try:
                numeric.append(float(x.replace(",", ".") if delimiter == ";" else x))
            except ValueError:
                numeric = None
                break
        columns[label] = numeric if numeric is not None and any(x != "" for x in cells) else cells
    return pd.DataFrame(columns)


# ---- the commands ------------------------------------------------------------------------------

def models():
    """Every model set in registry order (`magmarin models --json`): one row a model."""
    rows = []
    for s in json.loads(_core.models_json()):
        for m in s["models"]:
            rows.append({"set": s["set"], **m})
    return pd.DataFrame(rows, columns=["set", "position", "name", "short", "kind", "pressure", "h2o", "trace",
                                       "default", "mla", "available"])


_LIQUIDUS_OPTIONS = {"mineral": "minerals", "model": "models", "melt": ""}


def liquidus(df, p_kbar=None, minerals=None, models=None, fe2_fe3=None, jobs=None):
    """`magmarin liquidus --csv` on every row: the liquidus temperature (T_C, degrees C) and the
    composition parameter of the mineral (Parameter: Fo, An, ... in %) of every mineral under every
    model, each model's own answer (no corrections, no redox iteration).

    p_kbar: pressure, kbar (default the program's, 0.001); minerals, models: names or short names
    (a string or a list) that narrow the table; fe2_fe3: the atomic Fe2+/Fe3+ imposed on every melt.
    Columns: Sample, Mineral, Model, T_C, Parameter, Note (why a model gave no answer).
    """
    _check_jobs(jobs)
    df = _as_frame(df, "df")
    with tempfile.TemporaryDirectory(prefix="magmarin-") as folder:
        data, out = os.path.join(folder, "data.csv"), os.path.join(folder, "liquidus.csv")
        where = _write_data_file(df, data)
        args = ["liquidus", "--data", data, "--csv", out] + _option("p-kbar", p_kbar) + \
            _listed("mineral", minerals) + _listed("model", models) + _option("fe2-fe3", fe2_fe3) + \
            (["--jobs", str(jobs)] if jobs is not None else [])
        try:
            messages = _core.command(args)
        except ValueError as e:
            raise ValueError(_plain(str(e), data, where, _LIQUIDUS_OPTIONS)) from None
        _warn(messages, data, where, _LIQUIDUS_OPTIONS)
        rows = _read_csv_rows(out)
    records = []
    for sample, mineral, model, t, parameter in rows[1:]:
        value, note = _number_or_note(parameter) if parameter != "" else (math.nan, "")
        records.append((sample, mineral, model, _float(t) if t else math.nan, value, note))
    return pd.DataFrame(records, columns=["Sample", "Mineral", "Model", "T_C", "Parameter", "Note"])


def _per_sample(command, df, args, options, jobs):
    """A one-melt command (redox, melt) on every row: Sample, Model, Quantity, Value, Note."""
    df = _as_frame(df, "df")
    with tempfile.TemporaryDirectory(prefix="magmarin-") as folder:
        data = os.path.join(folder, "data.csv")
        stem = os.path.join(folder, command + "_")
        where = _write_data_file(df, data)
        try:
            names, messages = _core.command_per_sample([command] + args, data, stem, _jobs(jobs))
        except ValueError as e:
            raise ValueError(_plain(str(e), data, where, options)) from None
        _warn(messages, data, where, options, stacklevel=4)
        frames = [_model_value_frame(_read_csv_rows(f"{stem}{k}.csv"), name) for k, name in enumerate(names)]
    return pd.concat(frames, ignore_index=True)


def redox(df, t_c, buffer="QFM", shift=0, p_kbar=None, fe_model=None, jobs=None):
    """`magmarin redox --csv` on every row: log fO2 of the buffer (Quantity LgfO2), the melt's
    Fe2+/Fe3+ and Fe3+/FeT under every Fe oxidation model (Fe2_Fe3, Fe3_FeT) and S6+/ST under every
    S oxidation model (S6_ST), at t_c (degrees C) on the buffer shifted by `shift` log units.

    Columns: Sample, Model, Quantity, Value, Note (the command's CSV, a row per sample and quantity).
    """
    _check_jobs(jobs)
    args = _option("t-c", t_c) + _option("buffer", buffer) + _option("shift", shift) + \
        _option("p-kbar", p_kbar) + _option("fe-model", fe_model)
    return _per_sample("redox", df, args, {"melt": ""}, jobs)


def melt_properties(df, t_c, jobs=None):
    """`magmarin melt --csv` on every row: density (g/cm3) and thermal expansion (1/K) under both
    density models and ln(viscosity in poise) under both viscosity models, at t_c (degrees C).

    Columns: Sample, Model, Quantity, Value, Note.
    """
    _check_jobs(jobs)
    return _per_sample("melt", df, _option("t-c", t_c), {"melt": ""}, jobs)


def saturation(df, t_c, p_kbar, fe2_fe3=None, buffer=None, shift=None, fe_model=None, sulfide=None, jobs=None):
    """`magmarin saturation --csv` on every row: S at sulfide and sulfate saturation (SCSS_ppm_S,
    SCAS_ppm_S) under every sulfur model, the fluid saturation pressure (Psat_bar) under every fluid
    model and, at p_kbar, the melt H2O and CO2 left and the fluid's H2O mole fraction.

    fe2_fe3 sets the melt's atomic Fe2+/Fe3+; buffer (and shift) set it at an oxygen buffer instead.
    Columns: Sample, Model, Quantity, Value, Note (a model's message, or "no fluid").
    """
    _check_jobs(jobs)
    df = _as_frame(df, "df")
    options = {"melt": ""}
    with tempfile.TemporaryDirectory(prefix="magmarin-") as folder:
        data, out = os.path.join(folder, "data.csv"), os.path.join(folder, "saturation.csv")
        where = _write_data_file(df, data)
        args = ["saturation", "--data", data, "--csv", out] + _option("t-c", t_c) + _option("p-kbar", p_kbar) + \
            _option("fe2-fe3", fe2_fe3) + _option("buffer", buffer) + _option("shift", shift) + \
            _option("fe-model", fe_model) + _option("sulfide", sulfide) + \
            (["--jobs", str(jobs)] if jobs is not None else [])
        try:
            messages = _core.command(args)
        except ValueError as e:
            raise ValueError(_plain(str(e), data, where, options)) from None
        _warn(messages, data, where, options)
        return _model_value_frame(_read_csv_rows(out))


# Options run() takes itself, or that its arguments stand for.
_RUN_OWN = {"data", "sample", "all", "melt", "calc", "debug"}


def _run_arguments(options):
    args = []
    known = set(_core.run_options()) - {"help"}
    for key, value in options.items():
        if key in _RUN_OWN:
            raise ValueError(f"{key}: give the melt as run(calc, melt_or_df): a DataFrame (every row a sample), "
                             "a Series or dict of one melt, or a --melt text such as \"SiO2=50,MgO=10\"")
        if key.replace("_", "-") not in known:
            names = sorted(n.replace("-", "_") for n in known if n not in _RUN_OWN) + \
                ["allow_missing_models", "jobs", "xlsx"]
            raise ValueError(f"{key}: not an option of magmarin run; options: {', '.join(sorted(names))}")
        flag = "--" + key.replace("_", "-")
        if value is None or value is False:
            continue
        if value is True:
            args.append(flag)
            continue
        entries = value.items() if isinstance(value, dict) else None
        if entries is not None:
            for k, v in entries:
                if isinstance(v, (list, tuple)):
                    v = ";".join(str(x) for x in v)
                elif isinstance(v, numbers.Real) and not isinstance(v, bool):
                    v = _number_text(v)
                args += [flag, f"{k}={v}"]
        elif isinstance(value, (list, tuple)):
            args += [a for v in value for a in _option(key.replace("_", "-"), v)]
        else:
            args += _option(key.replace("_", "-"), value)
    return args


def run(calc, melt_or_df=None, *, out=None, allow_missing_models=False, xlsx=False, jobs=None, **options):
    """`magmarin run --calc CALC`: calc is fractional, reverse, mla or ironloss.

    melt_or_df: a DataFrame (every row a sample: `--all` of a data file), a Series or dict of one melt,
    a --melt text ("SiO2=50,TiO2=1,..."), or None for the program's default melt.

    Every other option of `magmarin run` is a keyword in snake_case: p_kbar=2, buffer="NNO", shift=1,
    fe2_fe3=9, closed_system=True, step=0.05, model={"olivine": "Danyushevsky 2001"},
    stop={"frac": 25}, output={"frac": 5}, frac={"olivine": 50}, dpdf=["3@20"],
    mla_models={"olivine": "all", "plagioclase": ["Danyushevsky 2001", "Ariskin et al. 1993"]}, ...
    (a dict gives KEY=VALUE entries, a list repeats the option, True sets a flag). out="folder/name"
    keeps the tables there as the command line does; without it they are read and removed.

    Returns a RunResult: tables (DataFrames by name, e.g. "FRAC__" for the components and "FRAC__EL"
    for the elements), the report text, and samples (how each sample ended and why). A run whose
    every sample failed raises CalculationError (its result attached); KeyboardInterrupt stops the
    run after its current step.
    """
    _check_jobs(jobs)
    if xlsx and out is None:
        raise ValueError("xlsx: the workbook goes beside the tables: give out=\"folder/name\" as well")
    args = _run_arguments(options)
    folder = None
    path, where = "", []
    try:
        folder = tempfile.mkdtemp(prefix="magmarin-")
        if melt_or_df is None:
            pass
        elif isinstance(melt_or_df, str):
            args += ["--melt", melt_or_df]
        else:
            frame = _as_frame(melt_or_df, "melt_or_df")
            path = os.path.join(folder, "data.csv")
            where = _write_data_file(frame, path)
            args += ["--data", path] + (["--all"] if isinstance(melt_or_df, pd.DataFrame) else [])
        stem = out if out is not None else os.path.join(folder, "run")
        args += ["--out", os.fspath(stem)]
        try:
            r = _core.run(calc, args, allow_missing_models, xlsx, _jobs(jobs))
        except ValueError as e:
            raise ValueError(_plain(str(e), path, where)) from None
        messages = [(kind, _plain(text, path, where)) for kind, text in r.messages]
        for kind, text in messages:
            if kind in ("warning", "error"):
                warnings.warn(text, MagmarinWarning, stacklevel=2)
        if r.outcome == "interrupted":
            raise KeyboardInterrupt("magmarin run: the calculation stopped after its current step")
        prefix = r.table_stem + "_"
        tables = {}
        for name in sorted(os.listdir(r.table_folder)):
            if name.startswith(prefix) and name.endswith(".csv"):
                tables[name[len(prefix):-4]] = _table_frame(os.path.join(r.table_folder, name))
        samples = pd.DataFrame([(n, s, why, ", ".join(left)) for n, s, why, left in r.samples],
                               columns=["Sample", "Status", "Reason", "Left_out"])
        result = RunResult(tables=tables, report=r.report, samples=samples, outcome=r.outcome, messages=messages)
        if len(samples) > 0 and (samples["Status"] == "failed").all():
            said = " ".join(text for _, text in messages)  # when the program gave a sample no reason
            reasons = "; ".join(f"sample \"{n}\": {why or said}" for n, why in zip(samples["Sample"], samples["Reason"]))
            raise CalculationError(f"magmarin run: every sample failed: {reasons}", result)
        return result
    finally:
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
