/*
 * Computes how trace elements and sulfur species split between the melt and one mineral or the
 * fluid. Each model's get_Trace checks that the melt and its phase are present, skips elements it
 * was not chosen for, and derives a partition coefficient D from the melt and phase compositions.
 * It then turns D into the phase's amount with MassBalance and the Weights of the run's
 * calculation option, adds the oxygen or hydrogen that amount brings to anion, and writes the
 * phase back. Amounts already booked in olivine, plagioclase or clinopyroxene are first put back
 * on the major sites they took, so repeated calls do not count them twice.
 */
#include "models/models_traces.h"

#include <cmath>

#include "core/library.h"
#include "models/descriptors.h"
#include "models/mineral_common.h"

namespace magmarin {

namespace {

// Each oxygen an oxide carries per cation adds this mass in TrialAmount; it also gives the SO2
// mass in the Ding check.
constexpr double MassO = 16.0;  // the oxygen of an oxide formula

double& Trc(TAnalysis& a, int t) { return a.Trace_elements[static_cast<size_t>(t)].value; }
double& Vol(TAnalysis& a, int v) { return a.Volatiles[static_cast<size_t>(v)].value; }

// An element already in the olivine goes back to the sites it took, Mg and Fe2+ in their ratio.
void ReturnToOlivine(TAnalysis& ol, int t) {
  const double amount = Trc(ol, t);
  // A negative amount is left as it stands; zero passes through and changes nothing.
  if (amount < 0) return;
  const double sites = ol.Val[oxFeO] + ol.Val[oxMgO];
  // With no Mg or Fe all of it goes to Mg. Example: Mg 0.9, Fe 0.1, amount 0.01 gives Mg +0.009
  // and Fe +0.001.
  const double h = sites > 0 ? ol.Val[oxMgO] / sites : 1;
  ol.Val[oxMgO] += amount * h;
  ol.Val[oxFeO] += amount * (1 - h);
  Trc(ol, t) = 0;
}

// An element already in the plagioclase goes back to Ca.
void ReturnToPlagioclase(TAnalysis& pl, int t) {
  const double amount = Trc(pl, t);
  // A negative amount is left as it stands.
  if (amount < 0) return;
  pl.Val[oxCaO] += amount;
  Trc(pl, t) = 0;
}

// Gram-atoms per 100 g of the trace element in the mineral from its cation fraction u among the
// mineral's cation fractions f (each cation weighed with the oxygen of its oxide).
double TrialAmount(double u, double traceMass, const TAnalysisNumbers& f) {
  // The trace is weighed with one oxygen, whatever its own oxide holds. Example: u = 0.01, trace
  // mass 58.69 and majors weighing 50 per unit give 100 × 0.01 / 50.7469 = 0.0197.
  double mass = u * (traceMass + MassO);
  for (size_t i = 0; i < NOxides; ++i) mass += f[i] * (CationMasses[i] + OxygenPerCation[i] * MassO);
  return 100 * u / mass;
}

double SumOfCations(const TAnalysisNumbers& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

double SumOfTraces(const TAnalysis& a) {
  double s = 0;
  for (const TElement& e : a.Trace_elements) s += e.value;
  return s;
}

// ---- Fugacity coefficients ----

// Shi & Saxena (1992): ln f/P relative to 1 bar, with each Q = q0 + q1 Tr + q2 / Tr + q3 / Tr^2 +
// q4 / Tr^3 + q5 ln Tr; constants of SO2 and H2S as used by Ding et al. (2023).
struct TShiSaxenaGas {
  // Critical temperature and pressure, which turn T and P into reduced values.
  double Tc, Pc;  // K, bar
  // The six constants of each Q; Q[0], Q[1] and Q[2] scale the ln Pr, Pr and Pr squared terms of
  // ln f.
  double q[3][6];
};

constexpr TShiSaxenaGas SO2 = {430.95,
                               78.7295,
                               {{0.92854, 0.043269, -0.24671, 0.24999, -0.53182, -0.016461},
                                {0.00084866, -0.0018379, 0.066787, -0.029427, 0.029003, 0.0054808},
                                {-0.00035456, 2.3316e-5, 0.00094159, -0.00081653, 0.00023154, 5.5542e-5}}};
constexpr TShiSaxenaGas H2S = {373.55,
                               90.0779,
                               {{0.59941, -0.001557, 0.04525, 0.36687, -0.79248, 0.26058},
                                {0.022545, 0.0017473, 0.048253, -0.01989, 0.032794, -0.010985},
                                {0.00057375, -2.0944e-6, -0.0011894, 0.0014661, -0.00075605, -0.00027985}}};

double ShiSaxena(const TShiSaxenaGas& g, double P, double T) {
  // Below 20 bar the gas is taken as ideal.
  if (P < 20) return 1;
  // Pr0 is 1 bar in reduced units, the lower end of the integration.
  const double Tr = T / g.Tc, Pr = P / g.Pc, Pr0 = 1 / g.Pc;
  double Q[3];
  for (int k = 0; k < 3; ++k) {
    const double* q = g.q[k];
    Q[k] = q[0] + q[1] * Tr + q[2] / Tr + q[3] / (Tr * Tr) + q[4] / (Tr * Tr * Tr) + q[5] * std::log(Tr);
  }
  // The Q terms give ln f at P taking f = 1 bar at 1 bar; subtracting ln P leaves ln of the
  // coefficient.
  return std::exp(Q[0] * std::log(Pr / Pr0) + Q[1] * (Pr - Pr0) + Q[2] / 2 * (Pr * Pr - Pr0 * Pr0) - std::log(P));
}

// Zhang & Duan (2005) equation of state of water, a1..a15 of the publication. Each virial
// coefficient of Z = PmVm/(RTm) is a_i + a_{i+1} / Tm^2 + a_{i+2} / Tm^3 in the reduced
// (methane-equivalent) units of Duan, Moller & Weare (1992), with sigma = 2.88 and epsilon = 510 K.
constexpr double ZD[15] = {2.95177298930e-2, -6.33756452413e3, -2.75265428882e5, 1.29128089283e-3,
                           -1.45797416153e2, 7.65938947237e4,  2.58661493537e-6, 0.52126532146,
                           -1.39839523753e2, -2.36335007175e-8, 5.35026383543e-3, -0.27110649951,
                           2.50387836486e4,  0.73226726041,    1.54833359970e-2};
// ZDR is the gas constant in L bar per mol and kelvin.
constexpr double ZDSigma = 2.88, ZDEpsilon = 510, ZDR = 0.08314467;

// Virial coefficients fixed at one reduced temperature, and Z as a function of reduced volume.
struct TZhangDuan {
  double B, C, D, E, F, beta, gamma;
  explicit TZhangDuan(double Tm) {
    const double t2 = Tm * Tm, t3 = t2 * Tm;
    B = ZD[0] + ZD[1] / t2 + ZD[2] / t3;
    C = ZD[3] + ZD[4] / t2 + ZD[5] / t3;
    D = ZD[6] + ZD[7] / t2 + ZD[8] / t3;
    E = ZD[9] + ZD[10] / t2 + ZD[11] / t3;
    F = ZD[12] / t3;
    beta = ZD[13];
    gamma = ZD[14];
  }
  double Z(double V) const {
    const double v2 = V * V, v4 = v2 * v2;
    return 1 + B / V + C / v2 + D / v4 + E / (v4 * V) + F / v2 * (beta + gamma / v2) * std::exp(-gamma / v2);
  }
};

}  // namespace

double FugacityCoefficientSO2(double P, double T) { return ShiSaxena(SO2, P, T); }
double FugacityCoefficientH2S(double P, double T) { return ShiSaxena(H2S, P, T); }

double FugacityCoefficientH2O(double P, double T) {
  // Below 40 bar water is taken as ideal.
  if (P < 40) return 1;
  // Reduced pressure and temperature of the scaling; e.g. 1273.15 K gives Tm = 154 × 1273.15 / 510
  // = 384.4.
  const double Pm = 3.0636 * ZDSigma * ZDSigma * ZDSigma * P / ZDEpsilon;
  const double Tm = 154 * T / ZDEpsilon;
  const TZhangDuan eos(Tm);
  // The pressure the equation of state gives at reduced volume V, compared with Pm to find V.
  auto pressure = [&](double V) { return eos.Z(V) * ZDR * Tm / V; };
  // The reduced volume is bracketed by 0 and 5; a dilute hot vapour (above about 44 bar at
  // 1000 C) lies beyond 5, so the bracket is widened until it holds the root.
  double lo = 0, hi = 5;
  // At most 60 doublings; the old upper end becomes the lower end, so the root stays inside the
  // bracket.
  for (int i = 0; i < 60 && pressure(hi) > Pm; ++i) {
    lo = hi;
    hi *= 2;
  }
  double V = (lo + hi) / 2;
  // Bisection: a pressure above Pm moves lo up to V. It stops within 0.01 of Pm or after 200
  // halvings, keeping the last midpoint.
  for (int i = 0; i < 200; ++i) {
    V = (lo + hi) / 2;
    const double Pv = pressure(V);
    if (std::fabs(Pv - Pm) < 0.01) break;
    (Pv > Pm ? lo : hi) = V;
  }
  const double Z = eos.Z(V), v2 = V * V, v4 = v2 * v2;
  // G is the integrated exponential term of Z.
  const double G = eos.F / (2 * eos.gamma) *
                   (eos.beta + 1 - (eos.beta + 1 + eos.gamma / v2) * std::exp(-eos.gamma / v2));
  // ln of the coefficient is Z − 1 − ln Z plus the integrated virial terms B/V, C/(2V²), D/(4V⁴),
  // E/(5V⁵) and G.
  return std::exp(Z - 1 - std::log(Z) + eos.B / V + eos.C / (2 * v2) + eos.D / (4 * v4) + eos.E / (5 * v4 * V) + G);
}

// ---- The base ----

TModelTraceBase::TModelTraceBase(const char* name, const char* shortName) {
  SName = name;
  SNameShort = shortName;
  // Every trace model is registered as a mineral–melt model.
  type_id = TModel_type::Mineral_Melt;
}

// Weights for MassBalance from the run's trace mass-balance option. Fractional takes the first
// per_eq entry less calc_step and the mineral's entry plus calc_step. IronLoss and the two Profile
// options give {0, 1} only when the host takes all. Any other case gives {1, 0}.
TTraceWeights TModelTraceBase::Weights(int mineral, bool hostTakesAll, double calc_step) const {
  const TTraceMassBalance& mb = State().TraceMassBalance;
  const std::string& option = mb.CalculationOption;
  if (option == "Fractional") return {mb.per_eq[0] - calc_step, mb.per_eq[static_cast<size_t>(mineral)] + calc_step};
  if (hostTakesAll && (option == "IronLoss" || option == "Profile_IC" || option == "Profile_CR")) return {0, 1};
  return {1, 0};
}

double TModelTraceBase::MassBalance(double bulk, double D, const TTraceWeights& w) {
  // A D that is zero, negative, NaN or infinite books nothing.
  if (!(D > 0) || !std::isfinite(D)) return 0;
  // The result is bulk (phase + melt) / (phase + melt / D). With phase weight 0 and melt weight 1
  // it is bulk × D; with melt weight 0 it is bulk. Example: bulk 0.002, D 3, melt 0.9, phase 0.1
  // gives 0.002 / 0.4 = 0.005.
  const double denominator = w.phase + w.melt / D;
  return denominator != 0 ? bulk * (w.phase + w.melt) / denominator : 0;
}

const std::string& TModelTraceBase::Method(int mineral, int p) const {
  // MineralOptions is indexed by mineral − 1. It returns the short name of the model chosen for
  // trace p, which callers compare with SNameShort.
  return State().MineralOptions[static_cast<size_t>(mineral - 1)].TraceCalcMethod[static_cast<size_t>(p)];
}

bool TModelTraceBase::PhasesPresent(const TAssemblage& Assemblage, const char* phase, const char* message) {
  // A missing melt or phase leaves its message in SError_Message, and the caller books nothing.
  if (FindPhase(Assemblage, "Melt") >= 0 && FindPhase(Assemblage, phase) >= 0) return true;
  SError_Message = message;
  return false;
}

namespace {

// The mass-balance step: D from the trial amount, the phase's share of the bulk, and its oxygen.
void BookTrace(TAnalysis& phase, int t, double trial, double meltAmount, double bulk, const TTraceWeights& w,
               double& anion, double (*massBalance)(double, double, const TTraceWeights&)) {
  // No melt amount gives D = 0, so MassBalance books 0.
  const double D = meltAmount != 0 ? trial / meltAmount : 0;
  const double amount = massBalance(bulk, D, w);
  Trc(phase, t) = amount;
  // Each booked cation brings the oxygen of its oxide into anion.
  anion += amount * TraceOxygenPerCation[static_cast<size_t>(t)];
}

}  // namespace

// ---- Blundy & Wood 1991 ----

TModelTrace_Blundy_Wood1991::TModelTrace_Blundy_Wood1991() : TModelTraceBase("Blundy & Wood 1991", "Bl_Wo91 ") {
  Phases[phPlagioclase] = true;
  // Trace positions are kept one-based; every use subtracts one.
  Sr_number = TracePosition("Sr") + 1;
  Ba_number = TracePosition("Ba") + 1;
  SetPartitionedTraces(*this, {Sr_number - 1, Ba_number - 1});
}

void TModelTrace_Blundy_Wood1991::get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion,
                                            const std::string& element, double calc_step) {
  if (!PhasesPresent(Assemblage, "Plagioclase", "Melt or plagioclase does not exist in the assemblage")) return;
  const int sr = Sr_number - 1, ba = Ba_number - 1;
  int t;
  // Acts only for Sr or Ba, and only when the run chose this model for that element in
  // plagioclase.
  if (element == "Sr" && Method(phPlagioclase, sr) == SNameShort)
    t = sr;
  else if (element == "Ba" && Method(phPlagioclase, ba) == SNameShort)
    t = ba;
  else
    return;
  TAnalysis melt, pl;
  GetPhase(Assemblage, melt, "Melt");
  GetPhase(Assemblage, pl, "Plagioclase");
  constexpr double R = 8.314472;
  // The anorthite fraction is Ca/(Ca + Na); K is not counted.
  const double XAn = pl.Val[oxCaO] / (pl.Val[oxCaO] + pl.Val[oxNa2O]);
  const TTraceWeights w = Weights(phPlagioclase, false, calc_step);
  double D, b = bulk;
  if (t == sr) {
    // Example: XAn 0.7 at 1473 K gives 8110 / 12247 = 0.662, so D(Sr) is about 1.94.
    D = std::exp((26800 - 26700 * XAn) / (R * T));
  } else {
    D = std::exp((10200 - 38200 * XAn) / (R * T));
    // Ba is shared between the melt and the plagioclase already present.
    b = (w.melt * Trc(melt, ba) + w.phase * Trc(pl, ba)) / (w.phase + w.melt);
  }
  // Old Sr or Ba goes back to Ca first, so the new amount replaces the old one rather than adding
  // to it.
  ReturnToPlagioclase(pl, t);
  const double amount = MassBalance(b, D, w);
  Trc(pl, t) = amount;
  anion += amount * TraceOxygenPerCation[static_cast<size_t>(t)];
  SetPhase(Assemblage, pl, "Plagioclase");
}

// ---- Kinzler et al. 1990 ----

TModelTrace_Kinzler1990::TModelTrace_Kinzler1990() : TModelTraceBase("Kinzler et al 1990", "Kinzl90 ") {
  Phases[phOlivine] = true;
  Ni_number = TracePosition("Ni") + 1;
  SetPartitionedTraces(*this, {Ni_number - 1});
}

void TModelTrace_Kinzler1990::get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion,
                                        const std::string& element, double calc_step) {
  if (!PhasesPresent(Assemblage, "Olivine", "Melt or olivine does not exist in the assemblage")) return;
  const int t = Ni_number - 1;
  // The model knows Ni only: asked for another element it must not put that element's bulk into Ni.
  if (element != "Ni" || Method(phOlivine, t) != SNameShort) return;
  TAnalysis melt, ol;
  GetPhase(Assemblage, melt, "Melt");
  // Melt Ni that is zero, negative or NaN books nothing and leaves the olivine untouched.
  if (!(Trc(melt, t) > 0)) return;
  GetPhase(Assemblage, ol, "Olivine");
  ReturnToOlivine(ol, t);

  const TAnalysisNumbers& n = melt.Val;
  // Al not balanced by Na and K, halved, pairs with Ca as CaAl; the rest of Ca stays Ca. Example:
  // Al 0.30, Na 0.06, K 0.02 give a = 0.11, so Ca 0.20 splits into CaAl 0.11 and Ca 0.09.
  const double a = (n[oxAl2O3] - n[oxNa2O] - n[oxK2O]) / 2;
  double CaAl = a, Ca = n[oxCaO] - a;
  // If Ca is short of a, all of Ca becomes CaAl.
  if (n[oxCaO] < a) {
    CaAl = n[oxCaO];
    Ca = 0;
  }
  double K = n[oxK2O], Na = n[oxNa2O], Fe = n[oxFe2O3] + n[oxFeO], Mg = n[oxMgO], Si = n[oxSiO2], Ti = n[oxTiO2],
         Ni = Trc(melt, t);
  const double sum = K + Na + CaAl + Ca + Fe + Mg + Si + Ti + Ni;
  // The nine components are scaled to sum to one before they enter G.
  for (double* x : {&K, &Na, &CaAl, &Ca, &Fe, &Mg, &Si, &Ti, &Ni}) *x /= sum;
  const double n1 = 1 - 1.5 * Ni, s1 = 0.5 - 1.5 * Si;
  const double G = 13084 - 6.008 * T                                                                       //
                   - 1795951 * K * n1 - 91922 * Na * n1 + 90694 * CaAl * n1 - 2925 * Fe * n1 + 3248 * Mg * n1  //
                   + 88377 * Ca * n1 + 59129 * Ti * n1                                                     //
                   - 2643166 * K * s1 - 156906 * Na * s1 + 141548 * CaAl * s1 - 13720 * Fe * s1            //
                   + 170869 * Ca * s1                                                                      //
                   + 4316783 * K * Na + 2882611 * K * CaAl + 3674760 * K * Fe + 1907653 * K * Mg           //
                   + 114716 * Na * Fe + 133978 * Na * Mg + 230068 * Na * Ca - 2321498 * Na * Ti            //
                   - 150814 * CaAl * Fe - 154312 * CaAl * Mg - 228789 * CaAl * Ca - 159844 * Mg * Ca;
  // The Ni cation fraction of the olivine, from the melt Ni fraction, √Si and exp(G/T).
  const double u = Ni * (2.0 / 3) * std::sqrt(Si) * std::exp(G / T);

  TAnalysis fractions = ol;
  // TrialAmount needs olivine cation fractions, so a copy is converted and the olivine itself
  // stays in atoms.
  conv_.atom_frac(fractions);
  const double c = TrialAmount(u, TraceMasses[static_cast<size_t>(t)], fractions.Val);
  BookTrace(ol, t, c, Trc(melt, t), bulk, Weights(phOlivine, true, calc_step), anion, &MassBalance);
  SetPhase(Assemblage, ol, "Olivine");
}

