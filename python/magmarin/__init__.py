"""Magmarin from Python: the program's calculations over pandas DataFrames.

The functions call the program's library in this process (no file, no command line between them):
the melts of a DataFrame go in as numpy columns, the answers come back as numpy columns at full
double precision, and the GIL is released while a call calculates, so threads and Dask's
schedulers run calls side by side.

    lld(melt=None, minerals=None, *, p_kbar=0.001, buffer="QFM", shift=0, stop_frac=None,
        output_frac=5, step=0.01, mode="fractional", jobs=None, tidy=True, **options)
    reverse(melt=None, minerals=None, ...), mla(melt=None, models=None, ...),
    inclusions(melt=None, host_fo=None, final_feo=None, ...)
    liquidus(df, p_kbar=None, minerals=None, models=None, fe2_fe3=None)
    redox(df, t_c=None, buffer="QFM", shift=0, p_kbar=None, fe_model=None, models=None)
    melt_properties(df, t_c=None, models=None)
    saturation(df, t_c=None, p_kbar=None, fe2_fe3=None, buffer=None, shift=None, fe_model=None, sulfide=None)
    run(calc, melt_or_df=None, **options)   # every option of `magmarin run`, in snake_case
    validate(mineral, models=None, data=None, group=None, h2o_correction=None, p_correction=None,
             corrections_for_all_models=False, fe_model=None)
    validate_series(data=None, minerals=None, sets=None, **options)   # whole runs against series
    models()
    magmarin.plot.lld(frame), .temperature(frame), .phases(frame), .validation(table),
    .series(validate_series(...), series)

A DataFrame's columns are read by the rules of the program's data files (docs/data-files.md):
oxide names in wt% (SiO2, TiO2, ..., Cr2O3), total iron as FeOt (or FeO*, Fe2O3t, ...), volatiles
and traces by name, any of them with the ``_Liq`` suffix of thermobarometry tables, and Sample,
P_kbar, Host_Fo, ... for the other settings a sample can carry. A missing value (NaN, None, "",
"n.d.") is "not determined"; a negative value, a value that is not a number or not finite raises
MagmarinError naming the row, the sample and the column. Without a Sample column the samples are
named after the index (``Sample_<i+1>`` for an integer index), so that any slice of a frame names
its samples as the whole frame does. Columns the program does not read are ignored with a warning.

Bad input and settings raise MagmarinError (a ValueError) with the program's message, the option
named in Python's spelling; the program's warnings (a model that could not answer, a column
ignored, a melt changed on the way) are MagmarinWarning. Ctrl-C stops a call after the melts or
steps under way and raises KeyboardInterrupt.

``jobs=N`` calculates the rows of one call on N workers side by side (the pool of the command
line's ``--jobs``; default None: the machine's cores); the result is the same for any N. Inside
Dask's ``map_partitions``, whose partitions already run side by side, give ``jobs=1``.
"""

import collections
import decimal
import functools
import json
import math
import numbers
import os
import warnings
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

from . import _core

__all__ = ["lld", "reverse", "mla", "inclusions", "liquidus", "redox", "melt_properties", "saturation", "run",
           "validate", "models", "plot", "RunResult", "MagmarinError", "CalculationError", "MagmarinWarning", "__version__"]

__version__ = _core.version.split()[-1]

# The program's defaults and the models of its workers, kept from call to call.
_SESSION = _core.Session()
# How the program reads a column label: the same answer every time.
_column_kind = functools.lru_cache(maxsize=4096)(_core.column_kind)


class MagmarinError(ValueError):
    """Bad input or settings, or a calculation that could not be done: the program's message,
    naming the row, sample and column of a DataFrame or the option at fault."""


class MagmarinWarning(UserWarning):
    """A warning of the program (a column it does not read, a model that could not answer, ...)."""


class CalculationError(MagmarinError, RuntimeError):
    """Every sample of a run failed; ``result`` holds its report and the reason of each sample."""

    def __init__(self, message, result):
        super().__init__(message)
        self.result = result


@dataclass
class RunResult:
    """What a run gives: its tables, its report and how each sample ended."""

    tables: dict = field(default_factory=dict)  # by the table's name, e.g. "FRAC__", "FRAC__EL"
    report: str = ""
    samples: pd.DataFrame = None  # Sample, Status, Reason, Left_out
    outcome: str = ""  # completed, ended early, failed (the worst sample's)
    messages: list = field(default_factory=list)  # (kind, text)
    minerals: pd.DataFrame = None  # forward: every mineral at every reported step


# ---- settings ----------------------------------------------------------------------------------

def _refuse(option, text):
    raise MagmarinError(f"{option}: {text}" if option else text) from None


def _setting_error(e, names=None):
    """The library's refusal of a setting, in Python's spelling (names: the arguments that stand
    for the library's settings under other names)."""
    option, text = e.args if len(e.args) == 2 else ("", str(e))
    option = (names or {}).get(option, option.replace("-", "_"))
    return MagmarinError(f"{option}: {text}" if option else text.replace("--", ""))


def _number(name, value, optional=False):
    if value is None and optional:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        _refuse(name, f"{value!r} is not a number")
    value = float(value)
    if not math.isfinite(value):
        _refuse(name, f"{value} is not a finite number")
    return value


def _not_unicode(text):
    """Why a str cannot be handed to the library as text (a lone surrogate such as '\\udc80', as
    os.fsdecode makes of bytes that are no UTF-8), or None when it can."""
    try:
        text.encode("utf-8")
        return None
    except UnicodeEncodeError as e:
        return (f"\"{_printable(text[:40])}{'...' if len(text) > 40 else ''}\" holds {_printable(text[e.start])}"
                f" at character {e.start + 1}, a lone surrogate, which is no Unicode character")


def _printable(text):
    """text as a message can show it whatever it holds (a lone surrogate as \\udc80)."""
    return text.encode("utf-8", "backslashreplace").decode("utf-8") if isinstance(text, str) else text


def _unicode(name, value):
    if isinstance(value, str) and (why := _not_unicode(value)):
        _refuse(name, why)
    return value


def _text(name, value, optional=True):
    if value is None and optional:
        return ""
    if not isinstance(value, str):
        _refuse(name, f"{value!r} is not a text (give a name, e.g. \"QFM\")")
    if value.strip() == "":
        _refuse(name, "an empty text names nothing")
    return _unicode(name, value)


def _names(name, values):
    if values is None:
        return []
    if isinstance(values, str):
        values = [values]
    if not isinstance(values, (list, tuple)) or not all(isinstance(v, str) for v in values):
        _refuse(name, f"{values!r}: give a name or a list of names")
    return list(values)


_MAX_JOBS = 1024


def _jobs(jobs):
    if jobs is None:
        return 0
    if isinstance(jobs, bool) or not isinstance(jobs, numbers.Integral) or jobs < 1:
        _refuse("jobs", f"{jobs!r} is not a number of workers (1 or more)")
    # The bound of the command line's --jobs: a larger number would only wait on the same cores.
    if jobs > _MAX_JOBS:
        _refuse("jobs", f"{jobs!r} workers is more than {_MAX_JOBS}")
    return int(jobs)


