#!/usr/bin/env python3
"""Reference numbers for tests/models/test_clinopyroxene_models.cpp.

Evaluates the published clinopyroxene-melt equations directly, with no code shared with the C++
models: the melt is brought from oxide wt% to gram-atoms per 100 g by hand, each cation-fraction
scheme is recomputed here, and every liquidus temperature is the root of the model's residual
found by bisection to 1e-10 K with the sign rule of the program's search (so where a residual has
more than one sign change in [100 K, 2500 K] this follows the same halves and finds the same one;
the C++ search, tolerance Taccur, must then agree within Taccur).

Run:  python3 tests/models/clinopyroxene_reference.py
It prints, for each melt and pressure, one C++ table row per model: the liquidus temperature (K),
the Mg number of the clinopyroxene written at that temperature, and that clinopyroxene (moles per
100 g of the 12 cations in oxide order, and of oxygen). Then the same for a picrite and a
komatiite, where only the temperatures are of interest.
"""
import math

# Atomic masses and oxygen per cation, oxides SiO2..Cr2O3.
M = [28.09, 47.88, 26.98, 55.85, 55.85, 54.94, 24.31, 40.08, 22.99, 39.1, 30.97, 52.0]
NOX = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
M_O, M_H = 16.0, 1.0
SI, TI, AL, FE3, FE2, MN, MG, CA, NA, K, PH, CR = range(12)
NAMES = ["Si", "Ti", "Al", "Fe3", "Fe2", "Mn", "Mg", "Ca", "Na", "K", "P", "Cr"]
TMIN, TMAX = 100.0, 2500.0


def split_iron(feo_total, fe3_share):
    """FeO* (wt%) split by mass of Fe: fe3_share of the iron as Fe2O3, the rest as FeO."""
    fe = feo_total * M[FE2] / (M[FE2] + M_O)
    feo = (1 - fe3_share) * fe * (M[FE2] + M_O) / M[FE2]
    fe2o3 = fe3_share * fe * (M[FE3] + 1.5 * M_O) / M[FE3]
    return fe2o3, feo


def melt_atoms(oxides, h2o=0.0):
    """Oxide wt% -> element wt% (oxygen apart) -> normalised to 100 g -> gram-atoms per 100 g."""
    el = [oxides[i] * M[i] / (M[i] + NOX[i] * M_O) for i in range(12)]
    oxy = sum(el[i] / M[i] * NOX[i] * M_O for i in range(12))
    h = h2o * M_H / (M_H + 0.5 * M_O)
    oxy += h / M_H * 0.5 * M_O
    f = 100.0 / (sum(el) + oxy + h)
    return [el[i] * f / M[i] for i in range(12)], h * f / M_H


class Melt:
    def __init__(self, name, oxides, h2o=0.0, p_bar=1.0):
        self.name, self.oxides, self.h2o_given, self.P = name, oxides, h2o, p_bar
        self.a, self.h = melt_atoms(oxides, h2o)
        self.h2o = self.h * (M_H + 0.5 * M_O)  # wt% H2O of the normalised melt

    def at(self, p_bar):
        return Melt(self.name, self.oxides, self.h2o_given, p_bar)


# ---------------------------------------------------------------- fraction schemes
def cation_fractions(a):
    s = sum(a)
    return [v / s for v in a]


def two_lattice(a):
    """Network formers Si, Na, K; modifiers the rest, Al reduced by Na + K (Ariskin, Nielsen)."""
    nm = a[TI] + a[AL] + a[FE3] + a[FE2] + a[MN] + a[MG] + a[CA] + a[PH] + a[CR] - a[NA] - a[K]
    nf = a[SI] + a[NA] + a[K]
    x = [v / nm for v in a]
    x[AL] = (a[AL] - a[NA] - a[K]) / nm
    for i in (SI, NA, K):
        x[i] = a[i] / nf
    return x


def weaver_langmuir(a):
    s = a[SI] + a[TI] + a[AL] + a[FE3] + a[FE2] + a[MG] + a[CA] + a[NA]
    x = list(a)
    x[TI] = a[TI] / s
    x[CA] = (a[CA] - (a[AL] - a[NA]) / 2) * 2 / s
    x[AL] = (a[AL] - a[NA]) * 1.5 / s
    x[NA] = a[NA] * 2 / s
    x[FE2] = (a[FE2] + a[FE3]) / s
    x[MG] = a[MG] / s
    return x


