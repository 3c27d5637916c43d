#!/usr/bin/env python3
"""Reference numbers for tests/models/test_bychkov2023_models.cpp.

Evaluates the Bychkov et al. (2023) mineral-melt equations (olivine, plagioclase, clinopyroxene,
orthopyroxene, pigeonite) directly, with no code shared with the C++ models: the melt is brought to
gram-atoms per 100 g by hand, the cation fractions, the oxygen fugacity of a buffer or of the melt
(Borisov et al. 2018 Fe3+/Fe2+ model) and every exchange term are recomputed here. The liquidus is
the lowest temperature above 600 K at which the melt becomes undersaturated in the mineral, found
by a 1 K scan and a bisection to 1e-10 K, so the C++ search (tolerance Taccur) must agree within
Taccur.

Run:  python3 tests/models/bychkov2023_reference.py          C++ table rows for the test
      python3 tests/models/bychkov2023_reference.py --cli    rows for tests/cli/test_liquidus_command.cpp
      python3 tests/models/bychkov2023_reference.py --roots  both roots of every residual
"""
import math
import sys

# Atomic masses and oxygen per cation, oxides SiO2..Cr2O3.
M = [28.09, 47.88, 26.98, 55.85, 55.85, 54.94, 24.31, 40.08, 22.99, 39.1, 30.97, 52.0]
NOX = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
M_O = 16.0
SI, TI, AL, FE3, FE2, MN, MG, CA, NA, K, PH, CR = range(12)
LN10 = math.log(10)

# ---------------------------------------------------------------- melt
def melt_atoms(oxides):
    """Oxide wt% -> element wt% (oxygen apart) -> normalised to 100 g -> gram-atoms per 100 g."""
    el = [oxides[i] * M[i] / (M[i] + NOX[i] * M_O) for i in range(12)]
    oxy = sum(el[i] / M[i] * NOX[i] * M_O for i in range(12))
    f = 100.0 / (sum(el) + oxy)
    return [el[i] * f / M[i] for i in range(12)]


def fractions(a):
    s = sum(a)
    return [v / s for v in a]


def two_lattice(a):
    """Network formers Si, Na, K; modifiers the rest with Al reduced by Na + K."""
    nm = a[TI] + a[AL] + a[FE3] + a[FE2] + a[MN] + a[MG] + a[CA] + a[PH] + a[CR] - a[NA] - a[K]
    nf = a[SI] + a[NA] + a[K]
    x = [v / nm for v in a]
    x[AL] = (a[AL] - a[NA] - a[K]) / nm
    for i in (SI, NA, K):
        x[i] = a[i] / nf
    return x


def feldspar_lattice(x):
    """Plagioclase: Si, Al, Na, K over Si + Al; the eight other cations over their own sum."""
    tet = x[SI] + x[AL]
    others = [TI, FE3, FE2, MN, MG, CA, PH, CR]
    s = sum(x[i] for i in others)
    y = [0.0] * 12
    for i in (SI, AL, NA, K):
        y[i] = x[i] / tet
    for i in others:
        y[i] = x[i] / s
    return y


# ---------------------------------------------------------------- redox
QFM = (-57786.36627, 20.11308079, 0.25328436)  # ln fO2 = a/T + b + c (P - 1)/T
NNO = (-57403.44637, 21.55219647, 0.105918914)


def buffer_lgfo2(buf, shift, T, P):
    a, b, c = buf
    return (a / T + b + c * (P - 1) / T) / LN10 + shift


def borisov2018_sum(a):
    """Composition term of Borisov et al. 2018 on the oxide mole fractions, all iron as FeO."""
    m = list(a)
    m[FE2] += m[FE3]
    m[FE3] = 0.0
    for i in (AL, FE3, NA, K, PH, CR):
        m[i] /= 2
    x = fractions(m)
    d = {SI: -0.445, TI: -0.9, MG: 1.532, CA: 0.314, NA: 2.03, K: 3.355, PH: -4.851}
    s = -1.852 + sum(c * x[i] for i, c in d.items())
    return s - 3.081 * x[SI] * x[AL] - 4.37 * x[SI] * x[MG]


