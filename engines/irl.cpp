// Melt inclusion reconstruction: the report header and tables of a run (controller thread) and the
// worker that restores one olivine-hosted inclusion to its trapped melt.
#include "engines/irl.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/engine_common.h"
#include "models/corrections.h"
#include "models/distribute.h"
#include "models/models_ol.h"
#include "results/last_result.h"
#include "results/report.h"
#include "results/sample_conditions.h"

namespace magmarin {

namespace {

constexpr double KelvinOffset = 273.15;
// Bounds of a reconstruction that cannot reach its target: the melt grown to ten times the
// inclusion by added olivine, or crystallised to a tenth of it.
constexpr double MaxMeltMass = 10;
constexpr double MinMeltMass = 0.1;
// Olivine portions that may be needed to bring the melt back to its temperature after one
// exchange step; far more than a portion of x/512 after an exchange of x/128 ever takes.
constexpr int MaxHoldPortions = 100000;
constexpr int MaxTdownPasses = 40;
constexpr double SameFo = 1e-12;
constexpr int ProgressEveryCoarse = 40;
constexpr int ProgressEveryFine = 25;
// Oxides none of the olivines of the reconstruction holds: their sum in the melt only dilutes or
// concentrates as olivine is added or crystallised.
constexpr int OlivineFreeOxides[] = {oxTiO2, oxAl2O3, oxNa2O, oxK2O, oxP2O5};

// a := wa x a + wb x b for every element (amounts per 100 g of each: a mass balance).
void Combine(TAnalysis& a, double wa, const TAnalysis& b, double wb) {
  ForEachComponent(AllComponents(), [&](TComponent c) { c.Of(a) = wa * c.Of(a) + wb * c.Of(b); });
}

// a := wb x b + wc x c, keeping the names of a.
void CombineInto(TAnalysis& a, const TAnalysis& b, double wb, const TAnalysis& c, double wc) {
  ForEachComponent(AllComponents(), [&](TComponent k) { k.Of(a) = wb * k.Of(b) + wc * k.Of(c); });
}

double OxideMass(int oxide) {
  return CationMasses[static_cast<size_t>(oxide)] +
         OxygenPerCation[static_cast<size_t>(oxide)] * VolatileMasses[volO];
}

// wt% of the olivine-free oxides of a melt in element form.
double OlivineFreeOxideSum(const TAnalysis& melt) {
  double s = 0;
  for (int i : OlivineFreeOxides) s += melt.Val[static_cast<size_t>(i)] * OxideMass(i);
  return s;
}

std::string G(double v) {
  return FloatToStr(v);
}

// The melt columns of the inclusion report: every followed volatile has its cell.
TCompositionColumns InclusionColumns(const TRunState& s) {
  TCompositionColumns c = MeltColumns(s);
  c.Volatiles = true;
  return c;
}

}  // namespace

// ---- Report header of a run ----

std::vector<std::string> IronLossRunHeader(const TRegistry& registry, const TAssemblage& first) {
  const TRunState& s = registry.State;
  const TParameters& param = s.ThreadParameters;
  const TFugacity_control& f = param.fugacity;
  const TMineralOptions& mo = s.MineralOptions[0];
  const bool all = s.ThreadOptions.ApplyCorrectionsToALLModels;
  const TModel* model = registry.Resolve(s.SelectedMineralModels[0]);
  const TReportWriter writer(registry);
  std::vector<std::string> out = {"", "****************** New calculation ********************", "",
                                  "Correcting MI in olivine for post-entrapment re-equilibration", ""};
  out.push_back("The model used for Olv is: " + (model != nullptr ? model->SName : std::string("none")));
  // Only when olivine compositions really come from the exchange coefficient: the Toplis switch
  // keeps its state while the coefficient is not used.
  const TAdditionalOlivineModel& ol = param.OlivModels;
  if (ol.use_Kd_olivine && (ol.KdConst || ol.KdSD94 || ol.KdFunct || ol.KdToplis)) {
    std::string l = "    Olivine composition is calculated using ";
    if (ol.KdConst) l += "KD(Fe-Mg) = " + G(ol.Kd);
    if (ol.KdSD94) l += "KD(Fe-Mg) after Sobolev & Danyushevsky 1994;";
    if (ol.KdFunct)
      l += "Ln(KD(Fe-Mg)) = " + G(ol.AForKd) + " / T + " + G(ol.BForKd) + " * P / T + " + G(ol.CForKd) + ";";
    if (ol.KdToplis) l += "KD(Fe-Mg) after Toplis 2005;";
    out.push_back(l);
  }
  const bool h2oAllowed = model != nullptr && model->h2o_allow;
  for (const std::string& l :
       CorrectionLines(mo, {model}, all, "    The correction for the effect of ", "Olv", "liquidus"))
    out.push_back(l);

  const std::vector<std::string> redox = writer.RedoxLines(param, TRedoxWording::LiquidusAssociation);
  out.push_back(redox.front());
  const TAnalysis* melt = first.Data.empty() ? nullptr : &first.Data.front();
  const bool bothIron = melt != nullptr && melt->Val[oxFe2O3] > 0 && melt->Val[oxFeO] > 0;
  const bool fe3Zero = f.buffer && writer.ModelName(f.NBuf) == "Fe3=0";
  if (!fe3Zero && !(f.Fe3_separate && !bothIron)) {
    const bool calculated = f.Fe3Fo || f.Fe_ratio || (f.Fe3_separate && bothIron);
    out.push_back(std::string(calculated ? "   f(O2) is calculated " : "   ") + "following the model of " +
                  writer.ModelName(f.ModFor_Fe_Oxidation));
  }
  if (f.buffer && f.BufShift != 0)
    out.push_back("    deviation from the buffer equals " + G(f.BufShift) + " log units");
  out.push_back("Sulfur speciation in the melt is calculated using the model of " +
                writer.ModelName(f.ModFor_S_Oxidation));
  out.push_back("Calculation Pressure = 1 atm");
  const int choice = param.profile_conditions.traces_choice;
  out.push_back(std::string("Choice for minor elements in olivine (Ca Mn Cr) is: ") +
                (choice == 1   ? "komatiite"
                 : choice == 2 ? "high-Ca boninite"
                 : choice == 3 ? "MORB/BABB"
                               : "all set to 0"));
  if (melt != nullptr && melt->Volatiles[volH].value > 0 && !mo.H2O_correction && !h2oAllowed) {
    out.push_back("");
    out.push_back("***************** Warning!!! *************************");
    out.push_back("The chosen olivine model does not incorporate the effect of H2O");
    out.push_back("  and no correction for H2O has been set.");
  }
  const bool onlyOxygen = s.VolatileIndices.size() == 1 && s.VolatileIndices.front() == volO + 1;
  if (!s.TraceIndices.empty() || (!s.VolatileIndices.empty() && !onlyOxygen)) {
    out.push_back("Ds for Olivine:");
    std::string header = "   Mineral ";
    for (int v : s.VolatileIndices)
      header += std::string("      ") + VolatileNames[static_cast<size_t>(v - 1)];
    for (int t : s.TraceIndices)
      header += std::string("       ") + TraceElementNames[static_cast<size_t>(t - 1)];
    out.push_back(header);
    std::string row = "   Olv     ";
    for (int v : s.VolatileIndices) row += DCell(registry, model, phOlivine, NTraces + v, true);
    for (int t : s.TraceIndices) row += DCell(registry, model, phOlivine, t, true);
    out.push_back(row);
  }
  out.push_back("");
  return out;
}

// ---- The worker ----

TIronLossThread::TIronLossThread(TRegistry& registry) : TMeltWorker(registry) {}

TIronLossThread::~TIronLossThread() = default;

double TIronLossThread::FeOStar(const TAnalysis& melt) {
  return (melt.Val[oxFe2O3] + melt.Val[oxFeO]) * OxideMass(oxFeO);
}

void TIronLossThread::CheckTerminated() const {
  if (State.IsTerminated()) throw ETTerminate();
}

const TAnalysis& TIronLossThread::Olivine() const {
  const int i = FindPhase(Current_Assemblage, "Olivine");
  return Current_Assemblage.Data.at(static_cast<size_t>(i));
}

// ---- Preparation ----

void TIronLossThread::Prepare() {
  StartSample();
  Mineral_Options = State.MineralOptions;
  // The two H2O laws of plagioclase have no meaning for olivine.
  TMineralOptions& olivine = Mineral_Options[0];
  if (olivine.ModForH2O_corr == TModelForH2O_Corrections::Danyushevsky ||
      olivine.ModForH2O_corr == TModelForH2O_Corrections::Almeev2012)
    olivine.H2O_correction = false;
  Param = State.ThreadParameters;
  ApplySampleRedox(Param.fugacity, Current_Assemblage.FileConditions, Registry);  // it runs at 1 bar
  // Models that follow the redox setting of the calculation (Bychkov et al. 2023) read the
  // worker's, with the sample's own conditions, not the run's.
  State.WorkerParam = &Param;
  N = Current_Assemblage.current_analysis;
  Current_Assemblage.Parameters.pressure.value = 1;  // bar

  OlivineModel = Registry.Resolve(State.SelectedMineralModels[0]);
  if (OlivineModel == nullptr) {
    throw FatalError(
        "No olivine model is chosen: the reconstruction of an olivine-hosted inclusion needs one");
  }
  melt_index = FindPhase(Current_Assemblage, "Melt");
  if (melt_index < 0) {
    throw FatalError("The analysis holds no melt composition");
  }
  const TMeltInclusions& mi = Current_Assemblage.MI_param;
  // A host Fo of 0 or 100 has no Fe–Mg exchange to restore, and without a target FeO* the olivine
  // additions would never end.
  if (!(mi.Host_comp > 0 && mi.Host_comp < 100) || !(mi.Final_Fe > 0)) {
    throw FatalError(
        "The reconstruction needs the Fo of the host olivine (above 0 and below 100 mol%) and the FeO* of "
        "the "
        "trapped melt (above 0 wt%); the inclusion has Fo " +
        G(mi.Host_comp) + " and FeO* " + G(mi.Final_Fe));
  }

  TAnalysis& melt = Melt();
  for (size_t i = 0; i < NOxides; ++i)
    if (melt.Und[i]) melt.Val[i] = 0;
  melt.Und[oxFe2O3] = melt.Und[oxFeO] = false;
  CheckTanalysis_NegVal(melt, State);
  if (!AllFinite(melt)) throw EFloatingPoint();
  if (!(melt.Val[oxFeO] + melt.Val[oxFe2O3] > 0) || !(melt.Val[oxMgO] > 0)) {
    throw FatalError(
        "The inclusion holds no iron or no MgO: there is no Fe-Mg exchange with its host to restore");
  }
  Eq.Conv.Convert_to_Elements(melt);
  Eq.Conv.sum100(melt, false, 0, "none");

  Report("Inclusion No. " + std::to_string(N));
  const TCompositionColumns columns = InclusionColumns(State);
  Report(CompositionHeader(columns));
  TAnalysis atoms = melt;
  Eq.Conv.wt_atom(atoms, "none");
  Report(CompositionRow("Start    ", Eq.Reported(atoms, "Melt"), columns));
  Report(" T_run T_calc   MgO  Fo_h  Fo_c FeO*f FeO*m    Ol%   Melt%  No    Analysis ");

  TFugacity_control& fug = Param.fugacity;
  if (fug.buffer && Registry.Resolve(fug.NBuf) == nullptr) {
    throw FatalError("No oxygen buffer is chosen");
  }
  if (Registry.Resolve(fug.NBuf) != nullptr) Eq.Ox.SetBufShift(fug.NBuf, fug.BufShift);
  Eq.Ox.FO2Init(Param);
  fo_h = mi.Host_comp / 100;
  FeO_fin = mi.Final_Fe;
  Corrections_ = TLiquidusCorrections{};
  Temperature = ModelT = 0;
  Eq.FO2 = TMeltFO2{};
  State.CurrentLgfO2 = -1000;

  ClearAnalysis(HostOlivine, "Olivine", "Host_olivine");
  Eq.Conv.wt_atom(melt, "none");
  OlPerc = 0;
  MelPerc = 1;
}

// ---- Olivine temperature and the melt redox ----

void TIronLossThread::Corrections() {
  const double H2O = MeltH2OForCorrection(Melt().Volatiles[volH].value);
  Corrections_ = Eq.Corrections(*OlivineModel, phOlivine, Mineral_Options[0], Pressure(), H2O);
}

void TIronLossThread::OlivineTemperature() {
  TModel& model = *OlivineModel;
  TLiquidusAnswer a = Eq.Liquidus(model, Current_Assemblage, {"IronLoss", Corrections_});
  // The search's fallback is a bound of its bracket, not a liquidus.
  if (!a.IsLiquidus())
    throw EModelError_GetT("Model " + model.SName +
                           " gives no olivine liquidus temperature for this melt: " + a.WhyNot);
  ModelT = a.ModelT;
  Temperature = a.CorrectedT;
  if (!a.ModelMessage.empty()) {
    NewLine = a.ModelMessage;
    Debug(NewLine);
  }
}

void TIronLossThread::getFe2Fe3() {
  const double e = Param.Fe3accuracy;
  // A melt without ferric or without ferrous iron has no fO2 of its own; it keeps the last until the
  // redox settings give it both.
  const TRedoxIteration r = Eq.SettleRedox(
      Current_Assemblage, melt_index, Param,
      [&] {
        Corrections();
        OlivineTemperature();
        return TLiquidusT{ModelT, Temperature};
      },
      Param.fugacity.Fe3_separate && !firstPass, true);
  if (!r.Converged) {
    NewLine =
        "Could not determine the exact melt oxidation state for calculating temperature for Olivine after " +
        OlivineModel->SName + " in 100 cycles.";
    if (r.dFe >= e)
      NewLine += " Fe3+ uncertainty = " + FormatFixed(r.dFe * CationMasses[oxFe2O3], 8, 6) + " wt.%; Melt = ";
    else if (r.dS2 >= e)
      NewLine += " S2- uncertainty = " + FormatFixed(r.dS2 * VolatileMasses[volSminus] * 10000, 8, 6) +
                 " wt.ppm; Melt = ";
    else
      NewLine += " S6+ uncertainty = " + FormatFixed(r.dS6 * VolatileMasses[volSplus] * 10000, 8, 6) +
                 " wt.ppm; Melt = ";
    NewLine += FormatFixed(MelPerc * 100, 7, 4) + " %";
    DebugLine(NewLine);
  }
  Eq.LgfO2(Param, Melt(), Temperature, Pressure(), true);
  Renormalise(Melt());
  if (!AllFinite(Melt()) || !std::isfinite(Temperature)) throw EFloatingPoint();
}

// ---- Olivine and its minor elements ----

void TIronLossThread::ComputeOlivineAndMinors() {
  TModel* composer = OlivineModel;
  if (Param.OlivModels.use_Kd_olivine) {
    if (!kdModel_) kdModel_ = std::make_unique<TModelOlivine_Kd>(Registry);
    composer = kdModel_.get();
    composer->Get_Mineral_Composition(Current_Assemblage, Temperature, fo);
  } else {
    composer->Get_Mineral_Composition(Current_Assemblage, ModelT, fo);
  }
  if (std::string note = TakeMessage(*composer); !note.empty()) {
    NewLine = std::move(note);
    Debug(NewLine);
  }
  if (!std::isfinite(fo) || !(fo > 0) || !(fo < 1))
    throw EModelError_GetComposition("Model " + composer->SName +
                                     " gives no olivine composition for this melt");
  const int idx = FindPhase(Current_Assemblage, "Olivine");
  if (idx < 0) {
    throw FatalError("Error in model " + composer->SName +
                     " for Olivine. Calculation Aborted.\rPlease report this error to Magmarin Support");
  }
  if (Param.profile_conditions.traces_choice != 0)
    MinorElementsInOlivine(Current_Assemblage.Data[static_cast<size_t>(idx)]);
  DistributeMinorComponents(Registry, Current_Assemblage, phOlivine, idx, *composer, Temperature, fo);
  if (!AllFinite(Current_Assemblage.Data[static_cast<size_t>(idx)])) throw EFloatingPoint();
}

// Mn, Ca and Cr of olivine by the kind of magma (traces_choice), as cation fractions of the
// olivine: fixed values for komatiites and high-Ca boninites, functions of Fo for MORB and back-arc
// basalts. Each takes its place at the expense of Mg and Fe2+ in the proportion of Fo.
void TIronLossThread::MinorElementsInOlivine(TAnalysis& ol) const {
  const TAnalysis& melt = Melt();
  const bool mn = melt.Val[oxMnO] > 0, cr = melt.Val[oxCr2O3] > 0;
  const double f = fo;
  double Mn = 0, Ca = 0, Cr = 0;
  switch (Param.profile_conditions.traces_choice) {
    case 1:  // komatiites
      Ca = 0.001873;
      if (cr) Cr = 0.001348;
      if (mn) Mn = 9.18e-4;
      break;
    case 2:  // high-Ca boninites
      Ca = 0.001273;
      if (cr) Cr = 0.001048;
      if (mn) Mn = 9.18e-4;
      break;
    case 3:  // MORB or BABB
      if (mn) Mn = (0.0406831 - 0.0420356 * f) / 3;
      if (cr) Cr = f >= 0.77 ? (0.00894163 * f - 0.006568) / 3 : 1.7e-4;
      Ca = f >= 0.77 ? (-0.835775 * f * f + 1.43271 * f - 0.604499) / 3 : 0.00105223;
      break;
    default:
      return;
  }
  // The MORB functions turn negative for the most forsteritic olivines (Mn above Fo 96.8, Ca
  // above Fo 98): no olivine holds a negative amount.
  Mn = std::max(Mn, 0.0);
  Ca = std::max(Ca, 0.0);
  Cr = std::max(Cr, 0.0);

  Eq.Conv.Atom_Frac_all(ol);
  const double s = ol.Val[oxSiO2];
  double L = Mn + Ca + Cr / 2 + ol.Val[oxTiO2] + ol.Val[oxAl2O3] + ol.Val[oxFe2O3] + ol.Val[oxNa2O] +
             ol.Val[oxK2O] + ol.Val[oxP2O5];
  for (size_t j = 0; j < NVolatiles; ++j)
    if (j != volO) L += ol.Volatiles[j].value;
  for (const auto& t : ol.Trace_elements) L += t.value;
  ol.Val[oxMnO] = Mn;
  ol.Val[oxCaO] = Ca;
  ol.Val[oxCr2O3] = Cr;
  ol.Val[oxMgO] = f * (1 - s - L);
  ol.Val[oxFeO] = 1 - s - L - ol.Val[oxMgO];
  ol.Val[oxSiO2] = s - Cr / 2;
  for (int i : {oxMnO, oxCaO, oxCr2O3}) ol.Und[static_cast<size_t>(i)] = false;
  Eq.Conv.Frac_Atom_all(ol);
  Eq.Conv.Calculate_O_atomic(ol);
  Eq.Conv.RenormaliseAtoms(ol);
}

// ---- Fe–Mg equilibration with the host ----

void TIronLossThread::Exchange(double c) {
  TAnalysis& melt = Melt();
  melt.Val[oxFeO] += c;
  melt.Val[oxMgO] -= c;
  CheckMelt();
}

// Stops a reconstruction that has left the ground it can stand on: an element of the melt used up,
// the melt grown or shrunk beyond any inclusion's history, or the host's liquidus below the floor of
// every run.
void TIronLossThread::CheckMelt() {
  const TAnalysis& melt = Melt();
  if (!AllFinite(melt) || !std::isfinite(MelPerc)) throw EFloatingPoint();
  const std::string target = "the melt cannot be brought into equilibrium with Fo " + G(fo_h * 100) +
                             " olivine at FeO* = " + G(FeO_fin) + " wt%";
  for (size_t i = 0; i < NOxides; ++i)
    if (melt.Val[i] < 0 || (i == oxFeO && melt.Val[i] <= 0) || (i == oxMgO && melt.Val[i] <= 0)) {
      throw FatalError("The melt runs out of " + Trim(OxideNames[i]) + ": " + target);
    }
  if (MelPerc > MaxMeltMass) {
    throw FatalError("More than " + G((MaxMeltMass - 1) * 100) +
                     " % olivine added to the inclusion: " + target);
  }
  if (MelPerc < MinMeltMass) {
    throw FatalError("More than " + G((1 - MinMeltMass) * 100) +
                     " % of the inclusion crystallised: " + target);
  }
  // The same floor as a forward run's: a host whose olivine liquidus falls below it has no melt the
  // olivine models describe, so the FeO* reached there is no reconstruction.
  const double T_C = Temperature - KelvinOffset;
  if (T_C < RunLowestTemperatureC) {
    throw ERunBound("the olivine liquidus fell below " + FormatFixed(RunLowestTemperatureC, 0, 0) + " °C (" +
                    FormatFixed(T_C, 0, 1) + " °C) with FeO* at " + FormatFixed(FeOStar(melt), 0, 4) +
                    " wt% for a target of " + G(FeO_fin) + " wt%");
  }
}

void TIronLossThread::CountStep(bool coarse) {
  int& n = coarse ? coarseSteps_ : fineSteps_;
  ++n;
  Calibration.NextStep();
  if (n % (coarse ? ProgressEveryCoarse : ProgressEveryFine) == 0) ProgressLine();
  if (countingFirstEquilibration_) ++firstEquilibrationSteps_;
}

// The melt is too magnesian for the host: Fe in for Mg out at the temperature T_run, olivine added
// to hold the melt at it.
void TIronLossThread::EquilibrateUp(double x, int mode) {
  auto step = [&](double c, double b, bool coarse) {
    CheckTerminated();
    Exchange(c);
    getFe2Fe3();
    ComputeOlivineAndMinors();
    int portions = 0;
    do {
      if (++portions > MaxHoldPortions) {
        throw FatalError("The melt cannot be brought back to " + FormatFixed(T_run, 0, 1) +
                         " C by adding olivine");
      }
      CheckTerminated();
      MelPerc /= 1 - b;
      OlPerc -= b * MelPerc;
      Combine(Melt(), 1 - b, Olivine(), b);
      CheckMelt();
      getFe2Fe3();
      ComputeOlivineAndMinors();
    } while (T_run > Temperature - KelvinOffset);
    CountStep(coarse);
  };
  if (mode == 1)
    while (fo >= fo_h + TIronLossSteps::CoarseFoBand) step(20 * x / 128, 20 * x / 512, true);
  while (fo > fo_h) step(x / 128, x / 512, false);
}

// The melt is too ferroan for the host: Fe out for Mg in, olivine crystallised to hold the melt
// at T_run.
void TIronLossThread::EquilibrateDown(double x, int mode) {
  auto step = [&](double c, double b, bool coarse) {
    CheckTerminated();
    Exchange(-c);
    int portions = 0;
    do {
      if (++portions > MaxHoldPortions) {
        throw FatalError("The melt cannot be brought back to " + FormatFixed(T_run, 0, 1) +
                         " C by crystallising olivine");
      }
      CheckTerminated();
      GetMeltAndOlivTdown(b);
      OlPerc += b * MelPerc;
      MelPerc *= 1 - b;
      CheckMelt();
    } while (T_run < Temperature - KelvinOffset);
    CountStep(coarse);
  };
  if (mode == 1)
    while (fo <= fo_h - TIronLossSteps::CoarseFoBand) step(20 * x / 128, 20 * x / 512, true);
  while (fo < fo_h) step(x / 128, x / 512, false);
}

// Crystallises the mass fraction y of the melt as olivine in equilibrium with the melt that
// remains: the olivine is taken from the melt, recomputed for the melt left, and taken again from
// the melt before, until its Fo no longer changes.
void TIronLossThread::GetMeltAndOlivTdown(double y) {
  getFe2Fe3();
  ComputeOlivineAndMinors();
  const TAnalysis M0 = Melt();
  int pass = 0;
  for (; pass < MaxTdownPasses; ++pass) {
    const double f0 = fo;
    CombineInto(Melt(), M0, 1 / (1 - y), Olivine(), -y / (1 - y));
    CheckMelt();
    getFe2Fe3();
    ComputeOlivineAndMinors();
    if (std::fabs(f0 - fo) * 100 <= 1e-8) break;
  }
  if (pass == MaxTdownPasses && State.DebugLogEnabled)
    DebugLine("Exit from GetMeltAndOlivTdown procedure by # of cycles");
}

void TIronLossThread::FirstEquilibration() {
  firstPass = true;
  getFe2Fe3();
  firstPass = false;
  ComputeOlivineAndMinors();
  T_run = Temperature - KelvinOffset;
  State.ThreadParameters.profile_conditions.T_reheat = T_run;
  stage1Incompatibles_ = OlivineFreeOxideSum(Melt());
  Stage(1);
  countingFirstEquilibration_ = true;
  // A host Fo typed as the inclusion's own (fo x 100 / 100) may differ from it in the last bit.
  if (fo > fo_h + SameFo)
    EquilibrateUp(TIronLossSteps::Fine, 1);
  else if (fo < fo_h - SameFo)
    EquilibrateDown(TIronLossSteps::Fine, 1);
  countingFirstEquilibration_ = false;
  ComputeOlivineAndMinors();
  Stage(2);
}

// ---- FeO* of the trapped melt ----

void TIronLossThread::AdjustFeO() {
  HostOlivine = Olivine();
  HostOlivine.Name = "Host_olivine";
  const double E = FeO_fin;
  auto D = [&] { return FeOStar(Melt()); };
  // Iron was lost: olivine of the host's composition goes back into the melt, which takes Fe for
  // Mg from the host to stay in equilibrium with it.
  auto addOlivine = [&](double x) {
    CheckTerminated();
    MelPerc /= 1 - x;
    OlPerc -= x * MelPerc;
    Combine(Melt(), 1 - x, HostOlivine, x);
    CheckMelt();
    getFe2Fe3();
    ComputeOlivineAndMinors();
    T_run = Temperature - KelvinOffset;
    EquilibrateUp(x, 2);
  };
  // The melt holds too much iron: olivine crystallises from it, and it gives Fe for Mg to the host.
  auto crystalliseOlivine = [&](double x) {
    CheckTerminated();
    GetMeltAndOlivTdown(x);
    OlPerc += x * MelPerc;
    MelPerc -= x * MelPerc;
    CheckMelt();
    T_run = Temperature - KelvinOffset;
    EquilibrateDown(x, 2);
  };
  if (E > D()) {
    feoBranch_ = 1;
    coarseFeOSteps_ = D() <= E - TIronLossSteps::CoarseFeOBelow;
    while (D() < E - TIronLossSteps::CoarseFeOBelow) addOlivine(TIronLossSteps::Coarse);
    while (D() < E) addOlivine(TIronLossSteps::Fine);
  } else if (E < D()) {
    feoBranch_ = -1;
    coarseFeOSteps_ = D() >= E + TIronLossSteps::CoarseFeOAbove;
    while (D() > E + TIronLossSteps::CoarseFeOAbove) crystalliseOlivine(TIronLossSteps::Coarse);
    while (D() > E) crystalliseOlivine(TIronLossSteps::Fine);
  }
  Stage(3);
}

// ---- Report and result ----

TIronLossRecord TIronLossThread::Snapshot() const {
  TIronLossRecord r;
  r.Melt = Eq.Reported(Melt(), "Melt");
  r.T_CALC = Temperature - KelvinOffset;
  r.T_RUN = T_run;
  r.FO_CALC = fo * 100;
  r.FO_Host = fo_h * 100;
  r.FEO_star = FeOStar(Melt());
  r.FEO_Final = FeO_fin;
  r.OL_PER = OlPerc * 100;
  r.MELT_PER = MelPerc * 100;
  // The factor that turns the content of an element olivine does not take up, as measured in the
  // inclusion, into its content in the trapped melt.
  const double now = OlivineFreeOxideSum(Melt());
  r.CORR_COEF = stage1Incompatibles_ > 0 && now > 0 ? now / stage1Incompatibles_ : 1 / MelPerc;
  r.Number = N;
  return r;
}

std::string TIronLossThread::ProgressText(const TIronLossRecord& r, const std::string& name) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%6.1f %6.1f %5.2f %5.2f %5.2f %5.2f %5.2f %6.2f %7.2f %3d    %s", r.T_RUN,
                r.T_CALC, r.Melt.Components.Val[oxMgO], r.FO_Host, r.FO_CALC, r.FEO_Final, r.FEO_star,
                r.OL_PER, r.MELT_PER, r.Number, name.c_str());
  return buf;
}

