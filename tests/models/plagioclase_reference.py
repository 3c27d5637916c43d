#!/usr/bin/env python3
"""Reference numbers for tests/models/test_plagioclase_models.cpp.

Evaluates the published plagioclase-melt equations directly, with no code shared with the C++
models: the melt is brought to gram-atoms per 100 g by hand, each cation-fraction scheme is
recomputed here, and every liquidus temperature is the root of the model's residual found by a
tight bisection (1e-10 K), so the C++ search (tolerance Taccur) must agree within Taccur.

Run:  python3 tests/models/plagioclase_reference.py
It prints, for each melt and pressure, one C++ table row per model: the liquidus temperature (K),
the anorthite fraction of the plagioclase written at that temperature, and that plagioclase
(moles per 100 g of the 12 cations in oxide order, then oxygen), first without and then with the
iron of Lundgaard & Tegner (2004). Then the numbers quoted in the report and in single tests.
"""
import math

# Atomic masses and oxygen per cation, oxides SiO2..Cr2O3; H, O and S as the program holds them.
M = [28.09, 47.88, 26.98, 55.85, 55.85, 54.94, 24.31, 40.08, 22.99, 39.1, 30.97, 52.0]
NOX = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
M_O, M_H, M_S = 16.0, 1.0, 32.06
SI, TI, AL, FE3, FE2, MN, MG, CA, NA, K, PH, CR = range(12)


def split_iron(feo_total, fe3_share):
    """FeO* (wt%) split by mass of Fe: fe3_share of the iron as Fe2O3, the rest as FeO."""
    fe = feo_total * M[FE2] / (M[FE2] + M_O)
    return fe3_share * fe * (M[FE3] + 1.5 * M_O) / M[FE3], (1 - fe3_share) * fe * (M[FE2] + M_O) / M[FE2]


class Melt:
    """Oxide wt% (FeO* split), H2O wt% and sulfide S ppm -> element wt% -> 100 g -> gram-atoms."""

    def __init__(self, name, ox, fe3_share=0.1, h2o=0.0, s_ppm=0.0, p_bar=1.0):
        sio2, tio2, al2o3, feot, mno, mgo, cao, na2o, k2o, p2o5, cr2o3 = ox
        fe2o3, feo = split_iron(feot, fe3_share)
        oxides = [sio2, tio2, al2o3, fe2o3, feo, mno, mgo, cao, na2o, k2o, p2o5, cr2o3]
        el = [oxides[i] * M[i] / (M[i] + NOX[i] * M_O) for i in range(12)]
        # Oxygen of the oxides; the iron that sulfide takes carries none.
        oxy = sum(el[i] / M[i] * NOX[i] * M_O for i in range(12)) - s_ppm / 1e4 / M_S * M_O
        h = h2o * M_H / (M_H + 0.5 * M_O)
        oxy += h / M_H * 0.5 * M_O
        s = s_ppm / 1e4
        f = 100.0 / (sum(el) + oxy + h + s)
        self.name, self.P = name, p_bar
        self.a = [el[i] * f / M[i] for i in range(12)]
        self.h = h * f / M_H
        self.s = s * f / M_S
        self.h2o = self.h * (M_H + 0.5 * M_O)

    def at(self, p_bar):
        other = object.__new__(Melt)
        other.__dict__.update(self.__dict__)
        other.P = p_bar
        return other


def root(f, lo, hi):
    """Bisection with the sign rule of the program's temperature search, to 1e-10 K."""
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
    if not f(t - 1e-6) * f(t + 1e-6) < 0:
        return None  # no root in the bracket
    return t


# ---------------------------------------------------------------- cation-fraction schemes
def cation_fractions(m):
    a = list(m.a)
    a[FE2] -= m.s
    s = sum(a)
    return [v / s for v in a]


def ariskin_plag(m):
    """Plagioclase scheme of Ariskin: formers Si + Al, modifiers the rest; Al less Na + K."""
    a = m.a
    nf = a[SI] + a[AL]
    nm = a[TI] + a[FE3] + a[FE2] + a[MN] + a[MG] + a[CA] + a[PH] + a[CR] - m.s
    x = {SI: a[SI] / nf, AL: (a[AL] - a[NA] - a[K]) / nf, NA: a[NA] / nf, CA: a[CA] / nm}
    assert x[AL] >= 0
    return x