def melt_lgfo2(a, fe3_over_fe2, T):
    """log fO2 at which a melt of Fe3+/Fe2+ (atoms) is in equilibrium (Borisov et al. 2018)."""
    return (math.log10(fe3_over_fe2) - 4633.3 / T - borisov2018_sum(a)) / 0.207


class Buffer:
    def __init__(self, buf, shift=0.0):
        self.buf, self.shift = buf, shift

    def lgfo2(self, a, T, P):
        return buffer_lgfo2(self.buf, self.shift, T, P)


class FixedRatio:
    """The melt's Fe2+/Fe3+ (atoms) held at r at every temperature."""

    def __init__(self, r):
        self.r = r

    def lgfo2(self, a, T, P):
        return melt_lgfo2(a, 1 / self.r, T)


class AsGiven:
    """Closed system: the melt's own Fe3+/Fe2+."""

    def lgfo2(self, a, T, P):
        return melt_lgfo2(a, a[FE3] / a[FE2], T)


class OlivineTied:
    """Fe2+/Fe3+ = A Fo + B, Fo of the olivine of the Bychkov olivine model at T on the melt as
    given (its fO2 then that of the melt's own iron, no engine having computed one)."""

    def __init__(self, A, B):
        self.A, self.B = A, B

    def lgfo2(self, a, T, P):
        fo = mineral_at(MINERALS["Olivine"], a, P, T, AsGiven().lgfo2(a, T, P))[2]
        return melt_lgfo2(a, 1 / (self.A * fo + self.B), T)


# ---------------------------------------------------------------- the five minerals
# Composition terms c_k,i on the cation fractions, columns Si Ti Al Fe3 Fe2 Mg Ca Na K (Mn, P and
# Cr columns 0 except olivine Cr on Cr).
COLS = [SI, TI, AL, FE3, FE2, MG, CA, NA, K]


def row(*v):
    c = [0.0] * 12
    for i, x in zip(COLS, v):
        c[i] = x
    return c


class Component:
    def __init__(self, name, c, extra, A, s, g, alpha, beta, logs, optional_on=None):
        self.name, self.c, self.extra = name, c, extra
        self.A, self.s, self.g, self.alpha, self.beta = A, s, g, alpha, beta
        self.logs = logs  # {cation: coefficient} of ln X on the second fractions
        self.optional_on = optional_on  # cation whose absence drops the component


def ol_structure(x):
    return math.log(x[AL] / x[SI])


def pl_structure(x):
    return math.log((x[NA] + x[K]) * x[AL] / x[SI] ** 2)


def ol_logs(cat):
    return {cat: 1.0, SI: 0.5}


cr_ol = row(12.2708, 1.97994, 5.2438, -5.44394, 10.2582, 10.1146, 13.0242, 9.20631, -15.9545)
cr_ol[CR] = 25.5586
OLIVINE = [
    Component("Mg", row(-2.4039, -0.994802, 0.977829, -4.57217, -1.15935, -1.97285, -0.369318, -1.65629, -0.100474),
              (-1.45208, -0.08526), 6221.04, 22.8603, 0.023719, 0.968333, 0.024754, ol_logs(MG)),
    Component("Fe", row(0, -0.928447, 0.324444, 1.317, 0, -0.477013, -0.191408, -0.744877, 0.019778),
              (-3.89361, 0.038587), 5922.27, 14.4634, -0.00069, 1.00363, -0.001005, ol_logs(FE2)),
    Component("Mn", row(14.6167, 13.4796, 15.6682, 16.9867, 16.8296, 14.3148, 15.546, 14.5651, 21.544),
              (-18.9935, 0.034437), 5498.21, 16.9181, -0.003219, 0.932019, 0.000294, ol_logs(MN), MN),
    Component("Ca", row(11.0904, 9.22007, 10.3052, 14.8523, 16.3106, 13.658, 15.2237, 17.0069, 23.3178),
              (-19.2486, -0.101371), 3791.7, 14.4141, -0.035763, 1, 0, ol_logs(CA)),
    Component("Cr", cr_ol, (-13.9467, 0.524128), 6111.99, 131.997, 0.052253, 0.947354, 0.000148, ol_logs(CR), CR),
]