def _warn(messages, stacklevel=3):
    for kind, text in messages:
        if kind in ("warning", "error"):
            warnings.warn(text, MagmarinWarning, stacklevel=stacklevel)


# ---- input: a DataFrame as numbers ---------------------------------------------------------------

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
    raise MagmarinError(f"{what}: give a pandas DataFrame (one melt a row), a Series or a dict of one melt, "
                        f"not {type(data).__name__}")


def _cells_text(column, blank_is_missing):
    """The cells of a column as str, None where a cell is missing (and, with blank_is_missing, where
    it is blank): a column of strings or integers without a Python call a row; the few missing cells,
    and a column of anything else, a cell at a time."""
    values = column.to_numpy(dtype=object)
    dtype = column.dtype
    if isinstance(dtype, np.dtype) and dtype.kind in "iu":
        return column.to_numpy().astype(str).tolist()
    if isinstance(dtype, np.dtype) and dtype.kind == "O" and pd.api.types.infer_dtype(values, skipna=True) == "string":
        missing = pd.isna(values)
        if missing.any():
            values = values.copy()
            values[missing] = ""
        out = values.tolist()
        if blank_is_missing and len(values):
            # Only a text that is empty or starts with white space can be blank: its first character
            # (0 for an empty text) is looked at for the whole column, the few such texts one by one.
            text = values.astype(str)
            first = text.view(np.uint32).reshape(len(text), -1)[:, 0] if text.dtype.itemsize else np.zeros(len(text))
            starts = [c for c in np.unique(first).tolist() if c == 0 or chr(c).isspace()]
            for r in np.flatnonzero(np.isin(first, starts)):
                if out[r].strip() == "":
                    out[r] = None
        for r in np.flatnonzero(missing):
            v = column.iat[r]
            out[r] = None if _is_missing(v) or (blank_is_missing and str(v).strip() == "") else str(v)
        return out
    out = []
    for v in values.tolist():
        if _is_missing(v):
            out.append(None)
        else:
            text = str(v)
            out.append(None if blank_is_missing and text.strip() == "" else text)
    return out


def _sample_names(df):
    # The index's values as Python objects in one call: iterating a pandas index costs a call a row.
    if pd.api.types.is_integer_dtype(df.index.dtype):
        return [f"Sample_{int(i) + 1}" for i in df.index.to_numpy().tolist()]
    return [str(i) for i in df.index.tolist()]


class _Melts:
    """A DataFrame's melts as the library reads them, and how to name a row in a message."""

    def __init__(self, data, what="df"):
        df = _as_frame(data, what)
        if len(df.columns) == 0 or len(df) == 0:
            raise MagmarinError(f"{what}: the DataFrame is empty: give one melt a row, with columns such as SiO2, "
                                "TiO2, ...")
        labels = [str(c) for c in df.columns]
        for label in labels:
            if why := _not_unicode(label):
                raise MagmarinError(f"{what}: a column label {why}")
        kinds = [_column_kind(label) for label in labels]
        if not any(k == "melt" for k in kinds):
            raise MagmarinError(f"{what}: the DataFrame has no column the program reads as a melt component (SiO2, "
                                f"TiO2, ..., FeOt, H2O, ...; see docs/data-files.md); its columns: {', '.join(labels)}")
        # The columns as Series in one pass (a column by its position costs a pandas indexing call,
        # most of the time of a one-row query).
        columns = [column for _, column in df.items()]
        # The sample's name is read from whichever column a data file names it by (Sample, Sample_ID_Liq, ...).
        sample = next((i for i, kind in enumerate(kinds) if kind == "sample"), None)
        if sample is None:
            names = _sample_names(df)
        else:
            names = _cells_text(columns[sample], blank_is_missing=True)
            missing = [r for r, v in enumerate(names) if v is None]
            if missing:
                default = _sample_names(df.iloc[missing])
                for r, name in zip(missing, default):
                    names[r] = name
        self.index = df.index  # a row's label is looked up only for a message
        self.names = names
        self.labels = labels
        numbers_, texts = [None] * len(labels), [None] * len(labels)
        for c, (label, kind, column) in enumerate(zip(labels, kinds, columns)):
            if kind in ("melt", "number"):
                dtype = column.dtype
                # A column of a numpy number dtype is its array (NaN where not determined); any other
                # (objects, text, nullable numbers) is read a cell at a time.
                if isinstance(dtype, np.dtype) and dtype.kind in "fiu":
                    numbers_[c] = np.asarray(column.values, dtype=np.float64)
                else:
                    numbers_[c] = self._numbers(column, label)
            elif kind in ("text", "sample"):
                texts[c] = names if c == sample else [
                    "" if v is None else v for v in _cells_text(column, blank_is_missing=False)]
        if sample is None:
            labels = labels + ["Sample"]
            numbers_.append(None)
            texts.append(names)
        try:
            self.core = _core.Melts(labels, numbers_, texts, len(df))
        except _core.SettingError as e:
            raise _setting_error(e) from None
        except (TypeError, UnicodeError):
            self._refuse_not_unicode(labels, texts)
            raise
        self.labels = labels

    def _refuse_not_unicode(self, labels, texts):
        """Names the first text cell the library cannot take as text."""
        for label, column in zip(labels, texts):
            for r, value in enumerate(column or []):
                if isinstance(value, str) and (why := _not_unicode(value)):
                    where = f"row {self.index[r]!r}" if label == "Sample" else self._where(r)
                    raise MagmarinError(f"{where}, column \"{_printable(label)}\": {why}") from None

    def _where(self, r):
        label = self.index[r]
        if isinstance(label, np.generic):
            label = label.item()
        return f"row {label!r} (sample \"{_printable(self.names[r])}\")"

    def _numbers(self, column, label):
        """The column as float64, NaN where not determined; a cell that is no number is refused."""
        if pd.api.types.is_bool_dtype(column.dtype):
            raise MagmarinError(f"{self._where(0)}, column \"{label}\": {column.iloc[0]!r} is not a number")
        if pd.api.types.is_numeric_dtype(column.dtype):
            return column.to_numpy(dtype=np.float64, na_value=np.nan)
        out = np.empty(len(column), dtype=np.float64)
        for r, value in enumerate(column.tolist()):
            if _is_missing(value):
                out[r] = np.nan
                continue
            if isinstance(value, str):
                text = value.strip()
                if text == "" or text.lower() == "n.d.":
                    out[r] = np.nan
                    continue
                try:
                    value = float(text)
                except ValueError:
                    raise MagmarinError(f"{self._where(r)}, column \"{label}\": \"{value}\" is not a number") from None
            if isinstance(value, bool) or not isinstance(value, numbers.Real):
                raise MagmarinError(f"{self._where(r)}, column \"{label}\": {value!r} is not a number")
            out[r] = float(value)
        return out

    def error(self, e):
        """The library's refusal of a cell as MagmarinError naming row, sample and column."""
        row, column, text = e.args
        if column < 0:
            return MagmarinError(f"{self._where(row)}: {text}")
        return MagmarinError(f"{self._where(row)}, column \"{self.labels[column]}\": {text}")

    def warn(self, stacklevel=4):
        for w in self.core.warnings():
            warnings.warn(w, MagmarinWarning, stacklevel=stacklevel)


