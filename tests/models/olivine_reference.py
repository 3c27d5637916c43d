#!/usr/bin/env python3
"""Reference numbers for tests/models/test_olivine_models.cpp.

Evaluates the published olivine-melt equations directly, with no code shared with the C++ models:
the melt is brought to gram-atoms per 100 g by hand, each cation-fraction scheme is recomputed here,
and every liquidus temperature is the root of the model's residual found by a tight bisection
(1e-10 K), so the C++ search (tolerance Taccur) must agree within Taccur.

Run:  python3 tests/models/olivine_reference.py
It prints, for each melt, one C++ table row per model: the liquidus temperature (K), the forsterite
fraction at that temperature, and the olivine written back at that temperature (moles per 100 g of
the 12 cations in oxide order, of Ni, and of oxygen).
"""
import math

# Atomic masses and oxygen per cation, oxides SiO2..Cr2O3, and the trace/volatile constants used.
M = [28.09, 47.88, 26.98, 55.85, 55.85, 54.94, 24.31, 40.08, 22.99, 39.1, 30.97, 52.0]
NOX = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
M_O, M_H, M_NI = 16.0, 1.0, 58.69
SI, TI, AL, FE3, FE2, MN, MG, CA, NA, K, PH, CR = range(12)
NAMES = ["Si", "Ti", "Al", "Fe3", "Fe2", "Mn", "Mg", "Ca", "Na", "K", "P", "Cr"]
R = 8.314472


def split_iron(feo_total, fe3_share=0.1):
    """FeO* (wt%) split by mass of Fe: fe3_share of the iron as Fe2O3, the rest as FeO."""
    fe = feo_total * M[FE2] / (M[FE2] + M_O)
    feo = (1 - fe3_share) * fe * (M[FE2] + M_O) / M[FE2]
    fe2o3 = fe3_share * fe * (M[FE3] + 1.5 * M_O) / M[FE3]
    return fe2o3, feo


def melt_atoms(oxides, h2o=0.0, ni_ppm=0.0):
    """Oxide wt% -> element wt% (oxygen apart) -> normalised to 100 g -> gram-atoms per 100 g."""
    el = [oxides[i] * M[i] / (M[i] + NOX[i] * M_O) for i in range(12)]
    oxy = sum(el[i] / M[i] * NOX[i] * M_O for i in range(12))
    h = h2o * M_H / (M_H + 0.5 * M_O)
    oxy += h / M_H * 0.5 * M_O
    ni = ni_ppm / 10000.0
    oxy += ni / M_NI * 1 * M_O
    total = sum(el) + oxy + h + ni
    f = 100.0 / total
    atoms = [el[i] * f / M[i] for i in range(12)]
    return atoms, h * f / M_H, ni * f / M_NI


def cation_fractions(a):
    s = sum(a)
    return [v / s for v in a]


def oxide_mole_fractions(a):
    halved = {AL, FE3, NA, K, PH, CR}
    m = [v / 2 if i in halved else v for i, v in enumerate(a)]
    return cation_fractions(m)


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


def gaetani_watson(a):
    x = list(a)
    x[SI] = a[SI] + a[PH]
    x[FE2] = a[FE2] + a[FE3]
    alp = a[AL] - a[NA] - a[K]
    x[AL] = alp
    x[NA] = 2 * a[NA]
    x[K] = 2 * a[K]
    if x[CA] > alp / 2:
        x[AL] = 1.5 * alp
        x[CA] = x[CA] - 1.5 * alp / 3
    s = sum(v for i, v in enumerate(x) if i not in (FE3, PH))
    return [v / s for v in x]


def root(f, lo, hi):
    """Bisection with the sign rule of the program's temperature search, to 1e-10: where a residual
    is not monotonic over the bracket (Gaetani & Watson 2002) this follows the same halves and so
    finds the same root."""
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
    assert f(t - 1e-6) * f(t + 1e-6) < 0, "no root in the bracket"
    return t