PL = [
    Component("Ca", row(4.97962, 4.88234, 2.47855, 6.18335, 7.97251, 8.33664, 0, -0.208636, 3.79845),
              (-2.91208, -0.017107), 3991.11, -3.89958, 0.022209, 0.976366, 0.015496, {CA: 1, SI: 2, AL: 2}),
    Component("Na", row(3.3881, 0.155832, 7.58349, 0.881002, 6.49209, 7.17257, -3.86661, 0, 1.53876),
              (-5.90712, -0.119692), 5783.35, 49.9794, 0.008359, 1, 0, {NA: 1, SI: 3}),
    Component("K", row(0, -0.557349, 1.80852, 5.42666, 5.66807, 7.52597, -5.13894, 2.81008, 0),
              (-2.08263, 0.117768), 2175.68, 84.0474, -0.022835, 0.971254, 0, {K: 1, SI: 3}, K),
    Component("Mg", row(9.7036, 13.7333, 4.12297, -0.308717, 10.5031, 0, 17.3435, -3.81002, 1.443318),
              (-10.7623, -0.026624), 5545.53, -12.2922, 0.079983, 1, 0.001728, {MG: 1, SI: 2, AL: 2}),
    Component("Fe", row(-3.09732, 4.81485, 5.6269, 0, -3.57071, -1.82053, 2.24677, -2.30727, -13.3774),
              (-0.300375, -0.011241), 883.329, -13.7084, -0.16323, 0.912155, 0.003162, {SI: 3, FE3: 1}, FE3),
]
# The plagioclase written back: K and Mg with the Na pressure slope and without calibration.
PL_MINERAL = {"K": (49.9794, 1, 0), "Mg": (49.9794, 1, 0)}

PX_LOGS = {
    "Mg": ({MG: 1, SI: 1}, None), "Fe": ({FE2: 1, SI: 1}, None), "Ca": ({CA: 1, SI: 1}, None),
    "Al": ({AL: 2}, None), "Na": ({NA: 0.5, SI: 1, AL: 0.5}, None), "Ti": ({MG: 1, TI: 1}, TI),
    "Mn": ({SI: 1, MN: 1}, MN), "Cr": ({SI: 1, CR: 1}, CR),
}


def pyroxene(rows, consts):
    comps = []
    for name, r in rows:
        e, A, s, g, alpha, beta = consts[name]
        logs, opt = PX_LOGS[name]
        comps.append(Component(name, row(*r), (e, 0.0), A, s, g, alpha, beta, logs, opt))
    return comps


