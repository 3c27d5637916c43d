#!/usr/bin/env python3
"""Reference numbers for tests/models/test_low_ca_pyroxene_models.cpp.

Evaluates the published orthopyroxene- and pigeonite-melt equations directly, with no code shared
with the C++ models: the melt is brought to gram-atoms per 100 g by hand, the cation fractions and
the two-lattice (network former / modifier) fractions are recomputed here, and every liquidus
temperature is the root of the model's residual found by a tight bisection (1e-10 K) that follows
the halves of the program's temperature search, so the C++ search (tolerance Taccur) must agree
within Taccur.

Run:  python3 tests/models/low_ca_pyroxene_reference.py
It prints, for each melt and pressure, one C++ table row per model: the liquidus temperature (K),
the Mg number of the pyroxene at that temperature, and the pyroxene written back at that
temperature (moles per 100 g of the 12 cations in oxide order, and of oxygen). The pressure alumina
of the Bolikhovskaya 1996 and Ariskin 1993 orthopyroxenes is added the long way round, through
element weight per cent.
"""
import math

# Atomic masses and oxygen per cation, oxides SiO2..Cr2O3.
M = [28.09, 47.88, 26.98, 55.85, 55.85, 54.94, 24.31, 40.08, 22.99, 39.1, 30.97, 52.0]
NOX = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
M_O = 16.0
SI, TI, AL, FE3, FE2, MN, MG, CA, NA, K, PH, CR = range(12)
NAMES = ["Si", "Ti", "Al", "Fe3", "Fe2", "Mn", "Mg", "Ca", "Na", "K", "P", "Cr"]
R = 8.314472
PT = 0.0239 / 1.986  # kJ -> kcal over the gas constant in cal: the pressure term per bar and per k


def split_iron(feo_total, fe3_share=0.1):
    """FeO* (wt%) split by mass of Fe: fe3_share of the iron as Fe2O3, the rest as FeO."""
    fe = feo_total * M[FE2] / (M[FE2] + M_O)
    feo = (1 - fe3_share) * fe * (M[FE2] + M_O) / M[FE2]
    fe2o3 = fe3_share * fe * (M[FE3] + 1.5 * M_O) / M[FE3]
    return fe2o3, feo


def melt_atoms(oxides):
    """Oxide wt% -> element wt% (oxygen apart) -> normalised to 100 g -> gram-atoms per 100 g."""
    el = [oxides[i] * M[i] / (M[i] + NOX[i] * M_O) for i in range(12)]
    oxy = sum(el[i] / M[i] * NOX[i] * M_O for i in range(12))
    f = 100.0 / (sum(el) + oxy)
    return [el[i] * f / M[i] for i in range(12)]


def cation_fractions(a):
    s = sum(a)
    return [v / s for v in a]


def two_lattice(a):
    """Network formers Si, Na, K; modifiers the rest, Al reduced by Na + K (Nielsen & Dungan 1983)."""
    nm = a[TI] + a[AL] + a[FE3] + a[FE2] + a[MN] + a[MG] + a[CA] + a[PH] + a[CR] - a[NA] - a[K]
    nf = a[SI] + a[NA] + a[K]
    x = [v / nm for v in a]
    x[AL] = (a[AL] - a[NA] - a[K]) / nm
    for i in (SI, NA, K):
        x[i] = a[i] / nf
    return x


def root(f, lo, hi):
    """Bisection with the sign rule of the program's temperature search, to 1e-10 K. Where the
    residual changes sign more than once over the bracket it follows the same halves and so finds
    the same crossing; the crossing must be a root (a sign change through zero), not a pole."""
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
    a, b = f(t - 1e-6), f(t + 1e-6)
    assert a * b < 0 and abs(a) < 1e-3 and abs(b) < 1e-3, "no root in the bracket"
    return t


def store(p):
    """Formula proportions -> moles per 100 g; returns (vals, O moles)."""
    mass = sum(p[i] * (M[i] + NOX[i] * M_O) for i in range(12))
    f = 100.0 / mass
    vals = [v * f for v in p]
    return vals, sum(vals[i] * NOX[i] for i in range(12))