# ---------------------------------------------------------------- olivine written back
def store(p, ni=0.0):
    """Formula proportions -> moles per 100 g; returns (vals, ni_moles, O moles)."""
    mass = sum(p[i] * (M[i] + NOX[i] * M_O) for i in range(12)) + ni * (M_NI + M_O)
    f = 100.0 / mass
    vals = [v * f for v in p]
    return vals, ni * f, sum(vals[i] * NOX[i] for i in range(12)) + ni * f


def standard(fo):
    p = [0.0] * 12
    p[SI] = 1 / 3
    p[MG] = 2 / 3 * fo
    p[FE2] = 2 / 3 - p[MG]
    return p


# ---------------------------------------------------------------- the models
class Melt:
    def __init__(self, name, oxides, h2o=0.0, ni_ppm=0.0, p_bar=1.0):
        self.name, self.P = name, p_bar
        self.a, self.h, self.ni = melt_atoms(oxides, h2o, ni_ppm)
        self.h2o = self.h * (M_H + 0.5 * M_O)


def two_coef(x, dmg, dfe):
    def r(T):
        return 2 / 3 - dfe(T) * x[FE2] - dmg(T) * x[MG]

    def fo(T):
        return dmg(T) * x[MG] / (dmg(T) * x[MG] + dfe(T) * x[FE2])

    return r, fo


def ford(m):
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
    r, fo = two_coef(x, lambda T: math.exp(amg / T + bmg), lambda T: math.exp(afe / T + bfe))
    T = root(r, 100, 2500)
    return T, fo(T), standard(fo(T)), 0.0


def simple_k(conv, mg, fe):
    def model(m):
        x = conv(m)
        r, fo = two_coef(x, lambda T: math.exp(mg(T, m, x)), lambda T: math.exp(fe(T, m, x)))
        T = root(r, 100, 2500)
        return T, fo(T), standard(fo(T)), 0.0
    return model


roeder = simple_k(lambda m: cation_fractions([v / 2 if i in (AL, FE3, NA, K, PH, CR) else v
                                              for i, v in enumerate(m.a)]),
                  lambda T, m, x: 8612 / T - 4.306, lambda T, m, x: 9005 / T - 5.756)
sobolev = simple_k(lambda m: cation_fractions(m.a),
                   lambda T, m, x: 7348 / T - 3.464 + 0.0132 * m.P / 1000,
                   lambda T, m, x: 5150 / T - 3.158 + 0.0062 * m.P / 1000)
weaver = simple_k(lambda m: weaver_langmuir(m.a),
                  lambda T, m, x: 6252 / T - 2.666, lambda T, m, x: 9740 / T - 6.311)


def langmuir(m):
    cf = cation_fractions(m.a)
    x = weaver_langmuir(m.a)

    def lnmg(T):
        return 6929 / T - 3.27 + 1.1155e-5 * m.P + 3.4 * cf[NA] + 6.31 * cf[K]

    r, fo = two_coef(x, lambda T: math.exp(lnmg(T)), lambda T: math.exp(lnmg(T) - 1.204))
    T = root(r, 100, 2500)
    return T, fo(T), standard(fo(T)), 0.0


def putirka_ab(m):
    x = cation_fractions(m.a)
    r, fo = two_coef(x, lambda t: math.exp(4490.5 / t - 2.02), lambda t: math.exp(3793.3 / t - 2.66))
    t = root(r, 100, 2500)  # degrees Celsius
    return t + 273.15, fo(t), standard(fo(t)), 0.0


def putirka_cd(m):
    """Putirka 2005 eqs. C and D, with SiO2, Na2O + K2O and H2O in oxide wt%."""
    el = [m.a[i] * M[i] for i in range(12)]
    sio2 = el[SI] * (M[SI] + 2 * M_O) / M[SI]
    alk = el[NA] * (M[NA] + 0.5 * M_O) / M[NA] + el[K] * (M[K] + 0.5 * M_O) / M[K]
    h2o = m.h2o
    bfe = -3.25 + 0.028 * sio2 + 0.052 * alk - 0.028 * h2o
    bmg = -2.106 + 0.019 * sio2 + 0.08 * alk - 0.028 * h2o
    x = cation_fractions(m.a)
    r, fo = two_coef(x, lambda t: math.exp(3063.2 / t + bmg), lambda t: math.exp(2556.4 / t + bfe))
    t = root(r, 100, 2500)
    return t + 273.15, fo(t), standard(fo(t)), 0.0


