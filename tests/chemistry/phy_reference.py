# Independent reference values for the melt property routines, evaluated straight from the
# published equations on oxide wt% (moles of oxide = wt% / oxide molar mass), not through the
# program's element-form conversions.
import math

names = ["SiO2","TiO2","Al2O3","Fe2O3","FeO","MnO","MgO","CaO","Na2O","K2O","P2O5","Cr2O3"]
cat = [28.09,47.88,26.98,55.85,55.85,54.94,24.31,40.08,22.99,39.1,30.97,52]
oxy = [2,2,1.5,1.5,1,1,1,1,0.5,0.5,2.5,1.5]
k = [1,1,2,2,1,1,1,1,2,2,2,2]
M = [(cat[i]+oxy[i]*16)*k[i] for i in range(12)]

def moles(wt):
    return [wt[i]/M[i] for i in range(12)]

def fractions(wt):
    n = moles(wt)
    tot = sum(n)
    X = [v/tot for v in n]
    m = sum(X[i]*M[i] for i in range(12))
    S = sum(n[i] for i in (0,1,2,3,4,6,7,8,9))
    Y = [n[i]/S for i in range(12)]
    return m, Y

# Lange & Carmichael 1987
VL = [26.91,23.89,37.37,42.97,13.97,0,11.73,16.85,29.51,47.01,0,0]
dVL = [0,0.00724,0.00262,0.00909,0.00292,0,0.00262,0.00292,0.00741,0.01191,0,0]
def lange(wt, T):
    m, Y = fractions(wt)
    V = sum(Y[i]*(VL[i]+dVL[i]*(T-1773)) for i in range(12)) + 20.21*Y[1]*Y[8]
    return m/V, V

# Nelson & Carmichael 1979, reference 1523 K
NC = {1:(23.57,3.87e-4,-7.07e-8), 2:(35.85,1.89e-4,-2.24e-8), 4:(12.38,2.86e-4,-4.4e-8),
      6:(12.17,1.98e-4,-2.43e-8), 7:(15.21,6.58e-4,-1.54e-7), 8:(27.54,3.45e-4,-5.93e-8),
      9:(45.17,3.73e-4,-6.67e-8)}
def nelson(wt, T):
    m, Y = fractions(wt)
    V = 0.0; E = 0.0
    for i,(Vk,B,C) in NC.items():
        a = B + C*T; a0 = B + C*1523
        V += Y[i]*Vk*(2 - a/a0)
        E += Y[i]*a
    V += 27.2*Y[0] + Y[3]*(50.32+0.00102*T)
    return m/V, E, V

BW = [
 ([-0.0146,0,-0.0056,0,-0.0036,-0.0088,0,0],[29.72,-4.24,1.37,5.41,1.14,7.07,6.29,1.29]),
 ([-0.0144,0,-0.0078,0,0,-0.0056,-0.0117,-0.0214],[27.56,2.85,5.59,3.64,2.78,5.41,25.31,32.84]),
 ([-0.0056,0.0144,-0.0057,0.0048,-0.0121,-0.0068,-0.0117,-0.0156],[12.01,-19.52,4.75,-9.24,17,9.23,25.31,27.11]),
]
def bottinga_n(n, T, row=None):
    c = [n[0]+n[10], n[1], n[4]+2*n[3], n[5], n[6], n[7]-(n[2]-n[8]-n[9]), 2*(n[8]+n[9]), n[2]-n[8]-n[9]]
    s = sum(c); c = [v/s for v in c]
    x = n[0]/sum(n)
    if row is None:
        row = 0 if x >= 0.55 else (1 if x >= 0.45 else 2)
    a,b = BW[row]
    t = T-273.15
    return sum(c[j]*(a[j]*t+b[j]) for j in range(8)), x, row
def bottinga(wt, T, row=None):
    return bottinga_n(moles(wt), T, row)

def giordano_n(n, T):
    n = list(n)
    n[4] += 2*n[3]; n[3] = 0   # all iron as FeO: one Fe2O3 gives two FeO
    s = sum(n); p = [100*v/s for v in n]
    SM = p[4]/2 + p[5] + p[6] + p[7] + p[8] + p[9]
    t = T-273.15
    c1 = (0.01808103*t-17.80106)/(1-0.0022869*t)
    c2 = 1/(2.5124*math.exp(-0.0063679*t)+0.02532+4.04562e-5*t)
    c3 = (1-0.0016569*t)/(0.017954-6.390597e-5*t)
    L = c1 + c2*c3/(c3+SM)
    return (L+1)*math.log(10), L, SM, (c1,c2,c3)
def giordano(wt, T):
    return giordano_n(moles(wt), T)

default = [50,1,15,0,9,0.1,10,12,2.5,0.2,0.1,0.1]
rhyolite = [76.5,0.1,12.5,0.3,0.9,0.05,0.1,0.6,3.8,4.8,0.02,0]

