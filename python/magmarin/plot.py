"""Plots of a liquid line of descent (matplotlib): each function takes the tidy forward table of
magmarin.lld() or run("fractional").tables["FRAC__"], draws one line per sample and returns the
matplotlib Figure, its axes labelled with their units.

    fig = magmarin.plot.lld(frame, x="MgO", y=["SiO2", "Al2O3", "CaO"])
    fig = magmarin.plot.temperature(frame)    # T against the crystallised fraction
    fig = magmarin.plot.phases(frame)         # each mineral's crystallised amount against T
"""

import math

__all__ = ["lld", "temperature", "phases"]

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


def lld(frame, x="MgO", y=("SiO2", "Al2O3", "FeO", "CaO"), ncols=2):
    """Oxides of the melt (y, wt%) against another (x, wt%), one panel an oxide, one line a sample."""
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