def putirka_cd_literal(m):
    """The same with element wt% of Si, Na, K (the reading the program does not use)."""
    el = [m.a[i] * M[i] for i in range(12)]
    h2o = m.h2o
    bfe = -3.25 + 0.028 * el[SI] + 0.052 * (el[NA] + el[K]) - 0.028 * h2o
    bmg = -2.106 + 0.019 * el[SI] + 0.08 * (el[NA] + el[K]) - 0.028 * h2o
    x = cation_fractions(m.a)
    r, _ = two_coef(x, lambda t: math.exp(3063.2 / t + bmg), lambda t: math.exp(2556.4 / t + bfe))
    return root(r, 100, 2500) + 273.15


def ariskin86(m):
    x = two_lattice(m.a)
    alsi = (m.a[AL] / m.a[SI]) ** 0.25
    dmg = lambda T: math.exp(5945 / T - 2.56)
    dfe = lambda T: math.exp(7139 / T - 4.5)
    T = root(lambda T: 1 - (dfe(T) * x[FE2] + dmg(T) * x[MG]) * math.sqrt(x[SI]) * alsi, 100, 2500)
    fo = dmg(T) * x[MG] / (dmg(T) * x[MG] + dfe(T) * x[FE2])
    return T, fo, standard(fo), 0.0


def ariskin93(m):
    x = two_lattice(m.a)
    la = math.log(m.a[AL] / m.a[SI])
    pt = 1.2 * 0.0239 * m.P / 1.986
    dmg = lambda T: math.exp((5543 + pt) / T - 2.32 + 0.21 * la)
    dfe = lambda T: math.exp((6457 + pt) / T - 4.22 + 0.084 * la)
    T = root(lambda T: 1 - math.sqrt(x[SI]) * (dmg(T) * x[MG] + dfe(T) * x[FE2]), 100, 2500)
    fo = dmg(T) * x[MG] / (dmg(T) * x[MG] + dfe(T) * x[FE2])
    return T, fo, standard(fo), 0.0


def nielsen85(m):
    x = two_lattice(m.a)
    s = math.sqrt(x[SI])
    dmg = lambda T: math.exp(6700 / T - 3.73)
    dfe = lambda T: math.exp(6874 / T - 4.97)
    dmn = lambda T: math.exp(9091 / T - 6.7)
    T = root(lambda T: 2 / 3 - s * (dfe(T) * x[FE2] + dmg(T) * x[MG] + dmn(T) * x[MN]), 100, 2500)
    fo = dmg(T) * x[MG] / (dmg(T) * x[MG] + dfe(T) * x[FE2])
    p = [0.0] * 12
    p[MN] = dmn(T) * x[MN] * s
    p[MG] = fo * (2 / 3 - p[MN])
    p[FE2] = 2 / 3 - p[MN] - p[MG]
    p[SI] = 1 / 3
    return T, fo, p, 0.0


def nielsen88(m):
    c = min(51 - 50 * m.a[FE2] / (m.a[FE2] + m.a[FE3]), 5)
    x = two_lattice(m.a)
    s = math.sqrt(x[SI])
    dmg = lambda T: math.exp(5511 / T - 2.96)
    dfe = lambda T: math.exp(5609 / T - 4.22)
    dmn = lambda T: math.exp(8655 / T - 6.5)
    dcr = lambda T: math.exp(9242 / T - 5.47)
    T = root(lambda T: 2 / 3 - s * (dfe(T) * x[FE2] + dmg(T) * x[MG]) - dmn(T) * x[MN]
             - dcr(T) * x[CR] / c - 0.018 * x[TI] - 0.002, 100, 2500)
    fo = dmg(T) * x[MG] / (dmg(T) * x[MG] + dfe(T) * x[FE2])
    p = [0.0] * 12
    p[MN], p[CR], p[TI], p[CA] = dmn(T) * x[MN], dcr(T) * x[CR] / c, 0.018 * x[TI], 0.002
    rest = 2 / 3 - p[MN] - p[CR] - p[TI] - p[CA]
    p[MG] = fo * rest
    p[FE2] = rest - p[MG]
    p[SI] = 1 / 3
    return T, fo, p, 0.0


