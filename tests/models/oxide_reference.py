#!/usr/bin/env python3
"""Reference numbers for tests/models/test_oxide_models.cpp.

Evaluates the published spinel, ilmenite and magnetite equations directly, with no code shared with
the C++ models: the melt is brought to gram-atoms per 100 g by hand (olivine_reference.py, in this
folder, does that and the cation-fraction schemes), the melt redox (Borisov et al. 2018 and Kress &
Carmichael 1991 Fe3+/Fe2+, the QFM buffer) is recomputed here, and a liquidus found by a temperature
search is the root of the model's residual from a tight bisection (1e-10 K), so the C++ search
(tolerance Taccur) must agree within Taccur. The two models with a procedure of their own (Nielsen
1985 spinel, Ariskin & Nikolaev 1996 spinel) are run here as the procedure is written.

Run:  python3 tests/models/oxide_reference.py
It prints one C++ table row per model and case: the liquidus temperature (K), the log fO2 the
composition is computed at, the composition parameter, and the oxide written back at that
temperature (moles per 100 g of the 12 cations in oxide order, and of oxygen).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from olivine_reference import (  # noqa: E402
    AL, CA, CR, FE2, FE3, K, M, M_O, MG, MN, NA, NOX, PH, SI, TI, Melt, cation_fractions, ford,
    oxide_mole_fractions, root, split_iron, store, two_lattice)

LN10 = math.log(10)

# ---------------------------------------------------------------- melt redox
# Borisov, Behrens & Holtz 2018: log(Fe3/Fe2) = a log fO2 + b / T + c + sum d_i x_i + interactions;
# Kress & Carmichael 1991: ln(X_Fe2O3 / X_FeO) = a ln fO2 + b / T + c + sum d_i x_i + P and Cp terms.
# x_i: oxide mole fractions of the melt with all iron as FeO.
BORISOV18 = dict(a=0.207, b=4633.3, c=-1.852,
                 d={SI: -0.445, TI: -0.9, MG: 1.532, CA: 0.314, NA: 2.03, K: 3.355, PH: -4.851})
KRESS91 = dict(a=0.196, b=11492, c=-6.675, d={AL: -2.243, FE2: -1.828, CA: 3.201, NA: 5.854, K: 6.215})
QFM = (-57786.36627, 20.11308079, 0.25328436)  # ln fO2 = a / T + b + c (P - 1) / T, P in bar
FE3_BUFFER = (-90000, -15, 0)                 # the "Fe3=0" pseudo-buffer


def kress91_extra(T, P):
    e0, e1, e2, e3, t0 = -3.36, -7.01e-7, -1.54e-10, 3.85e-17, 1673
    return ((e1 * P * 1e5 + e2 * P * 1e5 * (T - t0) + e3 * P * P * 1e10) / T
            + e0 * (1 - t0 / T - math.log(T / t0)))


class Redox:
    def __init__(self, fe_model="Borisov", shift=0.0, buffer=QFM):
        self.kress = fe_model == "Kress"
        self.k = KRESS91 if self.kress else BORISOV18
        self.shift, self.buffer = shift, buffer

    def composition_term(self, a):
        b = list(a)
        b[FE2] += b[FE3]
        b[FE3] = 0.0
        x = oxide_mole_fractions(b)
        s = self.k["c"] + sum(d * x[i] for i, d in self.k["d"].items())
        if not self.kress:
            s += -3.081 * x[SI] * x[AL] - 4.37 * x[SI] * x[MG]
        return s

    def lgfo2(self, a, T, P):
        """log fO2 at which the melt's Fe3+/Fe2+ is in equilibrium."""
        s, k = self.composition_term(a), self.k
        if self.kress:
            return (math.log(a[FE3] / 2 / a[FE2]) - k["b"] / T - s - kress91_extra(T, P)) / k["a"] / LN10
        return (math.log10(a[FE3] / a[FE2]) - k["b"] / T - s) / k["a"]

    def buffer_ln_fo2(self, T, P):
        ab, bb, cb = self.buffer
        return ab / T + bb + self.shift * LN10 + cb * (P - 1) / T

    def fe2_fe3(self, a, T, P):
        """Atomic Fe2+/Fe3+ of the melt at the fO2 of the (shifted) buffer."""
        s, k, L = self.composition_term(a), self.k, self.buffer_ln_fo2(T, P)
        if self.kress:
            return 1 / math.exp(k["a"] * L + k["b"] / T + s + kress91_extra(T, P)) / 2
        return 1 / math.exp((k["a"] * L / LN10 + k["b"] / T + s) * LN10)


