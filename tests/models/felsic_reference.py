#!/usr/bin/env python3
"""Reference numbers for tests/models/test_felsic_models.cpp.

Evaluates the quartz, K-feldspar, nepheline and leucite equations directly on oxide wt%, with no
code shared with the C++ models: the melt is brought to gram-atoms per 100 g by hand, the cation
fractions are recomputed here, and each mineral is written as moles per 100 g of mineral.

  Nathan & Van Kirk 1978 (J. Petrol. 19):
    T = c0 + sum c_i X_i + c_ln ln(product) + c_sq sqrt(X_Al (X_Na + X_K)) + 273.15
  Plechov et al. 2023 quartz:
    T = T_dry(X, P) - 342.73031 w,  w = min(1, H / H_sat(T, P))
  where H_sat is the melt's water at fluid saturation. The test gives the model a stand-in fluid
  model whose saturation water is
    s(P, T) = 0.15 sqrt(P / bar) exp(1500 (1/T - 1/1073.15))  wt% H2O,
  so H / H_sat = (H2O wt% of the melt) / s; the fixed point is found here by bisection to 1e-10 K.

Run:  python3 tests/models/felsic_reference.py
"""
import math

M = [28.09, 47.88, 26.98, 55.85, 55.85, 54.94, 24.31, 40.08, 22.99, 39.1, 30.97, 52.0]
NOX = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
M_O, M_H = 16.0, 1.0
SI, TI, AL, FE3, FE2, MN, MG, CA, NA, K, PH, CR = range(12)

#            SiO2  TiO2 Al2O3 FeO*  MnO   MgO  CaO  Na2O K2O  P2O5  Cr2O3
RHYOLITE = [74.0, 0.2, 13.5, 1.8, 0.05, 0.3, 1.2, 3.8, 4.6, 0.05, 0.0]
PHONOLITE = [56.0, 0.6, 20.5, 4.0, 0.15, 0.6, 2.0, 8.5, 6.0, 0.1, 0.0]
ARC_BASALT = [50.0, 0.9, 17.0, 9.5, 0.18, 6.0, 10.5, 2.8, 0.8, 0.2, 0.02]


def oxides(ox, fe3_share=0.1):
    """The 12 oxides with FeO* split by mass of Fe: fe3_share as Fe2O3, the rest as FeO."""
    si, ti, al, feot, mn, mg, ca, na, k, p, cr = ox
    fe = feot * M[FE2] / (M[FE2] + M_O)
    fe2o3 = fe3_share * fe * (M[FE3] + 1.5 * M_O) / M[FE3]
    feo = (1 - fe3_share) * fe * (M[FE2] + M_O) / M[FE2]
    return [si, ti, al, fe2o3, feo, mn, mg, ca, na, k, p, cr]


def melt_atoms(ox, h2o=0.0):
    """Oxide wt% and H2O wt% -> elements -> 100 g -> gram-atoms per 100 g; also H2O wt% after."""
    ox = oxides(ox)
    el = [ox[i] * M[i] / (M[i] + NOX[i] * M_O) for i in range(12)]
    oxy = sum(el[i] / M[i] * NOX[i] * M_O for i in range(12))
    h = h2o * M_H / (M_H + 0.5 * M_O)
    oxy += h / M_H * 0.5 * M_O
    f = 100.0 / (sum(el) + oxy + h)
    atoms = [el[i] * f / M[i] for i in range(12)]
    return atoms, h2o * f


def fractions(a):
    s = sum(a)
    return [v / s for v in a]


def nathan(x, c0, c, c_ln, product, c_sq):
    """c: coefficients of Al, Ti, Fe3, Fe2, Mg, Ca, Na, K."""
    t = c0
    for coef, i in zip(c, (AL, TI, FE3, FE2, MG, CA, NA, K)):
        t += coef * x[i]
    if c_ln:
        t += c_ln * math.log(product(x))
    t += c_sq * math.sqrt(x[AL] * (x[NA] + x[K]))
    return t + 273.15


def t_quartz_nathan(x):
    return nathan(x, 1598, [-1204, -97, -914, -857, -224, -825, -2252, -2996], 0, None, -575)


def t_kspar(x):
    return nathan(x, 1144, [1913, 812, 681, 97, 443, 58, -751, -430], 291,
                  lambda x: (x[SI] ** 3 * x[AL] * x[K]) ** (1 / 5), 0)


def t_nepheline(x):
    return nathan(x, 1266, [1992, 2124, 1984, -1063, 2008, 1211, 419, 1950], 639,
                  lambda x: (x[SI] * x[AL] * x[NA]) ** (1 / 3), 0)


def t_leucite(x):
    return nathan(x, 1136, [2227, 362, 362, 362, 1626, 940, -1129, 117], 333,
                  lambda x: (x[SI] ** 2 * x[AL] * x[K]) ** (1 / 4), 0)


