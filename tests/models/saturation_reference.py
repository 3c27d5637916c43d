#!/usr/bin/env python3
"""Reference numbers for tests/models/test_saturation_models.cpp.

Evaluates the published fluid-saturation, sulfur-saturation, sulfide and sulfate equations directly,
with no code shared with the C++ models: the melt is brought from oxide wt% to gram-atoms per 100 g
by hand, every root is found here by plain bisection (or Newton for the cubic equations of state),
and the degassed melts are solved from the equilibrium condition written out anew.

Run:  python3 tests/models/saturation_reference.py
It prints the numbers the C++ tables hold, each with its label.
"""
import math

M = [28.09, 47.88, 26.98, 55.85, 55.85, 54.94, 24.31, 40.08, 22.99, 39.1, 30.97, 52.0]
NOX = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
PER_OXIDE = [1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2]
SI, TI, AL, FE3, FE2, MN, MG, CA, NA, K, PH, CR = range(12)
M_H, M_C, M_O, M_S = 1.0, 12.01, 16.0, 32.06
M_TR = {"Ni": 58.69, "Cu": 63.55, "Co": 58.93, "Zn": 65.39, "Pb": 207.2, "V": 50.94}
O_TR = {"Ni": 1, "Cu": 0.5, "Co": 1, "Zn": 1, "Pb": 1, "V": 1.5}
H2O, CO2 = 2 * M_H + M_O, M_C + 2 * M_O


class Melt:
    """Gram-atoms per 100 g: cations (list of 12), H, C (of CO2), O, traces (dict)."""

    def __init__(self, oxides, h2o=0.0, co2_ppm=0.0, traces=None):
        traces = traces or {}
        el = [oxides[i] * M[i] / (M[i] + NOX[i] * M_O) for i in range(12)]
        oxy = sum(el[i] / M[i] * NOX[i] * M_O for i in range(12))
        h = h2o * 2 * M_H / H2O
        c = co2_ppm / 1e4 * M_C / CO2
        oxy += h2o * M_O / H2O + co2_ppm / 1e4 * 2 * M_O / CO2
        tr = {k: v / 1e4 for k, v in traces.items()}
        oxy += sum(tr[k] / M_TR[k] * O_TR[k] * M_O for k in tr)
        total = sum(el) + h + c + oxy + sum(tr.values())
        f = 100.0 / total
        self.a = [el[i] * f / M[i] for i in range(12)]
        self.H = h * f / M_H
        self.C = c * f / M_C
        self.O = oxy * f / M_O
        self.tr = {k: tr[k] * f / M_TR[k] for k in tr}

    def mass(self):
        return (sum(self.a[i] * M[i] for i in range(12)) + self.H * M_H + self.C * M_C + self.O * M_O
                + sum(self.tr[k] * M_TR[k] for k in self.tr))

    def oxide_moles(self, fe_as_feo=True):
        n = [self.a[i] / PER_OXIDE[i] for i in range(12)]
        if fe_as_feo:
            n[FE2] = self.a[FE2] + self.a[FE3]
            n[FE3] = 0.0
        return n

    def wt_h2o(self):
        return self.H / 2 * H2O

    def ppm_co2(self):
        return self.C * CO2 * 1e4

    def sio2(self):
        return self.a[SI] * (M[SI] + 2 * M_O)

    def dry_mass(self):
        return self.mass() - self.H / 2 * H2O - self.C * CO2


def bisect(f, lo, hi, n=200):
    flo = f(lo)
    for _ in range(n):
        mid = (lo + hi) / 2
        fm = f(mid)
        if (fm > 0) == (flo > 0):
            lo, flo = mid, fm
        else:
            hi = mid
    return (lo + hi) / 2


def first_crossing(f, lo, hi, factor=1.1):
    a, fa = lo, f(lo)
    while a < hi:
        b = min(a * factor, hi)
        fb = f(b)
        if (fa > 0) != (fb > 0):
            return bisect(f, a, b)
        a, fa = b, fb
    return None


def largest_root(a2, a1, a0):
    """Largest real root of z^3 + a2 z^2 + a1 z + a0 by Newton from above all roots."""
    z = 1 + max(abs(a2), abs(a1), abs(a0))
    for _ in range(500):
        fz = ((z + a2) * z + a1) * z + a0
        dz = fz / ((3 * z + 2 * a2) * z + a1)
        z -= dz
        if abs(dz) < 1e-15 * max(1, abs(z)):
            break
    return z