def two_lattice(m):
    """Network formers Si, Na, K; modifiers the rest, Al reduced by Na + K (Nielsen)."""
    a = m.a
    nm = a[TI] + a[AL] + a[FE3] + a[FE2] + a[MN] + a[MG] + a[CA] + a[PH] + a[CR] - a[NA] - a[K] - m.s
    nf = a[SI] + a[NA] + a[K]
    return {SI: a[SI] / nf, NA: a[NA] / nf, AL: (a[AL] - a[NA] - a[K]) / nm, CA: a[CA] / nm}


def weaver_langmuir(m):
    a = m.a
    s = a[SI] + a[TI] + a[AL] + a[FE3] + a[FE2] + a[MG] + a[CA] + a[NA] - m.s
    return {AL: (a[AL] - a[NA]) * 1.5 / s, NA: a[NA] * 2 / s}


def drake_albite(m):
    a = m.a
    s = a[SI] + (a[AL] + a[NA] + a[K]) / 2
    return {SI: a[SI] / s, NA: a[NA] / s}


# ---------------------------------------------------------------- plagioclase written back
def store(p):
    mass = sum(p[i] * (M[i] + NOX[i] * M_O) for i in range(12))
    vals = [v * 100.0 / mass for v in p]
    return vals, sum(vals[i] * NOX[i] for i in range(12))


def lt2004_d(m):
    """Lundgaard & Tegner 2004 D(Fe3+) and D(Fe2+), on the melt in element wt% at oxide positions."""
    w = [m.a[i] * M[i] for i in range(12)]
    fet = w[FE3] * (M[FE2] + 16) / (M[FE2] + 24) + w[FE2]
    ln3 = (-0.211 + 0.0167 * w[SI] - 0.0578 * w[TI] - 0.0394 * w[AL] - 0.0779 * fet - 0.0295 * w[MG]
           - 0.000558 * w[CA] - 0.0292 * w[NA] + 0.13 * w[K])
    ln2 = (-1.555 + 0.0029 * w[SI] - 0.0201 * w[TI] - 0.0589 * w[AL] - 0.0559 * fet - 0.107 * w[MG]
           - 0.00484 * w[CA] - 0.14 * w[NA] - 0.043 * w[K])
    return math.exp(ln3), math.exp(ln2)


def lt2004_iron(m, p):
    """Iron fractions (5 x cation fraction) of the plagioclase p after Lundgaard & Tegner 2004."""
    d3, d2 = lt2004_d(m)
    mass = sum(p[i] * (M[i] + NOX[i] * M_O) for i in range(12))
    w = [p[i] * (M[i] + NOX[i] * M_O) * 100 / mass for i in range(12)]
    melt_fe3 = m.a[FE3] * M[FE3]
    melt_fe2 = m.a[FE2] * M[FE2] - m.s * M_S * M[FE2] / M_S
    wfe3, wfe2 = d3 * melt_fe3, d2 * melt_fe2
    w = [v * (100 - wfe3 - wfe2) / 100 for v in w]
    w[FE3], w[FE2] = wfe3, wfe2
    atoms = [w[i] / M[i] for i in range(12)]
    s = sum(atoms)
    return 5 * atoms[FE3] / s, 5 * atoms[FE2] / s


def plagioclase(m, ab, iron):
    """The shared writer: structural formula on 5 cations from Ab, with iron when asked."""
    an = 1 - ab
    p = [0.0] * 12
    p[NA], p[CA], p[AL], p[SI] = ab, an, 2 - ab, 2 + ab
    if iron:
        fe3, fe2 = lt2004_iron(m, p)
        p[FE3], p[FE2] = fe3, fe2
        p[NA], p[CA] = ab * (1 - fe2), an * (1 - fe2)
        p[AL], p[SI] = 2 - p[NA] - fe3, 2 + p[NA]
    return an, p


# ---------------------------------------------------------------- the models
def search_model(terms):
    """terms(m) -> (residual(T), ab(T)); the liquidus is the root, Ab is evaluated there."""
    def model(m, iron):
        r, ab = terms(m)
        T = root(r, 100, 2500)
        an, p = plagioclase(m, ab(T), iron)
        return T, an, p
    return model