if __name__ == "__main__":
    for nm, wt in (("default", default), ("rhyolite", rhyolite)):
        T = 1473.15
        print(nm, "Lange 1200C", "%.12g" % lange(wt,T)[0])
        d,e,v = nelson(wt,T)
        print(nm, "Nelson 1200C rho %.12g exp %.12g" % (d,e))
    print("Nelson volume 1523:", "%.12g" % nelson(default,1523)[2],
          "sum VkYk:", "%.12g" % (lambda Y: sum(Y[i]*NC[i][0] for i in NC)+27.2*Y[0]+Y[3]*(50.32+0.00102*1523))(fractions(default)[1]))
    for nm, wt, temps in (("basalt", default, (1473.15,1573.15)), ("rhyolite", rhyolite, (1073.15,1273.15))):
        for T in temps:
            print(nm, T, "BW ln %.12g x %.6f row %d" % bottinga(wt,T), " GD ln %.12g (L %.6g SM %.6g)" % giordano(wt,T)[:3])

    # Values for the edge cases of the tests.
    t1 = 17.80106/0.01808103
    print("G&D: c3 pole %.12g, c1 pole %.12g, c3 root %.12g, c1 root %.12g"
          % (0.017954/6.390597e-5, 1/0.0022869, 1/0.0016569, t1))
    for t in (250, 350, 500, 700, t1, 1100):
        print("G&D default melt t=%.10g C: ln %.12g" % (t, giordano(default, t+273.15)[0]))
    for si, mg, ca in ((11,4,5), (9,6,5), (8.99,6.01,5)):
        n = [0]*12; n[0] = si; n[6] = mg; n[7] = ca
        ln, x, row = bottinga_n(n, 1473.15)
        print("B&W Si %s Mg %s Ca %s: x %r row %d ln %.12g; rows %s" % (si, mg, ca, x, row+1, ln,
              ["%.12g" % bottinga_n(n, 1473.15, r)[0] for r in range(3)]))
    per = [70,0.5,8,0,5,0.1,0.5,1,7,5,0,0]
    print("B&W peralkaline 1000 C: ln %.12g" % bottinga(per, 1273.15)[0])
    m, Y = fractions(default)
    print("default melt mean molar mass %.12g" % m)
    # 1000 ppm S-: the iron of FeS leaves the mole fractions of the mean mass, not the volume ones.
    S = 0.1/32.06
    n = moles(default); nX = list(n); nX[4] -= S
    m2 = sum(nX[i]/sum(nX)*M[i] for i in range(12))
    Yv = [n[i]/sum(n[j] for j in (0,1,2,3,4,6,7,8,9)) for i in range(12)]
    T = 1473.15
    V = sum(Yv[i]*(VL[i]+dVL[i]*(T-1773)) for i in range(12)) + 20.21*Yv[1]*Yv[8]
    print("Lange default melt with 1000 ppm S- at 1200 C: %.12g" % (m2/V))

    # Giordano, Russell & Dingwell 2008, eq. 3 and table 1, on mol% (all iron as FeO(T), no Cr2O3),
    # H2O counted as moles of H2O (18 g/mol as the program's H and O masses give it).
    def grd(x, T):
        g = lambda k: x.get(k, 0.0)
        V = g('H2O') + g('F2O')
        SiTi = g('SiO2') + g('TiO2'); FM = g('FeOt') + g('MnO') + g('MgO'); NK = g('Na2O') + g('K2O')
        B = (159.56*SiTi - 173.34*g('Al2O3') + 72.13*(g('FeOt') + g('MnO') + g('P2O5')) + 75.69*g('MgO')
             - 38.98*g('CaO') - 84.08*(g('Na2O') + V) + 141.54*(V + math.log(1 + g('H2O'))) - 2.43*SiTi*FM
             - 0.91*(SiTi + g('Al2O3') + g('P2O5'))*(NK + g('H2O')) + 17.62*g('Al2O3')*NK)
        C = (2.75*g('SiO2') + 15.72*(g('TiO2') + g('Al2O3')) + 8.32*FM + 10.2*g('CaO') - 12.29*NK
             - 99.54*math.log(1 + V) + 0.30*(g('Al2O3') + FM + g('CaO') - g('P2O5'))*(NK + V))
        return -4.55 + B/(T - C)
    def grd_molpct(wt, h2o):
        n = {}
        for i, nm in enumerate(names):
            if nm == 'Cr2O3': continue
            mol = wt[i]/M[i]
            if nm in ('Fe2O3', 'FeO'): n['FeOt'] = n.get('FeOt', 0) + (2 if nm == 'Fe2O3' else 1)*mol
            else: n[nm] = mol
        n['H2O'] = h2o/18.0
        s = sum(n.values())
        return {k: v*100/s for k, v in n.items()}
    given = {'SiO2': 70, 'TiO2': 0.5, 'Al2O3': 12, 'FeOt': 2, 'MnO': 0.1, 'MgO': 1, 'CaO': 2, 'Na2O': 4,
             'K2O': 3, 'P2O5': 0.1, 'H2O': 5, 'F2O': 0.3}
    print("GRD mol%% melt at 800 C: log10 %.12g" % grd(given, 1073.15))
    for h in (0, 6):
        for tc in (800, 1000):
            l = grd(grd_molpct(rhyolite, h), tc + 273.15)
            print("GRD rhyolite %g wt%% H2O %g C: log10 %.12g ln poise %.12g" % (h, tc, l, (l + 1)*math.log(10)))