# ---------------------------------------------------------------- Ariskin & Barmina 1999
# ln K = a / T + b log fO2 + c + d_Na X_Na + d_K X_K + d_P X_P, terms Fe3, Fe2, Al, Mg, Ti.
AB_ILMENITE = [(18933.4, 0.8475, -8.61, 35.4214, 28.9571, -8.6859),
               (2649.1, 0.0544, -0.4271, -1.8146, 20.6115, -1.7339),
               (-14947.7, 0.1778, 9.4357, 0.1175, 3.4801, 2.6951),
               (904.8, 0.034, 0.1111, -1.6455, 14.3103, -6.8648),
               (12245.2, 0.0178, -6.6774, 5.872, 25.2774, -5.3331)]
AB_MAGNETITE = [(20964.7, 0.6159, -8.8187, -10.1838, 32.7525, -14.2506),
                (17013.8, 0.1042, -10.1728, -1.5938, 14.1291, -11.7925),
                (-17128.7, 0.0105, 11.5136, -0.8377, -4.8338, 5.82),
                (14971.4, 0.2021, -8.2121, -10.2151, 13.6451, -25.1426),
                (27422.6, -0.1336, -20.3655, 10.5126, 22.0278, -10.3297)]


def ariskin_barmina(terms, tmin):
    def model(m, redox):
        x = cation_fractions(m.a)

        def lam(T):
            if m.a[FE3] == 0:
                return -30.0
            if m.a[FE2] == 0:
                return -0.7
            return redox.lgfo2(m.a, T, m.P)

        def props(T, lg):
            k = [math.exp(a / T + b * lg + c + dna * x[NA] + dk * x[K] + dp * x[PH])
                 for a, b, c, dna, dk, dp in terms]
            p = [0.0] * 12
            p[FE3] = k[0] * (x[FE2] + x[FE3])
            p[FE2] = k[1] * (x[FE2] + x[FE3])
            p[AL], p[MG], p[TI] = k[2] * x[AL], k[3] * x[MG], k[4] * x[TI]
            return p

        T = root(lambda T: 1 - sum(props(T, lam(T))), tmin, 1800)
        lg = lam(T)
        p = props(T, lg)
        return T, lg, p[MG] / (p[MG] + p[FE2]), p
    return model


# ---------------------------------------------------------------- Nielsen 1985 ilmenite
def nielsen_ilmenite(m, redox):
    x = two_lattice(m.a)
    T = root(lambda T: 1 - math.exp(8950 / T - 3.3) * x[FE2] * x[TI] - 1.57 * x[MG] - 11 * x[CR], 800, 1800)
    p = [0.0] * 12
    p[TI], p[MG], p[CR] = 0.5, 1.57 * x[MG] / 2, 11 * x[CR] / 2
    p[FE2] = 0.5 - p[MG] - p[CR]
    return T, 0.0, p[MG] / (p[MG] + p[FE2]), p


# ---------------------------------------------------------------- Nathan & Van Kirk 1978 magnetite
def nathan_magnetite(m, redox):
    x = cation_fractions(m.a)
    T = (1291 + 516 * x[AL] + 750 * x[TI] + 729 * x[FE3] - 292 * x[FE2] + 560 * x[MG] + 139 * x[CA]
         - 500 * x[NA] - 738 * x[K] + 84 * math.log((x[FE3] ** 2 * x[FE2]) ** (1 / 3))
         + 381 * math.sqrt(x[AL] * (x[NA] + x[K])) + 273.15)
    k = 1.84 * m.a[FE3] ** 2 / m.a[FE2] / m.a[TI]
    u = 2 / (k + 2)  # ulvospinel share
    p = [0.0] * 12
    p[TI], p[FE3], p[FE2] = u, u * k, u + 1
    return T, 0.0, 0.0, p