def ariskin_terms(pressure):
    def terms(m):
        a = m.a
        lam = math.log(a[AL] * (a[NA] + a[K]) / a[SI] ** 2)
        P = m.P if pressure else 0
        x = ariskin_plag(m)
        dan = lambda T: math.exp((10641 + 2 * 0.0239 * P / 1.986) / T - 1.32 + 0.369 * lam)
        dab = lambda T: math.exp((11683 + 4 * 0.0239 * P / 1.986) / T - 6.16 - 0.119 * lam)
        ab = lambda T: dab(T) * x[NA] * x[SI] ** 3
        return (lambda T: 1 - dan(T) * x[CA] * x[AL] ** 2 * x[SI] ** 2 - ab(T)), ab
    return terms


def weaver_terms(langmuir):
    def terms(m):
        x = weaver_langmuir(m)
        R = x[AL] / (x[AL] + 1.5 * x[NA])
        dan = lambda T: math.exp(5632 / T - (2.584 + 0.5899 * R))
        if langmuir:
            dab = lambda T: math.exp((7357 + 7559 * R + 0.0506 * m.P) / T - (5.461 + 4.34 * R))
        else:
            dab = lambda T: math.exp((7357 + 7559 * R) / T - (5.337 + 4.34 * R))
        ab = lambda T: 2.5 * x[NA] * dab(T)
        return (lambda T: 1 - ab(T) - 1.67 * x[AL] * dan(T)), ab
    return terms


def drake_terms(m):
    x = cation_fractions(m)
    xd = drake_albite(m)
    dan = lambda T: math.exp(12900 / T - 1.89)
    dab = lambda T: math.exp(6100 / T - 2.29)
    ab = lambda T: dab(T) * xd[NA] * xd[SI] ** 3
    return (lambda T: 1 - dan(T) * x[CA] * x[AL] ** 2 * x[SI] ** 2 - ab(T)), ab


def nielsen_terms(an_a, an_b, ab_a, ab_b):
    def terms(m):
        x = two_lattice(m)
        dan = lambda T: math.exp(an_a / T - an_b)
        dab = lambda T: math.exp(ab_a / T - ab_b)
        term = lambda T: dab(T) * x[NA] * x[SI] ** 3
        return (lambda T: 0.2 - dan(T) * x[CA] * x[AL] ** 2 * x[SI] ** 2 - term(T)), (lambda T: term(T) / 0.2)
    return terms


ariskin93 = search_model(ariskin_terms(True))
ariskin90 = search_model(ariskin_terms(False))
weaver = search_model(weaver_terms(False))
langmuir = search_model(weaver_terms(True))
drake = search_model(drake_terms)
nielsen_dungan83 = search_model(nielsen_terms(16667, 9.32, 9031, 6.25))
nielsen85 = search_model(nielsen_terms(16200, 8.94, 9206, 6.325))


def nathan(m, iron):
    x = cation_fractions(m)
    T = (1379 + 1328 * x[AL] + 812 * x[TI] + 681 * x[FE3] + 97 * x[FE2] + 443 * x[MG] + 36 * x[CA]
         - 920 * x[NA] - 1506 * x[K] + 375 * math.log((x[SI] ** 3 * x[AL] * (x[CA] + x[NA])) ** 0.2) + 273.15)
    a = m.a
    ab = 1 / (3.68 * a[CA] * a[AL] / a[SI] / a[NA] + 1)
    an, p = plagioclase(m, ab, iron)
    return T, an, p


def pletchov_an(m, T, c):
    """Pletchov & Gerya 1998: An of the plagioclase at T (K), P (bar) and water activity c."""
    y = m.a[CA] / (m.a[CA] + m.a[NA])
    e = y / (1 - y)
    P = m.P
    G = 21.9196 - 0.08073 * T - 0.03922 * (P - 1) + c * (-4610.785 + 1.0847 * T + 0.18246 * (P - 1))
    H = 6860 - 3.877 * T
    L = 1980 - 1.526 * T
    an = 0.7
    for _ in range(41):
        b = an
        mm = 1 - b
        mu = -(G + 2 * H * b * mm ** 2 + L * (mm ** 3 - b * mm ** 2) - 2 * L * mm * b ** 2 - H * (b ** 3 - mm * b ** 2)) / (1.987 * T)
        k = math.exp(mu)
        an = k * e / (k * e + 1)
        if abs(b - an) < 1e-6:
            break
    return min(an, 0.99)