void TIronLossThread::ProgressLine() {
  Report(ProgressText(Snapshot(), Current_Assemblage.Name));
}

// The three stages (the first olivine, the melt in equilibrium with the host, the trapped melt)
// each show their line in the report.
void TIronLossThread::Stage(int stage) {
  SayCalibrationWarnings(Calibration, State, Current_Assemblage.Name);
  ProgressLine();
  if (OnIronLossStage) OnIronLossStage(stage, *this);
}

void TIronLossThread::Finish() {
  record_ = Snapshot();
  SayCalibrationWarnings(Calibration, State, Current_Assemblage.Name);
  const TCompositionColumns columns = InclusionColumns(State);
  Report(CompositionHeader(columns));
  Report(CompositionRow("Result   ", record_.Melt, columns));
  Report(" ");
  if (Tables != nullptr) {
    const std::string& name = Current_Assemblage.Name;
    if (Tables->Elements != nullptr)
      Tables->Elements->Append(IronLossElementsRow(Tables->Layout, record_, name));
    if (Tables->Main != nullptr) Tables->Main->Append(IronLossMainRow(Tables->Layout, record_, name));
  }
  reconstructed_ = true;
  WriteLastResult();
}

// The trapped melt as the result of the calculation, in the units of an analysis as entered, with
// all its sulfur as S: the iron of the FeS goes back to FeO and the S of SO3 to S.
TAnalysis TIronLossThread::ResultMelt() const {
  TAnalysis m = record_.Melt.Components;
  const double massS = VolatileMasses[volSminus], massFeO = OxideMass(oxFeO);
  const double S = m.Volatiles[volSminus].value * massS / (CationMasses[oxFeO] + massS);
  m.Val[oxFeO] = (m.Val[oxFeO] / massFeO + S / massS / 10000) * massFeO;
  m.Volatiles[volSminus].value = S + m.Volatiles[volSplus].value * massS / (3 * VolatileMasses[volO] + massS);
  m.Volatiles[volSplus].value = 0;
  m.Phase = "Melt";
  m.Name = Current_Assemblage.Name;
  return m;
}

