"""Plots (matplotlib) that return the Figure, its axes labelled with their units. A liquid line of
descent: each function takes the tidy forward table of magmarin.lld() or
run("fractional").tables["FRAC__"] and draws one line per sample. The models against experiments:
validation() takes the table of magmarin.validate() (or its residuals).

    fig = magmarin.plot.lld(frame, x="MgO", y=["SiO2", "Al2O3", "CaO"])
    fig = magmarin.plot.temperature(frame)    # T against the crystallised fraction
    fig = magmarin.plot.phases(frame)         # each mineral's crystallised amount against T
    fig = magmarin.plot.validation(magmarin.validate("olivine"), best=4)
    fig = magmarin.plot.series(magmarin.validate_series(minerals="basalt"), "NEA19_HAL_100MPa")
"""

import math

__all__ = ["lld", "temperature", "phases", "validation", "series"]

# Short names of the minerals in the tables' labels, with the names the axes give them.
_MINERALS = {"Olv": "Olivine", "Plg": "Plagioclase", "Cpx": "Clinopyroxene", "Opx": "Orthopyroxene",
             "Pig": "Pigeonite", "Spl": "Spinel", "Ilm": "Ilmenite", "Mgt": "Magnetite", "Qtz": "Quartz",
             "Ort": "Orthoclase", "Nph": "Nepheline", "Lct": "Leucite"}


def _pyplot():
    import matplotlib
    if matplotlib.get_backend().lower() not in ("agg", "module://matplotlib_inline.backend_inline") and \
            not _has_display():
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def _has_display():
    import os
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def _tidy(frame, needed):
    missing = [c for c in needed if c not in frame.columns]
    if missing:
        from . import MagmarinError
        raise MagmarinError(f"frame: no column {', '.join(missing)}: give the tidy forward table of magmarin.lld() "
                            "(or run(..., tidy=True).tables[\"FRAC__\"])")


def _samples(frame):
    if "Sample" not in frame.columns:
        return [("", frame)]
    return list(frame.groupby("Sample", sort=False))


def _oxide_column(frame, name):
    """The melt's column of an oxide ("MgO" -> "MgO_melt_wt_pct"), or a column given whole."""
    if name in frame.columns:
        return name
    return f"{name}_melt_wt_pct"


def _label(column):
    """An axis label with the unit the column's label carries."""
    units = {"_wt_pct": ", wt%", "_ppm": ", ppm", "_pct": ", %", "_C": ", °C", "_kbar": ", kbar", "_g": ", g per 100 g"}
    for suffix, unit in units.items():
        if column.endswith(suffix):
            base = column[: -len(suffix)]
            return (base[: -len("_melt")] if base.endswith("_melt") else base).replace("_", " ") + unit
    if column == "Mg#_melt":
        return "Mg# of the melt, mol%"
    if column == "Fe3_FeT_melt":
        return "Fe3+/FeT of the melt, atomic"
    return column


def lld(frame, x="MgO", y=("SiO2", "Al2O3", "FeOt", "CaO"), ncols=2):
    """Oxides of the melt (y, wt%) against another (x, wt%), one panel an oxide, one line a sample. Iron
    is FeOt by default, all of it as FeO (FeO + 0.8998 Fe2O3), which the redox of a run does not move."""
    plt = _pyplot()
    y = [y] if isinstance(y, str) else list(y)
    xc = _oxide_column(frame, x)
    ycs = [_oxide_column(frame, v) for v in y]
    _tidy(frame, [xc] + ycs)
    ncols = max(1, min(ncols, len(ycs)))
    nrows = math.ceil(len(ycs) / ncols)
    fig, axes = plt.subplots(nrows, ncols, figsize=(4.2 * ncols, 3.3 * nrows), squeeze=False)
    for ax, yc in zip(axes.flat, ycs):
        for name, part in _samples(frame):
            ax.plot(part[xc], part[yc], "-", marker=".", ms=3, label=name or None)
        ax.set_xlabel(_label(xc))
        ax.set_ylabel(_label(yc))
        if xc.startswith("MgO"):
            ax.invert_xaxis()  # the melt evolves to the right
    for ax in list(axes.flat)[len(ycs):]:
        ax.set_visible(False)
    if len(_samples(frame)) > 1:
        axes.flat[0].legend(fontsize="small")
    fig.tight_layout()
    return fig


def temperature(frame):
    """The temperature of the melt (°C) against the crystallised fraction (%), one line a sample."""
    plt = _pyplot()
    _tidy(frame, ["F_pct", "T_C"])
    fig, ax = plt.subplots(figsize=(5, 3.6))
    for name, part in _samples(frame):
        ax.plot(part["F_pct"], part["T_C"], "-", marker=".", ms=3, label=name or None)
    ax.set_xlabel(_label("F_pct").replace("F", "Crystallised, F", 1))
    ax.set_ylabel("Temperature, °C")
    if len(_samples(frame)) > 1:
        ax.legend(fontsize="small")
    fig.tight_layout()
    return fig


