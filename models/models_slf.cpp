#include "models/models_slf.h"

#include <cmath>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "core/library.h"
#include "models/descriptors.h"
#include "models/mineral_common.h"
#include "models/models_fluid.h"

namespace magmarin {

namespace {

void DescribeSulfide(TModel& m, const char* name, const char* shortName) {
  m.SName = name;
  m.SNameShort = shortName;
  m.type_id = TModel_type::Sulfide_Composition;
  m.Phases[phSulfide] = true;
  SetMajorOxides(m, {oxFeO});
  SetMajorVolatiles(m, {volSminus});
}

constexpr double MassFe = 55.85, MassS = 32.06, MassO = 16;

// An empty sulfide: every oxide but FeO undetermined.
const TAnalysis& EmptySulfide() {
  static const TAnalysis empty = [] {
    TAnalysis s;
    ClearAnalysis(s, PhaseNames[phSulfide], "");
    s.Und.fill(true);
    s.Und[oxFeO] = false;
    return s;
  }();
  return empty;
}

// Grams of the sulfide's Fe, S, O and traces, and every amount scaled so that they weigh 100 g.
void Normalise(TAnalysis& s) {
  double mass = s.Val[oxFeO] * MassFe + s.Volatiles[volSminus].value * MassS + s.Volatiles[volO].value * MassO;
  for (size_t t = 0; t < NTraces; ++t) mass += s.Trace_elements[t].value * TraceMasses[t];
  const double f = 100 / mass;
  s.Val[oxFeO] *= f;
  s.Volatiles[volSminus].value *= f;
  s.Volatiles[volO].value *= f;
  for (auto& t : s.Trace_elements) t.value *= f;
}

double FeOverFeNi(const TAnalysis& s) {
  static const size_t kNi = static_cast<size_t>(TraceIndex("Ni"));
  const double fe = s.Val[oxFeO], ni = s.Trace_elements[kNi].value;
  return fe + ni > 0 ? fe / (fe + ni) : 1;
}

// Melt FeO, wt%, of the ferrous iron (gram-atoms per 100 g).
double MeltFeO(double fe2) { return fe2 * (MassFe + MassO); }

}  // namespace

TModelSulfideBase::TModelSulfideBase(const char* name, const char* shortName) {
  DescribeSulfide(*this, name, shortName);
}

// ---- O'Neill 2021 ----
// Fe–Ni and Fe–Cu exchange with the melt: Ni/Fe (sulfide, moles) = 0.013 Ni(ppm)/FeO(wt%) and
// Cu/Fe = 0.025 Cu/FeO; the metals are monosulfide (Fe, Ni) and Cu2S.

TModelSulfide_ONeill2021::TModelSulfide_ONeill2021() : TModelSulfideBase("O'Neill 2021", "ONeill21") {
  BinUseDefault = true;
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni"), TracePosition("Cu")});
}

void TModelSulfide_ONeill2021::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& minal) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  const double FeO = MeltFeO(melt.Val[oxFeO]);
  if (!(FeO > 0) || !std::isfinite(FeO)) RefuseMelt(*this, "it holds no FeO.");
  static const size_t ni = static_cast<size_t>(TracePosition("Ni")),
                      cu = static_cast<size_t>(TracePosition("Cu"));
  const double NiPpm = std::max(0.0, melt.Trace_elements[ni].value) * TraceMasses[ni] * 10000;
  const double CuPpm = std::max(0.0, melt.Trace_elements[cu].value) * TraceMasses[cu] * 10000;
  const double rNi = 0.013 * NiPpm / FeO, rCu = 0.025 * CuPpm / FeO;
  TAnalysis s = EmptySulfide();
  const double fe = 1 / (1 + rNi + rCu);
  s.Val[oxFeO] = fe;
  s.Trace_elements[ni].value = rNi * fe;
  s.Trace_elements[cu].value = rCu * fe;
  s.Volatiles[volSminus].value = fe + rNi * fe + rCu * fe / 2;
  Normalise(s);
  minal = FeOverFeNi(s);
  SetPhase(Assemblage, std::move(s), PhaseNames[phSulfide]);
}

// ---- Kiseeva & Wood 2015 ----

namespace {

// log10 D = A / T + B - n log10(FeO* / X(Fe)) + (1673 / T) sum(eps log10(1 - X)), D the sulfide /
// melt concentration ratio; X the mole fractions among Fe + Ni + Cu (O over the same total).
enum TKwX { kwO, kwNi, kwCu };
struct TKwElement {
  const char* symbol;
  double A, B, n;
  std::vector<std::pair<double, TKwX>> eps;
};
const std::vector<TKwElement>& KwElements() {
  static const std::vector<TKwElement> table = {
      {"Ni", 3300, 1.869, 1, {{-0.9, kwNi}}},
      {"Cu", 4200, 0.7, 0.5, {{2.2, kwO}, {-1.03, kwCu}}},
      {"Co", 1280, 1.964, 1, {{0.6, kwO}, {-0.28, kwNi}}},
      {"Zn", -990, 1.915, 1, {{-0.67, kwO}, {0.69, kwNi}, {-1.02, kwCu}}},
      {"Pb", 1260, 1.834, 1, {{0.45, kwO}}},
      {" V", -2840, 2.524, 1.5, {{-5.34, kwO}}},
  };
  return table;
}

}  // namespace