def _call(melts, function, *args, names=None):
    try:
        return function(_SESSION, melts.core, *args)
    except _core.RowError as e:
        raise melts.error(e) from None
    except _core.SettingError as e:
        raise _setting_error(e, names) from None


def _grid_frame(melts, g, failed_model="", failed_quantity=""):
    """Sample, Model, Quantity, Value, Note of a query whose every melt has the same places."""
    n, k = len(melts.names), len(g["models"])
    names = np.array(melts.names, dtype=object)
    failed = np.asarray(g["failed_codes"])
    ok = failed == 0
    if ok.all():
        # Every melt calculated: whole columns by repeating, not cell by cell.
        notes = np.array(g["notes"], dtype=object)
        cautions = np.array(g["warnings"], dtype=object)
        return pd.DataFrame(copy=False, data={
            "Sample": np.repeat(names, k),
            "Model": np.tile(np.array(g["models"], dtype=object), n),
            "Quantity": np.tile(np.array(g["quantities"], dtype=object), n),
            "Value": np.asarray(g["values"], dtype=float),
            "Note": notes[np.asarray(g["note_codes"])],
            "Warning": cautions[np.asarray(g["warning_codes"])],
        })
    rows = np.repeat(np.arange(n), np.where(ok, k, 1))
    place = np.concatenate([np.arange(k) if ok[i] else [-1] for i in range(n)]) if not ok.all() else np.tile(np.arange(k), n)
    values = np.asarray(g["values"]).reshape(n, k)
    note_codes = np.asarray(g["note_codes"]).reshape(n, k)
    notes = np.array(g["notes"], dtype=object)
    reasons = np.array(g["failed"], dtype=object)
    safe = np.maximum(place, 0)
    model = np.where(place >= 0, np.array(g["models"], dtype=object)[safe], failed_model)
    quantity = np.where(place >= 0, np.array(g["quantities"], dtype=object)[safe], failed_quantity)
    value = np.where(place >= 0, values[rows, safe], np.nan)
    note = np.where(place >= 0, notes[note_codes[rows, safe]], reasons[failed[rows]])
    cautions = np.array(g["warnings"], dtype=object)
    warning = np.where(place >= 0, cautions[np.asarray(g["warning_codes"]).reshape(n, k)[rows, safe]], "")
    return pd.DataFrame(copy=False, data={"Sample": names[rows], "Model": model, "Quantity": quantity,
                                          "Value": value.astype(float), "Note": note, "Warning": warning})


def _wide_frame(melts, columns, values):
    """One row a melt (the index: its sample name), one float column a model and quantity."""
    return pd.DataFrame(values, index=pd.Index(np.array(melts.names, dtype=object), name="Sample"),
                        columns=columns, copy=False)


def _grid_wide(melts, g):
    """The wide form of a query of _grid_frame: "MODEL: QUANTITY" columns, NaN for a melt not calculated."""
    n, k = len(melts.names), len(g["models"])
    values = np.asarray(g["values"], dtype=float).reshape(n, k)
    failed = np.asarray(g["failed_codes"]) != 0
    if failed.any():
        values = values.copy()
        values[failed] = np.nan
    return _wide_frame(melts, [f"{m}: {q}" for m, q in zip(g["models"], g["quantities"])], values)


def _warn_wide(messages, stacklevel=4):
    """The warnings of a wide frame, which has no Warning column to point to."""
    _warn([(kind, text.replace("; the Warning column holds each)", ")")) for kind, text in messages], stacklevel)


# ---- the queries of one melt ---------------------------------------------------------------------

def models():
    """Every model set in registry order (`magmarin models --json`): one row a model."""
    rows = []
    for s in json.loads(_core.models_json()):
        for m in s["models"]:
            rows.append({"set": s["set"], **m})
    return pd.DataFrame(rows, columns=["set", "position", "name", "short", "kind", "pressure", "h2o", "trace",
                                       "default", "mla", "available"])


def liquidus(df, p_kbar=None, minerals=None, models=None, fe2_fe3=None, jobs=None, wide=False):
    """The liquidus temperature (T_C, degrees C) and the composition parameter of the mineral
    (Parameter: Fo, An, ... in %) of every mineral under every model for every row, each model's
    own answer (no corrections, no redox iteration), as `magmarin liquidus` gives them.

    p_kbar: pressure, kbar (default the program's, 0.001); minerals, models: names or short names
    (a string or a list) that narrow the table; fe2_fe3: the atomic Fe2+/Fe3+ imposed on every melt.
    Columns: Sample, Mineral, Model, T_C, Parameter, Note (why a model gave no answer), Warning
    (where the melt, the pressure or the liquidus lies outside the model's calibration, or the model
    does not read the melt's H2O: no H2O correction is applied here). Each model with a warning is
    also named once as a MagmarinWarning.

    wide=True: one row a melt (index Sample) and two float columns a model, "MODEL (MINERAL): T_C" and
    "MODEL (MINERAL): Parameter", NaN where the model gives no answer; no Note or Warning (the
    MagmarinWarnings still name the models outside their calibration). The frame takes a fraction
    of the long table's memory.
    """
    p = _number("p_kbar", p_kbar, optional=True)
    fe = _number("fe2_fe3", fe2_fe3, optional=True)
    if fe is not None and fe == 0:
        _refuse("fe2_fe3", "the atomic Fe2+/Fe3+ of the melt must lie in 0.001..100")
    minerals, models_ = _names("minerals", minerals), _names("models", models)
    jobs = _jobs(jobs)
    melts = _Melts(df)
    melts.warn()
    r = _call(melts, _core.liquidus, p, fe or 0.0, minerals, models_, jobs, wide,
              names={"mineral": "minerals", "model": "models"})
    n, m = len(melts.names), len(r["models"])
    if wide:
        _warn_wide(r["messages"])
        # The library's own array, a melt's (T_C, Parameter) pairs in a row: the frame's block as it is.
        values = np.asarray(r["values"], dtype=float).reshape(n, 2 * m)
        columns = [f"{model} ({mineral}): {q}" for mineral, model in zip(r["minerals"], r["models"])
                   for q in ("T_C", "Parameter")]
        return _wide_frame(melts, columns, values)
    _warn(r["messages"])
    return pd.DataFrame(copy=False, data={
        "Sample": np.repeat(np.array(melts.names, dtype=object), m),
        "Mineral": np.tile(np.array(r["minerals"], dtype=object), n),
        "Model": np.tile(np.array(r["models"], dtype=object), n),
        "T_C": r["T_C"],
        "Parameter": r["Parameter"],
        "Note": np.array(r["notes"], dtype=object)[r["note_codes"]],
        "Warning": np.array(r["warnings"], dtype=object)[r["warning_codes"]],
    })