# ---- Moore et al. 1998 ----

def moore_phi(P, T):
    t = T + 0.15
    a = (115.98 - 0.0016295 * t - 1.4984e-5 * t * t) / (8.314e-5 * 14.5 * t ** 1.5)
    B = 14.5 * P / (83.14 * t)
    A = a * B
    Z = largest_root(-1, A - B - B * B, -A * B)
    return math.exp(Z - 1 - math.log(Z - B) - a * math.log(1 + B / Z))


def moore_h2o_moles(melt, P, T, X=1.0):
    """Moles of H2O dissolved with the melt's oxides (anhydrous mole fractions, FeO total)."""
    n = melt.oxide_moles()
    N = sum(n)
    x = [v / N for v in n]
    f = moore_phi(P, T) * X * P
    lnX = (2565 / T + (P / T) * (-1.997 * x[AL] - 0.9275 * x[FE2] + 2.736 * x[NA]) + 1.171 * math.log(f) - 14.21) / 2
    Xm = math.exp(lnX)
    return Xm * N / (1 - Xm)


def moore_psat(melt, T):
    return first_crossing(lambda P: moore_h2o_moles(melt, P, T) - melt.H / 2, 1e-6, 1e5, 1.05)


# ---- VolatileCalc (Newman & Lowenstern 2002) ----

def mrk_phi(a, b, P, T, R=83.14321):
    A = a * P / (R * R * T ** 2.5)
    B = b * P / (R * T)
    Z = largest_root(-1, A - B - B * B, -A * B)
    return math.exp(Z - 1 - math.log(Z - B) - A / B * math.log(1 + B / Z))


def vc_phis(P, T):
    # The a terms are in atm cm6 K^0.5 / mol2; with R in cm3 bar / (K mol) they are taken to bar.
    t = T - 273.15
    a_h = (166800000 - 193080 * t + 186.4 * t * t - 0.071288 * t ** 3) * 1.01325
    a_c = (73030000 - 71400 * t + 21.57 * t * t) * 1.01325
    return mrk_phi(a_h, 14.6, P, T), mrk_phi(a_c, 29.7, P, T)


def vc_speciation(nH, nR, nC, W, basalt):
    """Molecular water mole fraction; the hydroxyl fraction y by bisection on its speciation equation."""
    if W < 0.6:
        return math.exp(-5.827) * W ** 1.855 if basalt else math.exp(-5.526) * W ** 1.977
    K0, K1, K2, K3 = (9.143, 3.295, 12.038, 1.144) if basalt else (9.345, 4.304, 12.554, 4.656)
    v = nH / (nH + nR)
    w = 1 - v
    u = nH / (nH + nR + nC)

    def F(y):
        return math.log(y * y / ((v - y / 2) * (w - y / 2))) + K0 - K1 * (y - 1) - K2 * (w - y) - K3 * (v - y)

    y = bisect(F, 1e-150, 2 * min(v, w) * (1 - 1e-15), 200)
    return max(0.0, u - y / 2)


def vc_factors(basalt, sio2, P, T):
    R = 83.144448
    if basalt:
        s = min(max(sio2, 40), 49)
        pi_c = (8.7e-6 - 1.698e-7 * s) / 3.8e-7
        pi_h = (1.29e-6 * s - 3.04e-5) / 3.28e-5
        return (3.28e-5 * pi_h * math.exp(-12 * (P - 1) / (R * T)),
                3.8e-7 * pi_c * math.exp(-23 * (P - 1) / (R * T)))
    i0 = 0.0008903450977598917  # about 1 / 1123.16 K, as VolatileCalc writes it
    return (0.0323 / 712.2 * math.exp(-5 * (P - 799) / (R * T) + (1 / T - i0) * 2224.2351046698873),
            3.97e-4 / 901.6 * math.exp(-28 * (P - 750) / (R * T) + (1 / T - i0) * 4861 / 1.9872))