CPX = pyroxene(
    [("Mg", (2.12365, -0.4995, 1.880029, -3.83793, 2.56572, 0, -0.315239, -1.488349, -0.495945)),
     ("Fe", (0, -2.07469, 2.36109, 3.19093, 0.722521, -0.361795, -4.59847, -4.44628, -5.01875)),
     ("Ca", (4.06792, 6.37326, 5.46677, 1.160714, 5.42885, 5.48109, 5.7152, 6.97431, 9.1151)),
     ("Al", (-7.01847, 10.95006, 0, 13.14168, 4.19793, 0.288648, 9.13983, 13.2471, 14.12613)),
     ("Na", (0.255304, 10.99535, 0, -9.53718, 5.25543, 1.655262, 4.08904, 15.62559, 12.61553)),
     ("Ti", (10.49393, 2.64594, 17.26673, 22.9515, 15.46505, 2.48973, 30.7501, 13.88647, 27.4727)),
     ("Mn", (20.6597, 17.58485, 27.2479, 30.767, 24.5334, 28.9644, 6.22148, 15.79914, 11.56915)),
     ("Cr", (20.0282, 23.9614, 40.0458, 22.2054, 29.8311, 22.1668, 36.8486, 27.7871, 16.53445))],
    {"Mg": (-5.62156, 7515.68, 33.702, 0.020667, 0.89465, 0.043984),
     "Fe": (-3.5537, 5275.4, 38.0032, 0.025533, 0.976207, 0.004242),
     "Ca": (-7.08704, 4189.87, 8.73562, 0.029272, 0.939643, 0.02198),
     "Al": (0.549197, 0, 59.4493, 0.017538, 0.977066, 0.001197),
     "Na": (-5.4951, 3548.2, 120.2594, 0.124047, 0.98909, 0.000439),
     "Ti": (-21.2108, 10188.77, 81.3322, -0.075606, 0.983273, 0.000328),
     "Mn": (-26.9275, 8257.53, 4.90318, -0.009855, 0.809738, 0.000724),
     "Cr": (-22.1224, 0, -175.3124, 0.238797, 0.754985, 0.002343)})

OPX = pyroxene(
    [("Mg", (0.781316, -2.71465, 1.42521, -0.896582, 0.63436, 0, 0.186975, -1.18915, 1.54854)),
     ("Fe", (0.509953, -2.6956, 0.255515, 1.48199, 0, -0.444176, 1.18004, -1.17844, 0.171177)),
     ("Ca", (13.52453, 8.8481, 11.7212, 6.8266352, 15.37076, 6.97223, 21.1767, 9.30653, 15.69178)),
     ("Al", (-9.80621, 11.58978, 11.61755, 12.43614, 5.40782, 1.76618, 2.95838, 3.05491, 20.8695)),
     ("Na", (19.03937, 105.239, 34.9269, -258.381, 46.5048, 24.6976, 40.4393, 0, 104.2338)),
     ("Ti", (2.40381, 1.16626, 17.39452, 13.4808, 11.50068, 8.60895, 8.09356, 3.9106, 12.68808)),
     ("Mn", (30.8221, 35.7674, 31.2356, 25.7807, 29.6447, 29.9955, 26.2556, 28.5418, 20.5379)),
     ("Cr", (79.8504, 76.5813, 89.2471, -34.8347, 89.663, 83.5898, 95.0029, 87.0327, 78.6899))],
    {"Mg": (-4.90673, 8128.03, 41.3081, 0.008942, 0.817472, 0.142686),
     "Fe": (-4.21847, 5802.95, 48.3843, 0.011622, 1, 0),
     "Ca": (-19.22873, 6642.23, 83.0248, 0.032354, 0.984881, 0.000545),
     "Al": (0.483395, 0, 56.43, 0.032435, 0.986259, 0.000523),
     "Na": (-21.8259, 1088.183, -4.96806, 0.830976, 0.912895, 0.000586),
     "Ti": (-17.16088, 13272.2, 43.6159, -0.055975, 0.986555, 0.000093),
     "Mn": (-35.3037, 7296.71, 26.0052, -0.03221, 0.893542, 0.00054),
     "Cr": (-86.8706, 11773.07, -14828, 0.325875, 0.906511, 0.000881)})