# ---------------------------------------------------------------- Nielsen 1985 spinel
def nielsen_spinel_terms(m):
    return two_lattice(m.a), cation_fractions(m.a)[AL]


def nielsen_spinel_f(x, v, T):
    q = (-895 / T + 0.89) * x[MG] / (x[MG] + x[FE2])
    kal = math.exp(-4000 / T + 5.2) if T > 1448.5 else math.exp(-59718 / T + 43.67)
    return (2 / 3 - math.exp(8800 / T - 4.95) * x[FE3] - math.exp(11261 / T - 1.89) * x[CR]
            - 2 * math.exp(25000 / T - 17.6) * x[TI] * x[MG] ** 2 / q ** 2 - kal * v * v)


def nielsen_spinel_search(f, tol=0.0005):
    """The step search of the model as written: start at 1350 K with 2 K steps, halve the step at each
    change of sign, stop on a small residual (or residual change), after 300 cycles or above 2500 K.
    Returns T, the cycles, and whether it found a root: a search that saw no change of sign and
    stopped only because the residual changed little between steps has walked along a residual that
    stays away from zero (no liquidus), not onto a root."""
    T, step, previous, n, halved = 1350.0, 2.0, 1.0, 0, False
    while True:
        r = f(T)
        if r > 0:
            if previous < 0 and n > 0:
                step /= 2
                halved = True
            T -= step
        else:
            if previous > 0 and n > 0:
                step /= 2
                halved = True
            T += step
        n += 1
        if abs(r) < tol or (abs(r - previous) < tol and n > 100) or n > 300 or T > 2500:
            return T, n, halved or abs(r) < tol or n > 300 or T > 2500
        previous = r


def all_roots(f, lo, hi, dt=0.01):
    """Every sign change of f on [lo, hi] on a fine grid, each refined by bisection."""
    roots, a, fa = [], lo, f(lo)
    t = lo + dt
    while t <= hi:
        ft = f(t)
        if (fa < 0) != (ft < 0):
            roots.append(root(f, a, t))
        a, fa = t, ft
        t += dt
    return roots


def nielsen_spinel(m, redox):
    x, v = nielsen_spinel_terms(m)
    T, _, found = nielsen_spinel_search(lambda T: nielsen_spinel_f(x, v, T))
    if not found:
        return None
    return T, 0.0, *nielsen_spinel_composition(x, T)


def nielsen_spinel_composition(x, T):
    p = [0.0] * 12
    p[MG] = (-895 / T + 0.89) * x[MG] / (x[MG] + x[FE2])
    p[FE3] = math.exp(8800 / T - 4.95) * x[FE3]
    p[CR] = math.exp(11261 / T - 1.89) * x[CR]
    p[TI] = math.exp(25000 / T - 17.6) * x[TI] * x[MG] ** 2 / p[MG] ** 2
    p[MN] = math.exp(11521 / T - 9.17) * x[MN]
    p[FE2] = 1 / 3 - p[MG] + p[TI] - p[MN]
    p[AL] = 1 - p[TI] - p[FE3] - p[FE2] - p[MG] - p[MN] - p[CR]
    return p[CR] / (p[CR] + p[AL]), p


# ---------------------------------------------------------------- Ariskin & Nikolaev 1996 spinel
class Fe3Fo:
    """Melt Fe2+/Fe3+ = A Fo(%) + B with Fo from Ford et al. 1983 at its own liquidus."""

    def __init__(self, A, B):
        self.A, self.B = A, B


def ariskin_nikolaev_terms(a, T, lg, ferric):
    x = cation_fractions(a)
    a1 = x[AL] / (x[AL] + x[NA] + x[K])
    a2 = x[SI] / (x[SI] + x[AL])
    n = x[SI] + x[TI] + x[AL] + x[FE3] + x[PH]
    a3 = (1 - n) / n
    if ferric:
        L = math.log(x[FE3] / x[FE2])
        kfe3 = math.exp(58107 / T + 2.007 * lg - 3.026 * L - 3.648 * math.log(a1) - 30.623)
    else:
        L, kfe3 = -10.0, 0.0
    dmg = math.exp(17996 / T + 0.581 * lg - 1.192 * L - 3.203 * math.log(a2) - 10.832) * x[MG] / x[FE2]
    dcr = math.exp(22278 / T + 0.267 * lg - 1.115 * math.log(a3) - 7.478) * x[CR] / x[AL]
    t = 100 * x[TI] * math.exp(29209 / T + 0.84 * lg - 1.731 * L - 2.442 * math.log(a1) - 21.524)
    return a2, kfe3, dmg, dcr, t