TModelSulfide_Kiseeva2015::TModelSulfide_Kiseeva2015() : TModelSulfideBase("Kiseeva & Wood 2015", "KiWd2015") {
  trace_allow = true;
  SetPartitionedTraces(*this, {TracePosition("Ni"), TracePosition("Cu"), TracePosition("Co"), TracePosition("Zn"),
                               TracePosition("Pb"), TracePosition(" V")});
}

void TModelSulfide_Kiseeva2015::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& minal) {
  if (!std::isfinite(T) || !(T > 0)) RefuseMelt(*this, "the temperature is not above 0 K.");
  const TAnalysis& melt = ReadMelt(Assemblage);
  // FeO* of the melt: its ferrous iron not bound to sulfide, as FeO wt%.
  const double FeO = MeltFeO(melt.Val[oxFeO] - melt.Volatiles[volSminus].value);
  if (!(FeO > 0) || !std::isfinite(FeO)) RefuseMelt(*this, "it holds no FeO.");
  const auto& elements = KwElements();
  std::vector<size_t> pos;
  std::vector<double> inMelt;
  for (const TKwElement& e : elements) {
    pos.push_back(static_cast<size_t>(TracePosition(e.symbol)));
    inMelt.push_back(std::max(0.0, melt.Trace_elements[pos.back()].value));
  }
  const size_t ni = pos[0], cu = pos[1];
  double accuracy = Owner != nullptr ? State().ThreadParameters.MinCompParam_Accuracy : 0;
  if (!(accuracy > 0)) accuracy = 1e-7;

  // The sulfide on a basis of 100 g: Fe is the unknown; the metals follow from their D values, the
  // oxygen from the melt FeO (Kiseeva & Wood 2015: O wt% = 0.24 FeO, less in a Ni-rich sulfide).
  const double pureFeS = 100 / (MassFe + MassS);
  double fe = std::max(pureFeS - 500 * (melt.Trace_elements[ni].value + melt.Trace_elements[cu].value), 0.1 * pureFeS);
  TAnalysis s = EmptySulfide();
  auto build = [&](double iron) {
    const double metals = iron + s.Trace_elements[ni].value + s.Trace_elements[cu].value;
    const double X[3] = {s.Volatiles[volO].value / metals, s.Trace_elements[ni].value / metals,
                         s.Trace_elements[cu].value / metals};
    const double XFe = iron / metals;
    for (size_t i = 0; i < elements.size(); ++i) {
      const TKwElement& e = elements[i];
      double logD = e.A / T + e.B - e.n * std::log10(FeO / XFe);
      for (const auto& [eps, which] : e.eps) {
        if (!(X[which] < 1)) RefuseMelt(*this, "its sulfide would hold no Fe.");
        logD += 1673 / T * eps * std::log10(1 - X[which]);
      }
      s.Trace_elements[pos[i]].value = inMelt[i] * std::pow(10.0, logD);
    }
    const double XNi = s.Trace_elements[ni].value / (iron + s.Trace_elements[ni].value + s.Trace_elements[cu].value);
    const double k = FeO < 13 ? 0.97 : 0.92;
    s.Val[oxFeO] = iron;
    s.Volatiles[volO].value = FeO * 0.24 / MassO * (1 - k * XNi) * (1 - k * XNi);
    double sulfur = iron - s.Volatiles[volO].value;
    for (size_t p : pos) sulfur += s.Trace_elements[p].value * TraceSulfurPerCation[p];
    s.Volatiles[volSminus].value = sulfur;
    double mass = iron * MassFe + s.Volatiles[volO].value * MassO + sulfur * MassS;
    for (size_t p : pos) mass += s.Trace_elements[p].value * TraceMasses[p];
    return mass;
  };
  int cycles = 0;
  double change = 0;
  bool converged = false;
  while (cycles < 100 && !converged) {
    ++cycles;
    const double mass = build(fe);
    // The Fe that would make 100 g with the rest unchanged (each Fe brings its S), averaged with the
    // last estimate.
    const double estimate = fe + (100 - mass) / (MassFe + MassS);
    const double next = (fe + estimate) / 2;
    change = std::fabs(next - fe) * MassFe;
    fe = next;
    converged = change < 10 * accuracy;
  }
  build(fe);
  for (double v : {s.Val[oxFeO], s.Volatiles[volSminus].value})
    if (!std::isfinite(v) || !(v > 0)) RefuseMelt(*this, "its sulfide would hold no FeS.");
  Normalise(s);
  if (!converged)
    SError_Message = "Could not solve for sulfide composition for the Kiseeva (2015) model. Cycles = " +
                     std::to_string(cycles) + " ." + " The composition is approximated at this step. dFe content = " +
                     FloatToStr(change) + " wt%";
  minal = FeOverFeNi(s);
  SetPhase(Assemblage, std::move(s), PhaseNames[phSulfide]);
}

// ---- Fe sulfide ----

TModelSulfide_FeS::TModelSulfide_FeS() : TModelSulfideBase("Fe Sulfide", "FeS     ") {}

void TModelSulfide_FeS::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& minal) {
  TAnalysis s = EmptySulfide();
  s.Val[oxFeO] = 100 / (MassFe + MassS);
  s.Volatiles[volSminus].value = 100 / (MassFe + MassS);
  minal = 1;
  SetPhase(Assemblage, std::move(s), PhaseNames[phSulfide]);
}

}  // namespace magmarin