PIG = pyroxene(
    [("Mg", (2.46995, 1.636912, 2.8368, 3.24808, 2.20552, 2.31747, 0.859649, 0.60473, 2.68245)),
     ("Fe", (0.32244, 0.819693, 1.691923, 1.1045658, 0, 0.160624, -1.034951, -1.312413, -1.1941357)),
     ("Ca", (8.9465, 9.3139, 4.43144, 2.56987, 9.28316, 2.8508, 22.5783, 11.47061, 24.4691)),
     ("Al", (-9.03958, 5.39862, 4.04604, 9.20511, 10.07437, 5.49573, 10.44509, 17.92448, 34.4098)),
     ("Na", (12.583953, 36.9781, 3.01908, -252.1063, 42.2114, -15.38003, 12.89451, 0, 17.522)),
     ("Ti", (8.27741, 8.00876, 6.4407, -8.03537, 11.45583, 0, 8.48216, -0.735895, 3.16522)),
     ("Mn", (24.8167, 26.5661, 24.5411, 24.3554, 24.8839, 23.2699, 21.3359, 23.328, 15.56363)),
     ("Cr", (7.07124, 2.18684, 7.91717, -9.97892, 5.30475, -6.08972, 12.92694, 2.94684, -69.4405))],
    {"Mg": (-6.67862, 8024.9, 36.0296, -0.003203, 0.957756, 0.027218),
     "Fe": (-3.81167, 5201.88, 27.1572, 0.009848, 0.983199, 0.004882),
     "Ca": (-13.29735, 5519.29, 121.044, 0.092078, 1, 0),
     "Al": (-4.33425, 4159.52, 130.1972, -0.000351, 0.967114, 0.000634),
     "Na": (-0.911403, 0, 128.5206, 1.2858902, 0.923337, 0.000647),
     "Ti": (-14.44043, 9620.28, 115.2536, 0.013478, 0.950786, 0.000384),
     "Mn": (-28.2185, 6528.87, 17.75742, 0.016914, 0.874208, 0.000976),
     "Cr": (-3.92865, 1823.643, 237.181, 0.214092, 0.877228, 0.000947)})


class Mineral:
    def __init__(self, name, comps, structure, second, formula, mineral_consts=None):
        self.name, self.comps, self.structure, self.second = name, comps, structure, second
        self.formula, self.mineral_consts = formula, mineral_consts or {}


def setup(mineral, a, P, for_mineral=False):
    """Per component: (a_k, b_k, g, alpha, beta, present), as the scheme prepares them."""
    x = fractions(a)
    sx = mineral.structure(x) if mineral.structure else 0.0
    y = mineral.second(a, x)
    terms = {}
    for c in mineral.comps:
        b = sum(ci * xi for ci, xi in zip(c.c, x)) + c.extra[0] + c.extra[1] * sx
        present = c.optional_on is None or y[c.optional_on] > 0
        if present:
            b += sum(coef * math.log(y[i]) for i, coef in c.logs.items())
        s, alpha, beta = c.s, c.alpha, c.beta
        if for_mineral and c.name in mineral.mineral_consts:
            s, alpha, beta = mineral.mineral_consts[c.name]
        terms[c.name] = (c.A + s * (P - 1) / 1000, b, c.g, alpha, beta, present)
    return terms


def yields(terms, T, lam):
    out = {}
    for name, (ak, bk, g, alpha, beta, present) in terms.items():
        out[name] = alpha * math.exp(ak / T + bk + g * lam) + beta if present else 0.0
    return out


def residual(mineral, a, P, redox):
    terms = setup(mineral, a, P)

    def r(T):
        return 1 - sum(yields(terms, T, redox.lgfo2(a, T, P)).values())

    return r


def bisect(f, lo, hi):
    flo = f(lo)
    while hi - lo > 1e-10:
        mid = (lo + hi) / 2
        fm = f(mid)
        if (fm < 0) == (flo < 0):
            lo, flo = mid, fm
        else:
            hi = mid
    return (lo + hi) / 2


def roots(f, lo=600.0, hi=2500.0):
    """Every sign change of f on a 1 K grid, refined."""
    out = []
    T, fT = lo, f(lo)
    while T < hi:
        T2 = min(T + 1.0, hi)
        f2 = f(T2)
        if (f2 < 0) != (fT < 0):
            out.append(bisect(f, T, T2))
        T, fT = T2, f2
    return out


def liquidus(mineral, a, P, redox):
    """The lowest rise of the residual through 0 above 600 K (undersaturated above it)."""
    f = residual(mineral, a, P, redox)
    if f(600.0) >= 0:
        return None
    for t in roots(f):
        if f(t + 1e-6) > 0:
            return t
    return None