def ariskin_nikolaev(m, redox, setting=None, lg_given=-1000.0):
    """setting: None (buffer of `redox`), a Fe3Fo, or "Fe3" (the Fe3=0 buffer, iron left ferrous, the
    log fO2 lg_given as the engine holds it; the buffer's own value at T when none is held)."""
    fo = ford(m)[1] if isinstance(setting, Fe3Fo) else None
    ferric = setting != "Fe3"

    def redox_step(T):
        a = list(m.a)
        fe = a[FE2] + a[FE3]
        a[FE2], a[FE3] = fe, 0.0
        if not ferric:  # all iron stays ferrous
            lg = lg_given if lg_given > -1000 else (FE3_BUFFER[0] / T + FE3_BUFFER[1]) / LN10
            return a, lg
        r = setting.A * 100 * fo + setting.B if fo is not None else redox.fe2_fe3(a, T, m.P)
        a[FE3] = fe / (r + 1)
        a[FE2] = r * a[FE3]
        return a, redox.lgfo2(a, T, m.P)

    T, n = 1473.0, 0
    while True:
        t_old = T
        a, lg = redox_step(T)
        xa = two_lattice(a)
        q = xa[FE2] * xa[CR] ** 2
        a2, kfe3, dmg, dcr, t = ariskin_nikolaev_terms(a, T, lg, ferric)
        pfe2 = (t + 1 / 3) / (dmg + 1)
        c = 0.75 * kfe3 * pfe2
        e = (1 - 2 * c - 3 * t) / (1 / dcr + 1)
        g = (1 - 2 * c) / (dmg + 1)
        h = g * e * e / q
        T = 43656 / (math.log(h) - 0.457 * lg + 6.514 * math.log(a2) + 14.598)
        n += 1
        if not (abs(t_old - T) >= 0.01 and n <= 100):
            break
    assert n <= 100
    T = (t_old + T) / 2
    lg, p = ariskin_nikolaev_composition(m, T, redox_step, ferric)
    return T, lg, p[CR] / (p[CR] + p[AL]), p


def ariskin_nikolaev_composition(m, T, redox_step, ferric):
    a, lg = redox_step(T)
    _, kfe3, dmg, dcr, t = ariskin_nikolaev_terms(a, T, lg, ferric)
    p = [0.0] * 12
    p[TI] = t
    p[FE2] = (t + 1 / 3) / (dmg + 1)
    p[FE3] = kfe3 * p[FE2]
    p[MG] = dmg * p[FE2]
    p[AL] = (2 / 3 - p[FE3] - 2 * t) / (dcr + 1)
    p[CR] = dcr * p[AL]
    return lg, p


# ---------------------------------------------------------------- cases
# oxide wt%: SiO2 TiO2 Al2O3 FeO* MnO MgO CaO Na2O K2O P2O5 Cr2O3
DEFAULT = [50, 1, 15, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1]
FERROBASALT = [48.5, 2.5, 13.0, 13.0, 0.22, 6.0, 10.5, 2.8, 0.45, 0.3, 0.03]


def melt(oxides, fe3_share, p_bar):
    fe2o3, feo = split_iron(oxides[3], fe3_share)
    ox = oxides[:3] + [fe2o3, feo] + oxides[4:]
    return Melt("", ox, p_bar=p_bar)


# (melt name, oxides, Fe3+ share of the iron, P bar, Fe model, buffer shift)
CASES = [
    ("default", DEFAULT, 0.10, 1.0, "Borisov", 0.0),
    ("default", DEFAULT, 0.25, 5000.0, "Kress", 1.0),
    ("ferrobasalt", FERROBASALT, 0.10, 5000.0, "Borisov", 0.0),
    ("ferrobasalt", FERROBASALT, 0.25, 1.0, "Kress", 1.0),
]

