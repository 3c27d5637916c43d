#include "models/mineral_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/exceptions.h"
#include "core/library.h"
#include "models/descriptors.h"

namespace magmarin {

namespace {

// The amounts of the mineral over the template of ClearAnalysis: the analysis is overwritten
// whole, but in place, so that the strings of its name and phase keep their storage.
void WriteMineral(TAnalysis& mineral, const TMineralFormula& formula, double f) {
  const TAnalysis& empty = EmptyAnalysis();
  const auto trace = static_cast<size_t>(formula.Trace);
  // The template's elements hold their names and zero amounts: copied whole, as one block.
  mineral.Volatiles = empty.Volatiles;
  mineral.Trace_elements = empty.Trace_elements;
  double oxygen = 0;
  for (size_t i = 0; i < NOxides; ++i) {
    mineral.Val[i] = formula.p[i] * f;
    oxygen += mineral.Val[i] * OxygenPerCation[i];
    mineral.Und[i] = !formula.Predicted[i];
  }
  if (formula.Trace >= 0) {
    mineral.Trace_elements[trace].value = formula.pTrace * f;
    oxygen += mineral.Trace_elements[trace].value * TraceOxygenPerCation[trace];
  }
  mineral.Volatiles[volO].value = oxygen;
}

}  // namespace

void StoreMineralComposition(TAssemblage& Assemblage, int phase, const TMineralFormula& formula) {
  const double massO = VolatileMasses[volO];
  const auto trace = static_cast<size_t>(formula.Trace);

  // Mass of one formula unit, cations with their oxygen.
  double mass = 0;
  for (size_t i = 0; i < NOxides; ++i) mass += formula.p[i] * (CationMasses[i] + OxygenPerCation[i] * massO);
  if (formula.Trace >= 0) mass += formula.pTrace * (TraceMasses[trace] + TraceOxygenPerCation[trace] * massO);
  const double f = 100 / mass;

  const std::string_view name = PhaseNames[static_cast<size_t>(phase)];
  // The name SetPhase gives an analysis that has none; assign keeps the string's storage.
  const bool named = Assemblage.Name != "EmptyAssemblage" && Assemblage.Name != "EmptyAssembalge";
  auto nameIt = [&](TAnalysis& a) {
    if (!named) {
      a.Name.clear();
      return;
    }
    // Written at every call: a name that is the one it would get already stays as it is.
    const std::string& base = Assemblage.Name;
    if (a.Name.size() == base.size() + 1 + name.size() && a.Name.starts_with(base) &&
        a.Name[base.size()] == '_' && a.Name.ends_with(name))
      return;
    a.Name.assign(base).append("_").append(name);
  };
  bool replaced = false;
  for (TAnalysis& a : Assemblage.Data) {
    if (a.Phase != name) continue;
    WriteMineral(a, formula, f);
    nameIt(a);
    replaced = true;
  }
  if (replaced) return;
  // Appended over the template, in place, as SetPhase appends a cleared analysis.
  TAnalysis& mineral = Assemblage.Data.emplace_back(EmptyAnalysis());
  mineral.Phase = name;
  WriteMineral(mineral, formula, f);
  nameIt(mineral);
}

TMineralFormula WithPressureAlumina(const TMineralFormula& pyroxene, double P) {
  // Scaling the amounts per 100 g by (100 - u)/100 and adding u g of Al2O3 is the same as doing it
  // on element weight per cent, and the formula stays at 100 g for StoreMineralComposition.
  const double massO = VolatileMasses[volO];
  double mass = 0;
  for (size_t i = 0; i < NOxides; ++i) mass += pyroxene.p[i] * (CationMasses[i] + OxygenPerCation[i] * massO);
  const double u = 0.7 * P / 1000;  // wt% Al2O3
  TMineralFormula f = pyroxene;
  for (double& p : f.p) p *= 100 / mass * (100 - u) / 100;
  f.p[oxAl2O3] += u / (CationMasses[oxAl2O3] + OxygenPerCation[oxAl2O3] * massO);
  f.Predicted[oxAl2O3] = true;
  return f;
}

const TAnalysis& ReadMelt(const TAssemblage& Assemblage) {
  // Asked at every call of every model: the name's length is taken once.
  static const std::string_view melt = PhaseNames[phMelt];
  // Compared here rather than by a call of memcmp: the name is short and the first phase is
  // nearly always the melt.
  auto isMelt = [](const std::string& phase) {
    if (phase.size() != melt.size()) return false;
    for (size_t i = 0; i < melt.size(); ++i)
      if (phase[i] != melt[i]) return false;
    return true;
  };
  for (const TAnalysis& a : Assemblage.Data)
    if (isMelt(a.Phase)) return a;
  return EmptyAnalysis();
}

std::string FixedDigits(double value, int precision, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::strtod(buf, nullptr));
  return buf;
}