def redox(df, t_c=None, buffer="QFM", shift=0, p_kbar=None, fe_model=None, models=None, jobs=None, wide=False):
    """log fO2 of the buffer (Quantity LgfO2), the melt's Fe2+/Fe3+ and Fe3+/FeT under every Fe
    oxidation model (Fe2_Fe3, Fe3_FeT) and S6+/ST under every S oxidation model (S6_ST) for every
    row, at t_c (degrees C, default 1200) on the buffer shifted by `shift` log units, as `magmarin
    redox` gives them. A row's own T_C, P_kbar, dQFM or dNNO columns are its conditions; t_c and
    p_kbar are those of the rows that give none. models, a name or a list of names (short names too),
    asks only those Fe and S oxidation models; by default every one (the buffer's LgfO2 always comes
    first, and fe_model sets the melt's iron for the S models whether it is asked or not).

    Columns: Sample, Model, Quantity, Value, Note (why a melt was not calculated), Warning (where the
    melt or the conditions lie outside the model's calibration; each such model is also named once as
    a MagmarinWarning).

    wide=True: one row a melt (index Sample) and one float column a model and quantity, "MODEL:
    QUANTITY", NaN for a melt not calculated; no Note or Warning.
    """
    t = _number("t_c", t_c, optional=True)
    b = _text("buffer", buffer)
    s = _number("shift", shift, optional=True)
    p = _number("p_kbar", p_kbar, optional=True)
    fe = _text("fe_model", fe_model)
    chosen = _names("models", models)
    jobs = _jobs(jobs)
    melts = _Melts(df)
    melts.warn()
    g = _call(melts, _core.redox, t, p, b, s, fe, chosen, jobs)
    if wide:
        _warn_wide(g["messages"])
        return _grid_wide(melts, g)
    _warn(g["messages"])
    return _grid_frame(melts, g)


def melt_properties(df, t_c=None, models=None, jobs=None):
    """Density (g/cm3) and thermal expansion (1/K) under both density models and the viscosity, as
    ln of poise (LnViscosity_poise) and log10 of Pa s (Log10Viscosity_Pa_s), under the two dry
    viscosity models and Giordano, Russell & Dingwell 2008 (which takes the melt's H2O) for every row
    at t_c (degrees C, default 1200; a row's own T_C column over it), as `magmarin melt` gives them.
    models, a name or a list of names, asks only those models; by default every one.

    Columns: Sample, Model, Quantity, Value, Note (why a melt was not calculated), Warning (the
    components of the melt a model takes no account of; each such model is also named once as a
    MagmarinWarning).
    """
    t = _number("t_c", t_c, optional=True)
    chosen = _names("models", models)
    jobs = _jobs(jobs)
    melts = _Melts(df)
    melts.warn()
    g = _call(melts, _core.melt_properties, t, chosen, jobs)
    _warn(g["messages"])
    return _grid_frame(melts, g)


def saturation(df, t_c=None, p_kbar=None, fe2_fe3=None, buffer=None, shift=None, fe_model=None, sulfide=None,
               models=None, jobs=None, wide=False):
    """S at sulfide and sulfate saturation (SCSS_ppm_S, SCAS_ppm_S) under every sulfur model, the
    fluid saturation pressure (Psat_bar) under every fluid model and, at p_kbar, the melt H2O (wt%)
    and CO2 (ppm) left and the fluid's H2O mole fraction, for every row, as `magmarin saturation`.

    A row's own T_C, P_kbar, Fe3Fet, dQFM, ... columns are its conditions; t_c and p_kbar are those
    of the rows that give none (a row with neither is not calculated, its Note saying why).
    fe2_fe3 sets the melt's atomic Fe2+/Fe3+; buffer (and shift) set it at an oxygen buffer instead.
    models, a name or a list of names (short names too; "NAME (fluid)" for a fluid model alone), asks
    only those models; by default every one.
    Columns: Sample, Model, Quantity, Value, Note (a model's message, or "no fluid"), Warning (where
    the melt, the temperature or the pressure (for Psat_bar the one found) lies outside the model's
    calibration; each such model is also named once as a MagmarinWarning).

    wide=True: one row a melt (index Sample) and one float column a model and quantity, "MODEL:
    QUANTITY", NaN where there is no value (a melt not calculated, a model without an answer); no
    Note or Warning.
    """
    t = _number("t_c", t_c, optional=True)
    p = _number("p_kbar", p_kbar, optional=True)
    fe = _number("fe2_fe3", fe2_fe3, optional=True)
    if fe is not None and fe == 0:
        _refuse("fe2_fe3", "the atomic Fe2+/Fe3+ of the melt must lie in 0.001..100")
    b = _text("buffer", buffer)
    s = _number("shift", shift, optional=True)
    fm = _text("fe_model", fe_model)
    sf = _text("sulfide", sulfide)
    chosen = _names("models", models)
    if fe is not None and (b or s is not None):
        _refuse("", "fe2_fe3 and buffer/shift exclude each other: choose one.")
    jobs = _jobs(jobs)
    melts = _Melts(df)
    melts.warn()
    g = _call(melts, _core.saturation, t, p, fe or 0.0, b, s, fm, sf, chosen, jobs)
    if wide:
        _warn_wide(g["messages"])
        return _grid_wide(melts, g)
    _warn(g["messages"])
    return _grid_frame(melts, g, "(sample)", "not calculated")


# ---- runs ----------------------------------------------------------------------------------------

# Options run() takes itself, or that its arguments stand for.
_RUN_OWN = {"data", "sample", "all", "melt", "calc", "debug", "out", "tidy", "xlsx", "jobs", "allow-missing-models"}
_RUN_OPTIONS = dict(_core.run_options())


def _option_text(name, value):
    if isinstance(value, bool):
        _refuse(name, f"{value!r}: give a number or a text, not True or False")
    if isinstance(value, numbers.Real):
        value = float(value)
        if not math.isfinite(value):
            _refuse(name, f"{value} is not a finite number")
        # The shortest decimal that reads back as the same double, without an exponent.
        text = format(decimal.Decimal(repr(value)), "f")
        return text[:-2] if text.endswith(".0") else text
    if isinstance(value, str):
        if value.strip() == "":
            _refuse(name, "an empty text gives no value")
        return value
    _refuse(name, f"{value!r} is not a number or a text")


def _run_arguments(options):
    """`magmarin run` options from keywords, each checked for its kind by name."""
    args = []
    for key, value in options.items():
        option = key.replace("_", "-")
        if option in _RUN_OWN:
            _refuse(key, "give the melt as run(calc, melt_or_df): a DataFrame (every row a sample), a Series or "
                         "dict of one melt, or a --melt text such as \"SiO2=50,MgO=10\"")
        if option not in _RUN_OPTIONS:
            names = sorted(n.replace("-", "_") for n in _RUN_OPTIONS if n not in _RUN_OWN | {"help"})
            _refuse(key, f"not an option of magmarin run; options: {', '.join(names + ['allow_missing_models', 'jobs', 'out', 'tidy', 'xlsx'])}")
        flag = "--" + option
        if _RUN_OPTIONS[option]:  # a switch
            if not isinstance(value, bool) and value is not None:
                _refuse(key, f"{value!r}: a switch takes True or False")
            if value:
                args.append(flag)
            continue
        if value is None:
            continue
        if isinstance(value, dict):
            for k, v in value.items():
                if isinstance(v, (list, tuple)):
                    v = ";".join(_option_text(key, x) for x in v)
                else:
                    v = _option_text(key, v)
                args += [flag, f"{k}={v}"]
        elif isinstance(value, (list, tuple)):
            for v in value:
                args += [flag, _option_text(key, v)]
        else:
            args += [flag, _option_text(key, value)]
    return args


