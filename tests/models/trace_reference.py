#!/usr/bin/env python3
"""Reference numbers for the trace-element model tests (tests/models/test_traces.cpp).

Each model is evaluated here from its published equations, separately from the C++ code, on the
fixture melt and minerals that the tests build (gram-atoms per 100 g). Run: python3 trace_reference.py
"""
import math

CAT_MASS = [28.09, 47.88, 26.98, 55.85, 55.85, 54.94, 24.31, 40.08, 22.99, 39.1, 30.97, 52]
OX_PER_CAT = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
SI, TI, AL, FE3, FE2, MN, MG, CA, NA, K, P, CR = range(12)
M_NI, M_CO = 58.69, 58.93

# ---- fixture (same numbers as the C++ fixture) ----
melt = [0.8321, 0.0125, 0.2942, 0.0125, 0.1253, 0.0014, 0.2481, 0.2140, 0.0807, 0.0042, 0.0014, 0.0013]
melt_H, melt_Cp, melt_Sm, melt_Sp, melt_Cl = 0.05, 0.0005, 0.003, 0.001, 0.0002
melt_Ni, melt_Co, melt_Sr, melt_Ba = 0.0002, 0.0000085, 0.0003, 0.0001
olivine = [0.68, 0, 0, 0, 0.136, 0.002, 1.224, 0.002, 0, 0, 0, 0]
ol_Ni, ol_Co = 0.0003, 0.00002
plag = [0.841, 0, 0.622, 0, 0, 0, 0, 0.256, 0.1097, 0, 0, 0]
pl_Sr, pl_Ba = 0.0004, 0.00005


def return_to_olivine(ol, amount):
    ol = ol[:]
    h = ol[MG] / (ol[FE2] + ol[MG])
    ol[MG] += amount * h
    ol[FE2] += amount * (1 - h)
    return ol


def mass_balance(c, melt_amount, b, wp, wm):
    D = c / melt_amount
    return b * (wp + wm) / (wp + wm / D) if D > 0 else 0.0


def trial_amount(u, m, fractions):
    return 100 * u / (u * (m + 16) + sum(f * (CAT_MASS[i] + OX_PER_CAT[i] * 16) for i, f in enumerate(fractions)))


# ---- Beattie 1991 ----
def beattie(element, wp, wm):
    e_melt, m, amount = (melt_Ni, M_NI, ol_Ni) if element == "Ni" else (melt_Co, M_CO, ol_Co)
    ol = return_to_olivine(olivine, amount)
    N_melt = sum(melt) + e_melt
    N_ol = sum(ol)
    DMg = (ol[MG] / N_ol) / (melt[MG] / N_melt)
    D = 3.346 * DMg - 3.665 if element == "Ni" else 0.786 * DMg - 0.385
    u = D * e_melt / N_melt
    c = trial_amount(u, m, [x / N_ol for x in ol])
    bulk = e_melt
    return ol, mass_balance(c, e_melt, bulk, wp, wm)


# ---- Kinzler et al. 1990 ----
def kinzler(T, wp, wm):
    ol = return_to_olivine(olivine, ol_Ni)
    a = (melt[AL] - melt[NA] - melt[K]) / 2
    if melt[CA] >= a:
        CaAl, Ca = a, melt[CA] - a
    else:
        CaAl, Ca = melt[CA], 0.0
    comp = dict(K=melt[K], Na=melt[NA], CaAl=CaAl, Ca=Ca, Fe=melt[FE3] + melt[FE2], Mg=melt[MG],
                Si=melt[SI], Ti=melt[TI], Ni=melt_Ni)
    s = sum(comp.values())
    X = {k: v / s for k, v in comp.items()}
    n1 = 1 - 1.5 * X['Ni']
    s1 = 0.5 - 1.5 * X['Si']
    G = (13084 - 6.008 * T
         - 1795951 * X['K'] * n1 - 91922 * X['Na'] * n1 + 90694 * X['CaAl'] * n1 - 2925 * X['Fe'] * n1
         + 3248 * X['Mg'] * n1 + 88377 * X['Ca'] * n1 + 59129 * X['Ti'] * n1
         - 2643166 * X['K'] * s1 - 156906 * X['Na'] * s1 + 141548 * X['CaAl'] * s1 - 13720 * X['Fe'] * s1
         + 170869 * X['Ca'] * s1
         + 4316783 * X['K'] * X['Na'] + 2882611 * X['K'] * X['CaAl'] + 3674760 * X['K'] * X['Fe']
         + 1907653 * X['K'] * X['Mg'] + 114716 * X['Na'] * X['Fe'] + 133978 * X['Na'] * X['Mg']
         + 230068 * X['Na'] * X['Ca'] - 2321498 * X['Na'] * X['Ti'] - 150814 * X['CaAl'] * X['Fe']
         - 154312 * X['CaAl'] * X['Mg'] - 228789 * X['CaAl'] * X['Ca'] - 159844 * X['Mg'] * X['Ca'])
    u = X['Ni'] * (2 / 3) * math.sqrt(X['Si']) * math.exp(G / T)
    tot = sum(ol)  # olivine has no sulfide sulfur: plain cation fractions
    c = trial_amount(u, M_NI, [x / tot for x in ol])
    return ol, mass_balance(c, melt_Ni, melt_Ni, wp, wm)


