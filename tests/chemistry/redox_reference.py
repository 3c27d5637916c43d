# Independent reference values for the oxygen buffers and the melt oxidation state, evaluated
# straight from the published equations on oxide wt% (oxide moles = wt% / oxide molar mass with
# the atomic masses of the program's tables), not through the program's conversions.
import math

M = [28.09, 47.88, 26.98, 55.85, 55.85, 54.94, 24.31, 40.08, 22.99, 39.1, 30.97, 52]
n = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
cat = [1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2]
default = [50, 1, 15, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1]


def oxide_fractions(wt):
    mo = [w / (c * (m + ni * 16)) for w, c, m, ni in zip(wt, cat, M, n)]
    mo[4] += 2 * mo[3]  # total iron as FeO
    mo[3] = 0
    s = sum(mo)
    return [x / s for x in mo]


# Frost 1991 (Rev. Mineral. 25): log fO2 = A / T + B + C (P - 1) / T.
frost = {"Ni-NiO": (-24930, 9.36, 0.046), "QFM": (-25096.3, 8.735, 0.110), "WM": (-32807, 13.012, 0.083),
         "Fe-W": (-27489, 6.702, 0.055), "MH": (-25700.6, 14.558, 0.019), "Co-CoO": (-24332.6, 7.295, 0.052)}


def buffer(name, T, P):
    a, b, c = frost[name]
    return a / T + b + c * (P - 1) / T


# Kress & Carmichael 1991 (Contrib. Mineral. Petrol. 108, 82-92), eq. 7, P in Pa.
def kc91_fe2_fe3(wt, T, P_bar, lgfo2):
    X = oxide_fractions(wt)
    d = {2: -2.243, 4: -1.828, 7: 3.201, 8: 5.854, 9: 6.215}
    P = P_bar * 1e5
    T0 = 1673.0
    ln = (0.196 * lgfo2 * math.log(10) + 11492 / T - 6.675 + sum(d[i] * X[i] for i in d)
          - 3.36 * (1 - T0 / T - math.log(T / T0)) + (-7.01e-7 * P - 1.54e-10 * (T - T0) * P + 3.85e-17 * P * P) / T)
    return 1 / (2 * math.exp(ln))  # atomic Fe2+/Fe3+ = X(FeO) / (2 X(Fe2O3))


T = 1473.15
print("buffers at 1200 C, 1 bar and 5 kbar")
for k in frost:
    print("  %-7s %.6f %.6f" % (k, buffer(k, T, 1), buffer(k, T, 5000)))
print("Kress & Carmichael 1991, default melt at QFM, 1200 C")
for P in (1, 5000, 10000):
    r = kc91_fe2_fe3(default, T, P, buffer("QFM", T, P))
    print("  P = %5d bar: Fe2/Fe3 = %.8f, Fe3/FeT = %.8f" % (P, r, 1 / (1 + r)))
# Jugo 2009, S6+/ST = 1 / (1 + e^(2.89 - 2.23 dFMQ)) with the natural exponential, as public sulfur
# libraries use it (0.3407 at dFMQ = +1).
for d in (0, 1, 2.89 / 2.23):
    print("Jugo dQFM %.6f: %.12f" % (d, 1 / (1 + math.exp(2.89 - 2.23 * d))))

# The three S models on the cation fractions of the default melt with Fe3+/FeT = 0.1 (atoms) and
# 1000 ppm S2-, at 1200 C, 1 bar and QFM + 1.
at = [w / (m + 16 * ni) for w, m, ni in zip(default, M, n)]
FeT = at[3] + at[4]
at[3], at[4] = FeT / 10, FeT * 0.9
S = 1000 / 1e4 / 32.06
lg = buffer("QFM", T, 1) + 1


def fractions(a):  # over the 12 cations, the Fe2+ of FeS left out
    a = list(a)
    a[4] -= S
    s = sum(a)
    return [x / s for x in a]


Si, Ti, Al, Fe3, Fe2, Mn, Mg, Ca, Na, K = fractions(at)[:10]
Fm = Fe3 + Fe2 + Mn
B = (8.77 - 23590 / T + (1673 / T) * (6.7 * (Na + K) + 4.9 * Mg + 8.1 * Ca + 8.9 * Fm + 5 * Ti + 1.8 * Al
                                      - 22.2 * Ti * Fm + 7.2 * Fm * Si) - 2.06 * math.erf(-7.2 * Fm))
