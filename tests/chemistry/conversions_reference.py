# Independent evaluation of the cation-fraction schemes of the composition conversions on one melt
# in gram-atoms; the numbers feed MoleConversions.ForwardSchemesMatchAnIndependentEvaluation.
Si,Ti,Al,Fe3,Fe2,Mn,Mg,Ca,Na,K,P,Cr = 0.80,0.012,0.30,0.02,0.12,0.0015,0.24,0.21,0.08,0.004,0.0014,0.0013
S=0.003
def show(name, v): print(name, ", ".join(repr(x) for x in v))
# aris
SumNm = Ti+Al+Fe3+Fe2+Mn+Mg+Ca+P+Cr-Na-K-S
SumNf = Si+Na+K
show("aris", [Si/SumNf, Ti/SumNm, (Al-Na-K)/SumNm, Fe3/SumNm, (Fe2-S)/SumNm, Mn/SumNm, Mg/SumNm, Ca/SumNm, Na/SumNf, K/SumNf, P/SumNm, Cr/SumNm])
# wl
W = Si+Ti+Al+Fe3+Fe2+Mg+Ca+Na-S
show("wl", [Si, Ti/W, (Al-Na)*1.5/W, Fe3, (Fe2-S+Fe3)/W, Mn, Mg/W, (Ca-(Al-Na)/2)*2/W, Na*2/W, K, P, Cr])
# pl_Dr
N = Si+(Al+Na+K)/2
show("pl_Dr", [Si/N, Ti, Al, Fe3, Fe2, Mn, Mg, Ca, Na/N, K, P, Cr])
# pl_Aris
Nf = Si+Al; Nm = Ti+Fe3+Fe2+Mn+Mg+Ca+P+Cr-S
show("pl_Aris", [Si/Nf, Ti, (Al-Na-K)/Nf, Fe3, Fe2, Mn, Mg, Ca/Nm, Na/Nf, K, P, Cr])
Nm2 = Ti+Fe3+Fe2+Mn+Mg+Ca+P+Cr
show("p962", [Si/Nf, Ti, (Al-Na-K)/Nf, Fe3, Fe2/Nm2, Mn, Mg/Nm2, Ca/Nm2, Na/Nf, K, P, Cr])
# Gaetani & Watson
g = dict(Si=Si+P, Ti=Ti, Al=Al-Na-K, Fe3=Fe3, Fe2=Fe2+Fe3-S, Mn=Mn, Mg=Mg, Ca=Ca, Na=2*Na, K=2*K, P=P, Cr=Cr)
ap = Al-Na-K
if Ca > ap/2:
    g['Al'] = 1.5*ap; g['Ca'] = Ca - 1.5*ap/3
order = ['Si','Ti','Al','Fe3','Fe2','Mn','Mg','Ca','Na','K','P','Cr']
G = sum(g[k] for k in order if k not in ('Fe3','P'))
show("gaet", [g[k]/G for k in order])
# atom_atomO
show("atomO", [2*Si, 2*Ti, 1.5*Al, 1.5*Fe3, Fe2-S, Mn, Mg, Ca, Na/2, K/2, 2.5*P, 1.5*Cr])
# atom_frac
A = Si+Ti+Al+Fe3+(Fe2-S)+Mn+Mg+Ca+Na+K+P+Cr
show("frac", [x/A for x in [Si,Ti,Al,Fe3,Fe2-S,Mn,Mg,Ca,Na,K,P,Cr]])