void TIronLossThread::WriteLastResult() {
  if (LastResultFile.empty()) return;
  std::string error;
  if (!magmarin::WriteLastResult(LastResultFile, State.ThreadParameters.profile_conditions.size, ResultMelt(),
                                 Current_Assemblage.Name, State.VolatileIndices, State.TraceIndices, error))
    State.UI->ShowMessage(error, TMessageKind::Warning);
}

// ---- The body ----

void TIronLossThread::Execute(TCalculation& run) {
  Calibration.Ledger = run.CalibrationLedger;
  ownTables_.Layout = IronLossTableLayout(run.State());
  ownTables_.Main = run.Table(MainTableSuffix);
  ownTables_.Elements = run.Table(ElementsTableSuffix);
  Tables = &ownTables_;
  // A run whose tables stay in memory writes no file: nor LAST_RES.DAT.
  const std::filesystem::path prefix(run.State().ThreadOptions.ExportFilePrefix);
  LastResultFile = run.TablesInMemory ? std::string() : (prefix.parent_path() / LastResultFileName).string();
  Run();
}

// A table row that cannot be written (EInOutError) is not caught here: it ends the whole run in
// the controller, which names the export prefix.
void TIronLossThread::Run() {
  const TWorkerParamRelease release(State, Param);
  const std::string name = Current_Assemblage.Name;
  const auto start = std::chrono::steady_clock::now();
  reconstructed_ = false;
  record_ = TIronLossRecord{};
  coarseSteps_ = fineSteps_ = firstEquilibrationSteps_ = 0;
  feoBranch_ = 0;
  coarseFeOSteps_ = false;
  auto fail = [&](const std::string& text, const std::string& why) {
    Failed = true;
    EndReason = why;
    Message(text, TMessageKind::Error);
  };
  auto modelFailure = [&](const std::exception& e) {
    std::string text = OlivineModel != nullptr ? TakeMessage(*OlivineModel) : std::string();
    if (OlivineModel != nullptr) OlivineModel->Flag_FindSolution = false;
    if (text.empty()) text = e.what();
    while (!text.empty() && text.back() == '.') text.pop_back();
    fail(text + ". Analysis " + name, text);
  };
  try {
    Prepare();
    FirstEquilibration();
    AdjustFeO();
    Finish();
    DebugLine(
        FormatFixed(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0, 3) +
        " sec");
  } catch (const ERunBound& e) {
    // The reconstruction did not reach its FeO*: no result row, the reason and the last state
    // (the progress line) in the report.
    ProgressLine();
    EndedEarly = true;
    EndReason = e.what();
    Message("Calculations stopped: " + EndReason + ". Analysis: \"" + name + "\"");
  } catch (const FatalError& e) {
    std::string why = FatalText(e, State);
    if (why.empty()) why = "The calculation failed";
    fail(why + ". Analysis " + name, why);
  } catch (const EModelError_GetT& e) {
    modelFailure(e);
  } catch (const EModelError_GetComposition& e) {
    modelFailure(e);
  } catch (const ES6_failed&) {
    const std::string text =
        "Calculation of S oxidation state failed with " + name + ". Calculation aborted.";
    fail(text, text);
  } catch (const EFloatingPoint&) {
    const std::string text = "A floating point math error with " + name + ". Calculation aborted.";
    fail(text, text);
  } catch (const std::bad_alloc&) {
    const std::string text = "A dynamic memory allocation or invalid pointer operation error with " + name +
                             ". Calculation aborted.";
    fail(text, text);
  }
}