# ---------------------------------------------------------------- search and writer
class NoRoot(Exception):
    pass


def root(f, lo=TMIN, hi=TMAX):
    """Bisection with the sign rule of the program's temperature search, to 1e-10."""
    flo = f(lo)
    while hi - lo > 1e-10:
        mid = (lo + hi) / 2
        fm = f(mid)
        if fm == 0:
            return mid
        if (flo <= 0 and fm < 0) or (flo > 0 and fm >= 0):
            lo, flo = mid, fm
        else:
            hi = mid
    t = (lo + hi) / 2
    if TMAX - t <= 1e-3:
        raise NoRoot()
    # A true root, not a pole of the residual: it is small on both sides.
    assert f(t - 1e-6) * f(t + 1e-6) < 0 and abs(f(t - 1e-6)) < 1e-3, "not a root"
    return t


def store(p):
    """Formula proportions -> moles per 100 g and the O they carry."""
    mass = sum(p[i] * (M[i] + NOX[i] * M_O) for i in range(12))
    vals = [v * 100.0 / mass for v in p]
    return vals, sum(vals[i] * NOX[i] for i in range(12))


def mg_number(p):
    return p[MG] / (p[MG] + p[FE2])


# ---------------------------------------------------------------- A. Ariskin kind
def ariskin_kind(dmg, dfe, dca, aal, pressure_alumina=False):
    def model(m):
        x = two_lattice(m.a)

        def terms(T):
            return dmg(T, m.P), dfe(T, m.P), dca(T, m.P), aal(T) * x[AL]

        def r(T):
            mg, fe, ca, al = terms(T)
            return 0.5 - (mg * x[MG] + fe * x[FE2] + ca * x[CA]) * x[SI] / 2 - al / 2

        T = root(r)
        mg, fe, ca, al = terms(T)
        p = [0.0] * 12
        p[MG] = 0.5 * mg * x[MG] * x[SI]
        p[FE2] = 0.5 * fe * x[FE2] * x[SI]
        p[CA] = 0.5 * ca * x[CA] * x[SI]
        p[AL] = al
        p[SI] = 0.5 - al / 2
        vals, oxy = store(p)
        if pressure_alumina:
            vals, oxy = add_pressure_alumina(vals, oxy, m.P)
        return T, mg_number(p), vals, oxy
    return model


def add_pressure_alumina(vals, oxy, P):
    """0.7 wt% Al2O3 per kbar, the rest scaled down, done on element wt%."""
    wt = [v * M[i] for i, v in enumerate(vals)]
    owt = oxy * M_O
    u = 0.7 * P / 1000
    wt = [w * (100 - u) / 100 for w in wt]
    owt *= (100 - u) / 100
    wt[AL] += u * M[AL] / (M[AL] + 1.5 * M_O)
    owt += u * 1.5 * M_O / (M[AL] + 1.5 * M_O)
    return [w / M[i] for i, w in enumerate(wt)], owt / M_O


def pterm(P):
    return 2.8 * 0.0239 * P / 1.986


ariskin86 = ariskin_kind(lambda T, P: math.exp(8521 / T - 5.16),
                         lambda T, P: math.exp(13535 / T - 9.87),
                         lambda T, P: math.exp(2408 / T - 1.24),
                         lambda T: 0.2)
ariskin93 = ariskin_kind(lambda T, P: math.exp((8521 + pterm(P)) / T - 5.16),
                         lambda T, P: math.exp((13535 + pterm(P)) / T - 9.87),
                         lambda T, P: math.exp((2408 + pterm(P)) / T - 1.24),
                         lambda T: 0.2, pressure_alumina=True)
nielsen_drake79 = ariskin_kind(lambda T, P: math.exp(6360 / T - 3.59),
                               lambda T, P: math.exp(4709 / T - 3.904),
                               lambda T, P: math.exp(4194 / T - 2.53),
                               lambda T: math.exp(23350 / T - 18.54))