def phases(frame):
    """Each mineral's crystallised amount (in the magma and the cumulate, g per 100 g of the starting
    melt) against the temperature (°C), one panel a mineral, one line a sample."""
    plt = _pyplot()
    _tidy(frame, ["T_C"])
    minerals = [s for s in _MINERALS if f"{s}_magma_g" in frame.columns or f"{s}_cumulate_g" in frame.columns]
    if not minerals:
        from . import MagmarinError
        raise MagmarinError("frame: no mineral amounts (Olv_magma_g, ...): give the tidy forward table")
    fig, axes = plt.subplots(1, len(minerals), figsize=(4 * len(minerals), 3.4), squeeze=False)
    for ax, s in zip(axes.flat, minerals):
        for name, part in _samples(frame):
            amount = part.get(f"{s}_magma_g", 0) + part.get(f"{s}_cumulate_g", 0)
            ax.plot(part["T_C"], amount, "-", marker=".", ms=3, label=name or None)
        ax.set_title(_MINERALS[s])
        ax.set_xlabel("Temperature, °C")
        ax.set_ylabel(f"{_MINERALS[s]} crystallised, g per 100 g")
        ax.invert_xaxis()
    if len(_samples(frame)) > 1:
        axes.flat[0].legend(fontsize="small")
    fig.tight_layout()
    return fig


def validation(residuals, models=None, best=4, title=None):
    """Each model's liquidus (°C) against the experiment's temperature (°C), one series a model, with
    the 1:1 line: the table of magmarin.validate() (its residuals in attrs) or the residuals
    themselves (a DataFrame with Model, T_exp_C and T_model_C). models: the models to draw, by name;
    else the `best` models of lowest RMSE over the experiments each answered (all of them with
    best=None). The legend gives each model's RMSE and how many experiments it answered."""
    import pandas as pd
    from . import MagmarinError
    plt = _pyplot()
    frame = residuals
    mineral = ""
    if isinstance(frame, pd.DataFrame) and "residuals" in frame.attrs and "T_model_C" not in frame.columns:
        if "Mineral" in frame.columns and len(frame):
            mineral = str(frame["Mineral"].iloc[0])
        frame = pd.DataFrame(frame.attrs["residuals"])
    if not isinstance(frame, pd.DataFrame) or not {"Model", "T_exp_C", "T_model_C"} <= set(frame.columns):
        raise MagmarinError("residuals: give the table of magmarin.validate() or its residuals "
                            "(pd.DataFrame(table.attrs[\"residuals\"]): Model, T_exp_C, T_model_C)")
    answered = frame[frame["T_model_C"].notna() & frame["T_exp_C"].notna()]
    order = list(dict.fromkeys(frame["Model"]))
    rmse = {m: math.sqrt(((g["T_model_C"] - g["T_exp_C"]) ** 2).mean()) for m, g in answered.groupby("Model", sort=False)}
    if models is not None:
        models = [models] if isinstance(models, str) else list(models)
        unknown = [m for m in models if m not in order]
        if unknown:
            raise MagmarinError(f"models: {', '.join(unknown)} not in the residuals; models: {', '.join(order)}")
    else:
        models = sorted(rmse, key=lambda m: (rmse[m], order.index(m)))
        if best is not None:
            models = models[:max(1, int(best))]
    fig, ax = plt.subplots(figsize=(5.6, 5.2))
    for m in models:
        g = answered[answered["Model"] == m]
        label = f"{m} (RMSE {rmse[m]:.0f} °C, N {len(g)})" if m in rmse else f"{m} (no answer)"
        ax.plot(g["T_exp_C"], g["T_model_C"], "o", ms=3.5, alpha=0.6, label=label)
    shown = answered[answered["Model"].isin(models)]
    if len(shown):
        low = min(shown["T_exp_C"].min(), shown["T_model_C"].min())
        high = max(shown["T_exp_C"].max(), shown["T_model_C"].max())
        pad = 0.03 * (high - low or 1)
        ax.plot([low - pad, high + pad], [low - pad, high + pad], "-", color="0.3", lw=1, label="1:1")
        ax.set_xlim(low - pad, high + pad)
        ax.set_ylim(low - pad, high + pad)
    ax.set_aspect("equal", adjustable="box")
    ax.set_xlabel("Experiment temperature, °C")
    ax.set_ylabel("Model liquidus, °C")
    n = frame[frame["Model"] == order[0]].shape[0] if order else 0
    ax.set_title(title if title is not None else f"{mineral + ': ' if mineral else ''}{n} experiments")
    ax.legend(fontsize="small", loc="upper left")
    fig.tight_layout()
    return fig


