// Melt liquidus association: the report header and tables of a run (controller thread) and the
// worker that evaluates every ticked mineral–model pair for one analysis.
#include "engines/mla.h"

#include <cmath>
#include <new>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/engine_common.h"
#include "models/calibration.h"
#include "models/corrections.h"
#include "models/distribute.h"
#include "models/models_fluid.h"
#include "models/models_ol.h"
#include "results/report.h"
#include "results/sample_conditions.h"

namespace magmarin {

namespace {

// Melts holding less H or CO2 than this (gram-atoms per 100 g: about 0.06 wt% H2O and 12 ppm
// CO2) are taken as dry: no fluid saturation is looked for.
constexpr double DryH = 0.0067;
constexpr double DryCO2 = 2.7e-5;
// Olivine–clinopyroxene cotectic pressure from the gap between the 1-bar liquidus temperatures
// of the two Danyushevsky 2001 models, kbar per degree.
constexpr double CotecticPressurePerDegree = 0.182;
constexpr const char* CotecticModel = "Danyushevsky 2001";
constexpr int MaxSaturationPasses = 20;

std::string G(double v) {
  return FloatToStr(v);
}

bool IsWet(const TAnalysis& melt) {
  return melt.Volatiles[volH].value > DryH || melt.Volatiles[volCplus].value > DryCO2;
}

// Messages carry the line breaks of message boxes; a table cell and a report line take one line.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return Trim(s);
}

std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string s;
  for (const std::string& i : items) s += (s.empty() ? "" : separator) + i;
  return s;
}

}  // namespace

// ---- Report header of a run ----

std::vector<std::string> MLARunHeader(const TRegistry& registry, const TAssemblage& start) {
  const TRunState& s = registry.State;
  const TParameters& param = s.ThreadParameters;
  const bool all = s.ThreadOptions.ApplyCorrectionsToALLModels;
  const std::string when = all ? "    The correction for the effect of "
                               : "    When applicable, the correction for the effect of ";
  std::vector<std::string> out = {"", "****************** New calculation ********************", "",
                                  "Estimation of Melt liquidus assemblage",
                                  "Phases and models chosen for calculations are:"};
  std::vector<std::pair<int, const TModel*>> firstTicked;  // mineral and its first ticked model
  bool sulfideTicked = false;
  for (int m = 1; m <= NMinerals; ++m) {
    const TSetOfModels& set = registry.MineralSet(m);
    std::vector<std::string> names;
    const TModel* first = nullptr;
    for (int k = 0; k < set.Count(); ++k)
      if (set.At(k)->BInCalculations_MLA) {
        names.push_back(set.At(k)->SName);
        if (first == nullptr) first = set.At(k);
      }
    if (first == nullptr) continue;
    if (m == phSulfide) sulfideTicked = true;
    firstTicked.emplace_back(m, first);
    const std::string shortName = PhaseShortNames[static_cast<size_t>(m)];
    out.push_back("   " + shortName + ": " + Joined(names, ", "));
    if (m == phPlagioclase && param.use_LT2004_forFe_in_Plag)
      out.push_back("    Fe content in plagioclase is calculated after Lundgaard & Tegner (2004)");
    std::vector<const TModel*> ticked;
    for (int k = 0; k < set.Count(); ++k)
      if (set.At(k)->BInCalculations_MLA) ticked.push_back(set.At(k));
    for (const std::string& l : CorrectionLines(s.MineralOptions[static_cast<size_t>(m - 1)], ticked, all,
                                                when, shortName, "pseudo-liquidus"))
      out.push_back(l);
  }

  TReportWriter writer(registry);
  for (const std::string& l : writer.RedoxLines(param, TRedoxWording::LiquidusAssociation)) out.push_back(l);
  for (const std::string& l : writer.SaturationLines(param, false)) out.push_back(l);
  if (s.MLAAtSaturationPressure) {
    const TModel* fluid = registry.Resolve(param.ModFor_Fluid_Saturation);
    out.push_back("Pressure = the fluid saturation pressure of each melt at its liquidus under " +
                  (fluid != nullptr ? fluid->SName : std::string("no model")));
  } else {
    out.push_back("Pressure = " + G(start.Parameters.pressure.value) + " kbar");
  }

  // The D table, unless the melt follows no trace element and, of the volatiles, at most its
  // oxygen while no sulfide model is ticked.
  const bool onlyOxygen = s.VolatileIndices.size() == 1 && s.VolatileIndices.front() == volO + 1;
  if (!s.TraceIndices.empty() || (!s.VolatileIndices.empty() && !(onlyOxygen && !sulfideTicked))) {
    out.push_back("Ds for phases:");
    std::string header = "     Phase ";
    for (int v : s.VolatileIndices)
      header += std::string("      ") + VolatileNames[static_cast<size_t>(v - 1)];
    for (int t : s.TraceIndices)
      header += std::string("       ") + TraceElementNames[static_cast<size_t>(t - 1)];
    out.push_back(header);
    for (const auto& [m, model] : firstTicked) {
      std::string row = std::string("   ") + PhaseShortNames[static_cast<size_t>(m)] + "     ";
      for (int v : s.VolatileIndices) row += DCell(registry, model, m, NTraces + v, true);
      for (int t : s.TraceIndices) row += DCell(registry, model, m, t, true);
      out.push_back(row);
    }
  }
  out.push_back(std::string(133, '_'));
  out.push_back("");
  out.push_back(
      "The composition(s) will be adjusted for the chosen oxidation state, checked for fluid and sulfide "
      "saturation, and recalculated to 100 wt%");
  out.push_back("");
  return out;
}