# ---------------------------------------------------------------- B. Weaver & Langmuir kind
def wl_kind(lnmg, efe_of, lnna, lnti, lnca, lnal):
    def model(m):
        x = weaver_langmuir(m.a)

        def e(T):
            emg = math.exp(lnmg(T, m.P))
            return (emg, efe_of(emg), math.exp(lnna(T, m.P)), math.exp(lnti(T, m.P)),
                    math.exp(lnca(T, m.P)), math.exp(lnal(T, m.P)))

        def r(T):
            emg, efe, ena, eti, eca, eal = e(T)
            return (1 - 2 * (x[MG] * emg + x[FE2] * efe + x[NA] * ena) - x[TI] * eti - x[CA] * eca
                    - 1.33 * x[AL] * eal)

        T = root(r)
        emg, efe, ena, eti, eca, eal = e(T)
        p = [0.0] * 12
        p[MG] = x[MG] * emg
        p[FE2] = x[FE2] * efe
        p[TI] = x[TI] * eti
        p[NA] = 0.5 * x[NA] * ena
        p[AL] = 0.5 * x[NA] * ena + 2 / 3 * x[AL] * eal
        p[CA] = 0.5 * x[CA] * eca + 1 / 3 * x[AL] * eal
        p[SI] = p[MG] + p[FE2] + p[CA] + x[NA] * ena
        vals, oxy = store(p)
        return T, mg_number(p), vals, oxy
    return model


weaver90 = wl_kind(lambda T, P: 8745 / T - 5.25, lambda emg: 0.24 * emg,
                   lambda T, P: 11713 / T - 10.3, lambda T, P: 2381 / T - 2.92,
                   lambda T, P: 4106 / T - 1.73, lambda T, P: 5568 / T - 5.3)
langmuir92 = wl_kind(lambda T, P: (8745 + 0.0484 * P) / T - 5.25,
                     lambda emg: math.exp(math.log(emg) - 1.43),
                     lambda T, P: (11713 + 0.168 * P) / T - 10.3,
                     lambda T, P: (2381 + 0.122 * P) / T - 2.92,
                     lambda T, P: (4106 + 0.00875 * P) / T - 1.73,
                     lambda T, P: (5568 + 0.157 * P) / T - 5.3)


# ---------------------------------------------------------------- C. Nielsen kind
def nielsen_terms(m, T):
    x = two_lattice(m.a)
    c = min(51 - 50 * m.a[FE2] / (m.a[FE2] + m.a[FE3]), 5)
    s2 = x[SI] ** 2
    t = dict(
        Al=math.exp(23350 / T - 18.54) * x[AL],
        Cr=math.exp(36000 / T - 24.7) * x[CR] * c,
        Ti=math.exp(12550 / T - 10.2) * x[TI],
        En=math.exp(22719 / T - 15.18) * x[MG] ** 2 * s2,
        Fs=math.exp(12711 / T - 10.0) * x[FE2] ** 2 * s2,
        Di=math.exp(11737 / T - 5.45) * x[CA] * x[MG] * s2,
        Hd=math.exp(8317 / T - 5.01) * x[CA] * x[FE2] * s2,
        Mn=math.exp(9600 / T - 7.55) * x[MN],
        Na=math.exp(6800 / T - 7.4) * x[NA],
    )
    t["z"] = 1 / (t["Di"] / t["Hd"] + 1)
    return t


def nielsen85_residual(m, T):
    t = nielsen_terms(m, T)
    z = t["z"]
    return 1 - t["Fs"] / z - t["En"] / (1 - z - t["Al"] - t["Ti"] - t["Cr"]) - t["Hd"] / z


def nielsen88_residual(m, T):
    t = nielsen_terms(m, T)
    return nielsen85_residual(m, T) - 2 * t["Mn"] - 4 * t["Na"]


def nielsen85(m):
    T = root(lambda T: nielsen85_residual(m, T))
    t = nielsen_terms(m, T)
    z = t["z"]
    f = (z + t["Fs"] / z) / 2
    h = t["Hd"] / z / 2
    l = 1 - t["Al"] - h - t["Ti"] - t["Cr"] - f
    p = [0.0] * 12
    p[AL] = t["Al"]
    p[SI] = 0.5 - t["Al"] / 2
    p[FE2], p[CA], p[MG] = f / 2, h / 2, l / 2
    p[TI], p[CR] = t["Ti"] / 2, t["Cr"] / 2
    assert abs(sum(p) - 1) < 1e-12
    vals, oxy = store(p)
    return T, mg_number(p), vals, oxy