# The tidy tables' columns of text: empty cells there are empty texts, never numbers.
_TEXT_COLUMNS = frozenset({"Sample", "Note", "Warning"})


def _frame_of(table, tidy):
    columns = {}
    for label, column in zip(_unique(table["labels"]), table["columns"]):
        if not isinstance(column, list):
            column = np.asarray(column)
        elif tidy and column and not any(column) and label not in _TEXT_COLUMNS:
            # NaN where there is nothing: a column without a cell (the Mg# of clinopyroxene in melts that
            # crystallised none) holds numbers, as it does where another melt of the frame has them. A
            # text column (a Note no row needed) stays text, as in every other slice of the frame.
            column = np.full(len(column), np.nan)
        columns[label] = column
    return pd.DataFrame(columns)


def _unique(labels):
    seen, out = set(), []
    for i, label in enumerate(labels):
        label = label or f"column_{i + 1}"
        while label in seen:
            label += "_"
        seen.add(label)
        out.append(label)
    return out


def _minerals_frame(m, names):
    columns = {"Sample": np.array(names, dtype=object)[np.asarray(m["sample"], dtype=np.int64)] if len(m["sample"])
               else np.array([], dtype=object),
               "Step": np.asarray(m["step"]), "T_C": m["T_C"], "Phase": np.array(m["phase"], dtype=object),
               "Model": np.array(m["model"], dtype=object), "Parameter_pct": m["parameter"],
               "Magma_g": m["amount"]}
    for oxide, values in m["oxides"]:
        columns[f"{oxide}_wt_pct"] = values
    return pd.DataFrame(columns)


# A sample refused for want of a fluid, sulfide or sulfate model: the program's message (a warning)
# says it once; the sample's reason gives the keyword that chooses the model in its place.
_MISSING_MODELS = (
    ("Please choose a model for calculating fluid composition before starting calculations",
     'no fluid model is chosen: choose one with model={"fluid": NAME}, e.g. model={"fluid": '
     '"Iacono-Marziano et al 2012"} (magmarin.models() lists them)'),
    ("Please choose models for calculating sulfide and sulfate compositions before starting calculations",
     'no sulfide or no sulfate model is chosen: choose them with model={"sulfide": NAME, "sulfate": NAME}, e.g. '
     'model={"sulfide": "O\'Neill 2021", "sulfate": "Ca sulphate"}'),
    ("Please choose a model for calculating sulfide composition before starting calculations",
     'no sulfide model is chosen: choose one with model={"sulfide": NAME}, e.g. model={"sulfide": "O\'Neill 2021"}'),
)


def _reason(why):
    for text, said in _MISSING_MODELS:
        if text in why:
            return why.replace(text, said)
    return why


def run(calc, melt_or_df=None, *, out=None, allow_missing_models=False, xlsx=False, jobs=None, tidy=True, **options):
    """`magmarin run --calc CALC`: calc is fractional, reverse, mla or ironloss.

    melt_or_df: a DataFrame (every row a sample: `--all` of a data file), a Series or dict of one melt,
    a --melt text ("SiO2=50,TiO2=1,..."), or None for the program's default melt.

    Every other option of `magmarin run` is a keyword in snake_case: p_kbar=2, buffer="NNO", shift=1,
    fe2_fe3=9, closed_system=True, step=0.05, model={"olivine": "Danyushevsky 2001"},
    stop={"frac": 25}, output={"frac": 5}, frac={"olivine": 50}, dpdf=["3@20"],
    mla_models={"olivine": "all", "plagioclase": ["Danyushevsky 2001", "Ariskin et al. 1993"]}, ...
    (a dict gives KEY=VALUE entries, a list repeats the option, True sets a switch). Without model= or
    minerals=, olivine, plagioclase and clinopyroxene crystallise under the default models, as on the
    command line and in the window; minerals="basalt" is the command line's --minerals basalt.

    tidy=True (the default) gives the tidy tables (labels with units, Sample first, NaN for nothing,
    the start row, F_pct, Mg#_melt, Fe3_FeT_melt); tidy=False the classic layout of `magmarin run`.
    out="folder/name" also writes the tables there as the command line does, in the form asked
    (xlsx=True gathers them into a workbook there); without it nothing is written.

    Returns a RunResult: tables (DataFrames by name, e.g. "FRAC__" for the components and "FRAC__EL"
    for the elements), the report text, samples (how each sample ended and why) and, forward, minerals
    (every mineral at every reported step: Sample, Step, T_C, Phase, Model, Parameter_pct, Magma_g and
    its oxides). A run whose every sample failed raises CalculationError (its result attached); a run
    that could not start raises MagmarinError; KeyboardInterrupt stops the run after its current step.
    """
    if not isinstance(calc, str):
        _refuse("calc", f"{calc!r}: give fractional, reverse, mla or ironloss")
    jobs = _jobs(jobs)
    for name, value in (("allow_missing_models", allow_missing_models), ("xlsx", xlsx), ("tidy", tidy)):
        if not isinstance(value, bool):
            _refuse(name, f"{value!r}: give True or False")
    if out is not None:
        if not isinstance(out, (str, os.PathLike)) or os.fspath(out).strip() == "":
            _refuse("out", f"{out!r}: give a folder and name stem for the tables, e.g. \"results/run1\", or leave it out")
        out = _unicode("out", os.fspath(out))
    _unicode("calc", calc)
    if xlsx and out is None:
        _refuse("xlsx", "the workbook goes beside the tables: give out=\"folder/name\" as well")
    # A frame is the --all of a data file: its own stops are taken with file_stops (not an option
    # the command line takes without --data FILE --all).
    file_stops = options.pop("file_stops", False)
    if not isinstance(file_stops, bool):
        _refuse("file_stops", f"{file_stops!r}: give True or False")
    if file_stops and not isinstance(melt_or_df, pd.DataFrame):
        _refuse("file_stops", "each sample's stops come from a DataFrame's Stop_Frac, ... columns: give a DataFrame")
    args = _run_arguments(options)
    for a in args:
        _unicode("", a)
    melts, frame, names = None, False, []
    if melt_or_df is None:
        pass
    elif isinstance(melt_or_df, str):
        args += ["--melt", melt_or_df]
    else:
        melts = _Melts(melt_or_df, "melt_or_df")
        melts.warn()
        frame = isinstance(melt_or_df, pd.DataFrame)
        names = melts.names
    try:
        r = _core.run(calc, args, melts.core if melts else None, frame, file_stops, allow_missing_models, tidy,
                      out or "", xlsx, jobs, os.path.dirname(os.path.abspath(__file__)))
    except _core.RowError as e:
        raise melts.error(e) from None
    except _core.SettingError as e:
        raise _setting_error(e) from None
    messages = list(r["messages"])
    _warn(messages)
    if r["outcome"] == "interrupted":
        raise KeyboardInterrupt("the calculation stopped after its current step")
    tables = {name: _frame_of(t, tidy) for name, t in r["tables"].items()}
    samples = pd.DataFrame([(n, s, _reason(why), ", ".join(left)) for n, s, why, left in r["samples"]],
                           columns=["Sample", "Status", "Reason", "Left_out"])
    if not names:
        names = list(samples["Sample"]) or [""]
    # A sample that ended before its stop looks like any other in the tables: say so.
    for name, status, why in zip(samples["Sample"], samples["Status"], samples["Reason"]):
        if status == "ended early":
            warnings.warn(f"magmarin run: sample \"{name}\" ended before its stop condition: {why or 'no reason given'}",
                          MagmarinWarning, stacklevel=2)
    result = RunResult(tables=tables, report=r["report"], samples=samples, outcome=r["outcome"], messages=messages,
                       minerals=_minerals_frame(r["minerals"], names))
    errors = [text for kind, text in messages if kind == "error"]
    if r["outcome"] == "failed" and len(samples) == 0:
        raise MagmarinError(" ".join(errors) or "the run could not start")
    if len(samples) > 0 and (samples["Status"] == "failed").all():
        said = " ".join(errors)  # when the program gave a sample no reason
        reasons = "; ".join(f"sample \"{n}\": {why or said}" for n, why in zip(samples["Sample"], samples["Reason"]))
        raise CalculationError(f"every sample failed: {reasons}", result)
    return result