# ---- Koshlyakova et al. 2022 ----
def koshlyakova(T, acc, wp, wm):
    ol = return_to_olivine(olivine, ol_Ni)
    def atom_mol(v):
        v = v[:]
        for i in (AL, FE3, NA, K, P, CR):
            v[i] /= 2
        return v
    mm = atom_mol(melt)
    om = atom_mol(ol)
    mm[SI] *= 2
    s = sum(mm) + melt_Ni
    x = [v / s for v in mm]
    xNi = melt_Ni / s
    S_oct = om[FE2] + om[MN] + om[MG] + om[CA]
    n = 0.0
    count = 0
    while True:
        prev = n
        XMg_ol = om[MG] / (n + S_oct)
        L = math.log(x[MG] / XMg_ol)
        X = xNi * math.exp(3551 / T - 2.308 + 1.421 * x[SI] - 1.368 * x[NA] - 4.806 * x[K] - 1.465 * x[CA]
                           - 3.074 * x[TI] - L)
        n = S_oct * X / (1 - X)
        count += 1
        if abs(n - prev) < acc or count >= 21:
            break
    uncertainty = abs(n - prev) * M_NI * 10000
    return ol, mass_balance(n, melt_Ni, melt_Ni, wp, wm), count, uncertainty


# ---- Blundy & Wood 1991 ----
def blundy_wood(element, T, wp, wm):
    R = 8.314472
    XAn = plag[CA] / (plag[CA] + plag[NA])
    if element == "Sr":
        D = math.exp((26800 - 26700 * XAn) / (R * T))
        b = melt_Sr
        returned = pl_Sr
    else:
        D = math.exp((10200 - 38200 * XAn) / (R * T))
        b = (wm * melt_Ba + wp * pl_Ba) / (wp + wm)
        returned = pl_Ba
    amount = b * (wp + wm) / (wp + wm / D) if D > 0 else 0.0
    return D, plag[CA] + returned, amount


# ---- Wood & Blundy 1997 ----
RADII = [1.16, 1.143, 1.126, 1.109, 1.079, 1.066, 1.053, 1.04, 1.027, 1.015, 1.004, 0.994, 0.985, 0.977, 1.019]