def vc_fractions(melt, P, T):
    W, C, S = melt.wt_h2o(), melt.ppm_co2(), melt.sio2()
    basalt = S < 63
    nC = C * 1e-4 / CO2
    nH = W / H2O
    nR = (100 - W - C * 1e-4) / (36.594 if basalt else 32.5)
    xC = nC / (nC + nR + nH)
    xH = vc_speciation(nH, nR, nC, W, basalt)
    ph, pc = vc_phis(P, T)
    fh, fc = vc_factors(basalt, S, P, T)
    return xH / fh / (ph * P), xC / fc / (pc * P)


def vc_psat(melt, T):
    """Saturation pressure, raised to 1 bar when the melt saturates below it."""
    excess = lambda P: sum(vc_fractions(melt, P, T)) - 1
    P = 1.0 if excess(1.0) <= 0 else first_crossing(excess, 1.0, 1e5, 1.05)
    xh, xc = vc_fractions(melt, P, T)
    return P, xh / (xh + xc)


def vc_dissolved(melt, P, T, X):
    """Moles of H2O and CO2 the melt's dry part holds at P under a fluid of H2O fraction X."""
    dry = melt.dry_mass()
    basalt = melt.sio2() / melt.mass() * 100 < 63
    sio2_mass = melt.sio2()
    nR = dry / (36.594 if basalt else 32.5)
    ph, pc = vc_phis(P, T)
    fh, fc = X * ph * P, (1 - X) * pc * P

    def co2_for(h):
        c = 0.0
        for _ in range(100):
            s = sio2_mass / (dry + H2O * h + CO2 * c) * 100
            x = fc * vc_factors(basalt, s, P, T)[1]
            c = x * (nR + h) / (1 - x)
        return c

    def res(h):
        c = co2_for(h)
        mass = dry + H2O * h + CO2 * c
        return vc_speciation(h, nR, c, H2O * h / mass * 100, basalt) - fh * vc_factors(basalt, sio2_mass / mass * 100, P, T)[0]

    h = 0.0 if fh <= 0 else first_crossing(res, 1e-12, 20 * dry / H2O)
    return h, (co2_for(h) if fc > 0 else 0.0)


# ---- Iacono-Marziano et al. 2012 ----

def im_terms(n, nh):
    s = sum(n) + nh
    x = [v / s for v in n]
    xh = nh / s
    nbo = 2 * (xh + x[K] + x[NA] + x[CA] + x[MG] + x[FE2] - x[AL]) / (
        2 * x[SI] + 2 * x[TI] + 3 * x[AL] + x[MG] + x[FE2] + x[CA] + x[NA] + x[K] + xh)
    xai = x[AL] / (x[CA] + x[NA] + x[K])
    sumx = 4.4 * xai - 16.4 * xh - 17.1 * (x[FE2] + x[MG]) + 22.8 * (x[NA] + x[K])
    return nbo, sumx


def im_psat(melt, T):
    W, C = melt.wt_h2o(), melt.ppm_co2()
    nbo, sumx = im_terms(melt.oxide_moles(), melt.H / 2)

    def parts(P):
        ph = math.exp((math.log(W) - 2.116 * nbo + 3.244 + 0.022 * P / T) / 0.521) if W > 0 else 0
        pc = math.exp(math.log(C) - sumx - 17.3 * nbo + 6.0 - 0.12 * P / T) if C > 0 else 0
        return ph, pc

    P = first_crossing(lambda P: sum(parts(P)) - P, 1e-3, 1e5, 1.05)
    ph, pc = parts(P)
    return P, ph / (ph + pc)


def im_dissolved(melt, P, T, X):
    dry = melt.dry_mass()
    n = melt.oxide_moles()

    def co2_for(h):
        if X >= 1:
            return 0.0
        nbo, sumx = im_terms(n, h)
        q = math.exp(sumx + math.log((1 - X) * P) + 17.3 * nbo - 6.0 + 0.12 * P / T) * 1e-6
        return q * (dry + H2O * h) / (CO2 * (1 - q))

    def res(h):
        nbo, _ = im_terms(n, h)
        c = co2_for(h)
        W = H2O * h / (dry + H2O * h + CO2 * c) * 100
        return W - math.exp(0.521 * math.log(X * P) + 2.116 * nbo - 3.244 - 0.022 * P / T)

    h = 0.0 if X <= 0 else first_crossing(res, 1e-12, 20 * dry / H2O)
    return h, co2_for(h)