// ---- The worker ----

TMLAThread::TMLAThread(TRegistry& registry) : TMeltWorker(registry) {
  // A pair shows the last answer of its redox settle: its warning is worked out when it is written.
  Calibration.CheckLiquidusAnswers = false;
}

void TMLAThread::AddWarning(const TModel& model, const std::string& text) {
  if (text.empty()) return;
  TCalibrationLine line{Calibration.Label(model), text};
  record_.Warning += (record_.Warning.empty() ? "" : MLAWarningSeparator) + line.Line();
  warningLines_.push_back(std::move(line));
}

TMLAThread::~TMLAThread() = default;

void TMLAThread::Note(const std::string& text) {
  if (probing_) return;
  const std::string line = OneLine(text);
  if (line.empty() || !noted_.insert(line).second) return;
  Report(line);
  notes_.push_back(line);
}

// ---- Model selection ----

bool TMLAThread::SelectModels() {
  TerminateAllAnalyses = false;
  bool silicate = false;
  bool volatileCalc = false;
  for (int m = 1; m <= NMinerals; ++m) {
    const TSetOfModels& set = Registry.MineralSet(m);
    std::vector<char>& ticks = ModelSelection[static_cast<size_t>(m)];
    ticks.assign(static_cast<size_t>(set.Count()), 0);
    settled_[static_cast<size_t>(m)].assign(static_cast<size_t>(set.Count()), TSettledRedox{});
    for (int k = 0; k < set.Count(); ++k) {
      if (!set.At(k)->BInCalculations_MLA) continue;
      ticks[static_cast<size_t>(k)] = 1;
      if (!IsSaturationPhase(m)) silicate = true;
      if (m == phFluid && set.At(k)->needs_100bar_and_10ppm_CO2) volatileCalc = true;
    }
    Ticked[static_cast<size_t>(m)] = ticks;
  }
  double& P = Current_Assemblage.Parameters.pressure.value;  // kbar
  if (volatileCalc && P < 0.1) P = 0.1;
  if (!silicate) {
    Message(
        "Please choose at least one model for at least one silicate or oxide mineral before starting "
        "calculations");
    TerminateAllAnalyses = true;
    return false;
  }
  return true;
}

// ---- Preparation of the melt ----

void TMLAThread::PrepareMelt() {
  StartSample();
  Mineral_Options = State.MineralOptions;
  Param = State.ThreadParameters;
  ApplySampleConditions(Param, Current_Assemblage, Registry, State.UI);
  // Models that follow the redox setting of the calculation (Bychkov et al. 2023) read the
  // worker's, with the sample's own conditions, not the run's.
  State.WorkerParam = &Param;
  // The sample's pressure, given in kbar, becomes bar here, the unit the models read it in, once and
  // before anything can fail the sample: every row of the sample reads it in bar.
  Current_Assemblage.Parameters.pressure.value *= 1000;
  melt_index = FindPhase(Current_Assemblage, "Melt");
  if (melt_index < 0) {
    throw FatalError("The analysis holds no melt composition");
  }
  H2Ocalc = Pcalc = -1;
  T_Ol1bar = T_Cpx1bar = -1;
  enteredMelt_ = Melt();

  TAnalysis& melt = Melt();
  for (size_t i = 0; i < NOxides; ++i)
    if (melt.Und[i]) melt.Val[i] = 0;
  melt.Und[oxFe2O3] = melt.Und[oxFeO] = false;
  CheckTanalysis_NegVal(melt, State);
  double oxides = 0;
  for (double v : melt.Val) oxides += v;
  if (!(oxides > 0) || !AllFinite(melt)) {
    throw FatalError("The melt of the analysis holds no oxide to calculate with");
  }

  State.CurrentLgfO2 = -1000;
  Eq.FO2 = TMeltFO2{};

  // A closed system cannot hold the ratio of an iron species the melt lacks: without Fe2O3 the
  // melt keeps no ferric iron, without FeO it is held at magnetite-hematite.
  TFugacity_control& fug = Param.fugacity;
  if (fug.Fe3_separate && (melt.Val[oxFe2O3] <= 0 || melt.Val[oxFeO] <= 0)) {
    const char* buffer = melt.Val[oxFe2O3] <= 0 ? "Fe3=0" : "MH";
    fug.buffer = true;
    fug.Fe3_separate = false;
    fug.BufShift = 0;
    if (const TModel* b = Registry.BufferModels.getItem(buffer)) fug.NBuf = Registry.RefOf(b);
  }
  if (fug.buffer && Registry.Resolve(fug.NBuf) == nullptr) {
    throw FatalError("No oxygen buffer is chosen");
  }
  if (Registry.Resolve(fug.NBuf) != nullptr) Eq.Ox.SetBufShift(fug.NBuf, fug.BufShift);
  Eq.Ox.FO2Init(Param);

  Eq.Conv.Convert_to_Elements(melt);
  // An analysis with its iron as FeO alone has no fO2 of its own for the first cycle of the redox
  // iteration; outside buffer mode it starts, as in the forward crystallisation, from a tenth of
  // its iron in the other species, and the iteration then sets the ratio the settings ask for.
  if (!fug.buffer) SplitIronForFirstRedoxCycle(melt);
  Eq.Conv.sum100(melt, false, 0, "none");
  Eq.Conv.wt_atom(melt, "none");
}