// ---- Beattie 1991 ----

TModelTrace_Beattie1991::TModelTrace_Beattie1991() : TModelTraceBase("Beattie 1991", "Beatt91 ") {
  Phases[phOlivine] = true;
  Ni_number = TracePosition("Ni") + 1;
  Co_number = TracePosition("Co") + 1;
  SetPartitionedTraces(*this, {Ni_number - 1, Co_number - 1});
}

void TModelTrace_Beattie1991::get_Trace(TAssemblage& Assemblage, double bulk, double, double& anion,
                                        const std::string& element, double calc_step) {
  if (!PhasesPresent(Assemblage, "Olivine", "Melt or olivine does not exist in the assemblage")) return;
  TAnalysis melt, ol;
  GetPhase(Assemblage, melt, "Melt");
  GetPhase(Assemblage, ol, "Olivine");
  int t;
  double slope, intercept;  // D = slope D(Mg) + intercept
  if (element == "Ni") {
    t = Ni_number - 1;
    slope = 3.346;
    intercept = -3.665;
    // Old Ni is put back only when neither the olivine nor the melt amount is negative. For Co, a
    // negative melt amount stops the call before anything changes.
    if (Trc(ol, t) >= 0 && Trc(melt, t) >= 0) ReturnToOlivine(ol, t);
  } else if (element == "Co") {
    t = Co_number - 1;
    slope = 0.786;
    intercept = -0.385;
    if (Trc(melt, t) < 0) return;
    ReturnToOlivine(ol, t);
  } else {
    return;
  }
  const double e = Trc(melt, t);
  // The melt total includes the trace; the olivine total is taken after its trace has been put
  // back.
  const double Nmelt = SumOfCations(melt.Val) + e;
  const double Nol = SumOfCations(ol.Val);
  const double DMg = (ol.Val[oxMgO] / Nol) / (melt.Val[oxMgO] / Nmelt);
  // D is linear in the Mg partitioning. Example for Ni: DMg 4 gives 3.346 × 4 − 3.665 = 9.72, and
  // u is that times the melt Ni fraction.
  const double u = (slope * DMg + intercept) * e / Nmelt;
  TAnalysisNumbers f;
  for (size_t i = 0; i < NOxides; ++i) f[i] = ol.Val[i] / Nol;
  const double c = TrialAmount(u, TraceMasses[static_cast<size_t>(t)], f);
  BookTrace(ol, t, c, e, bulk, Weights(phOlivine, true, calc_step), anion, &MassBalance);
  SetPhase(Assemblage, ol, "Olivine");
}