def degas(melt, P, T, dissolved, co2_soluble=True):
    """Melt H2O wt%, CO2 ppm and fluid H2O mole fraction after degassing at P (closed system)."""
    h0, c0 = melt.H / 2, melt.C
    dry = melt.dry_mass()

    def state(X):
        h, c = dissolved(melt, P, T, X)
        if not co2_soluble:
            c = c0
        return h, c

    def res(X):
        h, c = state(X)
        return (h0 - h) * (1 - X) - ((c0 - c) if co2_soluble else 0) * X

    X = 1.0 if (c0 <= 0 or not co2_soluble) else bisect(res, 0.0, 1.0)
    h, c = state(X)
    if h0 - h + (c0 - c) <= 0:  # undersaturated: the melt keeps everything
        return melt.wt_h2o(), melt.ppm_co2(), float("nan")
    mass = dry + H2O * h + CO2 * c
    return H2O * h / mass * 100, CO2 * c / mass * 1e6, X


# ---- Sulfur ----

def cation_fractions(melt, S=0.0):
    a = list(melt.a)
    a[FE2] -= S
    s = sum(a)
    return [v / s for v in a]


def ppm_to_moles(ppm):
    return ppm / 1e4 / M_S


def oneill_sulfide(melt):
    FeO = melt.a[FE2] * (M[FE2] + M_O)
    ni = melt.tr.get("Ni", 0) * M_TR["Ni"] * 1e4
    cu = melt.tr.get("Cu", 0) * M_TR["Cu"] * 1e4
    rni, rcu = 0.013 * ni / FeO, 0.025 * cu / FeO
    fe = 1 / (1 + rni + rcu)
    s = fe * (1 + rni + rcu / 2)
    mass = fe * M[FE2] + rni * fe * M_TR["Ni"] + rcu * fe * M_TR["Cu"] + s * M_S
    f = 100 / mass
    return {"Fe": fe * f, "Ni": rni * fe * f, "Cu": rcu * fe * f, "S": s * f}


def scss_oneill(melt, T, P):
    c = cation_fractions(melt)
    FeO = melt.a[FE2] * (M[FE2] + M_O)
    ni = melt.tr.get("Ni", 0) * M_TR["Ni"] * 1e4
    cu = melt.tr.get("Cu", 0) * M_TR["Cu"] * 1e4
    u = c[FE2] + c[FE3] + c[MN]
    lnC = 8.77 - 23590 / T + (1673 / T) * (6.7 * (c[NA] + c[K]) + 4.9 * c[MG] + 8.1 * c[CA] + 8.9 * u + 5 * c[TI]
                                           + 1.8 * c[AL] - 22.2 * c[TI] * u + 7.2 * u * c[SI]) - 2.06 * math.erf(-7.2 * u)
    G = (137778 - 91.666 * T + 8.474 * T * math.log(T)) / (8.31441 * T) + (-291 * P / 10 + 351 * math.erf(P / 10)) / T
    F = math.log((1 - c[FE2]) / (1 + 0.013 * ni / FeO + 0.025 * cu / FeO))
    r = 1 - c[FE2]
    lnaFeO = math.log(c[FE2]) + (r * r * (28870 - 14710 * c[MG] + 1960 * c[CA] + 43300 * c[NA] + 95380 * c[K]
                                          - 76880 * c[TI]) + r * (-62190 * c[SI] + 31520 * c[SI] ** 2)) / (8.31441 * T)
    return math.exp(lnC + G + F - lnaFeO)


def oxide_moles_plain(melt):
    return [melt.a[i] / PER_OXIDE[i] for i in range(12)]


def scss_li2009(melt, T, P):
    n = oxide_moles_plain(melt)
    N = sum(n) + melt.H
    lnX = (-4740 / T - 1.76 - 0.021 * P - 3.192 * n[SI] / N + 2.565 * n[TI] / N + 2.709 * n[CA] / N
           + 5.559 * n[FE2] / N - 3.049 * melt.H / N)
    X = math.exp(lnX)
    return X * N / (1 - X) * 1e4 * M_S