def gaetani(m):
    x = gaetani_watson(m.a)
    P = m.P
    zmg = x[TI] + x[CR] + x[FE2] + x[MN] + x[CA]
    zfe = x[TI] + x[CR] + x[MG] + x[MN] + x[CA]
    n = x[NA] + x[K]
    wmg = (1379.3 - 0.00809 * (P - 1) + 7377.7 * x[SI] * (1 - x[MG]) + 3854.1 * zmg * (1 - x[MG])
           + 8546.9 * x[AL] * (1 - x[MG]) + 11470.1 * n * (1 - x[MG]) - 11614.0 * x[SI] * zmg
           - 14006.4 * x[SI] * x[AL] - 12233.1 * x[SI] * n + 9927.2 * zmg * x[AL] - 3087.1 * zmg * n
           - 8048.5 * n * x[AL])
    wfe = (3826.4 + 0.01546 * (P - 1) + 4682.9 * x[SI] * (1 - x[FE2]) - 1330.6 * zfe * (1 - x[FE2])
           + 2450.1 * x[AL] * (1 - x[FE2]) + 5933.8 * n * (1 - x[FE2]) - 11905.8 * x[SI] * zfe
           - 14006.4 * x[SI] * x[AL] - 12233.1 * x[SI] * n + 9046.2 * zfe * x[AL] - 3150.4 * zfe * n
           - 8048.5 * n * x[AL])
    r, fo = two_coef(x, lambda T: math.exp(wmg / T - 22.1733 + 2.8095 * math.log(T)),
                     lambda T: math.exp(wfe / T + 0.12445 - 0.3372 * math.log(T)))
    T = root(r, 100, 2500)
    return T, fo(T), standard(fo(T)), 0.0


def nathan(m):
    x = cation_fractions(m.a)
    T = (1022 + 88 * x[AL] - 953 * x[TI] + 149 * x[FE3] + 62 * x[FE2] + 1208 * x[MG] + 345 * x[CA]
         - 872 * x[NA] - 274 * x[K] + 50 * math.log(((x[MG] + x[FE2]) ** 2 * x[SI]) ** (1 / 3))
         + 1346 * math.sqrt(x[AL] * (x[NA] + x[K])) + 273.15)
    ratio = m.a[MG] / m.a[FE2]
    p = [0.0] * 12
    p[FE2] = (2 / 3) / (3.33 * ratio + 1)
    p[MG] = 3.33 * ratio * p[FE2]
    p[SI] = 1 / 3
    return T, p[MG] / (p[MG] + p[FE2]), p, 0.0


# Beattie 1993: D_i = a_i D_Mg + b_i, columns Ti..Cr then Ni.
BEA_A = [0, -0.022, 0, 0.299, 0.259, 1, 0.0056, 0, 0, 0, 0.218, 3.346]
BEA_B = [0.03, 0.055, 0, 0.027, -0.049, 0, 0.0135, 0, 0, 0, -0.024, -3.665]


def with_ni_fractions(m):
    s = sum(m.a) + m.ni
    return [v / s for v in m.a], m.ni / s


def beattie_thermometer(x, xni, dmg, P):
    return ((113100 / R + 4.11e-6 * (P - 1) * 100000 / R)
            / (52.05 / R - 3.5 * math.log(1 - x[AL]) - 7 * math.log(1 - x[TI])
               + 2 * math.log(1.5 * (x[FE2] + x[MN] + x[MG] + x[CA] + xni))
               + 2 * math.log(3 * x[SI]) + 2 * math.log(dmg)))