def wood_blundy(melt_c, T, P_kbar):
    P = P_kbar * 1000 / 10000
    w = [2, 2, 2, 1, 1, 1, 1, 1, 0.5, 0.5, 2.5, 2]
    W = sum(wi * ni for wi, ni in zip(w, melt_c))
    n = [v * 6 / W for v in melt_c]
    JD, KT, CT = n[NA], n[K], n[TI]
    CATS = (n[AL] - JD - KT - 2 * CT) / 2
    DI = n[CA] - CT - CATS
    A, B, raised, rounds = 0.0, 0.0, False, 0
    error = False
    while True:
        rounds += 1
        if A > 0:
            raised = True
        T = T + A + B
        X_JD = JD * math.exp((2100 * P + 10367 - 165 * P**2) / T - 10.27 + 0.358 * P - 0.0184 * P**2)
        X_Ti = CT * (1.5 * X_JD + 0.374)
        X_Cr = 0.0
        MgN_Melt = n[MG] / (n[MG] + n[FE2])
        q = MgN_Melt / (1 - MgN_Melt)
        MgN_Cpx = q / (q + 0.108 + 0.323 * MgN_Melt)
        aCATS = (CT + CATS + DI) * (CATS + JD + KT) * math.exp((76469 - 62.078 * T + 12430 * P - 870 * P**2) / 8.314 / T)
        aDI = DI * MgN_Melt * math.exp((132650 - 82.152 * T + 13860 * P - 1120 * P**2) / 8.314 / T)
        XCaM2 = (aCATS * MgN_Cpx + aDI) / MgN_Cpx / (1 - X_Cr - X_Ti)
        SUM = XCaM2 + X_JD
        TEST = 0.92 - 0.55 * (1 - MgN_Cpx)
        A += 5
        if TEST < SUM:
            continue
        if SUM < 0 and raised:
            error = True
            break
        A = 0
        B -= 3
        if SUM < 0:
            continue
        break
    if error:
        return T, [0.0] * 15, rounds, SUM, TEST
    r0 = 0.974 + 0.067 * XCaM2 - 0.051 * aCATS / XCaM2
    KREE = math.exp((65.664 * T - 88509 - 7050 * P + 770 * P**2) / 8.314 / T)
    XMgM1 = MgN_Cpx * (1 - X_Cr - X_Ti - aCATS / XCaM2)
    Do3 = MgN_Melt / KREE / XMgM1
    E3_M2 = 318.6 + 6.9 * P - 0.036 * T
    E = E3_M2 * (-7567.645268199861) / 8.314472 / T
    D = [Do3 * math.exp(E * (r0 / 2 * (r - r0)**2 + (r - r0)**3 / 3)) for r in RADII]
    return T, D, rounds, SUM, TEST


# ---- Ding et al. 2023 fugacity coefficients ----
SO2 = (430.95, 78.7295, [[0.92854, 0.043269, -0.24671, 0.24999, -0.53182, -0.016461],
                         [0.00084866, -0.0018379, 0.066787, -0.029427, 0.029003, 0.0054808],
                         [-0.00035456, 2.3316e-5, 0.00094159, -0.00081653, 0.00023154, 5.5542e-5]])
H2S = (373.55, 90.0779, [[0.59941, -0.001557, 0.04525, 0.36687, -0.79248, 0.26058],
                         [0.022545, 0.0017473, 0.048253, -0.01989, 0.032794, -0.010985],
                         [0.00057375, -2.0944e-6, -0.0011894, 0.0014661, -0.00075605, -0.00027985]])


def phi_gas(gas, P, T):
    if P < 20:
        return 1.0
    Tc, Pc, q = gas
    Tr, Pr, Pr0 = T / Tc, P / Pc, 1 / Pc
    Q = [c[0] + c[1] * Tr + c[2] / Tr + c[3] / Tr**2 + c[4] / Tr**3 + c[5] * math.log(Tr) for c in q]
    return math.exp(Q[0] * math.log(Pr / Pr0) + Q[1] * (Pr - Pr0) + Q[2] / 2 * (Pr**2 - Pr0**2) - math.log(P))


# Zhang & Duan water EOS in the form of Duan, Moller & Weare (1992): each virial coefficient is
# a + b / Tm^2 + c / Tm^3 in reduced (methane-equivalent) units, with the fugacity coefficient of
# that paper. The constants are those of the publication, a1..a15.
ZD = [2.95177298930e-2, -6.33756452413e3, -2.75265428882e5,
      1.29128089283e-3, -1.45797416153e2, 7.65938947237e4,
      2.58661493537e-6, 0.52126532146, -1.39839523753e2,
      -2.36335007175e-8, 5.35026383543e-3, -0.27110649951,
      2.50387836486e4, 0.73226726041, 1.54833359970e-2]