def scss_fortin(melt, T, P):
    # Mole fractions of the oxides and of H2O as one molecule per two H (the papers' X(H2O)).
    n = melt.oxide_moles()
    N = sum(n) + melt.H / 2
    x = [v / N for v in n]
    lnS = (34.784 - 5772.3 / T - 346.54 * (P / 10) / T - 25.499 * x[SI] - 18.344 * x[TI] - 27.381 * x[AL]
           - 17.275 * x[FE2] - 22.398 * x[MG] - 20.378 * x[CA] - 18.954 * x[NA] - 32.194 * x[K]
           - 20.393 * melt.H / 2 / N)
    return math.exp(lnS)


def scss_li2005(melt, T, P):
    N = sum(oxide_moles_plain(melt))
    c = cation_fractions(melt)
    lnX = (-7400 / T + 1.229 - 0.021 * P - 0.311 * math.log(c[FE2]) - 6.166 * c[SI] - 9.153 * (c[NA] + c[K])
           - 1.914 * c[MG] + 6.594 * c[FE2])
    X = math.exp(lnX)
    return X * N / (1 - X) * 1e4 * M_S


def xfes(sulfide):
    return sulfide["Fe"] / (sulfide["Fe"] + sulfide["Ni"] + sulfide["Cu"])


def scss_smythe(melt, T, P, sulfide):
    s = sum(melt.a) + melt.H
    a = [v / s for v in melt.a]
    aH = melt.H / s
    lnS = ((122175 - 80.28 * T + 8.474 * T * math.log(T)) / (8.314 * T) + 9.087
           + (-27561 * a[SI] - 11220 * a[TI] - 18450 * a[AL] - 13970 * a[MG] - 7831 * a[CA] - 34274 * a[FE2]
              - 13247 * a[NA] - 29015 * a[K] - 17495 * aH + 116568 * a[SI] * a[FE2]) / T
           - 269.4 * (P / 10) / T - math.log(a[FE2]) + math.log(xfes(sulfide)))
    return math.exp(lnS)


def scss_ding(melt, T, P, sulfide):
    c = cation_fractions(melt)
    lnS = (-4951.22051711387 / T + 12.1002381735966 - 273.484476365894 * (P / 10) / T - 3.64386507307915 * c[SI]
           + 4.02527184950489 * c[TI] - 3.93600020247686 * c[AL] + 4.17363260858042 * c[CA]
           + 5.57489267822404 * c[FE2] - 40.6776384099725 * c[TI] * c[FE2])
    ppm = math.exp(lnS)
    ni = sulfide["Ni"] * M_TR["Ni"]
    if ni > 8.5:
        ppm /= 0.0013 * ni * ni - 0.0109 * ni + 1
    return ppm


def scss_wallace(melt, T, lgfo2, sulfide):
    N = sum(oxide_moles_plain(melt))
    c = cation_fractions(melt)
    K1 = math.exp(1.0449 * (6099.2373 / T - 2.3308 + 0.1719 * lgfo2 - 4.0247 * c[SI] + 3.2556 * c[FE2]
                            + 10.2634 * (c[NA] + c[K])))
    K2 = 10 ** (-6471.7 / T + 0.706)
    t = xfes(sulfide) * 10 ** (lgfo2 / 2) / K2 / K1
    lnX = (0.3 * math.log(t * t) - 0.179 * lgfo2 * math.log(10) + 0.388 * math.log(c[FE2]) - 17500 / T + 0.744
           + 1.56 * c[SI] + 8.69 * (c[FE2] + 2 * c[FE3]) + 8.07 * c[CA] + 6.37 * (c[K] + c[NA]))
    X = math.exp(lnX)
    return X * N / (1 - X) * 1e4 * M_S


def scas_zajacz(melt, T):
    n = melt.oxide_moles()
    N = sum(n) + melt.H / 2
    x = [v / N for v in n]
    xh = melt.H / 2 / N
    L = x[NA] + x[K] + x[CA]
    Mm = 2 * x[AL] + x[SI]
    o = max(0, 2 * (L + x[MG] + x[FE2] - x[AL]) / Mm)
    t = 3.11 * (L - x[AL]) if x[AL] < L else 1.54 * (x[AL] - x[K] - x[NA] - x[CA])
    v = (t + 251 * x[CA] ** 2 + 57 * x[MG] ** 2 + 154 * x[FE2] ** 2) / Mm / (1 + 4.8 * o)
    w = math.log(v * math.exp(-7890 / T) * (xh * (2.09 - 1.65 * o) + 0.42 * o + 0.23))
    X = math.exp(1.226 * w + 0.079) / x[CA]
    return X * N / (1 - X) * 1e4 * M_S