// ---- Corrections of the liquidus temperatures ----

void TMLAThread::ComputeCorrections() {
  correctionP_ = Pressure();
  correctionH2O_ = MeltH2OForCorrection(Melt().Volatiles[volH].value);
}

// ---- One model's liquidus temperature ----

TLiquidusCorrections TMLAThread::CorrectionsOf(int m, int k) const {
  return Eq.Corrections(Model(m, k), m, Mineral_Options[static_cast<size_t>(m - 1)], correctionP_,
                        correctionH2O_);
}

void TMLAThread::CalcLiquidusT(int m, int k, const TLiquidusCorrections& corrections) {
  TModel& model = Model(m, k);
  try {
    TLiquidusAnswer a = Eq.Liquidus(model, Current_Assemblage, {"MLA", corrections});
    if (!a.IsLiquidus())
      throw EModelError_GetT("Model " + model.SName +
                             " gives no liquidus temperature for this melt: " + a.WhyNot + ".");
    ModelT = a.ModelT;
    CorrectedT = a.CorrectedT;
    if (!a.ModelMessage.empty()) {
      settleQuiet_ = false;
      NewLine = a.ModelMessage;
      Debug(NewLine);
    }
  } catch (const EModelError_GetT& e) {
    Note(std::string(PhaseShortNames[static_cast<size_t>(m)]) + ": " + e.what());
    ModelT = CorrectedT = 273.15;
    Deselect(m, k);
    throw;
  }
}

// ---- Melt redox consistent with a model's temperature ----

void TMLAThread::GetFe2Fe3_S6(int m, int k) {
  TModel& model = Model(m, k);
  CurrentModel = &model;
  const double e = Param.Fe3accuracy;
  const TLiquidusCorrections corrections = CorrectionsOf(m, k);
  TSettledRedox& settled = settled_[static_cast<size_t>(m)][static_cast<size_t>(k)];
  TLiquidusT T;
  if (settled.Replay(Melt(), Pressure(), corrections, T, Eq.FO2)) {
    ModelT = T.ModelT;
    CorrectedT = T.CorrectedT;
    State.CurrentLgfO2 = Eq.FO2.LgfO2;
    return;
  }
  settleQuiet_ = true;
  try {
    const TRedoxIteration r = Eq.SettleRedox(
        Current_Assemblage, melt_index, Param,
        [&] {
          CalcLiquidusT(m, k, corrections);
          return TLiquidusT{ModelT, CorrectedT};
        },
        false);
    // A settle that said nothing is the settle of every return of its melt, for a model whose
    // liquidus is a function of the melt and the pressure alone (not of the run state, as the fO2
    // that Bychkov et al. 2023 read) and a split that follows the melt (not the olivine of Fe3Fo).
    if (r.Converged && settleQuiet_ && model.LiquidusDependsOnMeltOnly() && !Param.fugacity.Fe3Fo)
      settled.Keep(Melt(), {ModelT, CorrectedT}, Eq.FO2, Pressure(), corrections);
    if (!r.Converged) {
      NewLine = "Could not determine the exact melt oxidation state for calculating temperature for " +
                model.SName + " in 100 cycles.";
      if (r.dFe >= e)
        NewLine += " Fe3+ uncertainty = " + FormatFixed(r.dFe * CationMasses[oxFe2O3], 0, 6);
      else if (r.dS2 >= e)
        NewLine += " S2- uncertainty = " + FormatFixed(r.dS2 * VolatileMasses[volSminus] * 10000, 0, 6);
      else
        NewLine += " S6+ uncertainty = " + FormatFixed(r.dS6 * VolatileMasses[volSplus] * 10000, 0, 6);
      DebugLine(NewLine);
    }
  } catch (const EModelError_GetT&) {
    // The model is deselected and its temperature is 273.15 K: it takes no further part.
  }
}

// ---- The melt at its own fluid saturation pressure ----