def beattie(m):
    x, xni = with_ni_fractions(m)
    cols = x[1:] + [xni]  # Ti..Cr, Ni
    dmg = (2 / 3 - sum(b * v for b, v in zip(BEA_B, cols))) / sum(a * v for a, v in zip(BEA_A, cols))
    T = beattie_thermometer(x, xni, dmg, m.P)
    d = [a * dmg + b for a, b in zip(BEA_A, BEA_B)]
    fo = dmg * x[MG] / (dmg * x[MG] + d[3] * x[FE2])
    pc = [max(di * v, 0.0) for di, v in zip(d, cols)]  # Ti..Cr, Ni
    p = [0.0] + pc[:11]
    pni = pc[11]
    dd = (p[AL] - p[CR]) / 2 + p[CR] + p[FE2] + p[MN] + p[MG] + p[CA] + pni
    f = (2 / 3) / dd
    for i in range(AL, 12):
        p[i] *= f
    pni *= f
    p[SI] = 1 / 3 - p[TI] - (p[AL] - p[CR]) / 2 - p[CR]
    return T, fo, p, pni


def herzberg(m, taccur=0.001):
    x, xni = with_ni_fractions(m)
    a = {TI: 0, FE3: 0, FE2: 0.263, MN: 0.214, MG: 1, NA: 0, K: 0, PH: 0, CR: 0.067}
    b = {TI: 0.03, FE3: 0.0001, FE2: 0.196, MN: 0.118, MG: 0, NA: 0.0001, K: 0.0001, PH: 0, CR: 0.065}
    p = [0.0] * 12
    p[SI] = 1 / 3
    e = x[MG] / (0.36 * x[FE2])
    p[MG] = 2 / 3 * e / (e + 1)
    T, n, dprev, pni, D = 0.0, 0, 0.0, 0.0, 0.0
    while True:
        Tp = T
        D = p[MG] / x[MG]
        kd = 0.382 - 0.0164 * D
        e = x[MG] / (kd * x[FE2])
        phi = e / (e + 1)
        p[SI] = 1 / 3
        p[MG] = 2 / 3 * phi
        for i in a:
            p[i] = x[i] * (a[i] * D + b[i])
        pni = xni * (3.346 * D - 3.665)
        p[AL] = x[AL] * (0.0035 * D - 0.031 + 0.093 / D)
        p[CA] = x[CA] * (0.0071 * D - 0.019 + 0.063 / D)
        h = (p[AL] - p[CR] - p[NA] - p[K]) / 2
        k = 2 * (p[NA] + p[K])
        s1 = h + p[CR] + p[FE3] + p[FE2] + p[MN] + p[MG] + p[CA] + pni + k
        for i in range(TI, 12):
            p[i] *= (2 / 3) / s1
        pni *= (2 / 3) / s1
        h = (p[AL] - p[CR] - p[NA] - p[K]) / 2
        s2 = h + p[CR] + p[FE3] + p[MN] + p[CA] + pni + k
        p[FE2] = (1 - phi) * (2 / 3 - s2)
        p[MG] = phi * (2 / 3 - s2)
        s3 = s2 + p[FE2] + p[MG]
        for i in range(AL, 12):
            p[i] *= (2 / 3) / s3
        pni *= (2 / 3) / s3
        p[SI] = 1 / 3 - p[TI] - (p[AL] - p[CR] - p[NA] - p[K]) / 2
        tot = sum(p) + pni
        p = [v / tot for v in p]
        pni /= tot
        T = beattie_thermometer(x, xni, D, 2.0)  # the 1-bar form: 4.11e-6 x 1e5 / R
        n += 1
        if n > 50:
            break
        d = abs(T - Tp)
        if dprev != 0 and d > dprev:
            break
        dprev = d
        if d < taccur:
            break
    Tp_ = T + 0.0054 * m.P - 2 * (0.0001 * m.P) ** 2
    e = x[MG] / ((0.382 - 0.0164 * D) * x[FE2])
    return Tp_, e / (e + 1), p, pni


def danyushevsky(m):
    T_ford, fo_ford, _, _ = ford(m)
    T = T_ford
    if m.h > 0:
        T = T_ford - 74.403 * m.h2o ** 0.352
    fo = fo_ford  # with H the olivine is that of the anhydrous (Ford) liquidus
    return T, fo, danyushevsky_olivine(m, fo), 0.0