KW = [("Ni", 3300, 1.869, 1, [(-0.9, "Ni")]),
      ("Cu", 4200, 0.7, 0.5, [(2.2, "O"), (-1.03, "Cu")]),
      ("Co", 1280, 1.964, 1, [(0.6, "O"), (-0.28, "Ni")]),
      ("Zn", -990, 1.915, 1, [(-0.67, "O"), (0.69, "Ni"), (-1.02, "Cu")]),
      ("Pb", 1260, 1.834, 1, [(0.45, "O")]),
      ("V", -2840, 2.524, 1.5, [(-5.34, "O")])]


def kiseeva_sulfide(melt, T):
    """The sulfide whose metals follow from their D values at its own mole fractions, whose O is
    0.24 FeO* (less with Ni) and which weighs 100 g: the fixed point, found by iterating the whole
    composition to 1e-14."""
    feo = (melt.a[FE2]) * (M[FE2] + M_O)  # melt without sulfide S
    comp = {"Fe": 100 / (M[FE2] + M_S), "O": 0.0}
    comp.update({k: 0.0 for k, *_ in KW})
    for _ in range(100000):
        metals = comp["Fe"] + comp["Ni"] + comp["Cu"]
        X = {"O": comp["O"] / metals, "Ni": comp["Ni"] / metals, "Cu": comp["Cu"] / metals}
        xfe = comp["Fe"] / metals
        new = {"Fe": comp["Fe"]}
        for el, A, B, n, eps in KW:
            logD = A / T + B - n * math.log10(feo / xfe) + 1673 / T * sum(e * math.log10(1 - X[w]) for e, w in eps)
            new[el] = melt.tr.get(el, 0) * 10 ** logD
        xni = new["Ni"] / (comp["Fe"] + new["Ni"] + new["Cu"])
        k = 0.97 if feo < 13 else 0.92
        new["O"] = feo * 0.24 / M_O * (1 - k * xni) ** 2
        s = new["Fe"] - new["O"] + sum(new[el] * O_TR[el] for el, *_ in KW)
        mass = new["Fe"] * M[FE2] + new["O"] * M_O + s * M_S + sum(new[el] * M_TR[el] for el, *_ in KW)
        new["Fe"] = comp["Fe"] + (100 - mass) / (M[FE2] + M_S) * 0.5
        done = abs(new["Fe"] - comp["Fe"]) < 1e-14 and all(abs(new[e] - comp[e]) < 1e-16 for e in comp)
        comp = new
        if done:
            break
    s = comp["Fe"] - comp["O"] + sum(comp[el] * O_TR[el] for el, *_ in KW)
    mass = comp["Fe"] * M[FE2] + comp["O"] * M_O + s * M_S + sum(comp[el] * M_TR[el] for el, *_ in KW)
    f = 100 / mass
    out = {k: v * f for k, v in comp.items()}
    out["S"] = s * f
    return out


DEFAULT = [50, 1, 15, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1]
RHYOLITE = [76, 0.1, 12.5, 0, 1.0, 0.05, 0.1, 0.6, 3.8, 4.8, 0.02, 0]
ANDESITE = [55.5, 1.4, 16.0, 1.0557, 8.55, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01]