def pressure_alumina(vals, oxy, P):
    """0.7 wt% Al2O3 per kbar added to a pyroxene in moles per 100 g, through element wt%."""
    wt = [vals[i] * M[i] for i in range(12)]
    wo = oxy * M_O
    u = 0.7 * P / 1000
    wt = [w * (100 - u) / 100 for w in wt]
    wo *= (100 - u) / 100
    wt[AL] += u * M[AL] / (M[AL] + 1.5 * M_O)
    wo += u * 1.5 * M_O / (M[AL] + 1.5 * M_O)
    return [wt[i] / M[i] for i in range(12)], wo / M_O


class Melt:
    def __init__(self, name, oxides, p_bar):
        self.name, self.P = name, p_bar
        self.a = melt_atoms(oxides)


# ---------------------------------------------------------------- the Ariskin kind
def ariskin_kind(mg, fe, ca, aal, alumina):
    """Three exchange terms (ln D = A/T + B with A raised by k x 0.0239 P / 1.986 per model) and an
    Al term on the two-lattice melt: r(T) = 0.5 - (D_Mg X_Mg + D_Fe X_Fe + D_Ca X_Ca) X_Si / 2 - a_Al / 2."""

    def model(m):
        x = two_lattice(m.a)
        P = m.P

        def d(c, T):
            a, b, k = c
            return math.exp((a + k * PT * P) / T + b)

        def r(T):
            s = d(mg, T) * x[MG] + d(fe, T) * x[FE2] + d(ca, T) * x[CA]
            return 0.5 - s * x[SI] / 2 - aal(T, x) / 2

        T = root(r, 100, 2500)
        p = [0.0] * 12
        p[MG] = 0.5 * d(mg, T) * x[MG] * x[SI]
        p[FE2] = 0.5 * d(fe, T) * x[FE2] * x[SI]
        p[CA] = 0.5 * d(ca, T) * x[CA] * x[SI]
        p[AL] = aal(T, x)
        p[SI] = 0.5 - p[AL] / 2
        assert abs(sum(p) - 1) < 1e-8, "five proportions sum to 1 at the liquidus"
        vals, oxy = store(p)
        if alumina:
            vals, oxy = pressure_alumina(vals, oxy, P)
        return T, p[MG] / (p[MG] + p[FE2]), vals, oxy

    return model


def al_01(T, x):
    return 0.1 * x[AL]


opx_bolikhovskaya96 = ariskin_kind((7208, -3.71, 3.2), (6386, -4.39, 2.4), (11950, -10.4, 10.0), al_01, True)
opx_ariskin93 = ariskin_kind((8870, -4.9, 3.6), (5698, -3.93, 3.6), (3409, -3.69, 3.6), al_01, True)
opx_nielsen_drake79 = ariskin_kind((5351, -2.553, 0), (4488, -3.182, 0), (28240, -20.684, 0),
                                   lambda T, x: math.exp(29990 / T - 23.65) * x[AL], False)
pig_bolikhovskaya96 = ariskin_kind((8448, -4.72, 3.1), (5770, -3.99, 3.1), (6137, -5.26, 3.1), al_01, False)
pig_ariskin93 = ariskin_kind((8502, -4.74, 2.4), (5865, -4.04, 2.4), (4371, -4.02, 2.4), al_01, False)
pig_ariskin86 = ariskin_kind((8502, -4.74, 0), (5865, -4.04, 0), (4371, -4.02, 0), al_01, False)


# ---------------------------------------------------------------- Beattie 1993 orthopyroxene
# D_i = a_i D_Mg + b_i, columns Ti..Cr.
BEA_A = [0.148, 0, 0, 0.264, 0.352, 1, 0.072, -0.288, 0, 0, 2.45]
BEA_B = [-0.152, 0.4, 0.3, 0.129, -0.025, 0, -0.089, 0.587, 0, 0, -2.334]


