// Forward crystallisation: fluid, sulfide and sulfate saturation of the melt, checked on the
// starting melt and after every step. A phase forms when the melt holds more of its controlling
// volatile than it can dissolve (H2O and CO2 for the fluid, S2- for the sulfide, S6+ for the
// sulfate) and dissolves back when the melt falls below that. The melt is always what remains of
// the bulk of melt and phase once the phase is taken out, so every element stays balanced
// between melt, phenocrysts and cumulate.
//
// The starting melt is not left oversaturated: its excess volatiles are taken out (no phase
// forms), and the "Fluid saturated" and "Sulfide saturated" settings bring it to saturation from
// either side. What that takes out or puts in is kept in startVolatilesReset_.
#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/fr.h"
#include "models/models_fluid.h"

namespace magmarin {

namespace {

// Below these the melt is taken as dry: about 0.06 wt% H2O and 1 ppm CO2 (gram-atoms per 100 g).
constexpr double DryH = 0.0067, DryC = 2.7e-5;
// The water a dry melt gets before it is brought to fluid saturation (0.9 wt% H2O).
constexpr double StartWaterH = 0.1;
// The most water a melt is given to saturate it: 20 wt% H2O.
constexpr double MaxWaterH = 20 / (1 + 0.5 * 16);
// A model that holds for at least 10 ppm CO2 at fluid saturation: 2.73 ppm C, gram-atoms per 100 g.
constexpr double MinCO2C = 2.73 / (12.01 * 10000);
constexpr int MaxSaturationCycles = 21;
// A melt is fluid-oversaturated when its saturation pressure exceeds the pressure by more than this
// share of it: the rounding of the saturation models' own root searches, no more.
constexpr double FluidPressureTolerance = 1e-6;
// A sulfide forms only once the melt exceeds its SCSS by this factor, so that the rounding of the
// sulfur speciation does not make dust of sulfide at every step.
constexpr double SulfideFormFactor = 1.000125;

bool Wet(const TAnalysis& melt) {
  return melt.Volatiles[volH].value > DryH || melt.Volatiles[volCplus].value > DryC;
}
double TotalS(const TAnalysis& a) {
  return a.Volatiles[volSminus].value + a.Volatiles[volSplus].value;
}

const char* PhaseWord(int j) {
  return j == phFluid ? "fluid" : j == phSulfide ? "sulfide" : "sulfate";
}
const char* PhaseTitle(int j) {
  return j == phFluid ? "Fluid" : j == phSulfide ? "Sulfide" : "Sulfate";
}

}  // namespace

// ---- Pieces ----

void TFracThread::CheckUse(const TModel& model, const TAssemblage& a, double P_bar) {
  const int melt = FindPhase(a, "Melt");
  if (melt >= 0)
    Calibration.Use(model, a.Data[static_cast<size_t>(melt)], P_bar, Magma.Temperature[CurrentMineralNumber]);
}

TModel* TFracThread::FluidSaturationModel() const {
  // The saturation model of the calculation; without one, the fluid model itself.
  TModel* m = Registry.Resolve(Param.ModFor_Fluid_Saturation);
  if (m != nullptr && m->type_id == TModel_type::Fluid_Saturation) return m;
  return Model(phFluid);
}

double TFracThread::FluidSaturationPressure(TModel& model, const TAssemblage& a) {
  double P = 0;
  try {
    model.Get_Sat_Pressure(a, Magma.Temperature[CurrentMineralNumber], P);
  } catch (const EModelError_GetComposition&) {
    P = NAN;
  } catch (const EModelError_GetT&) {
    P = NAN;
  }
  if (!std::isfinite(P) || P < 0)
    throw FatalError(
        TakeMessage(model, "Model " + model.SName + " gives no fluid saturation pressure for this melt"));
  if (const std::string note = TakeMessage(model); !note.empty()) Debug(note);
  CheckUse(model, a, P);
  return P;
}

void TFracThread::FluidEquilibrium(TModel& model, TAssemblage& a, double& perMelt, double& perFluid, int mode,
                                   const std::string& place) {
  bool failed = false;
  try {
    model.get_Melt_Volatiles_at_Sat(a, Magma.Temperature[CurrentMineralNumber], perMelt, perFluid, mode);
  } catch (const EModelError_GetComposition&) {
    failed = true;
  } catch (const EModelError_GetT&) {
    failed = true;
  }
  if (!failed) {
    TAnalysis scratch;
    for (const auto& v : PhaseOf(a, phFluid, scratch).Volatiles)
      if (!std::isfinite(v.value) || v.value < 0) failed = true;
    for (const auto& v : a.Data[static_cast<size_t>(Magma.MeltIndex)].Volatiles)
      if (!std::isfinite(v.value) || v.value < 0) failed = true;
    if (!std::isfinite(perMelt) || !std::isfinite(perFluid) || perFluid < 0) failed = true;
  }
  if (failed)
    throw FatalError(
        TakeMessage(model, "Model " + model.SName + " gives no fluid in equilibrium with this melt") + place);
  if (const std::string note = TakeMessage(model); !note.empty()) Debug(note);
  CheckUse(model, a, a.Parameters.pressure.value);
}

bool TFracThread::SaturationS(const TModelRef& ref, int j, double& S) {
  TModel* model = Registry.Resolve(ref);
  if (model == nullptr) return false;  // no saturation model: the melt is not checked
  const TAssemblage copy = Magma.Current;
  bool failed = false;
  try {
    model->getMeltS(copy, Magma.Temperature[CurrentMineralNumber], Pressure() / 1000, S);
  } catch (const EModelError_GetComposition&) {
    failed = true;
  } catch (const EModelError_GetT&) {
    failed = true;
  }
  if (failed || !std::isfinite(S) || S < 0)
    throw FatalError(TakeMessage(
        *model, "Model " + model->SName + " gives no " + PhaseWord(j) + " saturation for this melt"));
  if (const std::string note = TakeMessage(*model); !note.empty()) Debug(note);
  CheckUse(*model, copy, Pressure());
  return true;
}

void TFracThread::SetMeltVolatile(TAnalysis& melt, int v, double value) const {
  // The melt's oxygen follows: H as OH/H2O, C+ as CO2, S+ as SO3, and S- in the place of the
  // oxygen of FeO.
  double& x = melt.Volatiles[static_cast<size_t>(v)].value;
  const double oxygen = VolatileOxygen[static_cast<size_t>(v)] - (v == volSminus ? 1 : 0);
  melt.Volatiles[volO].value += (value - x) * oxygen;
  x = value;
}

TFracThread::TSaturationCycle TFracThread::SaturationCycleStart() const {
  TSaturationCycle s;
  const TAnalysis& melt = Melt();
  s.T = Magma.Temperature[CurrentMineralNumber];
  s.Fe3 = melt.Val[oxFe2O3];
  s.S2 = melt.Volatiles[volSminus].value;
  s.S6 = melt.Volatiles[volSplus].value;
  return s;
}

bool TFracThread::SaturationSettled(const TSaturationCycle& start) const {
  const TAnalysis& melt = Melt();
  const double e = Param.Fe3accuracy;
  const TModel* model = Model(CurrentMineralNumber);
  const double Taccur = model != nullptr ? model->Taccur : 0.01;
  return std::fabs(Magma.Temperature[CurrentMineralNumber] - start.T) <= 3 * Taccur &&
         std::fabs(melt.Val[oxFe2O3] - start.Fe3) <= 5 * e &&
         std::fabs(melt.Volatiles[volSminus].value - start.S2) <= 20 * e &&
         std::fabs(melt.Volatiles[volSplus].value - start.S6) <= 2 * e;
}

void TFracThread::SettleSaturatedMelt(bool initial) {
  // The liquidus temperatures and the melt redox for the changed melt. Before the first step the
  // melt is the unit of the run; afterwards a melt that exchanged oxygen changes its amount.
  if (initial) RenormaliseMelt();
  ComputeCorrections();
  FindLiquidusMineral(false);
  if (initial)
    RenormaliseMelt();
  else
    CommitMelt();
}

// The phase j of the magma (amount per_eq(j), composition old) is replaced by the amount gNew of
// composition phase; the melt is what the bulk of both leaves. A melt that would run out of an
// element raises FatalError naming it, and nothing changes.
void TFracThread::ReplaceSaturationPhase(int j, const TAnalysis& old, const TAnalysis& phase, double gNew) {
  const double m = per_eq(0), g = per_eq(j);
  TAnalysis melt = Melt();
  MixAnalyses(old, phase, melt, g, gNew, m, true);
  SetMelt(melt);
  Magma.Replace(j, gNew);
  TAnalysis placed = phase;
  placed.Phase = Name(j);
  SetPhaseIn(Magma.Current, placed, j);
  if (gNew > 0) SetPhaseIn(Magma.Phenocryst_Assemblage, placed, j);
}

// After a check changed phase j (it stood at gStart in the magma): the grown part is fractionated
// as the mineral's Frac_Percent says, and the phase counts as present or gone.
void TFracThread::FinishSaturationPhase(int j, double gStart) {
  const double grown = per_eq(j) - gStart;
  const double f = Settings.Mineral_Options[static_cast<size_t>(j - 1)].Frac_Percent;
  TAnalysis scratch;
  const TAnalysis phase = PhaseOf(Magma.Current, j, scratch);
  if (grown > 0 && f > 0) {
    TAnalysis cumulate = Magma.CumulateWith(j, phase, grown * f);
    if (per(j) > 0) CheckTanalysis_NegVal(cumulate, State);
    cumulate.Phase = Name(j);
    // A dust of the phase left in the magma all goes.
    Magma.ToCumulate(j, grown * f, cumulate, MineralParameter(cumulate, j), true);
  }
  if (per_eq(j) > 0) {
    SetPhaseIn(Magma.Phenocryst_Assemblage, phase, j);
    Magma.MinCompParam_Phenocr[j] = Magma.MinCompParam[j];
  }
  if (per_eq(j) > 0 || per(j) > 0) MineralAppeared[j] = MineralInvolvedCurrent[j] = true;
  if (grown < 0) {
    Peritectic_occured[j] = true;
    if (per_eq(j) <= 0) MineralInvolvedCurrent[j] = false;
  }
}

void TFracThread::CheckVolatileCalcCO2() {
  // A fluid model that holds only down to 10 ppm CO2 at fluid saturation stops the run below it. A
  // melt without any CO2 is saturated with pure water, which VolatileCalc treats on its own
  // (Newman & Lowenstern 2002): the limit is that of its mixed H2O-CO2 fluids.
  const TModel* fluid = Model(phFluid);
  if (fluid == nullptr || !fluid->needs_100bar_and_10ppm_CO2) return;
  const double co2 = Melt().Volatiles[volCplus].value;
  if (co2 >= MinCO2C || co2 <= 0) return;
  throw FatalError(
      fluid->SName +
      " is not applicable for melt CO2 < 10 ppm at fluid saturation\rEither increase calculation "
      "pressure\rOr increase CO2 content in the starting composition\rOr choose a different "
      "fluid model.\rCalculations stopped.");
}

// ---- B. CheckSaturation ----

void TFracThread::CheckSaturation(bool initial) {
  const int c = CurrentMineralNumber;
  if (initial) {
    CalcPhaseComposition(c, Magma.MinCompParam[c]);
    CalculateMineralComposition(c, Magma.MinCompParam[c], Melt());
  } else {
    ComputeCorrections();
    FindLiquidusMineral(false);
    CommitMelt();
  }
  const bool fluid = Do_Fluid(initial);
  const bool sulfide = Do_Sulfide(initial);
  if (initial || fluid || sulfide) SettleSaturatedMelt(initial);
  Do_Sulfate(initial);
}

// ---- Fluid ----

bool TFracThread::Do_Fluid(bool initial) {
  if (!MineralChosen[phFluid]) return false;
  TModel* model = FluidSaturationModel();
  if (model == nullptr) return false;
  const bool wet = Wet(Melt());
  if (initial) {
    if (!wet && !Param.H2Osaturated && !Param.H2OCotectic) return false;
    return StartFluidSaturation(*model);
  }
  if (!wet && per_eq(phFluid) <= 0) return false;
  return FluidCycles(*model);
}

bool TFracThread::StartFluidSaturation(TModel& model) {
  const double P = Pressure();
  bool changed = false;
  bool cotecticSaid = false;
  if (Param.H2OCotectic) {
    // The water of the olivine-plagioclase cotectic (Danyushevsky 2001).
    const TCotecticH2O cotectic = Eq.CotecticH2O(Magma.Current, Param);
    if (!cotectic.Diagnostic.empty()) Debug(cotectic.Diagnostic);
    if (!cotectic.Failure.empty()) {
      Report(Magma.Current.Name + ": " + cotectic.Failure);
    } else if (cotectic.Found()) {
      SetMeltVolatile(Melt(), volH, cotectic.H);
      SettleSaturatedMelt(true);
      changed = true;
    }
  }
  TAnalysis& melt = Melt();
  if (Param.H2Osaturated && !Wet(melt)) {
    SetMeltVolatile(melt, volH, StartWaterH);
    RenormaliseMelt();
    changed = true;
  }
  for (int cycle = 1; cycle <= MaxSaturationCycles && !Terminated(); ++cycle) {
    const TSaturationCycle start = SaturationCycleStart();
    const double Psat = Wet(Melt()) ? FluidSaturationPressure(model, Magma.Current) : 0;
    if (Psat > P * (1 + FluidPressureTolerance)) {
      if (cycle == 1 && !Param.H2OCotectic &&
          !TakeOversaturatedExcess(State, Magma.Current.Name, "fluid saturation", P / 1000))
        break;
      // Oversaturated: the melt keeps what it dissolves at the pressure; the rest is not part of
      // the starting melt.
      if (Param.H2OCotectic && !cotecticSaid) {
        Report(
            Magma.Current.Name +
            " : H2O content required for the Olv-Plg cotectic leads to fluid oversaturation at the "
            "chosen pressure. Melt volatiles content is adjusted to the saturation value.\rThis may "
            "move the melt off the cotectic. To keep the melt on the Olv-Plg cotectic, increase pressure.");
        cotecticSaid = true;
      } else if (cycle == 1 && !Param.H2OCotectic) {
        FluidOversaturated = true;
      }
      TAssemblage a = Magma.Current;
      double perMelt = 1, perFluid = 0;
      FluidEquilibrium(model, a, perMelt, perFluid, 1, "");
      SetMelt(a.Data[static_cast<size_t>(Magma.MeltIndex)]);
    } else if (Param.H2Osaturated && P - Psat > model.Pressure_Calc_Precision) {
      // Undersaturated and to be saturated: the melt takes water (its CO2 stays) until it
      // saturates at the pressure.
      const double H0 = Melt().Volatiles[volH].value;
      auto excess = [&](double H) {
        TAssemblage a = Magma.Current;
        TAnalysis& m = a.Data[static_cast<size_t>(Magma.MeltIndex)];
        SetMeltVolatile(m, volH, H);
        Renormalise(m);
        return FluidSaturationPressure(model, a) - P;
      };
      const auto bracket = FirstSignChange(excess, std::max(H0, DryH), MaxWaterH, 1.25);
      if (!bracket) {
        throw FatalError("The melt cannot be brought to fluid saturation at " + FloatToStr(P / 1000) +
                         " kbar: it would hold more than 20 wt% H2O");
      }
      SetMeltVolatile(Melt(), volH, BisectRoot(excess, bracket->first, bracket->second, 1e-10));
    } else {
      break;
    }
    changed = true;
    SettleSaturatedMelt(true);
    if (SaturationSettled(start)) break;
  }
  if (changed) CheckVolatileCalcCO2();
  return changed;
}

bool TFracThread::FluidCycles(TModel& model) {
  const double gStart = per_eq(phFluid);
  if (DebugOn()) SystemElements(checkTotals_);
  bool formed = false, dissolved = false, changed = false;
  int cycle = 0;
  for (cycle = 1; cycle <= MaxSaturationCycles && !Terminated(); ++cycle) {
    const TSaturationCycle start = SaturationCycleStart();
    const double m = per_eq(0), g = per_eq(phFluid);
    TAnalysis scratch;
    const TAnalysis old = g > 0 ? PhaseOf(Magma.Phenocryst_Assemblage, phFluid, scratch) : EmptyFluid();
    // The melt and the fluid of the magma brought to equilibrium at the pressure: a new fluid from
    // an oversaturated melt, or the fluid present exchanging H2O and CO2 with the melt.
    TAssemblage a = Magma.Current;
    if (g > 0) SetPhaseIn(a, old, phFluid);
    double perMelt = m, perFluid = g;
    const bool forming = g <= 0;
    // A melt without fluid forms it as soon as it holds more than it dissolves at the pressure. The
    // models' own test allows a few bar of oversaturation, which at low pressure is twice the water
    // a melt dissolves: the fluid would appear late and all at once, the temperature jumping with
    // it. Asked for the fluid of the melt (a fluid of none beside it), they give the equilibrium.
    if (forming &&
        !(FluidSaturationPressure(model, Magma.Current) > Pressure() * (1 + FluidPressureTolerance)))
      break;
    FluidEquilibrium(model, a, perMelt, perFluid, 1,
                     forming ? ". Called from CheckSaturation.Do_Fluid.form for the new calculated melt"
                             : ". Called from CheckSaturation.Do_Fluid.dissolve for the new calculated melt");
    const double gNew = perFluid;
    if (std::fabs(gNew - g) <= 1e-14 * m) break;  // nothing to form or dissolve
    if ((gNew > g && dissolved) || (gNew < g && formed)) break;
    (gNew > g ? formed : dissolved) = true;
    // The fluid takes the followed elements its model does not give, from the bulk of melt and
    // fluid; the melt is what the bulk leaves.
    TAnalysis fluid = PhaseOf(a, phFluid, scratch);
    fluid.Phase = Name(phFluid);
    TAnalysis bulk = Melt();
    MixAnalyses(old, old, bulk, g, 0, m);
    SetPhaseIn(Magma.Current, fluid, phFluid);
    Magma.MinCompParam[phFluid] = gNew > 0 ? FluidCO2Number(fluid) : -1;
    if (gNew > 0)
      CalculateMineralComposition(phFluid, Magma.MinCompParam[phFluid], bulk, TShared{m + g - gNew, gNew});
    ReplaceSaturationPhase(phFluid, old, PhaseOf(Magma.Current, phFluid, scratch), gNew);
    changed = true;
    SettleSaturatedMelt(false);
    if (SaturationSettled(start)) break;
  }
  if (cycle > MaxSaturationCycles)
    Debug("Exit from CheckSaturation fluid loop by the number of cycles (21), melt % =, " +
          FloatToStr(per_eq(0) * 100));
  if (!changed) return false;
  if (per_eq(phFluid) > 0 || formed) CheckVolatileCalcCO2();
  FinishSaturationPhase(phFluid, gStart);
  if (DebugOn()) DeveloperMagmaCheck("MagmaComp check after CheckSaturation.Fluid; CMN ");
  return true;
}

// ---- Sulfide and sulfate ----

bool TFracThread::Do_Sulfide(bool initial) {
  if (!MineralChosen[phSulfide]) return false;
  const TAnalysis& melt = Melt();
  if (!Param.Sulfide_saturated && !(TotalS(melt) > 0) && per_eq(phSulfide) <= 0) return false;
  return initial ? SulfurStart(phSulfide, Param.ModFor_S_Saturation)
                 : SulfurCycles(phSulfide, Param.ModFor_S_Saturation);
}

bool TFracThread::Do_Sulfate(bool initial) {
  if (!MineralChosen[phSulfate]) return false;
  if (!(TotalS(Melt()) > 0) && per_eq(phSulfate) <= 0) return false;
  return initial ? SulfurStart(phSulfate, Param.ModFor_SO3_Saturation)
                 : SulfurCycles(phSulfate, Param.ModFor_SO3_Saturation);
}

// The starting melt: an oversaturated melt keeps only what it dissolves, and with "Sulfide
// saturated" the melt's S2- is set to the SCSS from either side. Both sulfur species are scaled
// together, so that the melt keeps its speciation and settles at once.
bool TFracThread::SulfurStart(int j, const TModelRef& saturation) {
  const int species = j == phSulfide ? volSminus : volSplus;
  const bool setToSaturation = j == phSulfide && Param.Sulfide_saturated;
  bool changed = false;
  for (int cycle = 1; cycle <= MaxSaturationCycles && !Terminated(); ++cycle) {
    const TSaturationCycle start = SaturationCycleStart();
    double Ssat = 0;
    if (!SaturationS(saturation, j, Ssat)) return changed;
    TAnalysis& melt = Melt();
    const double S = melt.Volatiles[static_cast<size_t>(species)].value;
    const bool over = S > Ssat;
    if (!over && !(setToSaturation && S < Ssat)) break;
    if (over && cycle == 1 &&
        !TakeOversaturatedExcess(State, Magma.Current.Name,
                                 j == phSulfide ? "sulfide saturation" : "sulfate saturation",
                                 Pressure() / 1000))
      break;
    if (over && cycle == 1) (j == phSulfide ? SulfideOversaturated : SulfateOversaturated) = true;
    const int other = species == volSminus ? volSplus : volSminus;
    if (S > 0 && Ssat > 0)
      SetMeltVolatile(melt, other, melt.Volatiles[static_cast<size_t>(other)].value * Ssat / S);
    SetMeltVolatile(melt, species, Ssat);
    changed = true;
    SettleSaturatedMelt(true);
    if (SaturationSettled(start)) break;
  }
  return changed;
}

bool TFracThread::SulfurCycles(int j, const TModelRef& saturation) {
  const int species = j == phSulfide ? volSminus : volSplus;
  const double gStart = per_eq(j);
  const double e = Param.Fe3accuracy;
  double dissolveBelow = 1;
  if (j == phSulfide) {
    const TModel* model = Registry.Resolve(saturation);
    dissolveBelow = (model != nullptr ? model->Sulfide_Dissolution_Threshold : 0) *
                    Param.Sulfide_Dissolution_Threshold_Adjustment;
  }
  if (DebugOn()) SystemElements(checkTotals_);
  bool formed = false, dissolved = false, changed = false;
  int cycle = 0;
  for (cycle = 1; cycle <= MaxSaturationCycles && !Terminated(); ++cycle) {
    const TSaturationCycle start = SaturationCycleStart();
    double Ssat = 0;
    if (!SaturationS(saturation, j, Ssat)) break;
    const TAnalysis M = Melt();
    const double m = per_eq(0), g = per_eq(j);
    const double S = M.Volatiles[static_cast<size_t>(species)].value;
    // The sulfide forms above 1.000125 x SCSS and dissolves below the model's threshold; the
    // sulfate forms and dissolves as soon as S6+ leaves the SCAS by more than the redox accuracy.
    const bool form = j == phSulfide ? S > Ssat * SulfideFormFactor : S - Ssat > 2 * e;
    const bool dissolve = g > 0 && (j == phSulfide ? S < Ssat * dissolveBelow : Ssat - S > 2 * e);
    if (!form && !dissolve) break;
    if ((form && dissolved) || (dissolve && formed)) break;
    TAnalysis scratch;
    const TAnalysis old = g > 0 ? PhaseOf(Magma.Phenocryst_Assemblage, j, scratch) : TAnalysis{};
    // The melt keeps its speciation as the phase takes one species: the lever rule on the melt's
    // whole sulfur, whose share of that species is sigma.
    const double sigma = TotalS(M) > 0 ? S / TotalS(M) : 0;
    const double target = sigma > 0 ? Ssat / sigma : 0;
    double gNew = 0;
    TAnalysis phase;
    if (form) {
      CalcPhaseComposition(j, Magma.MinCompParam[j]);
      if (!MineralChosen[j]) break;  // its model failed and left the run
      // A phase no richer in sulfur than the melt would have to be made of the whole melt.
      if (!(TotalS(PhaseOf(Magma.Current, j, scratch)) > target)) break;
      auto lever = [&](const TAnalysis& p) {
        const double u =
            ((TotalS(M) - target) * m + (g > 0 ? (TotalS(old) - TotalS(p)) * g : 0)) / (TotalS(p) - target);
        return std::max(0.0, g + u);
      };
      gNew = lever(PhaseOf(Magma.Current, j, scratch));
      // The followed elements the model does not give, shared with the bulk of melt and phase.
      TAnalysis bulk = M;
      if (g > 0) MixAnalyses(old, old, bulk, g, 0, m);
      CalculateMineralComposition(j, Magma.MinCompParam[j], bulk, TShared{m + g - gNew, gNew});
      phase = PhaseOf(Magma.Current, j, scratch);
      gNew = lever(phase);
      formed = true;
    } else {
      // Part of the phase present (at most all of it) dissolves back, keeping its composition.
      const double u = TotalS(old) > target ? (TotalS(M) - target) * m / (TotalS(old) - target) : -g;
      gNew = std::max(0.0, g + u);
      phase = old;
      dissolved = true;
    }
    ReplaceSaturationPhase(j, g > 0 ? old : phase, phase, gNew);
    changed = true;
    SettleSaturatedMelt(false);
    if (SaturationSettled(start)) break;
  }
  if (cycle > MaxSaturationCycles)
    Debug(std::string("Exit from CheckSaturation ") + PhaseWord(j) +
          " loop by the number of cycles (21), melt % =, " + FloatToStr(per_eq(0) * 100));
  if (!changed) return false;
  FinishSaturationPhase(j, gStart);
  if (DebugOn())
    DeveloperMagmaCheck(std::string("MagmaComp check after CheckSaturation.") + PhaseTitle(j) + "; " +
                        (formed ? "forming" : "dissolving") + "; CMN ");
  return true;
}

}  // namespace magmarin