def main():
    wet = Melt(DEFAULT, 3, 1000)
    rhy = Melt(RHYOLITE, 5, 500)
    T1, T2 = 1473.15, 1123.15
    print("# Saturation pressures, bar, and fluid H2O fraction")
    for name, melt, T in (("wet default 1200 C", wet, T1), ("rhyolite 850 C", rhy, T2)):
        print(name, "Moore", "%.6f" % moore_psat(melt, T))
        print(name, "VolatileCalc %.6f %.9f" % vc_psat(melt, T))
        print(name, "Iacono %.6f %.9f" % im_psat(melt, T))
    low = Melt(DEFAULT, 0.5, 0)
    print("0.5 wt% H2O Moore", "%.6f" % moore_psat(low, T1))
    for w in (20, 30):
        print("%d wt%% H2O Moore" % w, "%.6f" % moore_psat(Melt(DEFAULT, w, 0), T1))
    co2rich = Melt(DEFAULT, 0.5, 10000)
    print("1 wt%% CO2 VolatileCalc %.6f %.9f" % vc_psat(co2rich, T1))
    print("1 wt%% CO2 Iacono %.6f %.9f" % im_psat(co2rich, T1))
    # VolatileCalc's own steps, never larger than 1 % of the start, run out of rounds here.
    nearly_dry = Melt(RHYOLITE, 0.13, 0)
    print("0.13 wt%% H2O rhyolite 700 C VolatileCalc %.9f %.9f" % vc_psat(nearly_dry, 973.15))
    sio2_38 = Melt([38, 2, 14, 0, 13, 0.2, 12, 14, 3.5, 1.5, 0.8, 0], 2, 2000)
    print("38 wt%% SiO2 VolatileCalc %.6f %.9f" % vc_psat(sio2_38, T1))
    print("# Degassed at 500 bar: H2O wt%, CO2 ppm, fluid X(H2O)")
    for name, melt, T in (("wet default 1200 C", wet, T1), ("rhyolite 850 C", rhy, T2)):
        print(name, "Moore %.9f %.6f %.9f" % degas(melt, 500, T, lambda m, P, T, X: (moore_h2o_moles(m, P, T, X) if X > 0 else 0, m.C), False))
        print(name, "VolatileCalc %.9f %.6f %.9f" % degas(melt, 500, T, vc_dissolved))
        print(name, "Iacono %.9f %.6f %.9f" % degas(melt, 500, T, im_dissolved))
    print("# Moore water fugacity coefficient at 1473.15 K:", ["%.9f" % moore_phi(P, T1) for P in (500, 2000, 5000)])

    print("# Sulfur, ppm")
    morb = Melt(DEFAULT)
    print("MORB 1200 C 1 kbar ONeill %.6f Li2009 %.6f Fortin %.6f Li2005 %.6f Zajacz %.6f" % (
        scss_oneill(morb, T1, 1), scss_li2009(morb, T1, 1), scss_fortin(morb, T1, 1), scss_li2005(morb, T1, 1),
        scas_zajacz(morb, T1)))
    fes = oneill_sulfide(morb)
    print("MORB Smythe %.6f Ding %.6f Wallace(lgfO2 -8) %.6f" % (
        scss_smythe(morb, T1, 1, fes), scss_ding(morb, T1, 1, fes), scss_wallace(morb, T1, -8.0, fes)))
    ande = Melt(ANDESITE, 2, 0, {"Ni": 150, "Cu": 100})
    T3 = 1373.15
    sul = oneill_sulfide(ande)
    print("andesite ONeill sulfide Fe %.10f Ni %.10f Cu %.10f S %.10f FeNi %.10f" % (
        sul["Fe"], sul["Ni"], sul["Cu"], sul["S"], sul["Fe"] / (sul["Fe"] + sul["Ni"])))
    print("andesite 1100 C 2 kbar ONeill %.6f Li2009 %.6f Fortin %.6f Li2005 %.6f Zajacz %.6f" % (
        scss_oneill(ande, T3, 2), scss_li2009(ande, T3, 2), scss_fortin(ande, T3, 2), scss_li2005(ande, T3, 2),
        scas_zajacz(ande, T3)))
    print("andesite Smythe %.6f Ding %.6f Wallace(lgfO2 -8.5) %.6f" % (
        scss_smythe(ande, T3, 2, sul), scss_ding(ande, T3, 2, sul), scss_wallace(ande, T3, -8.5, sul)))
    kmelt = Melt(ANDESITE, 2, 0, {"Ni": 150, "Cu": 100, "Co": 40, "Zn": 80, "Pb": 5, "V": 200})
    kw = kiseeva_sulfide(kmelt, T3)
    print("andesite Kiseeva sulfide", " ".join("%s %.10f" % (k, v) for k, v in sorted(kw.items())),
          "FeNi %.10f" % (kw["Fe"] / (kw["Fe"] + kw["Ni"])))


if __name__ == "__main__":
    main()