# ---- the one-line calculations -----------------------------------------------------------------

# The minerals every run crystallises unless told otherwise (each under its default model).
_DEFAULT_MINERALS = ("olivine", "plagioclase", "clinopyroxene")


def _minerals_option(minerals):
    """The models `minerals` chooses: ({mineral: model}, preset) from a dict {"plagioclase":
    "Ariskin et al. 1993", ...} or the name of a preset of --minerals ("basalt"), whose models the
    library holds for every face."""
    if minerals is None:
        return {}, None
    if isinstance(minerals, str):
        try:
            entries = _core.mineral_preset(minerals.strip())
        except _core.SettingError as e:
            raise _setting_error(e) from None
        return {e.split("=", 1)[0]: e.split("=", 1)[1] for e in entries}, minerals.strip()
    if not isinstance(minerals, dict) or not all(isinstance(k, str) and isinstance(v, str) for k, v in minerals.items()):
        _refuse("minerals", f"{minerals!r}: give a dict {{\"plagioclase\": \"Ariskin et al. 1993\", ...}} or \"basalt\"")
    return dict(minerals), None


def _one_table(result, name):
    """The run's table, the rest of the run in its attrs as plain values (columns as lists), which
    pandas can compare and carry through concat, as Dask joins partitions."""
    table = result.tables.get(name, pd.DataFrame())
    table.attrs["outcome"] = result.outcome
    table.attrs["report"] = result.report
    table.attrs["samples"] = result.samples.to_dict("list")
    if result.minerals is not None:
        table.attrs["minerals"] = result.minerals.to_dict("list")
    return table


def _crystallisation(calc, melt, minerals, p_kbar, buffer, shift, stop_frac, default_stop, output_frac, step, jobs,
                     tidy, options):
    settings = dict(options)
    settings["p_kbar"] = _number("p_kbar", p_kbar)
    settings["buffer"] = _text("buffer", buffer, optional=False)
    settings["shift"] = _number("shift", shift)
    settings["step"] = _number("step", step)
    stop = dict(settings.pop("stop", {}) or {})
    output = dict(settings.pop("output", {}) or {})
    # stop= replaces the default stop, as --stop does on the command line; stop_frac given joins it.
    if stop_frac is not None:
        stop = {"frac": _number("stop_frac", stop_frac), **stop}
    elif not stop:
        stop = {"frac": default_stop}
    if output_frac is not None:
        output = {"frac": _number("output_frac", output_frac), **output}
    settings["stop"] = stop
    settings["output"] = output
    chosen, preset = _minerals_option(minerals)
    if preset is not None:
        settings["minerals"] = preset
        chosen = {}
    model = {**chosen, **dict(settings.pop("model", {}) or {})}
    if model:
        settings["model"] = model
    return run(calc, melt, jobs=jobs, tidy=tidy, **settings)


def lld(melt=None, minerals=None, *, p_kbar=0.001, buffer="QFM", shift=0, stop_frac=None, output_frac=5, step=0.01,
        mode="fractional", jobs=None, tidy=True, **options):
    """The liquid line of descent of a melt: the forward crystallisation table (tidy by default: the
    melt at its liquidus first, then a row every `output_frac` % crystallised, until `stop_frac` %:
    50 unless stop={"fo": 80, ...} gives other stops).

    melt: None for the program's default melt, a dict or Series for one melt, a DataFrame for one run
    per row (named by its Sample column); a dict carries its own P_kbar, T_C, Fe3Fet, ... as a one-row
    DataFrame does. minerals: a dict {"plagioclase": "Danyushevsky 2001", ...} of models over the
    program's default minerals (olivine by Ford et al. 1983, plagioclase and clinopyroxene by Ariskin
    et al. 1993; {"plagioclase": "none", "clinopyroxene": "none"} for olivine alone), or a preset of
    the command line's --minerals ("basalt": Ford et al. 1983, Drake 1976 and Ariskin et
    al. 1993, each with its H2O law). mode: "fractional"
    (the crystals leave the melt) or "equilibrium" (they stay in the magma). Any other option of
    run() may follow (on_oversaturated="refuse", ...).

    The table's attrs hold "minerals" (every mineral at every step: Sample, Step, T_C, Phase, Model,
    Parameter_pct, Magma_g, oxides in wt%; pd.DataFrame(table.attrs["minerals"])), "samples" (how
    each run ended), "outcome" and "report".
    """
    if mode not in ("fractional", "equilibrium"):
        _refuse("mode", f"{mode!r}: give \"fractional\" or \"equilibrium\"")
    if mode == "equilibrium":
        options = dict(options)
        frac = dict(options.pop("frac", {}) or {})
        model = options.get("model") or {}
        mins = {*_DEFAULT_MINERALS, *(k.lower() for k in _minerals_option(minerals)[0]),
                *(k.lower() for k in (model if isinstance(model, dict) else {}))}
        options["frac"] = {**{m: 0 for m in sorted(mins)}, **frac}
    result = _crystallisation("fractional", melt, minerals, p_kbar, buffer, shift, stop_frac, 50, output_frac, step,
                              jobs, tidy, options)
    return _one_table(result, "FRAC__")