def pletchov(m, iron, c=0.0):
    T = ariskin93(m, False)[0] - 50 * m.h2o
    an, p = plagioclase(m, 1 - pletchov_an(m, T, c), iron)
    return T, an, p


def ford_olivine(m, P):
    x = cation_fractions(m)
    amg, afe = 4896.7 + 0.013804 * (P - 1), 6515.1 + 0.035572 * (P - 1)
    L = [math.log(1.5 * (x[MG] + x[CA] + x[FE2] + x[MN] + x[CR])), math.log(3 * x[SI]),
         math.log(1 - x[AL]), math.log(1 - x[FE3]), math.log(1 - x[CA]),
         math.log(1 - x[NA] - x[K]), math.log(1 - x[TI]), math.log(1 - x[PH])]
    cmg = [-1.4993, -1.2674, 2.2394, 4.3926, -1.5124, 0.2268, 2.4709, 4.5012]
    cfe = [-0.94621, -0.19957, 1.4172, 0.64833, 0.18455, 0.51707, 3.2151, 1.1978]
    bmg = -2.2008 + sum(c * l for c, l in zip(cmg, L))
    bfe = -4.325 + sum(c * l for c, l in zip(cfe, L))
    return root(lambda T: 2 / 3 - math.exp(afe / T + bfe) * x[FE2] - math.exp(amg / T + bmg) * x[MG], 100, 2500)


def danyushevsky_T(m, gap=0.0):
    t_pl = weaver(m, False)[0]
    a = ford_olivine(m, 1.0) - 273.15
    T = t_pl - 0.00356345 * a * a + 8.53503 * a - 5113.09
    if m.h > 0:
        T -= 74.403 * m.h2o ** 0.352 + 47.3464 * m.h2o ** 0.684861
    else:
        T += gap
    return T + (m.P - 1) * 5 / 1000


def danyushevsky(m, iron):
    t_wl, a0, _ = weaver(m, False)
    an = min(math.exp((100 * a0 + 133.466) / 48.3074) / 100, 0.99)
    an -= (m.P - 1) * 2575.3 / 1000 / t_wl / 100
    p = [0.0] * 12
    pmg = max(-0.180179 * an * an + 0.27914 * an - 0.08949, 0.0) if m.a[MG] > 0 else 0.0
    if not iron:
        pfe3 = 0.147251 * an * an - 0.29122 * an + 0.1568 if m.a[FE3] > 0 else 0.0
        p[NA], p[CA] = (1 - an) * (1 - pmg), an * (1 - pmg)
        p[MG], p[FE3] = pmg, pfe3
        p[AL], p[SI] = 2 - p[NA] - pfe3, p[NA] + 2
    else:
        p[NA], p[CA], p[MG] = (1 - an) * (1 - pmg), an * (1 - pmg), pmg
        p[AL], p[SI] = 2 - p[NA], p[NA] + 2
        fe3, fe2 = lt2004_iron(m, p)
        o = 1 - pmg - fe2
        p[FE3], p[FE2] = fe3, fe2
        p[NA], p[CA] = (1 - an) * o, an * o
        p[AL], p[SI] = 2 - p[NA] - fe3, p[NA] + 2
    return danyushevsky_T(m), an, p


MODELS = [
    ("Danyushevsky 2001", danyushevsky),
    ("Pletchov & Gerya 1998", pletchov),
    ("Ariskin et al. 1993", ariskin93),
    ("Langmuir et al. 1992", langmuir),
    ("Ariskin Barmina 1990", ariskin90),
    ("Weaver & Langmuir 1990", weaver),
    ("Nielsen 1985", nielsen85),
    ("Nielsen & Dungan 1983", nielsen_dungan83),
    ("Drake 1976", drake),
    ("Nathan & VanKirk 1978", nathan),
]

# The program's default melt (FeO* 9 wt%, here with a tenth of the iron as Fe2O3), dry; a basaltic
# andesite with 2 wt% H2O and 800 ppm sulfide S.
DEFAULT = (50, 1, 15, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1)
ANDESITE = (55.5, 1.4, 16.0, 9.5, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01)
PICRITE = (46.5, 0.8, 10.5, 10.5, 0.17, 20.0, 9.0, 1.4, 0.1, 0.05, 0.25)
KOMATIITE = (45.0, 0.3, 6.0, 11.0, 0.18, 30.0, 6.0, 0.3, 0.05, 0.02, 0.4)

