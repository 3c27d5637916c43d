#include "chemistry/conversions.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/exceptions.h"
#include "core/library.h"

namespace magmarin {

const std::array<double, NOxides> SulfurPerCation = OxygenPerCation;
const std::array<double, NTraces> TraceSulfurPerCation = TraceOxygenPerCation;
const std::array<double, NVolatiles> VolatileSulfur = VolatileOxygen;

namespace {

constexpr double MassO = 16;
constexpr double MassH = 1;  // VolatileMasses of H
constexpr double PpmPerWt = 10000;

// Whether every trace of the analysis is a zero, +0 or -0: the bits of every trace but its sign,
// or'ed together, are zero for zeros only.
bool TracesAllZero(const TAnalysis& a) {
  uint64_t bits = 0;
  for (const TElement& t : a.Trace_elements) bits |= std::bit_cast<uint64_t>(t.value) << 1;
  return bits == 0;
}

// Short names for the cation atoms of an analysis, in oxide order.
struct Cations {
  double& Si; double& Ti; double& Al; double& Fe3; double& Fe2; double& Mn;
  double& Mg; double& Ca; double& Na; double& K;  double& P;   double& Cr;
  explicit Cations(TAnalysisNumbers& v)
      : Si(v[oxSiO2]), Ti(v[oxTiO2]), Al(v[oxAl2O3]), Fe3(v[oxFe2O3]), Fe2(v[oxFeO]), Mn(v[oxMnO]),
        Mg(v[oxMgO]), Ca(v[oxCaO]), Na(v[oxNa2O]), K(v[oxK2O]), P(v[oxP2O5]), Cr(v[oxCr2O3]) {}
};

double& Vol(TAnalysis& a, TVolatile j) { return a.Volatiles[static_cast<size_t>(j)].value; }

[[noreturn]] void NegativeAluminium(const std::string& model_name, TRunState& State) {
  State.CalcErrorMessage = "Negative X(Aluminium) in the melt.\rThe chosen model " + model_name +
                           " is not applicable for the current melt composition\rCalculation aborted";
  throw FatalError(State.CalcErrorMessage);
}

}  // namespace

void TMoleConversions::ppm_wt(TAnalysis& Analysis) const {
  for (auto& t : Analysis.Trace_elements) t.value /= PpmPerWt;
  for (int j = 0; j < NVolatiles; ++j)
    if (j != volO) Analysis.Volatiles[static_cast<size_t>(j)].value /= PpmPerWt;
}

void TMoleConversions::wt_ppm(TAnalysis& Analysis) const {
  for (auto& t : Analysis.Trace_elements) t.value *= PpmPerWt;
  for (int j = 0; j < NVolatiles; ++j)
    if (j != volO) Analysis.Volatiles[static_cast<size_t>(j)].value *= PpmPerWt;
}

void TMoleConversions::wt_atom(TAnalysis& Analysis, std::string_view) const {
  for (size_t i = 0; i < NOxides; ++i) Analysis.Val[i] /= CationMasses[i];
  for (size_t i = 0; i < NTraces; ++i) Analysis.Trace_elements[i].value /= TraceMasses[i];
  for (size_t j = 0; j < NVolatiles; ++j) Analysis.Volatiles[j].value /= VolatileMasses[j];
}

void TMoleConversions::atom_wt(TAnalysis& Analysis, std::string_view) const {
  for (size_t i = 0; i < NOxides; ++i) Analysis.Val[i] *= CationMasses[i];
  for (size_t i = 0; i < NTraces; ++i) Analysis.Trace_elements[i].value *= TraceMasses[i];
  for (size_t j = 0; j < NVolatiles; ++j) Analysis.Volatiles[j].value *= VolatileMasses[j];
}

double TMoleConversions::RenormaliseAtoms(TAnalysis& Analysis) const {
  // Element weights (atom_wt) and their sums (sum100), oxides, traces, volatiles, each in order.
  std::array<double, NOxides> cationWt;
  std::array<double, NVolatiles> volatileWt;
  double cations = 0, traces = 0, volatiles = 0;
  for (size_t i = 0; i < NOxides; ++i) cations += cationWt[i] = Analysis.Val[i] * CationMasses[i];
  // Most analyses carry no trace: a zero weighs zero and adds nothing to the sum, and scaled by a
  // finite factor it stays the zero it was (with its sign), so those traces are left alone.
  bool noTraces = TracesAllZero(Analysis);
  std::array<double, NTraces> traceWt;
  if (!noTraces)
    for (size_t i = 0; i < NTraces; ++i)
      traces += traceWt[i] = Analysis.Trace_elements[i].value * TraceMasses[i];
  for (size_t j = 0; j < NVolatiles; ++j)
    volatiles += volatileWt[j] = Analysis.Volatiles[j].value * VolatileMasses[j];
  const double total = cations + traces + volatiles;
  // sum100 scales everything by 100 / total unless total <= 0 (a NaN total scales by NaN);
  // wt_atom divides by the masses again.
  const bool scale = !(total <= 0);
  const double f = scale ? 100 / total : 1;
  auto back = [&](double weight, double mass) { return (scale ? weight * f : weight) / mass; };
  for (size_t i = 0; i < NOxides; ++i) Analysis.Val[i] = back(cationWt[i], CationMasses[i]);
  if (noTraces && scale && !std::isfinite(f)) {
    // A zero times an infinite factor is not a zero any more: the traces go the whole way.
    noTraces = false;
    for (size_t i = 0; i < NTraces; ++i) traceWt[i] = Analysis.Trace_elements[i].value * TraceMasses[i];
  }
  if (!noTraces)
    for (size_t i = 0; i < NTraces; ++i) Analysis.Trace_elements[i].value = back(traceWt[i], TraceMasses[i]);
  for (size_t j = 0; j < NVolatiles; ++j)
    Analysis.Volatiles[j].value = back(volatileWt[j], VolatileMasses[j]);
  return total;
}

void TMoleConversions::atom_mol(TAnalysisNumbers& Elem) const {
  for (int i : {oxAl2O3, oxFe2O3, oxNa2O, oxK2O, oxP2O5, oxCr2O3}) Elem[static_cast<size_t>(i)] /= 2;
}

void TMoleConversions::mol_atom(TAnalysisNumbers& Elem) const {
  for (int i : {oxAl2O3, oxFe2O3, oxNa2O, oxK2O, oxP2O5, oxCr2O3}) Elem[static_cast<size_t>(i)] *= 2;
}

void TMoleConversions::atom_atomO(TAnalysis& Elem) const {
  Cations c(Elem.Val);
  const double S = Vol(Elem, volSminus);
  c.Si *= 2;
  c.Ti *= 2;
  c.Al *= 1.5;
  c.Fe3 *= 1.5;
  c.Cr *= 1.5;
  c.Fe2 -= S;
  c.Na /= 2;
  c.K /= 2;
  c.P *= 2.5;
}

void TMoleConversions::atom_frac(TAnalysis& Elem) { atom_frac(Elem.Val, Vol(Elem, volSminus)); }

void TMoleConversions::atom_frac(TAnalysisNumbers& Val, double Sminus) {
  Val[oxFeO] -= Sminus;
  SumAtom = 0;
  for (double v : Val) SumAtom += v;
  for (double& v : Val) v /= SumAtom;
}

void TMoleConversions::frac_atom(TAnalysis& Elem) const {
  for (double& v : Elem.Val) v *= SumAtom;
  Elem.Val[oxFeO] += Vol(Elem, volSminus);
}

void TMoleConversions::at_fr_aris(TAnalysis& Elem, const std::string& model_name, TRunState& State) {
  Cations c(Elem.Val);
  const double S = Vol(Elem, volSminus);
  SumNm = c.Ti + c.Al + c.Fe3 + c.Fe2 + c.Mn + c.Mg + c.Ca + c.P + c.Cr - c.Na - c.K - S;
  SumNf = c.Si + c.Na + c.K;
  const double alModifier = c.Al - c.Na - c.K;
  // An empty modifier or former lattice (a melt of alkali feldspar and silica alone) would
  // divide by zero: the model does not apply to it either.
  if (alModifier < 0 || SumNm <= 0 || SumNf <= 0) NegativeAluminium(model_name, State);
  c.Al = alModifier / SumNm;
  for (double* v : {&c.Ti, &c.Fe3, &c.Mn, &c.Mg, &c.Ca, &c.P, &c.Cr}) *v /= SumNm;
  c.Fe2 = (c.Fe2 - S) / SumNm;
  for (double* v : {&c.Si, &c.Na, &c.K}) *v /= SumNf;
}

void TMoleConversions::fr_at_aris(TAnalysis& Elem) const {
  Cations c(Elem.Val);
  const double S = Vol(Elem, volSminus);
  for (double* v : {&c.Ti, &c.Fe3, &c.Mn, &c.Mg, &c.Ca, &c.P, &c.Cr}) *v *= SumNm;
  c.Fe2 = c.Fe2 * SumNm + S;
  for (double* v : {&c.Si, &c.Na, &c.K}) *v *= SumNf;
  c.Al = c.Al * SumNm + c.Na + c.K;
}

void TMoleConversions::at_fr_wl(TAnalysis& Elem) {
  Cations c(Elem.Val);
  const double S = Vol(Elem, volSminus);
  SumWL = c.Si + c.Ti + c.Al + c.Fe3 + c.Fe2 + c.Mg + c.Ca + c.Na - S;
  c.Ti /= SumWL;
  c.Ca = (c.Ca - (c.Al - c.Na) / 2) * 2 / SumWL;
  c.Al = (c.Al - c.Na) * 1.5 / SumWL;
  c.Na = c.Na * 2 / SumWL;
  c.Fe2 = (c.Fe2 - S + c.Fe3) / SumWL;
  c.Mg /= SumWL;
}

void TMoleConversions::fr_at_wl(TAnalysis& Elem) const {
  Cations c(Elem.Val);
  const double S = Vol(Elem, volSminus);
  c.Mg *= SumWL;
  c.Fe2 = c.Fe2 * SumWL - c.Fe3 + S;
  c.Ti *= SumWL;
  c.Na = c.Na * SumWL / 2;
  c.Al = c.Al * SumWL / 1.5 + c.Na;
  c.Ca = c.Ca * SumWL / 2 + (c.Al - c.Na) / 2;
}

void TMoleConversions::at_fr_pl_Dr(TAnalysisNumbers& Elem) {
  Cations c(Elem);
  SumNfPl = c.Si + (c.Al + c.Na + c.K) / 2;
  c.Si /= SumNfPl;
  c.Na /= SumNfPl;
}

void TMoleConversions::fr_at_pl_Dr(TAnalysisNumbers& Elem) const {
  Cations c(Elem);
  c.Si *= SumNfPl;
  c.Na *= SumNfPl;
}

void TMoleConversions::at_fr_pl_Aris(TAnalysis& Elem, const std::string& model_name, TRunState& State) {
  Cations c(Elem.Val);
  const double S = Vol(Elem, volSminus);
  SumNfPl = c.Si + c.Al;
  SumNmPl = c.Ti + c.Fe3 + c.Fe2 + c.Mn + c.Mg + c.Ca + c.P + c.Cr - S;
  const double alModifier = c.Al - c.Na - c.K;
  // A melt without modifiers (no Ca, Fe or Mg) would divide by zero, as would one without Si and Al.
  if (alModifier < 0 || SumNfPl <= 0 || SumNmPl <= 0) NegativeAluminium(model_name, State);
  c.Al = alModifier / SumNfPl;
  c.Si /= SumNfPl;
  c.Na /= SumNfPl;
  c.Ca /= SumNmPl;
}

void TMoleConversions::fr_at_pl_Aris(TAnalysis& Elem) const {
  Cations c(Elem.Val);
  c.Si *= SumNfPl;
  c.Na *= SumNfPl;
  c.Al = c.Al * SumNfPl + c.Na + c.K;
  c.Ca *= SumNmPl;
}

void TMoleConversions::at_fr_p962_Aris(TAnalysisNumbers& Elem) {
  Cations c(Elem);
  SumNfPl = c.Si + c.Al;
  SumNmPl = c.Ti + c.Fe3 + c.Fe2 + c.Mn + c.Mg + c.Ca + c.P + c.Cr;
  c.Al = (c.Al - c.Na - c.K) / SumNfPl;
  c.Si /= SumNfPl;
  c.Na /= SumNfPl;
  c.Ca /= SumNmPl;
  c.Fe2 /= SumNmPl;
  c.Mg /= SumNmPl;
}

void TMoleConversions::fr_at_p962_Aris(TAnalysisNumbers& Elem) const {
  Cations c(Elem);
  c.Si *= SumNfPl;
  c.Na *= SumNfPl;
  c.Al = c.Al * SumNfPl + c.Na + c.K;
  c.Ca *= SumNmPl;
  c.Fe2 *= SumNmPl;
  c.Mg *= SumNmPl;
}

void TMoleConversions::at_fr_ol_Gaet(TAnalysis& Elem) {
  Cations c(Elem.Val);
  const double S = Vol(Elem, volSminus);
  c.Si += c.P;
  c.Fe2 = c.Fe2 + c.Fe3 - S;
  const double alExcess = c.Al - c.Na - c.K;
  c.Al = alExcess;
  c.Na *= 2;
  c.K *= 2;
  if (c.Ca > alExcess / 2) {
    c.Al = 1.5 * alExcess;
    c.Ca -= 1.5 * alExcess / 3;
  }
  SumGaet = 0;
  for (int i = 0; i < NOxides; ++i)
    if (i != oxFe2O3 && i != oxP2O5) SumGaet += Elem.Val[static_cast<size_t>(i)];
  for (double& v : Elem.Val) v /= SumGaet;
}

double TMoleConversions::sum100(TAnalysis& Analysis, bool, double delta, std::string_view option) const {
  double cations = 0, traces = 0, volatiles = 0;
  for (double v : Analysis.Val) cations += v;
  for (const auto& t : Analysis.Trace_elements) traces += t.value;
  for (const auto& v : Analysis.Volatiles) volatiles += v.value;
  const double total = cations + traces + volatiles;
  if (total <= 0) return total;

  auto scaleAll = [&](double f, std::initializer_list<TVolatile> vols) {
    for (double& v : Analysis.Val) v *= f;
    for (auto& t : Analysis.Trace_elements) t.value *= f;
    for (TVolatile j : vols) Vol(Analysis, j) *= f;
  };
  double& H = Vol(Analysis, volH);
  double& Cplus = Vol(Analysis, volCplus);
  double& Sminus = Vol(Analysis, volSminus);
  double& Splus = Vol(Analysis, volSplus);
  double& Cl = Vol(Analysis, volCl);
  double& O = Vol(Analysis, volO);
  double& Cminus = Vol(Analysis, volCminus);
  const double massC = VolatileMasses[volCplus], massS = VolatileMasses[volSminus];

  if (option == "none") {
    scaleAll(100 / total, {volH, volCplus, volSminus, volSplus, volCl, volO, volCminus});
  } else if (option == "fluid") {
    const double g = H - Cminus / massC * 4 * MassH;       // H not bound in CH4 (that of H2O)
    const double h = g / MassH * 0.5 * MassO;              // O of H2O
    const double t = Cplus / massC * 2 * MassO;            // O of CO2
    const double Q = cations + (H - g) + Sminus + Splus + Cl + (O - h - t) + Cminus + traces;
    const double f = (100 - delta - h - t) / Q;
    scaleAll(f, {volSminus, volSplus, volCl, volCminus});
    H = (H - g) * f + g;
    O = (O - h - t) * f + h + t;
  } else if (option == "sulfide") {
    const double b = Sminus / massS * 1 * CationMasses[oxFeO];  // Fe of FeS
    const double u = Splus / massS * 3 * MassO;                 // O of SO3
    const double Q = cations - b + H + Cplus + Cl + O + Cminus - u + traces;
    const double f = (100 - delta) / Q;
    double& Fe2 = Analysis.Val[oxFeO];
    const double fe2 = Fe2;
    scaleAll(f, {volH, volCplus, volCl, volCminus});
    Fe2 = (fe2 - b) * f + b;
    O = (O - u) * f + u;
  }
  return total;
}

void TMoleConversions::Convert_to_Elements(TAnalysis& Analysis) const {
  double O = 0;
  // S2- takes the place of O2- next to ferrous iron: the FeO oxygen is lowered by the S atoms.
  const double sulfideAtoms = Vol(Analysis, volSminus) / PpmPerWt / VolatileMasses[volSminus];
  for (size_t i = 0; i < NOxides; ++i) {
    const double M = CationMasses[i], n = OxygenPerCation[i];
    const double element = Analysis.Val[i] * M / (M + n * MassO);
    Analysis.Val[i] = element;
    if (i == oxFeO)
      O += (element / M - sulfideAtoms) * MassO;
    else
      O += element / M * n * MassO;
  }
  for (size_t i = 0; i < NTraces; ++i) {
    double& v = Analysis.Trace_elements[i].value;
    v /= PpmPerWt;
    O += v / TraceMasses[i] * TraceOxygenPerCation[i] * MassO;
  }
  for (size_t j = 0; j < NVolatiles; ++j) {
    if (j == volO) continue;
    double& v = Analysis.Volatiles[j].value;
    if (j != volH) v /= PpmPerWt;
    const double M = VolatileMasses[j], n = VolatileOxygen[j];
    v = v * M / (M + n * MassO);
    O += v / M * n * MassO;
  }
  Vol(Analysis, volO) = O;
}

std::string TMoleConversions::Convert_to_Components(TAnalysis& Analysis, const std::string& Phase,
                                                    const TRunState& State) const {
  double& S = Vol(Analysis, volSminus);
  double& O = Vol(Analysis, volO);
  double& H = Vol(Analysis, volH);
  double& Cplus = Vol(Analysis, volCplus);
  double& Splus = Vol(Analysis, volSplus);
  double& Cl = Vol(Analysis, volCl);
  double& Cminus = Vol(Analysis, volCminus);
  const double massS = VolatileMasses[volSminus];
  double remainder = 0;  // oxygen (sulfur for a sulfide) atoms no component took

  if (Phase == "Sulfide") {
    // Every cation is written as its sulfide except the iron that the O volatile binds as FeO.
    const double oxygenAtoms = O;
    for (size_t i = 0; i < NOxides; ++i) {
      const double a = i == oxFeO ? Analysis.Val[i] - oxygenAtoms : Analysis.Val[i];
      Analysis.Val[i] = a * (CationMasses[i] + massS * SulfurPerCation[i]);
      S -= a * SulfurPerCation[i];
    }
    for (size_t i = 0; i < NTraces; ++i) {
      double& v = Analysis.Trace_elements[i].value;
      S -= v * TraceSulfurPerCation[i];
      v *= TraceMasses[i] * PpmPerWt;
    }
    for (TVolatile j : {volH, volCplus, volSplus, volCminus}) {
      double& v = Vol(Analysis, j);
      S -= v * VolatileSulfur[j];
      v *= VolatileMasses[j] + massS * VolatileSulfur[j];
    }
    remainder = S;
    S *= massS;
    Cl *= VolatileMasses[volCl];
    O = oxygenAtoms * (MassO + CationMasses[oxFeO]);
    for (double* v : {&Cplus, &S, &Splus, &Cl, &O, &Cminus}) *v *= PpmPerWt;
    if (State.DebugLogEnabled && std::round(remainder * 1e10) != 0)
      return "Analysis: Mismatch in S contents for " + Phase + " in " + Analysis.Name + "\rUnassigned S = " +
             FloatToStr(remainder);
    return "";
  }

  // The cation that carries the phase's reduced sulfur, how many of it one S takes, and the mass
  // of the compound S- is written as.
  int carrier = -1;
  double carrierPerS = 0;
  double sulfideMass = massS + 2 * MassH;  // H2S in a fluid
  if (Phase == "Plagioclase" || Phase == "Nepheline") {
    carrier = oxNa2O, carrierPerS = 2;
  } else if (Phase == "Orthoclase" || Phase == "Leucite") {
    carrier = oxK2O, carrierPerS = 2;
  } else if (Phase == "Quartz") {
    carrier = oxSiO2, carrierPerS = 2;
  } else if (Phase == "Sulfate") {
    carrier = oxCaO, carrierPerS = 1;
  } else if (Phase != "Fluid") {
    carrier = oxFeO, carrierPerS = 1;  // melt ("Magma" included), olivine, pyroxenes, oxides
  }
  const double sulfideAtoms = S;
  if (carrier >= 0) sulfideMass = massS + carrierPerS * CationMasses[static_cast<size_t>(carrier)];

  for (size_t i = 0; i < NOxides; ++i) {
    double a = Analysis.Val[i];
    if (static_cast<int>(i) == carrier) a -= carrierPerS * sulfideAtoms;
    Analysis.Val[i] = a * (CationMasses[i] + MassO * OxygenPerCation[i]);
    O -= a * OxygenPerCation[i];
  }
  for (size_t i = 0; i < NTraces; ++i) {
    double& v = Analysis.Trace_elements[i].value;
    O -= v * TraceOxygenPerCation[i];
    v *= TraceMasses[i] * PpmPerWt;
  }
  if (Phase == "Fluid") {
    const double freeH = H - 2 * sulfideAtoms - 4 * Cminus;  // H not in H2S or CH4
    H = freeH * (MassH + MassO * 0.5);
    O -= freeH * 0.5;
    for (TVolatile j : {volCplus, volSplus}) {  // CO2 and SO2
      double& v = Vol(Analysis, j);
      O -= v * FluidOxygen[j];
      v *= VolatileMasses[j] + MassO * FluidOxygen[j];
    }
    // Reduced carbon of a fluid is methane.
    Cminus *= VolatileMasses[volCminus] + 4 * MassH;
  } else {
    for (TVolatile j : {volH, volCplus, volSplus}) {  // H2O, CO2, SO3
      double& v = Vol(Analysis, j);
      O -= v * VolatileOxygen[j];
      v *= VolatileMasses[j] + MassO * VolatileOxygen[j];
    }
    Cminus *= VolatileMasses[volCminus];
  }
  S = sulfideAtoms * sulfideMass;
  Cl *= VolatileMasses[volCl];
  remainder = O;
  O *= MassO;
  for (double* v : {&Cplus, &S, &Splus, &Cl, &Cminus}) *v *= PpmPerWt;
  if (State.DebugLogEnabled && std::round(remainder * 1e10) != 0)
    return "Analysis: Mismatch in O contents for " + Phase + " in " + Analysis.Name + "\rUnassigned O = " +
           FloatToStr(remainder);
  return "";
}

std::string TMoleConversions::Convert_to_Components(TAssemblage& Assemblage, const TRunState& State) const {
  std::string last;
  for (TAnalysis& a : Assemblage.Data) {
    std::string text = Convert_to_Components(a, a.Phase, State);
    if (!text.empty()) last = std::move(text);
  }
  return last;
}

void TMoleConversions::Calculate_O_atomic(TAnalysis& Analysis) const {
  double O = 0;
  for (size_t i = 0; i < NOxides; ++i) {
    double a = Analysis.Val[i];
    if (i == oxFeO) a -= Vol(Analysis, volSminus);
    O += a * OxygenPerCation[i];
  }
  // Traces that are all zero (the usual melt carries none) add nothing to a sum that is not zero
  // itself, and are passed over then.
  if (!TracesAllZero(Analysis) || O == 0)
    for (size_t i = 0; i < NTraces; ++i) O += Analysis.Trace_elements[i].value * TraceOxygenPerCation[i];
  for (size_t j = 0; j < NVolatiles; ++j)
    if (j != volO) O += Analysis.Volatiles[j].value * VolatileOxygen[j];
  Vol(Analysis, volO) = O;
}

void TMoleConversions::Atom_Frac_all(TAnalysis& Analysis, int) const {
  double total = 0;
  for (double v : Analysis.Val) total += v;
  for (size_t j = 0; j < NVolatiles; ++j)
    if (j != volO) total += Analysis.Volatiles[j].value;
  for (const auto& t : Analysis.Trace_elements) total += t.value;
  for (double& v : Analysis.Val) v /= total;
  for (size_t j = 0; j < NVolatiles; ++j)
    if (j != volO) Analysis.Volatiles[j].value /= total;
  for (auto& t : Analysis.Trace_elements) t.value /= total;
}

void TMoleConversions::Frac_Atom_all(TAnalysis& Analysis, int) const {
  // Mean mass per atom (g/mol); 100 g of these elements hold 100 / mean gram-atoms.
  double mean = 0;
  for (size_t i = 0; i < NOxides; ++i) mean += Analysis.Val[i] * CationMasses[i];
  for (size_t j = 0; j < NVolatiles; ++j)
    if (j != volO) mean += Analysis.Volatiles[j].value * VolatileMasses[j];
  for (size_t i = 0; i < NTraces; ++i) mean += Analysis.Trace_elements[i].value * TraceMasses[i];
  const double factor = 100 / mean;
  for (double& v : Analysis.Val) v *= factor;
  for (size_t j = 0; j < NVolatiles; ++j)
    if (j != volO) Analysis.Volatiles[j].value *= factor;
  for (auto& t : Analysis.Trace_elements) t.value *= factor;
}

}  // namespace magmarin