void TMLAThread::SettleAtSaturationPressure() {
  TModel* fluid = Registry.Resolve(Param.ModFor_Fluid_Saturation);
  if (fluid == nullptr)
    throw FatalError("No fluid saturation model is chosen: the melt has no fluid saturation pressure");
  if (!IsWet(Melt())) {
    Note("The melt holds no H2O or CO2: it has no fluid saturation pressure and is taken at " +
         FormatFixed(Pressure() / 1000, 0, 3) + " kbar");
    return;
  }
  // The liquidus depends on the pressure and the saturation pressure on the liquidus: the two are
  // settled together, from the pressure of the settings, each trial on the melt as prepared. The
  // pressure ends a hundredth of a bar above the saturation pressure at the liquidus, so that the
  // melt there dissolves all it holds and the row is the melt as given.
  constexpr double Margin = 0.01;  // bar
  const TAssemblage start = Current_Assemblage;
  const auto selection = ModelSelection;
  double P = Pressure();
  bool settled = false;
  std::string why;
  probing_ = true;
  for (int round = 0; round < 40 && !settled && why.empty(); ++round) {
    if (Terminated()) break;
    Current_Assemblage = start;
    Current_Assemblage.Parameters.pressure.value = P;
    ModelSelection = selection;
    ComputeCorrections();
    RunSaturationLoop();
    if (!liquidusFound_) {
      why = "no mineral model gives a liquidus temperature for this melt at " + FormatFixed(P / 1000, 0, 3) +
            " kbar";
      break;
    }
    double Psat = NAN;
    try {
      fluid->Get_Sat_Pressure(Current_Assemblage, LiquidusT, Psat);
    } catch (const EModelError_GetT&) {
      Psat = NAN;
    } catch (const EModelError_GetComposition&) {
      Psat = NAN;
    }
    const std::string said =
        TakeMessage(*fluid, "Model " + fluid->SName + " gives no fluid saturation pressure for this melt");
    if (!std::isfinite(Psat) || Psat < 0) {
      why = said;
      break;
    }
    const double next = std::max(Psat, 1.0) + Margin;
    settled = std::fabs(next - P) < Margin / 2;
    P = next;
  }
  probing_ = false;
  Current_Assemblage = start;
  ModelSelection = selection;
  if (Terminated()) throw ETTerminate();
  if (!why.empty())
    throw FatalError("The melt has no fluid saturation pressure under " + fluid->SName + ": " + why);
  if (!settled)
    throw FatalError("The fluid saturation pressure and the liquidus of the melt under " + fluid->SName +
                     " do not settle together");
  Current_Assemblage.Parameters.pressure.value = P;
  Note("Taken at its own fluid saturation pressure under " + fluid->SName + ": " +
       FormatFixed(P / 1000, 0, 4) + " kbar");
}

// ---- Saturation loop ----

void TMLAThread::CheckFluidSaturation() {
  if (probing_ || !IsWet(Melt())) return;
  TModel* fluid = Registry.Resolve(Param.ModFor_Fluid_Saturation);
  if (fluid == nullptr) {
    Note("No fluid saturation model is chosen: fluid saturation is not checked");
    return;
  }
  try {
    const TAssemblage copy = Current_Assemblage;
    double Psat = 0;
    fluid->Get_Sat_Pressure(copy, LiquidusT, Psat);
    if (!std::isfinite(Psat)) throw EModelError_GetComposition();
    if (Psat > Pressure() &&
        TakeOversaturatedExcess(State, Current_Assemblage.Name, "fluid saturation", Pressure() / 1000)) {
      FluidSaturated = true;
      double per_melt = 1, per_fluid = 0;
      fluid->get_Melt_Volatiles_at_Sat(Current_Assemblage, LiquidusT, per_melt, per_fluid, 0);
      if (!AllFinite(Melt())) throw EFloatingPoint();
      Renormalise(Melt());
    }
  } catch (const EModelError_GetT&) {
    FluidSaturated = false;
    Note(TakeMessage(*fluid, "Model " + fluid->SName + " gives no fluid saturation pressure for this melt"));
  } catch (const EModelError_GetComposition&) {
    FluidSaturated = false;
    Note(TakeMessage(*fluid, "Model " + fluid->SName + " gives no fluid saturation pressure for this melt"));
  }
  TakeMessage(*fluid);  // a note of a model that answered is not the user's
}

void TMLAThread::CheckSulfurSaturation() {
  if (probing_) return;
  const TAnalysis& melt = Melt();
  if (!(melt.Volatiles[volSminus].value > 0 || melt.Volatiles[volSplus].value > 0)) return;
  const TAssemblage copy = Current_Assemblage;
  // The sulfur content at saturation under model; false (with a note) when the model gives none.
  auto saturationS = [&](const TModelRef& ref, const char* what, double& S) {
    TModel* model = Registry.Resolve(ref);
    if (model == nullptr) {
      Note(std::string("No ") + what + " saturation model is chosen: " + what + " saturation is not checked");
      return false;
    }
    const std::string none = "Model " + model->SName + " gives no " + what + " saturation for this melt";
    bool ok = true, threw = false;
    try {
      model->getMeltS(copy, LiquidusT, Pressure() / 1000, S);
      ok = std::isfinite(S) && S >= 0;
    } catch (const EModelError_GetT&) {
      ok = false;
      threw = true;
    } catch (const EModelError_GetComposition&) {
      ok = false;
      threw = true;
    }
    const std::string said = TakeMessage(*model, none);
    if (!ok) Note(threw ? said : none);
    return ok;
  };
  double SCSS = 0;
  if (saturationS(Param.ModFor_S_Saturation, "sulfide", SCSS) && Melt().Volatiles[volSminus].value > SCSS &&
      TakeOversaturatedExcess(State, Current_Assemblage.Name, "sulfide saturation", Pressure() / 1000)) {
    Melt().Volatiles[volSminus].value = SCSS;
    SulfideSaturated = true;
    Renormalise(Melt());
  }
  double SCAS = 0;
  if (saturationS(Param.ModFor_SO3_Saturation, "sulfate", SCAS) && Melt().Volatiles[volSplus].value > SCAS &&
      TakeOversaturatedExcess(State, Current_Assemblage.Name, "sulfate saturation", Pressure() / 1000)) {
    Melt().Volatiles[volSplus].value = SCAS;
    SulfateSaturated = true;
    Renormalise(Melt());
  }
}