void CopyAmounts(const TAnalysis& from, TAnalysis& to) {
  to.Val = from.Val;
  to.Und = from.Und;
  for (size_t j = 0; j < NVolatiles; ++j) to.Volatiles[j].value = from.Volatiles[j].value;
  for (size_t t = 0; t < NTraces; ++t) to.Trace_elements[t].value = from.Trace_elements[t].value;
}

void DescribeMineralModel(TModel& model, int phase, const char* name, const char* shortName, double taccur,
                          std::initializer_list<int> oxides) {
  Describe(model, name, shortName, taccur);
  model.type_id = TModel_type::Mineral_Melt;
  model.Phases[static_cast<size_t>(phase)] = true;
  SetMajorOxides(model, oxides);
  SetMajorVolatiles(model, {volO});
}

TMineralModel::TMineralModel(int phase, const char* name, const char* shortName, double taccur,
                             std::initializer_list<int> oxides)
    : Phase(phase) {
  DescribeMineralModel(*this, phase, name, shortName, taccur, oxides);
}

void TMineralModel::NotApplicable(bool temperature) {
  NotApplicable(temperature, "a component its equations need is missing");
}

void TMineralModel::NotApplicable(bool temperature, const std::string& reason) {
  Flag_FindSolution = false;
  SError_Message = "Model " + SName + " cannot be applied to this melt: " + reason + ".";
  if (temperature) throw EModelError_GetT(SError_Message);
  throw EModelError_GetComposition(SError_Message);
}

void TMineralModel::CheckTemperature(double T) {
  if (!std::isfinite(T) || !(T > 0)) NotApplicable(true);
}

void TMineralModel::CheckMineral(const TMineralFormula& mineral, double parameter) {
  bool finite = std::isfinite(parameter) && std::isfinite(mineral.pTrace);
  for (double p : mineral.p) finite = finite && std::isfinite(p);
  if (!finite) NotApplicable(false);
}

void TMineralSearchModel::TSearchInputs::Take(const TAnalysis& melt, double pressure,
                                              const TMineralSearchModel& model) {
  std::copy(melt.Val.begin(), melt.Val.end(), amounts.begin());
  if (model.ReadsOxidesAndSulfideOnly()) {
    // The rest of the melt cannot move the answer: it is left out of the key.
    amounts[NOxides + volSminus] = melt.Volatiles[volSminus].value;
  } else {
    for (size_t j = 0; j < NVolatiles; ++j) amounts[NOxides + j] = melt.Volatiles[j].value;
    for (size_t t = 0; t < NTraces; ++t) amounts[NOxides + NVolatiles + t] = melt.Trace_elements[t].value;
    Und = melt.Und;
  }
  P = pressure;
  Taccur = model.Taccur;
  Tmin = model.Tmin;
  Tmax = model.Tmax;
}

bool TMineralSearchModel::TSearchInputs::Same(const TSearchInputs& other) const {
  const std::array<double, 4> mine{P, Taccur, Tmin, Tmax},
      theirs{other.P, other.Taccur, other.Tmin, other.Tmax};
  return std::memcmp(amounts.data(), other.amounts.data(), sizeof amounts) == 0 && Und == other.Und &&
         std::memcmp(mine.data(), theirs.data(), sizeof mine) == 0;
}