// ---- The engine ----

namespace {

class TIronLossEngine : public TCalculationEngine {
 public:
  std::vector<TTableHeader> TableHeaders(const TCalculation& run) const override {
    return IronLossTableHeaders(IronLossTableLayout(run.State()));
  }
  void BeforeAnalyses(TCalculation& run) const override {
    const bool file = run.State().ThreadOptions.WholeFile && !run.FileAssemblages.empty();
    const TAssemblage& first = file ? run.FileAssemblages.front() : run.StartAssemblage;
    TReportWriter(run.Registry()).Lines(IronLossRunHeader(run.Registry(), first));
  }
  // A value that is not determined counts as missing.
  std::string CheckSample(const TCalculation& /*run*/, const TAssemblage& sample) const override {
    const bool fo = sample.MI_param.Host_comp > 0, feo = sample.MI_param.Final_Fe > 0;
    if (fo && feo) return {};
    // Named as the data file's columns are (docs/data-files.md).
    const std::string missing = !fo && !feo ? "host Fo (column Host_Fo) and final FeO (column Final_FeO)"
                                : !fo       ? "host Fo (column Host_Fo)"
                                            : "final FeO (column Final_FeO)";
    return " The data file chosen does not contain values for " + missing +
           " of the inclusions. Add required data and reload the file.";
  }
  std::unique_ptr<TCalcWorker> CreateWorker(TCalculation& run) const override {
    return std::make_unique<TIronLossThread>(run.Registry());
  }
};

}  // namespace

std::unique_ptr<TCalculationEngine> MakeIronLossEngine() {
  return std::make_unique<TIronLossEngine>();
}

}  // namespace magmarin