def opx_beattie(m):
    x = cation_fractions(m.a)
    cols = (FE2, MN, MG, CA)
    dmg = (0.5 - sum(BEA_B[i - 1] * x[i] for i in cols)) / sum(BEA_A[i - 1] * x[i] for i in cols)
    P = m.P
    T = ((125900 / R + 6.5e-06 * (P - 1) * 100000 / R)
         / (67.92 / R - 3.5 * math.log(1 - x[AL]) - 7 * math.log(1 - x[TI])
            + 2 * math.log(2 * (x[FE2] + x[MN] + x[MG] + x[CA])) + 2 * math.log(dmg)))
    mgn = dmg * x[MG] / (dmg * x[MG] + (0.264 * dmg + 0.129) * x[FE2])
    p = [0.0] + [max((a * dmg + b) * x[i + 1], 0.0) for i, (a, b) in enumerate(zip(BEA_A, BEA_B))]
    d = (p[CR] + p[AL] + p[FE3] - p[NA]) / 2 + p[FE2] + p[MN] + p[MG] + p[CA]
    for i in range(AL, 12):
        p[i] *= 0.5 / d
    p[SI] = 0.5 - p[TI] - (p[CR] + p[AL] + p[FE3] - p[NA]) / 2
    vals, oxy = store(p)
    return T, mgn, vals, oxy


# ---------------------------------------------------------------- Nathan & Van Kirk 1978
def opx_nathan(m):
    x = cation_fractions(m.a)
    T = (1731 - 848 * x[AL] - 467 * x[TI] - 456 * x[FE3] - 780 * x[FE2] - 62 * x[MG] - 1000 * x[CA]
         - 1733 * x[NA] - 2129 * x[K] + 189 * math.log(((x[MG] + x[FE2]) * x[SI]) ** 0.5)
         + 989 * math.sqrt(x[AL] * (x[NA] + x[K])) + 273.15)
    ratio = m.a[MG] / m.a[FE2]
    p = [0.0] * 12
    p[FE2] = 1 / (4.15 * ratio + 1)
    p[MG] = 4.15 * ratio * p[FE2]
    p[SI] = 1
    vals, oxy = store(p)
    return T, p[MG] / (p[MG] + p[FE2]), vals, oxy


# ---------------------------------------------------------------- Nielsen 1988 pigeonite
def nielsen88_terms(x, T):
    t = {
        "Al": math.exp(30000 / T - 23.7) * x[AL],
        "Cr": math.exp(10530 / T - 6.3) * x[CR],
        "Ti": math.exp(6250 / T - 6.25) * x[TI],
        "Mn": math.exp(8600 / T - 6.42) * x[MN],
        "En": math.exp(7180 / T - 2.78) * x[MG] ** 2 * x[SI] ** 2,
        "Fs": math.exp(10230 / T - 7.1) * x[FE2] ** 2 * x[SI] ** 2,
        "Di": math.exp(38500 / T - 25.6) * x[CA] * x[MG] * x[SI] ** 2,
        "Hd": math.exp(34448 / T - 24.71) * x[CA] * x[FE2] * x[SI] ** 2,
    }
    t["z"] = 1 / (t["Di"] / t["Hd"] + 1)
    return t


def nielsen88_residual(x, T):
    t = nielsen88_terms(x, T)
    z = t["z"]
    return (1 - t["Fs"] / z - t["En"] / (1 - z - t["Al"] - t["Ti"] - t["Cr"]) - t["Hd"] / z - t["Mn"])


def pig_nielsen88(m):
    x = two_lattice(m.a)
    T = root(lambda T: nielsen88_residual(x, T), 100, 2500)
    t = nielsen88_terms(x, T)
    z = t["z"]
    p = [0.0] * 12
    p[AL], p[CR], p[TI], p[MN] = t["Al"], t["Cr"], t["Ti"], t["Mn"]
    p[SI] = 0.5 - t["Al"] / 2
    p[FE2] = (z + t["Fs"] / z) / 4
    p[CA] = t["Hd"] / z / 4
    p[MG] = 1 - p[SI] - p[TI] - p[AL] - p[FE2] - p[MN] - p[CA] - p[CR]
    vals, oxy = store(p)
    return T, p[MG] / (p[MG] + p[FE2]), vals, oxy