def t_dry_plechov(x, p_bar):
    return (1863.34 - 3589.33 * x[AL] - 3444.67 * x[TI] - 914 * x[FE3] - 1320.17 * x[FE2]
            - 1177.87 * x[MG] - 132.843 * x[CA] - 2589.13 * x[NA] - 3249.35 * x[K]
            - 15.722 * math.sqrt(x[AL] * (x[NA] + x[K])) + 197.4464 * p_bar / 10000 + 273.15)


def water_saturation(p_bar, t):
    return 0.15 * math.sqrt(p_bar) * math.exp(1500 * (1 / t - 1 / 1073.15))


def t_plechov_wet(x, h2o, p_bar):
    """Root of T - T_dry + 342.73031 min(1, h2o / s(P, T)) on [T_dry - 342.73031, T_dry]."""
    tdry = t_dry_plechov(x, p_bar)
    f = lambda t: t - tdry + 342.73031 * min(1.0, h2o / water_saturation(p_bar, t))
    lo, hi = tdry - 342.73031, tdry
    if f(lo) >= 0:  # saturated at the full drop: w = 1
        return lo, 1.0
    assert f(hi) >= 0
    while hi - lo > 1e-10:
        mid = (lo + hi) / 2
        if f(mid) > 0:
            hi = mid
        else:
            lo = mid
    t = (lo + hi) / 2
    return t, min(1.0, h2o / water_saturation(p_bar, t))


def mineral(p):
    """Proportions of the 12 cations -> moles per 100 g of mineral, and its oxygen."""
    m = sum(p[i] * (M[i] + NOX[i] * M_O) for i in range(12))
    val = [v * 100 / m for v in p]
    return val, sum(val[i] * NOX[i] for i in range(12))


def kspar(a):
    p = [0.0] * 12
    p[NA] = 1 / (1.52 * a[K] / a[NA] + 1) if a[NA] > 0 else 0
    p[K] = 1 - p[NA]
    p[AL], p[SI] = 1, 3
    return p, p[K] / (p[K] + p[NA])


def nepheline(a):
    p = [0.0] * 12
    p[K] = 1 / (5.01 * a[NA] / a[K] + 1) if a[K] > 0 else 0
    p[NA] = 1 - p[K]
    p[AL], p[SI] = 1, 1
    return p, p[NA] / (p[K] + p[NA])


def leucite(a):
    p = [0.0] * 12
    p[K], p[AL], p[SI] = 1, 1, 2  # KAlSi2O6
    return p, 1.0


def quartz(a):
    p = [0.0] * 12
    p[SI] = 1
    return p, 1.0


def row(name, t, param, p):
    val, o = mineral(p)
    return ('    {"%s", %.6f, %.10f, {%s}, %.10f},'
            % (name, t, param, ", ".join("%.10f" % v for v in val), o))


def main():
    for label, ox, p_bar in (("rhyolite, 1 bar", RHYOLITE, 1), ("phonolite, 5000 bar", PHONOLITE, 5000)):
        a, _ = melt_atoms(ox)
        x = fractions(a)
        print("//", label, "(dry)")
        print(row("Quartz/Plechov et al 2023", t_dry_plechov(x, p_bar), 1, quartz(a)[0]))
        print(row("Quartz/Nathan & VanKirk 1978", t_quartz_nathan(x), 1, quartz(a)[0]))
        print(row("Orthoclase/Nathan & VanKirk 1978", t_kspar(x), kspar(a)[1], kspar(a)[0]))
        print(row("Nepheline/Nathan & VanKirk 1978", t_nepheline(x), nepheline(a)[1], nepheline(a)[0]))
        print(row("Leucite/Nathan & VanKirk 1978", t_leucite(x), 1, leucite(a)[0]))

    print("// Plechov et al. 2023 with the stand-in fluid model: melt, H2O wt%, P bar -> T K, w")
    for label, ox, h2o, p_bar in (("rhyolite", RHYOLITE, 1.0, 2000), ("rhyolite", RHYOLITE, 3.0, 2000),
                                  ("rhyolite", RHYOLITE, 8.0, 2000), ("phonolite", PHONOLITE, 3.0, 5000),
                                  ("arc basalt", ARC_BASALT, 4.0, 1), ("arc basalt", ARC_BASALT, 4.0, 3000)):
        a, h2o_n = melt_atoms(ox, h2o)
        x = fractions(a)
        t, w = t_plechov_wet(x, h2o_n, p_bar)
        print("//   %s %.1f wt%% H2O, %g bar: T_dry %.6f, T %.6f (%.2f C), w %.6f"
              % (label, h2o, p_bar, t_dry_plechov(x, p_bar), t, t - 273.15, w))


if __name__ == "__main__":
    main()