def zd_terms(Tm):
    B = ZD[0] + ZD[1] / Tm**2 + ZD[2] / Tm**3
    C = ZD[3] + ZD[4] / Tm**2 + ZD[5] / Tm**3
    D = ZD[6] + ZD[7] / Tm**2 + ZD[8] / Tm**3
    E = ZD[9] + ZD[10] / Tm**2 + ZD[11] / Tm**3
    F = ZD[12] / Tm**3
    return B, C, D, E, F, ZD[13], ZD[14]


def zd_Z(V, Tm):
    B, C, D, E, F, beta, gam = zd_terms(Tm)
    return 1 + B / V + C / V**2 + D / V**4 + E / V**5 + F / V**2 * (beta + gam / V**2) * math.exp(-gam / V**2)


def phi_h2o(P, T):
    if P < 40:
        return 1.0
    R = 0.08314467
    Pm = 3.0636 * 2.88**3 * P / 510
    Tm = 154 * T / 510
    # volume root, solved tightly (the program stops at 0.01 in reduced pressure)
    lo, hi = 1e-6, 5.0
    while zd_Z(hi, Tm) * R * Tm / hi > Pm:
        hi *= 2
    for _ in range(300):
        mid = (lo + hi) / 2
        if zd_Z(mid, Tm) * R * Tm / mid > Pm:
            lo = mid
        else:
            hi = mid
    V = (lo + hi) / 2
    B, C, D, E, F, beta, gam = zd_terms(Tm)
    Z = zd_Z(V, Tm)
    G = F / (2 * gam) * (beta + 1 - (beta + 1 + gam / V**2) * math.exp(-gam / V**2))
    return math.exp(Z - 1 - math.log(Z) + B / V + C / (2 * V**2) + D / (4 * V**4) + E / (5 * V**5) + G)


# ---- Ding et al. 2023 melt-fluid sulfur ----
fluid = [0] * 12
fluid_H, fluid_Cp, fluid_Sm, fluid_Sp, fluid_Cl, fluid_O = 8.0, 0.5, 0.01, 0.005, 0.0, 5.02


def ding(element, P_kbar, T, lgfO2, wp, wm):
    Pb = P_kbar * 1000  # bar
    phiSO2, phiH2S, phiH2O = phi_gas(SO2, Pb, T), phi_gas(H2S, Pb, T), phi_h2o(Pb, T)
    c = melt[:]
    c[FE2] -= melt_Sm
    H = melt_H
    s = sum(c) + H
    c = [v / s for v in c]
    H /= s
    Fe = c[FE2] + c[FE3]
    D = c[SI] + c[TI]
    E = D + c[AL] + c[P]
    F = ((1 - Fe)**2 * (28870 - 14710 * c[MG] + 1960 * c[CA] + 43300 * c[NA] + 95380 * c[K] - 76880 * c[TI])
         + (1 - Fe) * (31520 * c[SI]**2 - 62190 * c[SI])) / (8.3145 * T)
    I = (2 * (2 * D + 1.5 * c[AL] + Fe + c[MN] + c[CA] + 0.5 * (c[NA] + c[K] + H) + 2.5 * c[P]) - 4 * E) / E
    lnK2 = (20.844 * H**2 - 8.7151 * Fe + 0.616843 + 9.42 * (Pb / 10 - 200) / (8.3145 * T)
            - 5391.50330326538 * (1 / T - 0.0007854534029768683) + math.log(Pb * phiH2O) - math.log(Fe) - F
            - math.log(Pb * phiH2S))
    lnK6 = (-0.2556 + 49.5 * (Pb / 10 - 100) / (8.3145 * T) - 32379 * (1 / T - 0.0007282525579871098)
            - math.log(phiSO2) - math.log(Pb) - 9.88817 * (2 * c[CA] - c[AL]) - 24.76395 * (c[NA] - c[AL])
            - 0.97078 * I)
    R6 = math.exp(lnK6 - 0.5 * lgfO2 * math.log(10))
    Nm = sum(melt) + melt_H / 2 + melt_Cp + melt_Sm + melt_Sp + melt_Cl + (melt_Ni + melt_Co + melt_Sr + melt_Ba)
    xS2, xS6 = melt_Sm / Nm, melt_Sp / Nm
    fH, fO, fSm, fSp = fluid_H, fluid_O, fluid_Sm, fluid_Sp
    if element == "S-" and fSm > 0:
        fH -= 2 * fSm
        fSm = 0
    if element == "S+" and fSp > 0:
        fO -= 2 * fSp
        fSp = 0
    Nf = sum(fluid) + fH / 2 + fluid_Cp + fSm + fSp + fluid_Cl
    x = (fH / 2) / Nf
    n0 = Nf - fSm - fSp
    R2 = math.exp(lnK2 + math.log(x)) if x > 0 else 0
    a = 1 - xS2 * R2 - xS6 * R6
    new_Sm = xS2 * R2 * n0 / a
    new_Sp = xS6 * R6 * n0 / a
    if element == "S-":
        Dm = new_Sm / melt_Sm
        amount = melt_Sm * (wp + wm) / (wp + wm / Dm)
    else:
        Dm = new_Sp / melt_Sp
        amount = melt_Sp * (wp + wm) / (wp + wm / Dm)
    return dict(phiSO2=phiSO2, phiH2S=phiH2S, phiH2O=phiH2O, lnK2=lnK2, lnK6=lnK6, D=Dm, amount=amount, anion=2 * amount)