def reverse(melt=None, minerals=None, *, p_kbar=0.001, buffer="QFM", shift=0, stop_frac=None, output_frac=2,
            step=0.01, jobs=None, tidy=True, **options):
    """Reverse crystallisation: the liquidus minerals added back to an evolved melt until `stop_frac`
    % of it is added (20 unless stop={"fo": 91, ...} gives other stops), a row every `output_frac` %;
    the reverse table, arguments as lld()."""
    result = _crystallisation("reverse", melt, minerals, p_kbar, buffer, shift, stop_frac, 20, output_frac, step, jobs,
                              tidy, options)
    return _one_table(result, "REV__")


def mla(melt=None, models=None, *, p_kbar=0.001, buffer="QFM", shift=0, jobs=None, tidy=True, **options):
    """Melt liquidus association: the liquidus temperature and mineral of every ticked model for every
    melt. models: {"olivine": "all", "plagioclase": ["Danyushevsky 2001", ...]} (mla_models of run())."""
    settings = dict(options, p_kbar=_number("p_kbar", p_kbar), buffer=_text("buffer", buffer, optional=False),
                    shift=_number("shift", shift))
    if models is not None:
        settings["mla_models"] = models
    return _one_table(run("mla", melt, jobs=jobs, tidy=tidy, **settings), "MLA__")


def inclusions(melt=None, host_fo=None, final_feo=None, *, p_kbar=0.001, buffer="QFM", shift=0, jobs=None, tidy=True,
               **options):
    """Melt inclusion reconstruction: each olivine-hosted inclusion restored to equilibrium with its
    host (host_fo, mol%, or the melt's Host_Fo column) at the FeO* of the trapped melt (final_feo, wt%,
    or its Final_FeO column)."""
    settings = dict(options, p_kbar=_number("p_kbar", p_kbar), buffer=_text("buffer", buffer, optional=False),
                    shift=_number("shift", shift))
    # One melt without the host's Fo or the target FeO* is reconstructed with the program's defaults
    # (Fo 90.31, FeO* 9 wt%), which move its MgO by whole wt%: say so. A DataFrame's samples without
    # them are refused, naming the column.
    if not isinstance(melt, pd.DataFrame):
        keys = [] if melt is None or isinstance(melt, str) else \
            [str(k).strip().lower() for k in (melt.index if isinstance(melt, pd.Series) else melt)]
        if host_fo is None and not {"host_fo", "fo_host"} & set(keys):
            warnings.warn("the inclusion is given no host olivine Fo (host_fo=): the reconstruction uses Fo 90.31 "
                          "mol%, the program's default", MagmarinWarning, stacklevel=2)
        if final_feo is None and not {"final_feo", "feo_final", "feo*_final"} & set(keys):
            warnings.warn("the inclusion is given no FeO* of the trapped melt (final_feo=): the reconstruction uses "
                          "FeO* 9 wt%, the program's default", MagmarinWarning, stacklevel=2)
    if host_fo is not None:
        settings["host_fo"] = _number("host_fo", host_fo)
    if final_feo is not None:
        settings["final_feo"] = _number("final_feo", final_feo)
    return _one_table(run("ironloss", melt, jobs=jobs, tidy=tidy, **settings), "IRL__")


# ---- the models against experiments -------------------------------------------------------------

def _entries(name, value):
    """MINERAL=VALUE entries of an option from a dict {"olivine": "default"}, a text "all=default" or
    a list of such texts."""
    if value is None:
        return []
    if isinstance(value, str):
        return [value]
    if isinstance(value, dict):
        if not all(isinstance(k, str) for k in value):
            _refuse(name, f"{value!r}: give a dict {{\"olivine\": ...}} keyed by mineral names")
        return [f"{k}={_option_text(name, v)}" for k, v in value.items()]
    if isinstance(value, (list, tuple)) and all(isinstance(v, str) for v in value):
        return list(value)
    _refuse(name, f"{value!r}: give a dict {{\"olivine\": ...}}, a text \"MINERAL=VALUE\" or a list of them")


def _option_names(text):
    """A message of the program in Python's spelling: --h2o-correction -> h2o_correction."""
    import re
    return re.sub(r"--([a-z0-9][a-z0-9-]*)", lambda m: m.group(1).replace("-", "_"), text)


def _experiment_columns(df):
    """A DataFrame of experiments as the library takes it: each column's label, and its cells as
    float64 (a column of numbers) or as texts (Sample, Citation and any other column), a cell left
    empty where pandas holds no value."""
    labels, numbers_, texts = [], [], []
    for label, column in df.items():
        label = str(label)
        labels.append(label)
        dtype = column.dtype
        # Integers and float64 are their own numbers; a float32 cell is read as it prints.
        if label.strip().lower() not in ("sample", "citation") and isinstance(dtype, np.dtype) and \
                (dtype.kind in "iu" or dtype == np.float64):
            numbers_.append(np.asarray(column.values, dtype=np.float64))
            texts.append(None)
        elif isinstance(dtype, np.dtype) and dtype.kind == "f":
            numbers_.append(None)
            texts.append(["" if np.isnan(v) else str(v) for v in column.to_numpy()])
        else:
            numbers_.append(None)
            texts.append(["" if _is_missing(v) else str(v) for v in column.tolist()])
    return labels, numbers_, texts