# ---------------------------------------------------------------- minerals written back
def olivine_formula(y, a):
    fo = y["Mg"] / (y["Mg"] + y["Fe"])
    S = y["Mg"] + y["Fe"] + y["Mn"] + y["Ca"] + y["Cr"] / 2
    p = [0.0] * 12
    p[MG], p[FE2], p[MN], p[CA], p[CR] = (2 / 3 * y[k] * S for k in ("Mg", "Fe", "Mn", "Ca", "Cr"))
    p[SI] = 1 / 3 - y["Cr"] * S / 3
    return p, fo, {SI, FE2, MN, MG, CA, CR}


def pyroxene_formula(y, a):
    mgn = y["Mg"] / (y["Mg"] + y["Fe"])
    p = [0.0] * 12
    p[MG] = (y["Mg"] + y["Ti"]) / 2
    p[FE2], p[CA], p[MN], p[TI], p[CR] = (y[k] / 2 for k in ("Fe", "Ca", "Mn", "Ti", "Cr"))
    p[AL] = y["Al"] + y["Na"] / 4
    p[NA] = y["Na"] / 4
    p[SI] = (y["Mg"] + y["Fe"] + y["Ca"] + y["Mn"] + y["Na"] + y["Cr"]) / 2
    return p, mgn, {SI, TI, AL, FE2, MN, MG, CA, NA, CR}


def plagioclase_formula(y, a, lt2004=False):
    an = y["Ca"] / (y["Ca"] + y["Na"] + y["Fe"])
    p = [0.0] * 12
    p[CA], p[MG], p[K], p[FE3] = y["Ca"], y["Mg"], y["K"], y["Fe"]
    p[NA] = y["Na"] + y["Fe"]
    p[AL] = 2 * (y["Ca"] + y["Mg"]) + y["Na"] + y["K"]
    p[SI] = 2 * (y["Ca"] + y["Mg"]) + 3 * (y["Na"] + y["K"] + y["Fe"])
    predicted = {SI, AL, FE3, MG, CA, NA, K}
    if not lt2004:
        return p, an, predicted
    # Lundgaard & Tegner 2004 iron in place of the model's own.
    p[NA] -= y["Fe"]
    p[SI] -= 3 * y["Fe"]
    p[FE3] = 0.0
    wt = [a[i] * M[i] for i in range(12)]  # melt, element wt%
    feT = wt[FE3] * (M[FE2] + 16) / (M[FE2] + 24) + wt[FE2]
    m = [wt[SI], wt[TI], wt[AL], feT, wt[MG], wt[CA], wt[NA], wt[K]]
    ln3 = -0.211 + sum(c * v for c, v in zip([0.0167, -0.0578, -0.0394, -0.0779, -0.0295, -0.000558, -0.0292, 0.13], m))
    ln2 = -1.555 + sum(c * v for c, v in zip([0.0029, -0.0201, -0.0589, -0.0559, -0.107, -0.00484, -0.14, -0.043], m))
    w = [p[i] * (M[i] + NOX[i] * 16) for i in range(12)]
    tot = sum(w)
    w = [v * 100 / tot for v in w]
    w3 = math.exp(ln3) * wt[FE3]
    w2 = math.exp(ln2) * wt[FE2]  # no sulfide in these melts
    w = [v * (100 - w3 - w2) / 100 for v in w]
    w[FE3], w[FE2] = w3, w2
    q = fractions([w[i] / M[i] for i in range(12)])
    p[FE3], p[FE2] = 5 * q[FE3], 5 * q[FE2]
    p[K], p[MG] = y["K"], y["Mg"]
    e = 1 - p[FE2] - y["K"] - y["Mg"]
    p[NA], p[CA] = (1 - an) * e, an * e
    p[AL] = 2 - p[NA] - y["K"] - p[FE3]
    p[SI] = p[NA] + 2 + y["K"]
    return p, an, predicted | {FE2}