Kk = 55921 / T - 25.07 + 0.6465 * math.log(T)
L = (44000 * Na + 21100 + 18700 * Mg + 4300 * Al + 35600 * Ca + 44200 * K + 16500 * Fe2 + 12600 * Mn) / T - 8.02
print("O'Neill & Mavrogenes 2022 S6/ST %.12f" % (1 - 1 / (math.exp(2 * math.log(10) * lg + L + Kk - B) + 1)))
print("Nash et al 2019 S6/ST %.12f" %
      (1 - 1 / (10 ** (8 * math.log10(at[3] / at[4]) + 8743600 / T ** 2 - 27703 / T + 20.273) + 1)))
ow = [2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5]
ao = [x * f for x, f in zip(at, ow)]
ao[4] = at[4] - S
Si, Ti, Al, Fe3, Fe2, Mn, Mg, Ca, Na, K = fractions(ao)[:10]
l = (-1109 * Si + 25237 * Fe2 + 12705 * Mn + 5214 * Ca + 19829 * K - 8879.108) / T + 0.225
Bb = 55.029 * math.log10(T) - 213.645 + (15076 * Ca + 25696 * Na + 9543 * Mg + 4316 * Al + 16158 * Mn + 68254) / T
print("Boulliung & Wood 2023 S6/ST %.12f" % (1 - 1 / (10 ** (Bb - l + 2 * lg) + 1)))


# The other Fe models at QFM, 1200 C, 1 bar and 5 kbar, on oxide fractions with total iron as FeO.
#   Sack et al. 1980, Kilinc et al. 1983: ln(X Fe2O3 / X FeO) = a ln fO2 + b / T + c + sum d_i X_i
#   Kress & Carmichael 1988: the same with the d_i X_i inside b / T, and Fe2+/Fe3+ = (0.0776 (E + 1) + 1) / E
#   Borisov & Shapkin 1990, Borisov et al. 2018: log10(Fe3+/Fe2+) with terms in mol% or mole fractions
def fe2fe3(model, wt, T, P):
    X = oxide_fractions(wt)
    lg = buffer("QFM", T, P)
    L = lg * math.log(10)
    if model == "Sack":
        d = {0: -2.15036, 2: -8.35163, 3: -8.99016, 4: -4.49508, 6: -5.43639, 7: 0.073113, 8: 3.54148, 9: 4.18688}
        return 1 / (2 * math.exp(0.21813 * L + 13184.7 / T - 4.49933 + sum(d[i] * X[i] for i in d)))
    if model == "Kilinc":
        d = {2: -2.24, 4: 1.55, 7: 2.96, 8: 8.42, 9: 9.59}
        return 1 / (2 * math.exp(0.2185 * L + 12670 / T - 7.54 + sum(d[i] * X[i] for i in d)))
    if model == "Kress88":
        d = {2: -5900, 7: 5880, 8: 12760, 9: 13290}
        E = math.exp(0.232 * L + (11540 + sum(d[i] * X[i] for i in d)) / T - 5.54)
        return ((E + 1) * 0.0776 + 1) / E
    if model == "Boris90":
        A = {0: 0.01647, 1: -0.5359, 2: -0.119, 4: -0.252, 6: 0.0552, 7: -0.01685, 8: -0.1844, 9: -0.2514}
        B = {0: -70.91, 1: 816.3, 2: 132.8, 4: 448.4, 6: -112.0, 7: 3.876, 8: 408.7, 9: 491.6}
        C = {0: -0.001511, 1: 0.0007999, 2: 0.001424, 4: 0.00692, 6: 0.002478, 7: -0.001097, 8: 0.009416,
             9: 0.006207}
        sA, sB, sC = (sum(t[i] * 100 * X[i] for i in t) for t in (A, B, C))
        return 10 ** -(0.1735 * lg + 771.7 / T + 1.914 + sA + sB / T + sC * lg)
    if model == "Boris18":
        d = {0: -0.445, 1: -0.9, 6: 1.532, 7: 0.314, 8: 2.03, 9: 3.355, 10: -4.851}
        return 10 ** -(0.207 * lg + 4633.3 / T - 1.852 + sum(d[i] * X[i] for i in d)
                       - 3.081 * X[0] * X[2] - 4.37 * X[0] * X[6])


andesite = [60, 0.8, 17, 2, 4, 0.1, 3, 6, 4, 1.5, 0.2, 0.01]
for m in ("Sack", "Kilinc", "Kress88", "Boris90", "Boris18"):
    print("%-8s Fe2/Fe3 basalt 1 bar, 5 kbar, andesite 1 bar, 5 kbar:" % m,
          " ".join("%.10g" % fe2fe3(m, w, T, P) for w in (default, andesite) for P in (1, 5000)))