def nielsen88(m):
    T = root(lambda T: nielsen88_residual(m, T))
    t = nielsen_terms(m, T)
    z = t["z"]
    f = (z + t["Fs"] / z) / 2
    h = t["Hd"] / z / 2
    p = [0.0] * 12
    p[AL], p[CR], p[TI], p[MN], p[NA] = t["Al"], t["Cr"] / 2, t["Ti"], t["Mn"], t["Na"]
    p[SI] = 0.5 - t["Al"] / 2
    p[FE2], p[CA] = f / 2, h / 2
    p[MG] = 1 - p[NA] - p[SI] - p[TI] - p[AL] - p[FE2] - p[MN] - p[CA] - p[CR]
    vals, oxy = store(p)
    return T, mg_number(p), vals, oxy


# ---------------------------------------------------------------- D. Danyushevsky 2001
def ford_olivine_T(m):
    """Ford et al. 1983 olivine liquidus (needed by Danyushevsky 2001)."""
    x = cation_fractions(m.a)
    P = m.P
    amg, afe = 4896.7 + 0.013804 * (P - 1), 6515.1 + 0.035572 * (P - 1)
    L = [math.log(1.5 * (x[MG] + x[CA] + x[FE2] + x[MN] + x[CR])), math.log(3 * x[SI]),
         math.log(1 - x[AL]), math.log(1 - x[FE3]), math.log(1 - x[CA]),
         math.log(1 - x[NA] - x[K]), math.log(1 - x[TI]), math.log(1 - x[PH])]
    cmg = [-1.4993, -1.2674, 2.2394, 4.3926, -1.5124, 0.2268, 2.4709, 4.5012]
    cfe = [-0.94621, -0.19957, 1.4172, 0.64833, 0.18455, 0.51707, 3.2151, 1.1978]
    bmg = -2.2008 + sum(c * l for c, l in zip(cmg, L))
    bfe = -4.325 + sum(c * l for c, l in zip(cfe, L))
    return root(lambda T: 2 / 3 - math.exp(afe / T + bfe) * x[FE2] - math.exp(amg / T + bmg) * x[MG])


def danyushevsky(m):
    T_a, mgn, vals_a, _ = ariskin86(m)
    t_olp = ford_olivine_T(m)
    t_ol1 = ford_olivine_T(m.at(1.0))
    T = T_a + 0.09523 * (t_ol1 - 273.15) - 108.81 + (m.P - 1) / 182 + (t_olp - t_ol1)
    if m.h > 0:
        T -= 74.403 * m.h2o ** 0.352
    # The Ariskin 1986 clinopyroxene at its own liquidus, as cation fractions.
    s = sum(vals_a)
    q = [v / s for v in vals_a]
    x = two_lattice(m.a)
    qti = qna = qmn = qcr = 0.0
    if x[TI] > 0:
        qti = max(-0.13941 * mgn + 0.12922, 0.004) / 4
    if x[NA] > 0:
        qna = (-0.027342 * mgn + 0.037723) / 4
    if x[MN] > 0:
        qmn = (-0.019554 * mgn + 0.021829) / 4
    if x[CR] > 0:
        w = x[CR] * (M[CR] + 1.5 * M_O)
        qcr = math.exp(17.837 * mgn) * 3.8495e-09 / 4
        if not w > 0.05:
            qcr *= 20 * w
    scale = 1 - qti - qmn - qna - qcr
    for i in (SI, AL, FE2, MG, CA):
        q[i] *= scale
    q[TI], q[NA], q[MN], q[CR] = qti, qna, qmn, qcr
    vals, oxy = store(q)
    return T, mgn, vals, oxy


# ---------------------------------------------------------------- E. Nathan & Van Kirk 1978
def nathan(m):
    x = cation_fractions(m.a)
    T = (1287 - 197 * x[AL] - 1008 * x[TI] - 30 * x[FE3] - 291 * x[FE2] + 559 * x[MG] + 241 * x[CA]
         - 667 * x[NA] - 130 * x[K]
         + 110 * math.log((x[CA] * (x[MG] + x[FE2]) * x[SI] ** 2) ** 0.25)
         + 806 * math.sqrt(x[AL] * (x[NA] + x[K])) + 273.15)
    a = m.a
    F = a[FE2]  # no sulfide S in these melts
    xa = 1 / (9.8 * a[CA] * (a[MG] + F) / a[NA] / a[FE3] + 1) if a[FE3] > 0 else 0.0
    p = [0.0] * 12
    p[NA] = p[FE3] = xa
    p[CA] = 1 - xa
    p[FE2] = (1 - xa) / (5.53 * a[MG] / F + 1)
    p[MG] = p[FE2] * 5.53 * a[MG] / F
    p[SI] = 2
    vals, oxy = store(p)
    return T, mg_number(p), vals, oxy