def g(x):
    return "%.17g" % x


if __name__ == "__main__":
    for el in ("Ni", "Co"):
        ol, amt = beattie(el, 0, 1)
        print("Beattie", el, "MLA amount", g(amt), "ol Mg", g(ol[MG]), "ol Fe2", g(ol[FE2]))
        print("Beattie", el, "IronLoss amount", g(beattie(el, 1, 0)[1]))
        print("Beattie", el, "Fractional(per_eq0=0.8,per_eq1=0.05,step=0.01)", g(beattie(el, 0.06, 0.79)[1]))
    T = 1473.15
    ol, amt = kinzler(T, 0, 1)
    print("Kinzler MLA amount", g(amt), "ol Mg", g(ol[MG]))
    print("Kinzler IronLoss amount", g(kinzler(T, 1, 0)[1]))
    ol, amt, cnt, unc = koshlyakova(T, 1e-7, 0, 1)
    print("Koshlyakova MLA amount", g(amt), "evaluations", cnt)
    ol, amt, cnt, unc = koshlyakova(T, -1, 0, 1)
    print("Koshlyakova 21 evaluations amount", g(amt), "evaluations", cnt, "uncertainty ppm %.3f" % unc, g(unc))
    for el in ("Sr", "Ba"):
        D, ca, amt = blundy_wood(el, 1473.15, 0, 1)
        print("Blundy&Wood", el, "D", g(D), "MLA amount", g(amt), "plag Ca", g(ca))
        print("Blundy&Wood", el, "Fractional(0.06, 0.79) amount", g(blundy_wood(el, 1473.15, 0.06, 0.79)[2]))
    for T0 in (1500.15, 1473.15, 1401.15):
        T, D, rounds, SUM, TEST = wood_blundy(melt, T0, 5.0)
        print("Wood&Blundy T0", T0, "T", g(T), "rounds", rounds, "SUM", g(SUM), "TEST", g(TEST))
        print("   D La", g(D[0]), "D Lu", g(D[13]), "D Y", g(D[14]))
    for Pk, T in [(0.019, 1473.15), (0.03, 1473.15), (0.5, 1273.15), (1.0, 1273.15), (2.0, 1473.15), (5.0, 1373.15)]:
        print("phi P=%g kbar T=%g" % (Pk, T), "SO2", g(phi_gas(SO2, Pk * 1000, T)), "H2S", g(phi_gas(H2S, Pk * 1000, T)),
              "H2O", g(phi_h2o(Pk * 1000, T)))
    for el in ("S-", "S+"):
        for Pk, lgfO2 in ((1.0, -8.0), (0.03, -6.0), (0.015, -6.0), (0.03, -8.0)):
            r = ding(el, Pk, 1473.15, lgfO2, 0, 1)
            print("Ding", el, "P", Pk, "lgfO2", lgfO2, {k: g(v) for k, v in r.items()})
        r = ding(el, 1.0, 1473.15, -8.0, 0.06, 0.79)
        print("Ding", el, "Fractional(0.06, 0.79) amount", g(r["amount"]))