MINERALS = {
    "Olivine": Mineral("Olivine", OLIVINE, ol_structure, lambda a, x: two_lattice(a), olivine_formula),
    "Plagioclase": Mineral("Plagioclase", PL, pl_structure, lambda a, x: feldspar_lattice(x),
                           plagioclase_formula, PL_MINERAL),
    "Clinopyroxene": Mineral("Clinopyroxene", CPX, None, lambda a, x: two_lattice(a), pyroxene_formula),
    "Orthopyroxene": Mineral("Orthopyroxene", OPX, None, lambda a, x: two_lattice(a), pyroxene_formula),
    "Pigeonite": Mineral("Pigeonite", PIG, None, lambda a, x: two_lattice(a), pyroxene_formula),
}


def store(p):
    """Formula proportions -> moles per 100 g of the 12 cations, and oxygen."""
    mass = sum(p[i] * (M[i] + NOX[i] * M_O) for i in range(12))
    vals = [v * 100.0 / mass for v in p]
    return vals, sum(vals[i] * NOX[i] for i in range(12))


def mineral_at(mineral, a, P, T, lam, lt2004=False):
    y = yields(setup(mineral, a, P, for_mineral=True), T, lam)
    if mineral.name == "Plagioclase":
        p, param, predicted = plagioclase_formula(y, a, lt2004)
    else:
        p, param, predicted = mineral.formula(y, a)
    vals, oxygen = store(p)
    return vals, oxygen, param, predicted


# ---------------------------------------------------------------- cases
# Two melts (oxide wt%, SiO2..Cr2O3): a basalt and a basaltic andesite, each with its own Fe2O3.
MELTS = {
    "basalt": [50, 1, 15, 1.5, 8.0, 0.15, 9, 11.5, 2.5, 0.3, 0.1, 0.05],
    "andesite": [55.5, 1.4, 16.0, 2.0, 7.0, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01],
}
REDOX = {"QFM": Buffer(QFM), "Fe2/Fe3=4": FixedRatio(4.0)}
PRESSURES = [1.0, 5000.0]


def cpp(v):
    return "%.10g" % v


def variant(melt, **zero):
    ox = list(MELTS[melt])
    for name in zero:
        ox[{"MnO": MN, "Cr2O3": CR, "TiO2": TI, "K2O": K, "Fe2O3": FE3}[name]] = 0.0
    return ox


# Special cases: (mineral, label, oxides, P, redox name, Lundgaard & Tegner iron).
SPECIAL = [
    # Optional components absent: olivine without Mn and Cr, pyroxene without Ti, plagioclase
    # without K and Fe3+ (both at QFM), and without Fe3+ under a fixed ratio (the ferric component
    # absent in the set-up and in the residual alike).
    ("Olivine", "basalt, no MnO, Cr2O3", variant("basalt", MnO=0, Cr2O3=0), 1.0, "QFM", False),
    ("Clinopyroxene", "basalt, no TiO2", variant("basalt", TiO2=0), 1.0, "QFM", False),
    ("Plagioclase", "basalt, no K2O, Fe2O3", variant("basalt", K2O=0, Fe2O3=0), 1.0, "QFM", False),
    ("Plagioclase", "basalt, no Fe2O3", variant("basalt", Fe2O3=0), 1.0, "Fe2/Fe3=4", False),
    # The iron of Lundgaard & Tegner 2004 in the written plagioclase.
    ("Plagioclase", "basalt", MELTS["basalt"], 1.0, "QFM", True),
    ("Plagioclase", "andesite", MELTS["andesite"], 5000.0, "Fe2/Fe3=4", True),
    # Residuals with a second, upper root that a bisection from [600, 2500] K misses by its first
    # midpoints: the liquidus is the lower root.
    ("Orthopyroxene", "basalt", MELTS["basalt"], 5000.0, "Fe2/Fe3=1", False),
    ("Pigeonite", "andesite", MELTS["andesite"], 1.0, "Fe2/Fe3=1", False),
]
REDOX["Fe2/Fe3=1"] = FixedRatio(1.0)
REDOX["Fe2/Fe3=10 Fo-4"] = OlivineTied(10.0, -4.0)
# The olivine model finding its own liquidus with a melt Fe2+/Fe3+ tied to its own olivine.
SPECIAL.append(("Olivine", "basalt", MELTS["basalt"], 1.0, "Fe2/Fe3=10 Fo-4", False))