OPX = [
    ("Bolikhovskaya et al. 1996", opx_bolikhovskaya96),
    ("Ariskin et al. 1993", opx_ariskin93),
    ("Beattie 1983", opx_beattie),
    ("Nielsen & Drake 1979", opx_nielsen_drake79),
    ("Nathan & VanKirk 1978", opx_nathan),
]
PIG = [
    ("Bolikhovskaya et al. 1996", pig_bolikhovskaya96),
    ("Ariskin et al. 1993", pig_ariskin93),
    ("Nielsen 1988", pig_nielsen88),
    ("Ariskin et al. 1986", pig_ariskin86),
]

DEFAULT = [50, 1, 15, 9.0, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1]  # the program's default melt, FeO* 9
ANDESITE = [55, 1.0, 17, 8.0, 0.15, 6, 8.5, 3.2, 1.0, 0.2, 0.02]  # basaltic andesite, FeO* 8
KOMATIITE = [46, 0.4, 7, 11.0, 0.18, 26, 7.5, 0.6, 0.05, 0.03, 0.3]
FE_AL_RICH = [50, 1, 20, 10, 0.2, 0.5, 8, 3, 0.5, 0.2, 0.02]


def melt(name, ox, p_bar):
    fe2o3, feo = split_iron(ox[3])
    return Melt(f"{name}, {p_bar:g} bar", ox[:3] + [fe2o3, feo] + ox[4:], p_bar)


def cpp_row(mineral, name, T, mgn, vals, oxy):
    v = ", ".join(f"{x:.10f}" for x in vals)
    return f'    {{{mineral}, "{name}", {T:.6f}, {mgn:.10f}, {{{v}}}, {oxy:.10f}}},'


if __name__ == "__main__":
    for label, ox, pressures in (("default melt", DEFAULT, (1.0, 5000.0)),
                                 ("basaltic andesite", ANDESITE, (1.0, 5000.0)),
                                 ("komatiite", KOMATIITE, (1.0,))):
        for p_bar in pressures:
            m = melt(label, ox, p_bar)
            print("//", m.name)
            for mineral, models in (("phOrthopyroxene", OPX), ("phPigeonite", PIG)):
                for name, model in models:
                    print(cpp_row(mineral, name, *model(m)))

    # Nielsen 1988 pigeonite: where the residual changes sign, and what the search finds.
    for label, ox in (("default melt", DEFAULT), ("basaltic andesite", ANDESITE), ("komatiite", KOMATIITE),
                      ("Fe- and Al-rich melt poor in MgO", FE_AL_RICH)):
        m = melt(label, ox, 1.0)
        x = two_lattice(m.a)
        prev, changes = None, []
        for T in range(100, 2501):
            try:
                r = nielsen88_residual(x, float(T))
            except (OverflowError, ZeroDivisionError):
                continue
            if prev is not None and (r > 0) != (prev > 0):
                changes.append(T)
            prev = r
        low = root(lambda T: nielsen88_residual(x, T), changes[0] - 1.0, changes[0])

        def share(T):  # what Al, Ti, Cr and z leave of the site; the En term is divided by it
            t = nielsen88_terms(x, T)
            return 1 - t["z"] - t["Al"] - t["Ti"] - t["Cr"]

        lo, hi = changes[1] - 1.0, changes[1] + 0.0
        while hi - lo > 1e-10:
            mid = (lo + hi) / 2
            lo, hi = (mid, hi) if share(mid) < 0 else (lo, mid)
        pole = (lo + hi) / 2
        print(f"// Nielsen 1988 pigeonite, {label}: root {low:.6f} K, pole {pole:.6f} K,"
              f" the search finds {pig_nielsen88(m)[0]:.10f} K")
        for T in (low - 0.5, (low + pole) / 2, pole + 0.5):
            print(f"//   r({T:.4f} K) = {nielsen88_residual(x, T):.6g}")