void TMLAThread::RunSaturationLoop() {
  const double e = Param.Fe3accuracy;
  InitialMelt = Melt();
  LiquidusT = -10000;
  liquidusFound_ = false;
  int pass = 0;
  for (;;) {
    ++pass;
    const double fe0 = Melt().Val[oxFe2O3];
    const double s20 = Melt().Volatiles[volSminus].value;
    const double s60 = Melt().Volatiles[volSplus].value;
    const double previousT = LiquidusT;
    LiquidusT = -10000;
    bool found = false;
    double taccur = 0, liqFe3 = 0, liqS2 = 0, liqO = 0;
    for (int m = 1; m <= NMinerals; ++m) {
      if (IsSaturationPhase(m)) continue;
      for (int k = 0; k < Registry.MineralSet(m).Count(); ++k) {
        if (!Selected(m, k)) continue;
        ModelT = CorrectedT = 0;
        GetFe2Fe3_S6(m, k);
        // A model that failed just now is deselected; its 273.15 K is no liquidus.
        if (!Selected(m, k) || CorrectedT == 0 || !(CorrectedT > LiquidusT)) continue;
        found = true;
        LiquidusT = CorrectedT;
        taccur = Model(m, k).Taccur;
        const TAnalysis& melt = Melt();
        liqFe3 = melt.Val[oxFe2O3];
        liqS2 = melt.Volatiles[volSminus].value;
        liqO = melt.Volatiles[volO].value;
      }
    }
    if (Terminated()) throw ETTerminate();
    if (!found) {
      // No model gives a temperature for this melt: there is no liquidus to check saturation at.
      liquidusFound_ = false;
      LiquidusT = -10000;
      Note("No mineral model gives a liquidus temperature for this melt: saturation is not checked");
      SaturatedMelt = Melt();
      return;
    }
    liquidusFound_ = true;

    TAnalysis& melt = Melt();
    melt.Val[oxFeO] += melt.Val[oxFe2O3] - liqFe3;
    melt.Val[oxFe2O3] = liqFe3;
    melt.Volatiles[volSplus].value += melt.Volatiles[volSminus].value - liqS2;
    melt.Volatiles[volSminus].value = liqS2;
    melt.Volatiles[volO].value = liqO;
    Eq.LgfO2(Param, melt, LiquidusT, Pressure());
    liquidusLgfO2_ = State.CurrentLgfO2;
    Renormalise(melt);

    CheckFluidSaturation();
    CheckSulfurSaturation();
    if (!AllFinite(Melt()) || !std::isfinite(LiquidusT)) throw EFloatingPoint();
    SaturatedMelt = Melt();
    ComputeCorrections();

    const TAnalysis& now = Melt();
    const bool settled = std::fabs(previousT - LiquidusT) < 3 * taccur &&
                         std::fabs(now.Val[oxFe2O3] - fe0) < 5 * e &&
                         std::fabs(now.Volatiles[volSminus].value - s20) < 20 * e &&
                         std::fabs(now.Volatiles[volSplus].value - s60) < 2 * e;
    if (settled || pass > MaxSaturationPasses) break;
    if (Terminated()) throw ETTerminate();
  }
  if (pass >= MaxSaturationPasses && CurrentModel != nullptr)
    DebugLine("Exit from the Saturation loop by the number of cycles (21). Model : " + CurrentModel->SName);
}

// ---- Melt lines ----

void TMLAThread::WriteMeltLines() {
  Report(std::string(133, '_'));
  Report("");
  Report(Current_Assemblage.Name);
  record_.Melt = Eq.Reported(SaturatedMelt, "Melt");
  meltReported_ = true;
  const TCompositionColumns columns = MeltColumns(State);
  Report(CompositionHeader(columns));
  Report(CompositionRow("", record_.Melt, columns));
  ModelCnt = 0;
  NewLine_Min.clear();
  NewLine_Mod.clear();
  NewLine_T.clear();
  NewLine_CompParam.clear();
  NewLine_Comp.clear();
  ResLine.clear();
}

// ---- Per-pair results ----

void TMLAThread::PairResults() {
  record_.Pairs.clear();
  for (int m = 1; m <= NMinerals; ++m) {
    const std::vector<char>& ticked = Ticked[static_cast<size_t>(m)];
    for (size_t k = 0; k < ticked.size(); ++k) {
      if (ticked[k] == 0) continue;
      if (Terminated()) throw ETTerminate();
      record_.Pairs.emplace_back();
      PairResult(m, static_cast<int>(k), record_.Pairs.back());
    }
  }
}