void TMineralSearchModel::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller,
                                          double& T) {
  if (Flag_FindSolution) {
    T = Residual(T);
    return;
  }
  const TAnalysis& melt = ReadMelt(Assemblage);
  const double P = ModelPressure(Assemblage);
  // What the last searches found (a memo, core/memo.h), unless the run works every search out.
  const bool memos = Owner == nullptr || Owner->State.Memos;
  // An engine asks again for a melt it has not changed (the last round of a redox iteration, the
  // liquidus before and after a step that kept the melt): the search would give the same root.
  // Most calls bring another melt: its oxides alone tell, before the whole key is taken.
  const bool reusable = memos && SearchDependsOnMeltOnly();
  if (reusable && liquidus_.Holds() &&
      std::memcmp(melt.Val.data(), liquidus_.Key().amounts.data(), sizeof melt.Val) == 0) {
    TSearchInputs inputs;
    inputs.Take(melt, P, *this);
    if (const double* kept = liquidus_.Find(inputs)) {
      T = *kept;
      if (Owner != nullptr) ++Owner->State.MemoHits[memoLiquidus];
      return;
    }
  }
  liquidus_.Forget();
  Falling.Clear();
  Prepare(melt, P);
  // Any melt the model applies to gives a finite equilibrium condition at magmatic temperatures.
  TRootEstimate estimate;
  estimate.Trend = ResidualTrend();
  const bool surelyFinite = estimate.Trend != 0 && ResidualSurelyFinite(1500);
  const double r1500 = surelyFinite ? 0 : Residual(1500);
  if (!surelyFinite && !std::isfinite(r1500)) NotApplicable(true);
  estimate.Margin = ResidualMargin;
  estimate.Course = &course_;
  const bool estimated =
      memos && estimate.Trend != 0 && EstimateRoot(surelyFinite ? nullptr : &r1500, estimate);
  // FindTemperature keeps the model in residual mode while it calls it back.
  const bool messageBefore = !SError_Message.empty();
  FindTemperature(caller, *this, Assemblage, Taccur, T, Tmin, Tmax, estimated ? &estimate : nullptr);
  if (!NoRoot(T)) {
    lastRoot_ = T;
    haveRoot_ = true;
  }
  // A search without a root reports it (and what it returns depends on the caller), and one that
  // ran out of cycles leaves a warning: both run again to say so again.
  if (reusable && !NoRoot(T) && !messageBefore && SError_Message.empty()) {
    liquidus_.KeepFilled([&](TSearchInputs& key) { key.Take(melt, P, *this); }, T);
  }
}

int TMineralSearchModel::ResidualTrend() const {
  if (Falling.trendKnown && SameBits(Falling.trendTmin, Tmin)) return Falling.trend;
  auto trend = [&] {
    if (Falling.n == 0 || !std::isfinite(Falling.c)) return 0;
    for (int i = 0; i < Falling.n; ++i) {
      const TFallingTerm& t = Falling.terms[static_cast<size_t>(i)];
      // Each factor finite and non-negative, each exponent finite and falling with T over the
      // bracket, and small enough at Tmin that no term overflows (e^600 times at most 1e6 is about
      // 4e266): the sum is then finite everywhere and no product is inf * 0.
      if (!(t.m >= 0 && t.m <= 1e6 && t.a >= 0 && std::isfinite(t.a) && std::isfinite(t.b) &&
            Tmin - t.s > 0 && t.a / (Tmin - t.s) + t.b < 600))
        return 0;
    }
    return 1;
  };
  Falling.trend = trend();
  Falling.trendTmin = Tmin;
  Falling.trendKnown = true;
  return Falling.trend;
}

bool TMineralSearchModel::ResidualSurelyFinite(double) const {
  return Falling.n > 0 && TMineralSearchModel::ResidualTrend() != 0;
}

bool TMineralSearchModel::ResidualAndSlope(double T, double& r, double& slope) const {
  if (Falling.n == 0) return false;
  double sum = 0, d = 0;
  for (int i = 0; i < Falling.n; ++i) {
    const TFallingTerm& t = Falling.terms[static_cast<size_t>(i)];
    const double u = T - t.s;
    const double term = t.m * std::exp(t.a / u + t.b);
    sum += term;
    d += term * t.a / (u * u);
  }
  r = Falling.c - sum;
  slope = d;
  return true;
}

bool TMineralSearchModel::EstimateRoot(const double* r1500, TRootEstimate& estimate) const {
  auto residualAndSlope = [this](double T, double& r, double& slope) {
    return ResidualAndSlope(T, r, slope);
  };
  auto residual = [this](double T) { return Residual(T); };
  return EstimateRootFrom(haveRoot_ ? lastRoot_ : 1500, haveRoot_ ? nullptr : r1500, Tmin, Tmax, Taccur,
                          residualAndSlope, residual, estimate);
}

void TMineralSearchModel::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& parameter) {
  Prepare(ReadMelt(Assemblage), ModelPressure(Assemblage));
  const TMineralFormula mineral = Mineral(T);
  parameter = Parameter(mineral);
  CheckMineral(mineral, parameter);
  StoreMineralComposition(Assemblage, Phase, mineral);
}

}  // namespace magmarin