MODELS = [
    ("Spinel", "Ariskin & Nikolaev 1996", ariskin_nikolaev),
    ("Spinel", "Nielsen 1985", nielsen_spinel),
    ("Ilmenite", "Ariskin & Barmina 1999", ariskin_barmina(AB_ILMENITE, 800)),
    ("Ilmenite", "Nielsen 1985", nielsen_ilmenite),
    ("Magnetite", "Ariskin & Barmina 1999", ariskin_barmina(AB_MAGNETITE, 1000)),
    ("Magnetite", "Nathan & VanKirk 1978", nathan_magnetite),
]


def cpp_row(phase, name, case, T, lg, par, p):
    vals, _, oxy = store(p)
    v = ", ".join(f"{x:.10f}" for x in vals)
    return f'    {{ph{phase}, "{name}", {case}, {T:.6f}, {lg:.8f}, {par:.10f}, {{{v}}}, {oxy:.10f}}},'


if __name__ == "__main__":
    print("// case: (melt, Fe3+ share of the iron, P bar, Fe model, QFM shift)")
    for i, (mname, ox, share, P, fe_model, shift) in enumerate(CASES):
        print(f"//   {i}: {mname}, {share}, {P}, {fe_model}, {shift}")
    for phase, name, model in MODELS:
        for i, (mname, ox, share, P, fe_model, shift) in enumerate(CASES):
            m = melt(ox, share, P)
            result = model(m, Redox(fe_model, shift))
            if result is None:
                print(f"    // {phase} {name}, case {i}: no liquidus")
                continue
            print(cpp_row(phase, name, i, *result))

    print("// Nielsen 1985 spinel: every root of the residual on [700, 2500] K and the root the step search reaches")
    for i, (mname, ox, share, P, fe_model, shift) in enumerate(CASES):
        m = melt(ox, share, P)
        x, v = nielsen_spinel_terms(m)
        f = lambda T: nielsen_spinel_f(x, v, T)
        T, n, found = nielsen_spinel_search(f)
        print(f"//   case {i}: roots {[round(r, 4) for r in all_roots(f, 700, 2500)]}; search {T:.6f} after {n} cycles,"
              f" {'a root' if found else 'no root'}, residual there {f(T):.6f}")

    m = melt(DEFAULT, 0.10, 1.0)
    x, v = nielsen_spinel_terms(m)
    T, n, _ = nielsen_spinel_search(lambda T: nielsen_spinel_f(x, v, T), tol=0.0)
    print(f"//   case 0 with a tolerance of 0: {T:.9f} after {n} cycles")

    print("// Ariskin & Barmina 1999 with one iron species in the default melt, 1 bar (log fO2 -30 / -0.7)")
    for share in (0.0, 1.0):
        for phase, name, model in MODELS:
            if name == "Ariskin & Barmina 1999":
                try:
                    r = model(melt(DEFAULT, share, 1.0), Redox())
                    print(f"//   {phase}, Fe3+ share {share}: T {r[0]:.6f}, log fO2 {r[1]}, mgn {r[2]:.10f}")
                except AssertionError:
                    print(f"//   {phase}, Fe3+ share {share}: no root on its bracket")

    print("// Ariskin & Nikolaev 1996 spinel, case 0 melt and P, other redox settings")
    m = melt(DEFAULT, 0.10, 1.0)
    for label, setting, lg in (("Fe3Fo A=-0.05 B=9", Fe3Fo(-0.05, 9.0), -1000.0),
                               ("Fe3 buffer, log fO2 held -32.6", "Fe3", -32.6),
                               ("Fe3 buffer, none held", "Fe3", -1000.0)):
        T, lgc, par, p = ariskin_nikolaev(m, Redox(), setting, lg)
        print(f"//   {label}:")
        print(cpp_row("Spinel", "Ariskin & Nikolaev 1996", 0, T, lgc, par, p))
    print(f"//   Ford et al. 1983 forsterite of that melt: {ford(m)[1]:.10f}")