void TMLAThread::PairResult(int m, int k, TMLARecord::TPairResult& pair) {
  const std::string d(1, State.ThreadOptions.CSV_Delimiter);
  const char sep = State.ThreadOptions.DecimalSeparator;
  TModel& model = Model(m, k);
  CurrentModel = &model;
  // The answer the pair shows: the liquidus the last redox cycle asked for, of this melt.
  TCalibrationMelt answeredMelt;
  double answeredT = 0;
  if (!IsSaturationPhase(m) && Selected(m, k)) {
    ModelT = CorrectedT = 0;
    GetFe2Fe3_S6(m, k);
    answeredMelt = CalibrationMeltOf(Melt());
    answeredT = ModelT;
  }
  const bool notSaturated = (m == phFluid && !FluidSaturated) || (m == phSulfide && !SulfideSaturated) ||
                            (m == phSulfate && !SulfateSaturated);
  if (!Selected(m, k) || notSaturated || (IsSaturationPhase(m) && !liquidusFound_)) {
    ResLine += "N/A" + d + "N/A" + d;
    return;
  }

  SetMelt(SaturatedMelt);
  const std::string phase = PhaseNames[static_cast<size_t>(m)];
  bool composed = true;
  try {
    double T = ModelT;
    if (m == phOlivine && Param.OlivModels.use_Kd_olivine) {
      TModelOlivine_Kd kd(Registry);
      T = CorrectedT;
      kd.Get_Mineral_Composition(Current_Assemblage, T, MinCompParam);
      if (const std::string note = TakeMessage(kd); !note.empty()) DebugLine(note);
    } else if (m == phFluid) {
      T = LiquidusT;
      double per_melt = 1, per_fluid = 0;
      model.get_Melt_Volatiles_at_Sat(Current_Assemblage, T, per_melt, per_fluid, 0);
      TAnalysis fluid;
      GetPhase(Current_Assemblage, fluid, phase);
      MinCompParam = FluidCO2Number(fluid);  // molar CO2 / (CO2 + H2O), as the fluid models give it
    } else if (IsSaturationPhase(m)) {
      T = LiquidusT;
      model.Get_Mineral_Composition(Current_Assemblage, T, MinCompParam);
    } else {
      model.Get_Mineral_Composition(Current_Assemblage, T, MinCompParam);
    }
    const int idx = FindPhase(Current_Assemblage, phase);
    if (idx < 0) {
      throw FatalError("Error in model " + model.SName + " for " + phase +
                       ". Calculation Aborted.\rPlease report this error to Magmarin Support");
    }
    DistributeMinorComponents(Registry, Current_Assemblage, m, idx, model, T, MinCompParam);
    if (std::string note = TakeMessage(model); !note.empty()) {
      NewLine = std::move(note);
      Debug(NewLine);
    }
    if (!std::isfinite(MinCompParam))
      throw EModelError_GetComposition("Model " + model.SName + " gives no " + phase +
                                       " composition for this melt.");
  } catch (const EModelError_GetComposition&) {
    composed = false;
  } catch (const EModelError_GetT&) {
    composed = false;
  }
  if (!composed) {
    // The composition failed: the model takes no further part, and the pair shows no temperature
    // rather than the 0 degrees a failed model is set to.
    Note(std::string(PhaseShortNames[static_cast<size_t>(m)]) + ": " +
         TakeMessage(model, "Model " + model.SName + " gives no " + phase + " composition for this melt."));
    model.Flag_FindSolution = false;
    ModelT = CorrectedT = 273.15;
    const TSetOfModels& set = Registry.MineralSet(m);
    for (int j = 0; j < set.Count(); ++j)
      if (set.At(j)->SName == model.SName) Deselect(m, j);
  }

  if (IsSaturationPhase(m)) CorrectedT = LiquidusT;
  NewLine_Min += std::string("  ") + Registry.MineralSet(m).SNameShort + "    ";
  NewLine_Mod += model.SNameShort + " ";
  NewLine_CompParam += std::string(" ") + MineralParameterNames[static_cast<size_t>(m - 1)] + "  ";
  ++ModelCnt;
  FirstAnalysis = false;
  if (!composed) {
    NewLine_T += "    N/A  ";
    NewLine_Comp += "   N/A   ";
    ResLine += "N/A" + d + "N/A" + d;
    return;
  }
  const double t = CorrectedT - 273.15;
  const double c = MinCompParam * 100;
  NewLine_T += (t > 1000 ? " " : "  ") + FormatFixed(t, 0, 1) + "  ";
  NewLine_Comp += (c > 10 ? " " : "  ") + FormatFixed(c, 0, 2) + "   ";
  ResLine += FormatResultNumber(sep, t) + d + FormatResultNumber(sep, c) + d;
  pair.Reported = true;
  pair.TemperatureC = t;
  pair.ParameterPercent = c;
  // A fluid, sulfide or sulfate composition is worked out at the melt's liquidus.
  AddWarning(model, IsSaturationPhase(m)
                        ? Calibration.Warnings(model, Current_Assemblage, Pressure(), LiquidusT)
                        : Calibration.Warnings(model, answeredMelt, Pressure(), answeredT));
  if (model.SName == CotecticModel) CotecticInputs(m, model);
}