PLETCHOV_C = 0.5  # water activity given to Pletchov & Gerya 1998 for the hydrous melt


def row(name, m, iron_too=True):
    fn = dict(MODELS)[name]
    extra = {"c": PLETCHOV_C} if name == "Pletchov & Gerya 1998" and m.h > 0 else {}
    T, an, p = fn(m, False, **extra)
    v, o = store(p)
    T2, an2, p2 = fn(m, True, **extra)
    v2, o2 = store(p2)
    assert abs(T2 - T) < 1e-9 and abs(an2 - an) < 1e-12
    f = lambda xs: "{" + ", ".join("%.10f" % x for x in xs) + "}"
    return '    {"%s", %.6f, %.10f, %s, %.10f, %s, %.10f},' % (name, T, an, f(v), o, f(v2), o2)


def main():
    default = Melt("default", DEFAULT)
    andesite = Melt("andesite", ANDESITE, h2o=2.0, s_ppm=800)
    for label, m in (("default melt, 1 bar", default), ("default melt, 5000 bar", default.at(5000)),
                     ("basaltic andesite, 1 bar", andesite), ("basaltic andesite, 5000 bar", andesite.at(5000))):
        print("//", label)
        for name, _ in MODELS:
            print(row(name, m))
        print()

    print("// Liquidus temperatures (degrees C) of the default melt as the program starts with it:")
    print("// all iron as FeO, dry, 1 bar.")
    plain = Melt("plain", DEFAULT, fe3_share=0.0)
    for name, fn in MODELS:
        print("//   %-24s %.1f" % (name, fn(plain, False)[0] - 273.15))

    print("\n// Danyushevsky 2001 on olivine-rich melts: the olivine liquidus (Ford 1983, C), the correction")
    print("// to the Weaver & Langmuir temperature, and the plagioclase liquidus (C).")
    for label, ox in (("default", DEFAULT), ("picrite", PICRITE), ("komatiite", KOMATIITE)):
        m = Melt(label, ox)
        a = ford_olivine(m, 1) - 273.15
        corr = -0.00356345 * a * a + 8.53503 * a - 5113.09
        print("//   %-10s Tol %.1f  correction %.1f  Tpl %.1f  (WL %.1f, Ariskin 93 %.1f)" % (
            label, a, corr, danyushevsky_T(m) - 273.15, weaver(m, False)[0] - 273.15, ariskin93(m, False)[0] - 273.15))

    print("\n// Pletchov & Gerya 1998, default melt at its Ariskin liquidus less nothing (dry), An for c = 0, 0.5, 1:")
    T = pletchov(default, False)[0]
    print("//  T %.6f; " % T + ", ".join("%.10f" % pletchov_an(default, T, c) for c in (0, 0.5, 1)))

    print("\n// Olivine-plagioclase cotectic (Danyushevsky 2001 models, 1 bar, Fe2+/Fe3+ 9): dry olivine and")
    print("// plagioclase liquidus (K), and the melt H (gram-atoms per 100 g) or the temperature gap left.")
    dry = Melt("andesite", ANDESITE, s_ppm=800)
    tol, tpl = ford_olivine(dry, 1), danyushevsky_T(dry)
    print("//   andesite        Tol %.6f  Tpl %.6f  H %.10f" % (tol, tpl, ((tpl - tol) / 47.3464) ** (1 / 0.684861) / 9))
    ox = list(DEFAULT)
    ox[5] = 8.5
    m = Melt("default, 8.5 MgO", tuple(ox))
    tol, tpl = ford_olivine(m, 1), danyushevsky_T(m)
    print("//   default 8.5 MgO Tol %.6f  Tpl %.6f  gap %.6f" % (tol, tpl, tol - tpl))

    d3, d2 = lt2004_d(default)
    print("\n// Lundgaard & Tegner 2004 for the default melt: D(Fe3+) %.10f, D(Fe2+) %.10f" % (d3, d2))
    d3, d2 = lt2004_d(andesite)
    print("// and for the andesite: D(Fe3+) %.10f, D(Fe2+) %.10f" % (d3, d2))


if __name__ == "__main__":
    main()