def series(result, series=None, oxides=("MgO", "SiO2", "Al2O3", "CaO")):
    """One crystallisation series against the runs of magmarin.validate_series(): each oxide of the
    melt (wt%, free of volatiles) and the melt fraction (%) against the temperature (°C), the path of
    each set as a line, the experiments as points (the model at each experiment's temperature as a
    cross); and the temperature at which each phase appears, the experiments' bracket as a bar and
    each set's as a point. series: the series' name (needed when the result holds several)."""
    import pandas as pd
    from . import MagmarinError
    plt = _pyplot()
    try:
        table, residuals, phase_table = result
    except (TypeError, ValueError):
        raise MagmarinError("result: give what magmarin.validate_series() returns") from None
    names = list(dict.fromkeys(table["Series"]))
    if series is None:
        if len(names) != 1:
            raise MagmarinError(f"series: name one of {', '.join(names)}")
        series = names[0]
    if series not in names:
        raise MagmarinError(f"series: no series {series!r}; series: {', '.join(names)}")
    rows = table[table["Series"] == series]
    res = residuals[residuals["Series"] == series]
    ph = phase_table[phase_table["Series"] == series]
    sets = list(rows["Set"]) if "Set" in rows.columns else [None]
    paths = [p for p in table.attrs.get("paths", []) if p["Series"] == series]
    fractional = str(rows["Mode"].iloc[0]) == "fractional"
    oxides = [oxides] if isinstance(oxides, str) else list(oxides)
    panels = len(oxides) + 2
    ncols = 3
    nrows = math.ceil(panels / ncols)
    fig, axes = plt.subplots(nrows, ncols, figsize=(4.2 * ncols, 3.3 * nrows), squeeze=False)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    first = res if sets == [None] else res[res["Set"] == sets[0]]

    def of_set(frame, name):
        return frame if name is None else frame[frame["Set"] == name]

    for ax, oxide in zip(axes.flat, oxides):
        for k, name in enumerate(sets):
            colour = colours[(k + 1) % len(colours)]
            for p in paths:
                if name is not None and p["Set"] != name:
                    continue
                melt = pd.DataFrame({o: p[f"{o}_melt_wt_pct"] for o in ("SiO2", "TiO2", "Al2O3", "FeOt", "MnO", "MgO",
                                                                           "CaO", "Na2O", "K2O", "P2O5", "Cr2O3")})
                total = melt.sum(axis=1)
                ax.plot(p["T_C"], 100 * melt[oxide] / total, "-", color=colour, lw=1.3, label=name or "model")
            r = of_set(res, name)
            ax.plot(r["T_C"], r[f"{oxide}_model"], "x", color=colour, ms=6)
        ax.plot(first["T_C"], first[f"{oxide}_exp"], "o", color=colours[0], ms=5, label="experiments")
        ax.set_xlabel("Temperature, °C")
        ax.set_ylabel(f"{oxide} of the melt, wt% (free of volatiles)")
        ax.invert_xaxis()
    ax = axes.flat[len(oxides)]
    for k, name in enumerate(sets):
        colour = colours[(k + 1) % len(colours)]
        if not fractional:
            for p in paths:
                if name is None or p["Set"] == name:
                    ax.plot(p["T_C"], p["Melt_pct"], "-", color=colour, lw=1.3, label=name or "model")
        r = of_set(res, name)
        ax.plot(r["T_C"], r["Melt_pct_model"], "x", color=colour, ms=6)
    ax.plot(first["T_C"], first["Melt_pct_exp"], "o", color=colours[0], ms=5, label="experiments")
    ax.set_xlabel("Temperature, °C")
    ax.set_ylabel("Melt, % of the step's charge" if fractional else "Melt, % of the charge")
    ax.invert_xaxis()
    ax = axes.flat[len(oxides) + 1]
    phases_ = list(dict.fromkeys(ph["Phase"]))
    exp = ph if sets == [None] else ph[ph["Set"] == sets[0]]
    for i, phase in enumerate(phases_):
        e = exp[exp["Phase"] == phase]
        if len(e) and pd.notna(e["T_in_exp_C"].iloc[0]):
            ax.errorbar(e["T_in_exp_C"].iloc[0], i, xerr=e["T_in_exp_bracket_C"].iloc[0], fmt="o", color=colours[0],
                        capsize=4, label="experiments" if i == 0 else None)
        for k, name in enumerate(sets):
            m = of_set(ph, name)
            m = m[m["Phase"] == phase]
            if len(m) and pd.notna(m["T_in_model_C"].iloc[0]):
                ax.plot(m["T_in_model_C"].iloc[0], i + 0.15 * (k + 1), "s", color=colours[(k + 1) % len(colours)], ms=5)
    ax.set_yticks(range(len(phases_)))
    ax.set_yticklabels(phases_)
    ax.set_xlabel("Phase in, °C")
    ax.invert_xaxis()
    for extra in list(axes.flat)[panels:]:
        extra.set_visible(False)
    axes.flat[0].legend(fontsize="small")
    fig.suptitle(f"{series}: {rows['Mode'].iloc[0]}, {rows['P_kbar'].iloc[0]:g} kbar")
    fig.tight_layout()
    return fig