MODELS = [
    ("Danyushevsky 2001", danyushevsky),
    ("Ariskin et al. 1993", ariskin93),
    ("Langmuir et al. 1992", langmuir92),
    ("Weaver & Langmuir 1990", weaver90),
    ("Nielsen 1988", nielsen88),
    ("Ariskin et al. 1986", ariskin86),
    ("Nielsen 1985", nielsen85),
    ("Nielsen & Drake 1979", nielsen_drake79),
    ("Nathan & VanKirk 1978", nathan),
]


def default_melt():
    """The program's default melt: all iron as FeO, dry."""
    return Melt("default melt", [50, 1, 15, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1])


def andesite_melt():
    fe2o3, feo = split_iron(9.5, 0.1)
    return Melt("basaltic andesite, 10 % of Fe as Fe2O3, 1.5 wt% H2O",
                [55.5, 1.4, 16.0, fe2o3, feo, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01], h2o=1.5)


def picrite_melt():
    fe2o3, feo = split_iron(11.0, 0.1)
    return Melt("picrite", [46.0, 0.9, 10.5, fe2o3, feo, 0.17, 20.0, 9.0, 1.5, 0.2, 0.1, 0.3])


def komatiite_melt():
    fe2o3, feo = split_iron(11.0, 0.1)
    return Melt("komatiite", [45.0, 0.3, 6.0, fe2o3, feo, 0.18, 30.0, 6.0, 0.4, 0.05, 0.02, 0.4])


def cpp_row(name, T, mgn, vals, oxy):
    v = ", ".join(f"{x:.10f}" for x in vals)
    return f'    {{"{name}", {T:.6f}, {mgn:.10f}, {{{v}}}, {oxy:.10f}}},'


if __name__ == "__main__":
    for base in (default_melt(), andesite_melt()):
        for P in (1.0, 5000.0):
            melt = base.at(P)
            print(f"// {melt.name}, {P:g} bar")
            print("//  atoms:", ", ".join(f"{n}={v:.10g}" for n, v in zip(NAMES, melt.a)),
                  f"H={melt.h:.10g}")
            for name, model in MODELS:
                T, mgn, vals, oxy = model(melt)
                print(cpp_row(name, T, mgn, vals, oxy))
    # Picrite and komatiite: every liquidus lies well below the olivine liquidus of the melt.
    for base in (picrite_melt(), komatiite_melt()):
        print(f"// {base.name}, 1 bar; Ford 1983 olivine liquidus {ford_olivine_T(base) - 273.15:.2f} C")
        for name, model in MODELS:
            try:
                T, mgn, vals, oxy = model(base)
                print(f"//  {name}: {T - 273.15:.2f} C, Mg# {mgn:.4f}, min content {min(vals):.3g}")
            except NoRoot:
                print(f"//  {name}: no root in [100 K, 2500 K]")
    # The same picrite with 0.8 wt% Cr2O3: the pole of the Nielsen residual rises above 1300 K, the
    # first midpoint of the search, which then takes the lower sign change.
    fe2o3, feo = split_iron(11.0, 0.1)
    cr_picrite = Melt("picrite, 0.8 wt% Cr2O3",
                      [46.0, 0.9, 10.5, fe2o3, feo, 0.17, 20.0, 9.0, 1.5, 0.2, 0.1, 0.8])
    for name, resid in (("Nielsen 1985", nielsen85_residual), ("Nielsen 1988", nielsen88_residual)):
        lower = root(lambda T: resid(cr_picrite, T))
        upper = root(lambda T: resid(cr_picrite, T), 1400.0, TMAX)
        t = nielsen_terms(cr_picrite, lower)
        print(f"// {cr_picrite.name}, {name}: search root {lower:.4f} K (room for En "
              f"{1 - t['z'] - t['Al'] - t['Ti'] - t['Cr']:.4f}), upper root {upper:.4f} K")