def danyushevsky_olivine(m, fo):
    p = [0.0] * 12
    if m.a[MN] > 0:
        p[MN] = (-0.0420356 * fo + 0.0406831) / 3
    if m.a[CR] > 0:
        p[CR] = (0.00894163 * fo - 0.006568) / 3 if fo >= 0.77 else 0.00017
    if m.a[CA] > 0:
        p[CA] = (-0.835775 * fo * fo + 1.43271 * fo - 0.604499) / 3 if fo >= 0.77 else 0.00105223
    s = 2 / 3 - p[MN] - p[CA] - p[CR]
    p[MG] = fo * s
    p[FE2] = s - p[MG]
    p[SI] = 1 / 3
    return p


def toplis_kd(m, T):
    mg = m.a[MG] / (m.a[MG] + m.a[FE2])
    x = oxide_mole_fractions(m.a)
    s, n = x[SI], x[NA] + x[K]
    if s <= 0.6:
        si = 100 * s + 10000 * n * n * (0.46 / (1 - s) - 0.93) + 9.69 - 5.33 / (1 - s)
    else:
        si = 100 * s + 100 * n * ((11 - 5.5 / (1 - s)) * math.exp(-13 * n) - 1)
    si += 0.8 * (m.h * M_H)

    def f(kd):
        return (math.log(kd) + (6766 / T + 7.34) / R - math.log(0.036 * si - 0.22)
                - 0.035 * (m.P - 1) / (R * T)
                - (3000 / R) / T * (kd / mg - 1 - kd) / (kd / mg + 1 - kd))

    return root(f, 0.0001, 0.9999)


MODELS = [
    ("Ford et al. 1983", ford),
    ("Herzberg & O'Hara 2002", herzberg),
    ("Danyushevsky 2001", danyushevsky),
    ("Ariskin et al. 1993", ariskin93),
    ("Beattie 1993", beattie),
    ("Langmuir et al. 1992", langmuir),
    ("Weaver & Langmuir 1990", weaver),
    ("Gaetani & Watson 2002", gaetani),
    ("Putirka 2005 (C-D)", putirka_cd),
    ("Putirka 2005 (A-B)", putirka_ab),
    ("Ariskin et al. 1986", ariskin86),
    ("Nielsen 1988", nielsen88),
    ("Nielsen 1985", nielsen85),
    ("Sobolev & Slutsky 1984", sobolev),
    ("Roeder & Emslie 1970", roeder),
    ("Nathan & VanKirk 1978", nathan),
]


def default_melt():
    fe2o3, feo = split_iron(9.0)
    return Melt("default basalt, 1 bar",
                [50, 1, 15, fe2o3, feo, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1])


def andesite_melt():
    fe2o3, feo = split_iron(9.5)
    return Melt("basaltic andesite, 1.5 wt% H2O, 150 ppm Ni, 2 kbar",
                [55.5, 1.4, 16.0, fe2o3, feo, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01],
                h2o=1.5, ni_ppm=150, p_bar=2000)


def cpp_row(name, T, fo, vals, ni, oxy):
    v = ", ".join(f"{x:.10f}" for x in vals)
    return f'    {{"{name}", {T:.6f}, {fo:.10f}, {{{v}}}, {ni:.10f}, {oxy:.10f}}},'


if __name__ == "__main__":
    for melt in (default_melt(), andesite_melt()):
        print("//", melt.name)
        print("//  atoms:", ", ".join(f"{n}={v:.10g}" for n, v in zip(NAMES, melt.a)),
              f"H={melt.h:.10g} Ni={melt.ni:.10g}")
        for name, model in MODELS:
            T, fo, p, pni = model(melt)
            vals, ni, oxy = store(p, pni)
            print(cpp_row(name, T, fo, vals, ni, oxy))
        print(f"//  Putirka 2005 (C-D) read with element wt%: {putirka_cd_literal(melt) - 273.15:.2f} C")
        for T in (1400.0, 1500.0):
            print(f"//  Toplis 2005 Kd at {T} K: {toplis_kd(melt, T):.8f}")