def validate(mineral, models=None, data=None, group=None, *, h2o_correction=None, p_correction=None,
             corrections_for_all_models=False, fe_model=None, jobs=None):
    """The liquidus of a mineral under each of its models against published experiments, as
    `magmarin validate` gives it: for each experiment (a liquid in equilibrium with the mineral at a
    measured T and P) each model's liquidus for its liquid at its pressure and H2O, the liquid's
    Fe2+/Fe3+ at NNO + dNNO and its temperature (fe_model; the program's ratio where dNNO is empty),
    with the liquidus corrections asked, against the experiment's T and its mineral's Fo, An or Mg#.

    mineral: "olivine", "plagioclase", "clinopyroxene", "orthopyroxene" (or "pigeonite" with data).
    models: names or short names (a text with commas, or a list); None or "all" for every model.
    data: None for the experiments shipped with the package, a CSV file, or a DataFrame in their
    columns (Sample, T_C, P_kbar, dNNO, Citation, SiO2_liq ... P2O5_liq with FeOt_liq, H2O_liq and
    the mineral's MgO_min, FeOt_min or CaO_min, Na2O_min). group: "h2o", "pressure", "sio2", several
    crossed with "+" ("h2o+sio2"), or a list of them.
    h2o_correction, p_correction: {"olivine": "default", "plagioclase": "power:50,0.5"} or
    "all=default" (the --h2o-correction and --p-correction of the command line);
    corrections_for_all_models=True applies them to the models that take H2O or pressure themselves.

    Returns the table (Mineral, Model, Group, N, No_answer, Bias_T_C, RMSE_T_C, MAE_param_molpct at
    full precision, and Warned: the answers that carry a warning, such as an experiment outside the
    model's calibration, counted in N as well). Its attrs hold "residuals" (every experiment under
    every model: Sample, Citation, Model, T_exp_C, T_model_C, Param_exp, Param_model, Warning;
    pd.DataFrame(table.attrs["residuals"])), "source" and "conditions". magmarin.plot.validation(table)
    draws the model's T against the experiment's.
    """
    mineral = _text("mineral", mineral, optional=False)
    models_ = _names("models", models)
    groups = _names("group", group)
    fe = _text("fe_model", fe_model)
    if not isinstance(corrections_for_all_models, bool):
        _refuse("corrections_for_all_models", f"{corrections_for_all_models!r}: give True or False")
    h2o = _entries("h2o_correction", h2o_correction)
    pressure = _entries("p_correction", p_correction)
    jobs = _jobs(jobs)
    data_file, data_name = "", ""
    labels, numbers_, texts, rows = [], [], [], None
    if isinstance(data, pd.DataFrame):
        data_name, rows = "the DataFrame", len(data)
        labels, numbers_, texts = _experiment_columns(data)
    elif isinstance(data, (str, os.PathLike)):
        data_file = os.fspath(data)
        if data_file.strip() == "":
            _refuse("data", "an empty text names no file")
    elif data is not None:
        _refuse("data", f"{type(data).__name__}: give None (the shipped experiments), a CSV file or a DataFrame")
    package = os.path.dirname(os.path.abspath(__file__))
    try:
        r = _core.validate(mineral, models_, groups, data_file, labels, numbers_, texts, rows, data_name, h2o,
                           pressure, corrections_for_all_models, fe, package, jobs)
    except _core.SettingError as e:
        option, text = e.args
        raise MagmarinError(_option_names(text)) from None
    except _core.RowError as e:
        row, column, text = e.args
        label = data.index[row]
        if isinstance(label, np.generic):
            label = label.item()
        sample = next((texts[c][row] for c, l in enumerate(labels) if l.strip().lower() == "sample"), "")
        where = f"row {label!r} (sample \"{_printable(sample.strip())}\")"
        if column >= 0:
            where += f", column \"{labels[column]}\""
        raise MagmarinError(f"{where}: {text}") from None
    table = pd.DataFrame(r["table"])
    residuals = r["residuals"]
    unanswered = int(table.loc[table["Group"] == "all", "No_answer"].sum())
    if unanswered:
        warnings.warn(f"magmarin.validate: {unanswered} of {len(residuals['Model'])} experiment-model pairs have "
                      "no answer (No_answer; the Warning of the residuals says why)", MagmarinWarning, stacklevel=2)
    table.attrs["residuals"] = {k: list(v) for k, v in residuals.items()}
    table.attrs["source"] = r["source"]
    table.attrs["conditions"] = r["conditions"]
    table.attrs["parameter"] = r["parameter"]
    return table


# ---- whole runs against crystallisation series -------------------------------------------------

SeriesValidation = collections.namedtuple("SeriesValidation", ["table", "residuals", "phases"])
SeriesValidation.__doc__ = """The tables of validate_series(): table (one row per series and set),
residuals (one row per experiment) and phases (one row per series and phase); table.attrs holds
"text" (the command's text form), "paths" (every run's path: Set, Series, T_C, Melt_pct, the melt's
oxides, Phases) and "source"."""


def _set_arguments(name, options):
    """A set's `magmarin run` options from a dict of keywords (as run() takes them) or a text of
    command-line options."""
    if isinstance(options, str):
        import shlex
        try:
            return shlex.split(options)
        except ValueError as e:
            _refuse("sets", f"{name!r}: {e}")
    if isinstance(options, dict):
        options = dict(options)
        preset = options.pop("minerals", None)
        args = ["--minerals", _text("minerals", preset, optional=False)] if preset is not None else []
        return args + _run_arguments(options)
    _refuse("sets", f"{name!r}: {options!r}: give a dict of run() keywords or a text of magmarin run options")


def validate_series(data=None, minerals=None, *, sets=None, jobs=None, **options):
    """Whole forward runs against published crystallisation series, as `magmarin validate --series`
    gives them: each series run from its bulk at its pressure, H2O and buffer (crystals kept in an
    equilibrium series, fractional from its first bulk in a fractional one) down to its coolest
    experiment, and compared with each experiment at its temperature (the glass normalised free of
    volatiles, the melt fraction, the temperatures at which phases appear).

    data: None for the series shipped with the package, or a folder holding series.csv and bulk.csv
    in their columns. minerals: a preset of `magmarin run --minerals` ("basalt"). Every other option
    of run() that chooses models may follow as a keyword (model={"plagioclase": "Arisk93"},
    h2o_correction=..., fe_model=...); the series set the melt, pressure, buffer, crystals kept and
    stop themselves. sets: {"NAME": {"minerals": "basalt"}, "NAME2": "--model plagioclase=Arisk93"}
    compares sets side by side (each after the options given here); the tables then start with Set.

    Returns SeriesValidation(table, residuals, phases), three DataFrames whose columns are those of
    the command's --csv, --residuals and --phases. A run that ends before its series' coolest
    experiment is compared up to its end; its Outcome says why, and a MagmarinWarning names it.
    magmarin.plot.series(result) draws the paths against the experiments.
    """
    import io
    common = []
    if minerals is not None:
        common += ["--minerals", _text("minerals", minerals, optional=False)]
    common += _run_arguments(options)
    set_list = []
    if sets is not None:
        if not isinstance(sets, dict) or not all(isinstance(k, str) for k in sets):
            _refuse("sets", f"{sets!r}: give a dict {{\"NAME\": options, ...}}")
        set_list = [(name, _set_arguments(name, value)) for name, value in sets.items()]
    folder = ""
    if data is not None:
        if not isinstance(data, (str, os.PathLike)) or os.fspath(data).strip() == "":
            _refuse("data", f"{data!r}: give None (the shipped series) or a folder holding series.csv and bulk.csv")
        folder = os.fspath(data)
    package = os.path.dirname(os.path.abspath(__file__))
    try:
        r = _core.validate_series(folder, common, set_list, package, _jobs(jobs))
    except _core.SettingError as e:
        option, text = e.args
        raise MagmarinError(_option_names(text)) from None
    read = lambda text: pd.read_csv(io.StringIO(text), keep_default_na=False, float_precision="round_trip",  # noqa: E731
                                    na_values=[""], dtype={"Outcome": str, "Not_modelled": str})
    table, residuals, phases = read(r["table"]), read(r["residuals"]), read(r["phases"])
    for column in ("Not_modelled", "Outcome", "Command"):
        table[column] = table[column].fillna("")
    early = table[table["Outcome"] != "completed"]
    if len(early):
        names = "; ".join(f"{row.Series}" + (f" ({row.Set})" if "Set" in table else "") + f": {row.Outcome}"
                          for row in early.itertuples())
        warnings.warn(f"magmarin.validate_series: {len(early)} of {len(table)} runs ended before the coolest "
                      f"experiment of their series and are compared up to their end: {names}", MagmarinWarning,
                      stacklevel=2)
    table.attrs["text"] = r["text"]
    table.attrs["source"] = r["source"]
    table.attrs["paths"] = [{k: (list(v) if not isinstance(v, str) else v) for k, v in p.items()} for p in r["paths"]]
    return SeriesValidation(table, residuals, phases)

from . import plot  # noqa: E402  (the plots use the functions above)