void TMLAThread::CotecticInputs(int m, TModel& model) {
  if (m == phPlagioclase) {
    PlagioclaseDanyushevsky = true;
    return;
  }
  if (m != phOlivine && m != phClinopyroxene) return;
  double& P = Current_Assemblage.Parameters.pressure.value;
  const double saved = P;
  P = 1;
  double T = 0;
  bool ok = false;
  std::string why;  // the model's own words, when it has any
  try {
    const TLiquidusAnswer a = Eq.Liquidus(model, Current_Assemblage, {"MLA", {}});
    T = a.ModelT;
    ok = a.IsLiquidus();
    if (!ok) why = a.WhyNot + (a.ModelMessage.empty() ? "." : ". " + a.ModelMessage);
  } catch (const EModelError_GetT& e) {
    why = e.what();
  }
  P = saved;
  if (!ok) {
    Note(std::string(PhaseShortNames[static_cast<size_t>(m)]) + ": " + model.SName +
         " gives no 1-bar liquidus temperature for this melt; no cotectic pressure is estimated." +
         (why.empty() ? "" : " " + why));
    return;
  }
  if (m == phOlivine) {
    T_Ol1bar = T;
    OlivineDanyushevsky = true;
  } else {
    T_Cpx1bar = T;
    CpxDanyushevsky = true;
  }
}

// ---- Summary lines ----

void TMLAThread::SummaryLines() {
  Report(NewLine_Min);
  Report(NewLine_Mod);
  Report(NewLine_T);
  Report(NewLine_CompParam);
  Report(NewLine_Comp);
  if (OlivineDanyushevsky && PlagioclaseDanyushevsky) {
    SetMelt(SaturatedMelt);
    const TCotecticH2O cotectic = Eq.CotecticH2O(Current_Assemblage, Param);
    if (!cotectic.Diagnostic.empty()) DebugLine(OneLine(cotectic.Diagnostic));
    if (!cotectic.Found()) {
      H2Ocalc = -1;
      Note(cotectic.Failure.empty() ? "Could not estimate cotectic melt H2O content." : cotectic.Failure);
    } else {
      H2Ocalc = cotectic.H;
      record_.H2Ocalc = MeltH2OForCorrection(H2Ocalc);
      Report(" Estimated H2O content for an Olv-Plg cotectic = " + FormatFixed(*record_.H2Ocalc, 0, 2) +
             " wt%");
    }
  }
  if (OlivineDanyushevsky && CpxDanyushevsky) {
    Pcalc = (T_Ol1bar - T_Cpx1bar) * CotecticPressurePerDegree;
    record_.Pcalc = Pcalc;
    Report(" Estimated Pressure for an Olv-Cpx cotectic = " + FormatFixed(Pcalc, 0, 3) + " kbar");
  }
}

// ---- Fluid saturation pressures ----

void TMLAThread::SaturationPressures() {
  const std::string d(1, State.ThreadOptions.CSV_Delimiter);
  const char sep = State.ThreadOptions.DecimalSeparator;
  record_.SaturationPressure.clear();
  const bool wet = IsWet(InitialMelt);
  if (wet && !liquidusFound_) Note("Without a liquidus temperature no fluid saturation pressure is given");
  std::string line = "Saturation pressure (Kbar): ";
  // Of the melt the row shows, at the redox of its liquidus: degassed at the pressure, that melt (its
  // saturation pressure is then the pressure).
  if (wet && liquidusFound_) SetMelt(SaturatedMelt);
  for (int i = 0; i < Registry.SaturationModels.Count(); ++i) {
    TModel* model = Registry.SaturationModels.At(i);
    if (model->type_id != TModel_type::Fluid_Saturation) continue;
    std::optional<double> kbar;
    if (wet && liquidusFound_) {
      const std::string none = "Model " + model->SName + " gives no fluid saturation pressure for this melt";
      double P = 0;
      bool threw = false;
      try {
        model->Get_Sat_Pressure(Current_Assemblage, LiquidusT, P);
        if (std::isfinite(P) && P >= 0) kbar = P / 1000;
      } catch (const EModelError_GetT&) {
        threw = true;
      } catch (const EModelError_GetComposition&) {
        threw = true;
      }
      const std::string said = TakeMessage(*model, none);
      if (!kbar) Note(threw ? said : none);
      model->Flag_FindSolution = false;
      line += model->SName + ": " + (kbar ? FormatFixed(*kbar, 0, 3) : std::string("N/A")) + "; ";
    }
    ResLine += (kbar ? FormatResultNumber(sep, *kbar) : std::string("N/A")) + d;
    record_.SaturationPressure.push_back(kbar);
    // As the saturation command checks it: at the pressure found.
    if (kbar) AddWarning(*model, Calibration.Warnings(*model, Current_Assemblage, *kbar * 1000, LiquidusT));
  }
  if (wet && liquidusFound_) Report(line);
  Report(" ");
}

// ---- End of the analysis ----

void TMLAThread::EndOfAnalysis() {
  SetMelt(SaturatedMelt);
  record_.PressureKbar = Pressure() / 1000;
  if (liquidusFound_) record_.LgfO2 = liquidusLgfO2_;
  record_.Note = Joined(notes_, "; ");
  // The melt's redox models, checked as the redox settled (TMeltEquilibrium::ModelUse).
  for (TCalibrationLine& line : Calibration.TakeLines()) {
    record_.Warning += (record_.Warning.empty() ? "" : MLAWarningSeparator) + line.Line();
    warningLines_.push_back(std::move(line));
  }
  // After the sample's results, so that the report's rows of pairs stay together.
  SayCalibrationWarnings(warningLines_, State, Current_Assemblage.Name, Calibration.Ledger.get());
  if (!warningLines_.empty()) Report(" ");
  WriteRow();
}