// ---- Ding et al. 2023 ----

TModelTrace_Ding2023::TModelTrace_Ding2023() : TModelTraceBase("Ding et al 2023", "Ding2023") {
  Phases[phFluid] = true;
  messages_are_warnings = true;
  SetPartitionedVolatiles(*this, {volSminus, volSplus});
}

void TModelTrace_Ding2023::get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion,
                                     const std::string& element, double calc_step) {
  if (!PhasesPresent(Assemblage, "Fluid", "Melt and/or fluid do not exist in the assemblage")) return;
  // "S-" computes the fluid's H2S and "S+" its SO2; any other element is ignored.
  const bool reduced = element == "S-";
  if (!reduced && element != "S+") return;
  TAnalysis melt, fluid;
  GetPhase(Assemblage, melt, "Melt");
  GetPhase(Assemblage, fluid, "Fluid");
  const double P = Assemblage.Parameters.pressure.value;  // bar
  const double phiSO2 = FugacityCoefficientSO2(P, T);
  const double phiH2S = FugacityCoefficientH2S(P, T);
  const double phiH2O = FugacityCoefficientH2O(P, T);
  constexpr double R = 8.3145;

  // Melt terms: cation and H fractions with the Fe2+ of FeS left out.
  TAnalysisNumbers x = melt.Val;
  // The Fe2+ bound in FeS is taken out so that only oxide iron enters the terms.
  x[oxFeO] -= Vol(melt, volSminus);
  double H = Vol(melt, volH);
  // Cations and H are normalised together to fractions that sum to one.
  const double total = SumOfCations(x) + H;
  for (double& v : x) v /= total;
  H /= total;
  const double Fe = x[oxFeO] + x[oxFe2O3];
  const double Dsum = x[oxSiO2] + x[oxTiO2];
  const double E = Dsum + x[oxAl2O3] + x[oxP2O5];
  const double F = ((1 - Fe) * (1 - Fe) *
                        (28870 - 14710 * x[oxMgO] + 1960 * x[oxCaO] + 43300 * x[oxNa2O] + 95380 * x[oxK2O] -
                         76880 * x[oxTiO2]) +
                    (1 - Fe) * (31520 * x[oxSiO2] * x[oxSiO2] - 62190 * x[oxSiO2])) /
                   (R * T);
  const double I = (2 * (2 * Dsum + 1.5 * x[oxAl2O3] + Fe + x[oxMnO] + x[oxCaO] + 0.5 * (x[oxNa2O] + x[oxK2O] + H) +
                         2.5 * x[oxP2O5]) -
                    4 * E) /
                   E;
  // P/10 turns bar into MPa in the pressure terms. K2 carries ln of the H2O fugacity less ln of
  // the H2S fugacity and ln Fe.
  const double lnK2 = 20.844 * H * H - 8.7151 * Fe + 0.616843 + 9.42 * (P / 10 - 200) / (R * T) -
                      5391.50330326538 * (1 / T - 0.0007854534029768683) + std::log(P * phiH2O) - std::log(Fe) - F -
                      std::log(P * phiH2S);
  const double lnK6 = -0.2556 + 49.5 * (P / 10 - 100) / (R * T) - 32379 * (1 / T - 0.0007282525579871098) -
                      std::log(phiSO2) - std::log(P) - 9.88817 * (2 * x[oxCaO] - x[oxAl2O3]) -
                      24.76395 * (x[oxNa2O] - x[oxAl2O3]) - 0.97078 * I;
  // R6 = K6 / √fO2; e.g. a log fO2 of −8 multiplies K6 by 10⁴.
  const double R6 = std::exp(lnK6 - 0.5 * State().CurrentLgfO2 * std::log(10.0));

  // Sulfide and sulfate fractions of the melt.
  const double Nmelt = SumOfCations(melt.Val) + Vol(melt, volH) / 2 + Vol(melt, volCplus) + Vol(melt, volSminus) +
                       Vol(melt, volSplus) + Vol(melt, volCl) + SumOfTraces(melt);
  const double xS2 = Vol(melt, volSminus) / Nmelt;
  const double xS6 = Vol(melt, volSplus) / Nmelt;

  // The fluid without the sulfur species being computed (H2S takes two H, SO2 two O).
  TAnalysis f = fluid;
  // The species being computed leaves the fluid together with the two H of H2S or the two O of
  // SO2, so its earlier amount is not counted again.
  if (reduced && Vol(f, volSminus) > 0) {
    Vol(f, volH) -= 2 * Vol(f, volSminus);
    Vol(f, volSminus) = 0;
  }
  if (!reduced && Vol(f, volSplus) > 0) {
    Vol(f, volO) -= 2 * Vol(f, volSplus);
    Vol(f, volSplus) = 0;
  }
  const double Nfluid = SumOfCations(f.Val) + SumOfTraces(f) + Vol(f, volH) / 2 + Vol(f, volCplus) +
                        Vol(f, volSminus) + Vol(f, volSplus) + Vol(f, volCl);
  // Water fraction of the fluid, with H counted in pairs.
  const double xH2O = (Vol(f, volH) / 2) / Nfluid;
  // n0 counts the fluid species other than sulfur.
  const double n0 = Nfluid - Vol(f, volSminus) - Vol(f, volSplus);

  // A fluid without water gives no H2S.
  const double R2 = xH2O > 0 ? std::exp(lnK2 + std::log(xH2O)) : 0;
  const double a = 1 - xS2 * R2 - xS6 * R6;
  // The fluid total once both sulfur species join is N = n0 / a, and each species is its xS R
  // share of N. Example: xS2 R2 = xS6 R6 = 0.1 and n0 = 1 give a = 0.8 and 0.125 of each.
  const double fluidS = reduced ? xS2 * R2 * n0 / a : xS6 * R6 * n0 / a;
  const double meltS = Vol(melt, reduced ? volSminus : volSplus);
  if (!(meltS > 0)) return;
  const double D = fluidS / meltS;
  if (!(D > 0)) return;
  const double amount = MassBalance(bulk, D, Weights(phFluid, false, calc_step));
  Vol(fluid, reduced ? volSminus : volSplus) = amount;
  anion += 2 * amount;  // the hydrogen of H2S, the oxygen of SO2
  SetPhase(Assemblage, fluid, "Fluid");
  // SO2 weighs 64.06 g per mol; more than 100 g per 100 g of fluid is reported as a warning after
  // booking.
  if (!reduced && amount * (32.06 + 2 * MassO) > 100)
    SError_Message = "Claculated Sulfate content in fluid > 100 wt%. Called from TModelTrace_Ding2023.Get_Trace.";
}