def cpp_row(mname, label, P, rname, T, lam, param, vals, oxygen):
    return '    {"%s", "%s", %s, "%s", %s, %s, %s, {%s}, %s},' % (
        mname, label, cpp(P), rname, cpp(T), cpp(lam), cpp(param), ", ".join(cpp(v) for v in vals), cpp(oxygen))


def main():
    if "--cli" in sys.argv:
        # magmarin liquidus: the basalt as given (its own Fe2+/Fe3+, a closed system), with Fe2+/Fe3+
        # imposed at 4 (total iron kept), and without Fe2O3 (the program's QFM buffer).
        a = melt_atoms(MELTS["basalt"])
        imposed = list(a)
        fe = a[FE3] + a[FE2]
        imposed[FE3], imposed[FE2] = fe / 5, fe / 5 * 4
        cases = [("as given", a, AsGiven()), ("--fe2-fe3 4", imposed, AsGiven()),
                 ("no Fe2O3", melt_atoms(variant("basalt", Fe2O3=0)), Buffer(QFM))]
        for label, atoms, redox in cases:
            for mname, m in MINERALS.items():
                T = liquidus(m, atoms, 1.0, redox)
                param = mineral_at(m, atoms, 1.0, T, redox.lgfo2(atoms, T, 1.0))[2]
                print('    {"%s", "%s", %.6f, %.6f},' % (label, mname, T - 273.15, param * 100))
        return
    if "--roots" in sys.argv:
        for mname, m in MINERALS.items():
            for melt, ox in MELTS.items():
                a = melt_atoms(ox)
                for P in PRESSURES:
                    for rname, redox in REDOX.items():
                        rs = roots(residual(m, a, P, redox))
                        print(mname, melt, P, rname, ["%.3f" % t for t in rs])
        return
    print("// mineral, melt, P (bar), redox: T (K), log fO2 at T, parameter, the mineral written at T")
    print("// (moles per 100 g of the 12 cations in oxide order, then oxygen)")
    for mname, m in MINERALS.items():
        for melt, ox in MELTS.items():
            a = melt_atoms(ox)
            for P in PRESSURES:
                for rname in ("QFM", "Fe2/Fe3=4"):
                    redox = REDOX[rname]
                    T = liquidus(m, a, P, redox)
                    lam = redox.lgfo2(a, T, P)
                    vals, oxygen, param, _ = mineral_at(m, a, P, T, lam)
                    print(cpp_row(mname, melt, P, rname, T, lam, param, vals, oxygen))
    print("// special cases (the last field: Lundgaard & Tegner iron)")
    for mname, label, ox, P, rname, lt in SPECIAL:
        m, a, redox = MINERALS[mname], melt_atoms(ox), REDOX[rname]
        T = liquidus(m, a, P, redox)
        lam = redox.lgfo2(a, T, P)
        vals, oxygen, param, _ = mineral_at(m, a, P, T, lam, lt)
        print(cpp_row(mname, label, P, rname, T, lam, param, vals, oxygen)[:-2] + ", %s}," % ("true" if lt else "false"))
    print("// no liquidus in [600, 2500] K:", [
        (mname, melt, P, rname) for mname, melt, P, rname in [("Pigeonite", "basalt", 1.0, "Fe2/Fe3=1")]
        if liquidus(MINERALS[mname], melt_atoms(MELTS[melt]), P, REDOX[rname]) is None])


if __name__ == "__main__":
    main()