void TMLAThread::WriteRow() {
  if (Tables == nullptr) return;
  const std::string& name = Current_Assemblage.Name;
  if (Tables->Elements != nullptr) Tables->Elements->Append(MLAElementsRow(Tables->Layout, record_, name));
  if (Tables->Main != nullptr) Tables->Main->Append(MLAMainRow(Tables->Layout, record_, name));
}

void TMLAThread::FailedRow(const std::string& why) {
  if (!meltReported_) {
    record_.Melt.Components = enteredMelt_;
    TAnalysis elements = enteredMelt_;
    for (size_t i = 0; i < NOxides; ++i)
      if (elements.Und[i]) elements.Val[i] = 0;
    Eq.Conv.Convert_to_Elements(elements);
    Eq.Conv.wt_ppm(elements);
    record_.Melt.Elements = elements;
  }
  const double P = Current_Assemblage.Parameters.pressure.value;
  record_.PressureKbar = P / 1000;
  record_.LgfO2.reset();
  record_.Pcalc.reset();
  record_.H2Ocalc.reset();
  record_.Pairs.clear();
  record_.SaturationPressure.clear();
  record_.Warning.clear();
  notes_.insert(notes_.begin(), OneLine(why));
  record_.Note = Joined(notes_, "; ");
  WriteRow();
}

// ---- The body ----

void TMLAThread::Execute(TCalculation& run) {
  Calibration.Ledger = run.CalibrationLedger;
  ownTables_.Layout = MLATableLayout(run.Registry());
  ownTables_.Main = run.Table(MainTableSuffix);
  ownTables_.Elements = run.Table(ElementsTableSuffix);
  Tables = &ownTables_;
  Run();
}

// A table row that cannot be written (EInOutError) is not caught here: it ends the whole run in
// the controller, which names the export prefix.
void TMLAThread::Run() {
  const TWorkerParamRelease release(State, Param);
  const std::string name = Current_Assemblage.Name;
  record_ = TMLARecord{};
  notes_.clear();
  noted_.clear();
  warningLines_.clear();
  meltReported_ = false;
  auto fail = [&](const std::string& message, const std::string& why) {
    Failed = true;
    Message(message);
    FailedRow(why);
  };
  try {
    if (!SelectModels()) return;
    PrepareMelt();
    if (State.MLAAtSaturationPressure) SettleAtSaturationPressure();
    ComputeCorrections();
    RunSaturationLoop();
    if (const std::string change = StartSaturationText(
            name, enteredMelt_, ReportedComposition(Eq.Conv, SaturatedMelt, "Melt", State).Components,
            Pressure() / 1000);
        (FluidSaturated || SulfideSaturated || SulfateSaturated) && !change.empty()) {
      Note(change);
      State.UI->ShowMessage(change, TMessageKind::Warning);
    }
    WriteMeltLines();
    PairResults();
    SummaryLines();
    SaturationPressures();
    EndOfAnalysis();
  } catch (const FatalError& e) {
    std::string why = FatalText(e, State);
    if (why.empty()) why = "The calculation failed";
    fail(why + ". Analysis " + name, why);
  } catch (const ES6_failed&) {
    const std::string text =
        "Calculation of S oxidation state failed with " + name + ". Calculation aborted.";
    fail(text, text);
  } catch (const EFloatingPoint&) {
    const std::string text =
        "An invalid floating point operation error with " + name + ". Calculation aborted.";
    fail(text + "\rPlease report to Magmarin Support", text);
  } catch (const EModelError_GetT& e) {
    // Every temperature failure is handled where it happens; one that still escapes ends the
    // analysis only.
    const std::string text = "A model failed with " + name + ": " + e.what();
    fail(text, text);
  } catch (const EModelError_GetComposition& e) {
    const std::string text = "A model failed with " + name + ": " + e.what();
    fail(text, text);
  } catch (const std::bad_alloc&) {
    const std::string text = "A dynamic memory allocation error with " + name + ". Calculation aborted.";
    fail(text, text);
  }
}

// ---- The engine ----

namespace {

class TMLAEngine : public TCalculationEngine {
 public:
  std::vector<TTableHeader> TableHeaders(const TCalculation& run) const override {
    return MLATableHeaders(MLATableLayout(run.Registry()));
  }
  void BeforeAnalyses(TCalculation& run) const override {
    // VolatileCalc works from 100 bar up.
    const TSetOfModels& fluid = run.Registry().MineralSet(phFluid);
    for (int k = 0; k < fluid.Count(); ++k)
      if (fluid.At(k)->BInCalculations_MLA && fluid.At(k)->needs_100bar_and_10ppm_CO2 &&
          run.StartAssemblage.Parameters.pressure.value < 0.1)
        run.StartAssemblage.Parameters.pressure.value = 0.1;
    TReportWriter(run.Registry()).Lines(MLARunHeader(run.Registry(), run.StartAssemblage));
  }
  std::unique_ptr<TCalcWorker> CreateWorker(TCalculation& run) const override {
    return std::make_unique<TMLAThread>(run.Registry());
  }
};

}  // namespace

std::unique_ptr<TCalculationEngine> MakeMLAEngine() {
  return std::make_unique<TMLAEngine>();
}

}  // namespace magmarin