// ---- Koshlyakova et al. 2022 ----

TModelTrace_Koshlyakova2022::TModelTrace_Koshlyakova2022()
    : TModelTraceBase("Koshlyakova et al 2022", "Koshl22 ") {
  Phases[phOlivine] = true;
  Ni_number = TracePosition("Ni") + 1;
  SetPartitionedTraces(*this, {Ni_number - 1});
}

void TModelTrace_Koshlyakova2022::get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion,
                                            const std::string& element, double calc_step) {
  if (!PhasesPresent(Assemblage, "Olivine", "Melt or olivine does not exist in the assemblage")) return;
  if (element != "Ni") return;
  const int t = Ni_number - 1;
  TAnalysis melt, ol;
  GetPhase(Assemblage, melt, "Melt");
  GetPhase(Assemblage, ol, "Olivine");
  // Old Ni goes back to Mg and Fe before the octahedral sum is taken.
  ReturnToOlivine(ol, t);

  TAnalysisNumbers m = melt.Val, o = ol.Val;
  conv_.atom_mol(m);
  conv_.atom_mol(o);
  // Si is counted twice before normalising.
  m[oxSiO2] *= 2;
  const double meltNi = Trc(melt, t);
  const double sum = SumOfCations(m) + meltNi;
  for (double& v : m) v /= sum;
  const double xNi = meltNi / sum;
  // Octahedral cations of the olivine without Ni: Fe, Mn, Mg and Ca.
  const double S_oct = o[oxFeO] + o[oxMnO] + o[oxMgO] + o[oxCaO];
  const double accuracy = State().ThreadParameters.Fe3accuracy;

  double n = 0, previous = 0;
  int evaluations = 0;
  // Fixed point on n, the olivine Ni. XMgOl depends on n, X is the Ni site fraction, and n = S
  // X/(1 − X) solves X = n/(n + S). Example: S = 2, X = 0.01 gives n = 0.0202.
  do {
    previous = n;
    const double XMgOl = o[oxMgO] / (n + S_oct);
    const double L = std::log(m[oxMgO] / XMgOl);
    const double X = xNi * std::exp(3551 / T - 2.308 + 1.421 * m[oxSiO2] - 1.368 * m[oxNa2O] - 4.806 * m[oxK2O] -
                                    1.465 * m[oxCaO] - 3.074 * m[oxTiO2] - L);
    n = S_oct * X / (1 - X);
    ++evaluations;
  } while (!(std::fabs(n - previous) < accuracy) && evaluations < 21);

  BookTrace(ol, t, n, meltNi, bulk, Weights(phOlivine, true, calc_step), anion, &MassBalance);
  SetPhase(Assemblage, ol, "Olivine");
  // The last change in gram-atoms per 100 g, times the Ni mass and 10⁴, gives the uncertainty in
  // ppm.
  if (evaluations >= 21)
    SError_Message =
        "Could not determine the exact D_ol-melt for Ni (D_Ni) in 20 cycles. D_Ni value is approximated during this "
        "step. D_Ni uncertainty = " +
        FixedDigits(std::fabs(n - previous) * TraceMasses[static_cast<size_t>(t)] * 10000, 5, 3) + " ppm";
}

// ---- Wood & Blundy 1997 ----

TModelTrace_Wood_Blundy1997::TModelTrace_Wood_Blundy1997() : TModelTraceBase("Wood & Blundy 1997", "Wo_Bl97 ") {
  Phases[phClinopyroxene] = true;
  static constexpr std::array<const char*, NElements> Symbols = {
      "La", "Ce", "Pr", "Nd", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", " Y"};
  for (int j = 0; j < NElements; ++j) {
    const int t = TracePosition(Symbols[static_cast<size_t>(j)]);
    REE_numbers[static_cast<size_t>(j)] = t + 1;
    // Marks each REE and Y as partitioned by this model.
    Traces_Set[static_cast<size_t>(PartitionedTrace(t))] = true;
  }
}

void TModelTrace_Wood_Blundy1997::ComputeD(const TAnalysis& melt, double T, double P) {
  // Melt components on a six-oxygen basis (Al and Cr weighed 2, as the model was fitted).
  static constexpr TAnalysisNumbers Weight = {2, 2, 2, 1, 1, 1, 1, 1, 0.5, 0.5, 2.5, 2};
  TAnalysisNumbers n = melt.Val;
  double W = 0;
  for (size_t i = 0; i < NOxides; ++i) W += Weight[i] * n[i];
  // The components are scaled to six oxygens.
  for (double& v : n) v = v * 6 / W;
  // Jadeite, K-pyroxene, Ca-Tschermak, diopside, olivine and quartz components from the normalised
  // cations; each is built from the ones before.
  JD = n[oxNa2O];
  KT = n[oxK2O];
  CT = n[oxTiO2];
  CATS = (n[oxAl2O3] - JD - KT - 2 * CT) / 2;
  DI = n[oxCaO] - CT - CATS;
  OL = (n[oxFeO] + n[oxMnO] + n[oxMgO] - DI) / 3;
  QZ = (n[oxSiO2] - 2 * (JD + KT + DI) - CATS - 1.5 * OL) / 3;

  // Temperature search: from the given temperature, raise it by 5, 10, 15 ... degrees until the
  // predicted M2 occupancy (SUM) fits under its limit (TEST); a negative occupancy lowers it by
  // 3, 6, 9 ... degrees instead. A search that gets nowhere (no finite occupancy, the temperature
  // falling to 0 K, or a thousand rounds) fails like a negative occupancy after raising.
  constexpr int MaxRounds = 1000;
  double A = 0, B = 0;
  bool raised = false, failed = false;
  for (int round = 1;; ++round) {
    if (A > 0) raised = true;
    // The steps accumulate: after three raising rounds T has risen by 5 + 10 + 15 = 30.
    T += A + B;
    if (round > MaxRounds || !(T > 0)) {
      failed = true;
      break;
    }
    X_JD = JD * std::exp((2100 * P + 10367 - 165 * P * P) / T - 10.27 + 0.358 * P - 0.0184 * P * P);
    X_Ti = CT * (1.5 * X_JD + 0.374);
    X_Cr = 0;
    MgN_Melt = n[oxMgO] / (n[oxMgO] + n[oxFeO]);
    const double q = MgN_Melt / (1 - MgN_Melt);
    MgN_Cpx = q / (q + 0.108 + 0.323 * MgN_Melt);
    aCATS = (CT + CATS + DI) * (CATS + JD + KT) * std::exp((76469 - 62.078 * T + 12430 * P - 870 * P * P) / 8.314 / T);
    aDI = DI * MgN_Melt * std::exp((132650 - 82.152 * T + 13860 * P - 1120 * P * P) / 8.314 / T);
    XCaM2 = (aCATS * MgN_Cpx + aDI) / MgN_Cpx / (1 - X_Cr - X_Ti);
    SUM = XCaM2 + X_JD;
    TEST = 0.92 - 0.55 * (1 - MgN_Cpx);
    if (!std::isfinite(SUM) || !std::isfinite(TEST)) {
      failed = true;
      break;
    }
    A += 5;
    // Occupancy above the limit: raise T again by a larger step.
    if (TEST < SUM) continue;
    // A negative occupancy after any raise fails the search.
    if (SUM < 0 && raised) {
      failed = true;
      break;
    }
    // Within the limit the raising stops; a negative occupancy lowers T by a further 3 degrees,
    // otherwise the search ends.
    A = 0;
    B -= 3;
    if (!(SUM < 0)) break;
  }
  // T_REE keeps the last trial temperature, even when the search failed.
  T_REE = T;
  if (failed) {
    SError_Message =
        "Cannot calculate D values for REE and Y in Cpx using Wood and Blundy (1997) modelfor the current melt "
        "composition. D values are set to 0.";
    D_REE.fill(0);
    return;
  }
  if (!SError_Message.empty()) return;  // an earlier problem not yet reported: the kept D values stand

  r0 = 0.974 + 0.067 * XCaM2 - 0.051 * aCATS / XCaM2;
  KREE = std::exp((65.664 * T - 88509 - 7050 * P + 770 * P * P) / 8.314 / T);
  XMgM1 = MgN_Cpx * (1 - X_Cr - X_Ti - aCATS / XCaM2);
  Do3 = MgN_Melt / KREE / XMgM1;
  E3_M2 = 318.6 + 6.9 * P - 0.036 * T;
  // -4 pi N_A, with radii in angstrom and the Young modulus in GPa (Blundy & Wood 1994).
  const double E = E3_M2 * (-7567.645268199861) / 8.314472 / T;
  for (int j = 0; j < NElements; ++j) {
    const double d = Radii[static_cast<size_t>(j)] - r0;
    // Lattice strain around r0: an element of radius r0 gets Do3, and any other radius gets less
    // because E is negative.
    D_REE[static_cast<size_t>(j)] = Do3 * std::exp(E * (r0 / 2 * d * d + d * d * d / 3));
  }
}

void TModelTrace_Wood_Blundy1997::get_Trace(TAssemblage& Assemblage, double bulk, double T, double& anion,
                                            const std::string& element, double calc_step) {
  if (!PhasesPresent(Assemblage, "Clinopyroxene", "Melt or clinopyroxene does not exist in the assemblage")) return;
  TAnalysis melt, cpx;
  GetPhase(Assemblage, melt, "Melt");
  GetPhase(Assemblage, cpx, "Clinopyroxene");
  // Recomputed on every call, even for an element this model does not handle.
  ComputeD(melt, T, Assemblage.Parameters.pressure.value / 10000);  // bar to GPa
  for (int j = 0; j < NElements; ++j) {
    const int t = REE_numbers[static_cast<size_t>(j)] - 1;
    // Only the element asked for, and only when this model is chosen for it in clinopyroxene.
    if (element != TraceElementNames[static_cast<size_t>(t)] || Method(phClinopyroxene, t) != SNameShort) continue;
    // An earlier amount goes back to Al2O3, so the new amount replaces it.
    if (Trc(cpx, t) > 0) {
      cpx.Val[oxAl2O3] += Trc(cpx, t);
      Trc(cpx, t) = 0;
    }
    // Host-takes-all never applies here.
    const double amount = MassBalance(bulk, D_REE[static_cast<size_t>(j)], Weights(phClinopyroxene, false, calc_step));
    Trc(cpx, t) = amount;
    anion += amount * TraceOxygenPerCation[static_cast<size_t>(t)];
    SetPhase(Assemblage, cpx, "Clinopyroxene");
  }
}

}  // namespace magmarin
