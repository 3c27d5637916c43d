// Forward crystallisation: which mineral is on the liquidus, at what temperature, with the melt in
// which redox state; and the composition of a phase in equilibrium with the melt.
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/engine_common.h"
#include "engines/fr.h"
#include "models/corrections.h"
#include "models/models_ol.h"

namespace magmarin {

void TFracThread::ComputeCorrections() {
  const double P = Pressure();
  const double H2O = MeltH2OForCorrection(Melt().Volatiles[volH].value);
  const bool all = State.ThreadOptions.ApplyCorrectionsToALLModels;
  for (int m = 1; m <= NMinerals; ++m) {
    dT_H2O[m] = 0;
    dT_P[m] = 0;
    if (!MineralChosen[m]) continue;
    const TModel* model = Model(m);
    const TMineralOptions& o = Mineral_Options[static_cast<size_t>(m - 1)];
    if (o.H2O_correction && H2O > 0 && (all || !model->h2o_allow)) dT_H2O[m] = magmarin::dT_H2O(o, H2O, Name(m));
    if (o.Pressure_correction && (all || !model->pressure_allow)) dT_P[m] = magmarin::dT_P(o, P);
  }
}

void TFracThread::ExcludeMineral(int m) {
  OutputNow = true;
  MineralChosen[m] = false;
  MineralInvolvedCurrent[m] = false;
  MineralAppeared[m] = false;
  mineral_excluded[m] = true;
  ++ExcludedCount;
  if (ExcludedCount >= NMinerals) throw ENoMineralsLeft();
  // With every silicate and oxide mineral gone nothing can crystallise any more: the run ends
  // here rather than stepping on without a liquidus mineral.
  bool left = false;
  for (int i = 1; i <= NMinerals; ++i)
    if (MineralChosen[i] && !IsSaturationPhase(i)) left = true;
  if (!left) throw ENoMineralsLeft();
}

void TFracThread::CalcLiquidusT(int m) {
  TModel* model = Model(m);
  double T = 0;
  try {
    model->Get_Temperature(Current_Assemblage, "Fr", T);
  } catch (const EModelError_GetT&) {
    Report("");
    Report(model->SError_Message);
    model->SError_Message.clear();
    Temperature[m] /= 2;
    ModelT[m] /= 2;
    ExcludeMineral(m);
    throw;
  }
  ModelT[m] = T;
  Temperature[m] = T - dT_H2O[m] + dT_P[m];
  if (!model->SError_Message.empty()) {
    Debug(model->SError_Message);
    model->SError_Message.clear();
  }
}

void TFracThread::get_LgfO2(const TAnalysis& melt, double T) {
  const TMeltFO2 f = MeltLgfO2(Ox, Param, melt, T, Pressure());
  dNNO = f.dReference;
  dQFM = f.dQFM;
}

void TFracThread::SetMeltRedox(double T) { Feratio_Calc(Current_Assemblage, Param, T, Ox); }

void TFracThread::GetFe2Fe3_S6(int m, bool noExchange) {
  const double e = Param.Fe3accuracy;
  try {
    const TRedoxIteration r = IterateMeltRedox(
        Current_Assemblage, melt_index, Param, Ox,
        [&] {
          CalcLiquidusT(m);
          return TLiquidusT{ModelT[m], Temperature[m]};
        },
        [&](const TAnalysis& melt, double T) {
          get_LgfO2(melt, T);
          return dQFM;
        },
        Param.fugacity.Fe3_separate && !noExchange);
    if (!r.Converged && DebugOn()) {
      std::string line = "Could not determine the exact melt oxidation state for calculating temperature for " +
                         Name(m) + " in 100 cycles.";
      const double meltPercent = per_eq[0] * 100;
      if (r.dFe >= e)
        line += " Fe3+ uncertainty = " + FormatFixed(r.dFe * CationMasses[oxFe2O3], 0, 6) + " wt.%; Melt = " +
                FloatToStr(meltPercent) + " %";
      else if (r.dS2 >= e)
        line += " S2- uncertainty = " + FloatToStr(r.dS2 * VolatileMasses[volSminus] * 10000) + " wt.ppm; Melt = " +
                FloatToStr(meltPercent) + " %";
      else
        line += " S6+ uncertainty = " + FloatToStr(r.dS6 * VolatileMasses[volSplus] * 10000) + " wt.ppm; Melt = " +
                FloatToStr(meltPercent) + " %";
      Debug(line);
    }
  } catch (const EModelError_GetT&) {
    // The mineral is excluded already; its halved temperature keeps it off the liquidus.
  }
}

void TFracThread::FindLiquidusMineral(bool noExchange) {
  TAnalysisValues saved;
  saved.From(Melt());
  Temperature.fill(0);
  ModelT.fill(0);
  double best = -10000;
  double bestFe3 = saved.Val[oxFe2O3];
  double bestS2 = saved.Volatiles[volSminus];
  bool found = false;
  bool changed = false;  // the melt differs from the saved one
  for (int m = 1; m <= NMinerals; ++m) {
    if (IsSaturationPhase(m)) continue;
    if (changed) saved.To(Melt());
    if (!MineralChosen[m]) continue;
    changed = true;
    GetFe2Fe3_S6(m, noExchange);
    if (!MineralChosen[m]) continue;  // its model failed just now
    if (Temperature[m] > best) {
      CurrentMineralNumber = m;
      best = Temperature[m];
      bestFe3 = Melt().Val[oxFe2O3];
      bestS2 = Melt().Volatiles[volSminus].value;
      found = true;
    }
  }
  if (!found) throw ENoMineralsLeft();
  TAnalysis& melt = Melt();
  melt.Val[oxFeO] = melt.Val[oxFeO] + melt.Val[oxFe2O3] - bestFe3;
  melt.Val[oxFe2O3] = bestFe3;
  melt.Volatiles[volSplus].value = melt.Volatiles[volSplus].value + melt.Volatiles[volSminus].value - bestS2;
  melt.Volatiles[volSminus].value = bestS2;
  Conv.Calculate_O_atomic(melt);
  get_LgfO2(melt, Temperature[CurrentMineralNumber]);
}

void TFracThread::CalcPhaseComposition(int m, double& parameter) {
  TModel* model = Model(m);
  try {
    if (m == phOlivine && Param.OlivModels.use_Kd_olivine) {
      if (!KdOlivine_) {
        KdOlivine_ = std::make_unique<TModelOlivine_Kd>();
        KdOlivine_->Owner = &Registry;
      }
      KdOlivine_->Get_Mineral_Composition(Current_Assemblage, Temperature[phOlivine], parameter);
      model = KdOlivine_.get();
    } else if (m == phSulfide || m == phSulfate || m == phFluid) {
      model->Get_Mineral_Composition(Current_Assemblage, Temperature[CurrentMineralNumber], parameter);
      if (m == phFluid) {
        TAnalysis scratch;
        const TAnalysis& fluid = PhaseOf(Current_Assemblage, m, scratch);
        const double c = fluid.Volatiles[volCplus].value, h = fluid.Volatiles[volH].value;
        parameter = per_eq[phFluid] == 0 ? -1 : (c + h / 2 > 0 ? c / (c + h / 2) : 0);
      }
    } else {
      model->Get_Mineral_Composition(Current_Assemblage, ModelT[m], parameter);
    }
    if (!model->SError_Message.empty()) {
      Debug(model->SError_Message);
      model->SError_Message.clear();
    }
  } catch (const EModelError_GetComposition&) {
    Report("");
    Report(model->SError_Message);
    model->SError_Message.clear();
    ExcludeMineral(m);
  }
}

void TFracThread::CalculateMineralComposition(int m, double& parameter, const TAnalysis& melt) {
  const int idx = FindPhase(Current_Assemblage, Name(m));
  if (idx < 0) {
    State.CalcErrorMessage = "Composition of " + Name(m) +
                             "is not defined. Called from Fr. CalculateMineralComposition.\r Calculation "
                             "Aborted.\rPlease report this error to Magmarin Support";
    throw FatalError();
  }
  if (m == phFluid && per_eq[phFluid] == 0) return;
  const TModel* model = Model(m);
  const TMineralOptions& options = Mineral_Options[static_cast<size_t>(m - 1)];
  const double t = per_eq[0];
  const double u = per_eq[m];
  // Equilibrium partitioning between the melt and the mineral already present: the element is
  // shared by melt (t) and mineral (u) so that their ratio is D.
  auto byKd = [&](double meltValue, double D) { return D > 0 ? meltValue * (u + t) / (u + t / D) : 0.0; };

  // A trace model named by the method writes the element into the phase itself.
  auto fromTraceModel = [&](const std::string& method, const std::string& symbol, double meltValue) {
    TModel* tm = Registry.TraceModels.getByNameShort(method);
    if (tm == nullptr) return;
    double anion = 0;
    tm->get_Trace(Current_Assemblage, meltValue, Temperature[m], anion, symbol, Param.CalcStep);
    if (!tm->SError_Message.empty()) {
      Debug(tm->SError_Message + " Melt = " + FormatFixed(per_eq[0], 7, 4) + "%");
      if (tm->SName != "Ding et al 2023") {
        State.CalcErrorMessage =
            tm->SError_Message + ".Calculation Aborted.\rPlease report this error to Magmarin Support";
        tm->SError_Message.clear();
        throw FatalError();
      }
      tm->SError_Message.clear();
    }
  };

  for (int v : State.VolatileIndices) {
    const int vi = v - 1;
    if (model->Majors_Set[static_cast<size_t>(NOxides + NTraces + vi)]) continue;
    const std::string& method = options.TraceCalcMethod[static_cast<size_t>(NTraces + vi)];
    double& value = Current_Assemblage.Data[static_cast<size_t>(idx)].Volatiles[static_cast<size_t>(vi)].value;
    if (method == "Kd") {
      value = byKd(melt.Volatiles[static_cast<size_t>(vi)].value,
                   State.DValues[static_cast<size_t>(m - 1)][static_cast<size_t>(NTraces + vi)]);
    } else if (method != "Model") {
      fromTraceModel(method, VolatileNames[static_cast<size_t>(vi)], melt.Volatiles[static_cast<size_t>(vi)].value);
    }
  }
  for (int tr : State.TraceIndices) {
    const int ti = tr - 1;
    if (model->Majors_Set[static_cast<size_t>(NOxides + ti)]) continue;
    const std::string& method = options.TraceCalcMethod[static_cast<size_t>(ti)];
    double& value = Current_Assemblage.Data[static_cast<size_t>(idx)].Trace_elements[static_cast<size_t>(ti)].value;
    if (method == "Kd") {
      value = byKd(melt.Trace_elements[static_cast<size_t>(ti)].value,
                   State.DValues[static_cast<size_t>(m - 1)][static_cast<size_t>(ti)]);
    } else if (method != "Model") {
      fromTraceModel(method, TraceElementNames[static_cast<size_t>(ti)],
                     melt.Trace_elements[static_cast<size_t>(ti)].value);
    }
  }

  // Minor elements as oxides (wt%), and the majors rescaled so that the whole makes 100.
  TAnalysis& ph = Current_Assemblage.Data[static_cast<size_t>(idx)];
  double minor = 0;
  for (int v : State.VolatileIndices) {
    const size_t vi = static_cast<size_t>(v - 1);
    if (model->Majors_Set[NOxides + NTraces + vi]) continue;
    minor += ph.Volatiles[vi].value * (VolatileMasses[vi] + VolatileOxygen[vi] * VolatileMasses[volO]);
  }
  for (int tr : State.TraceIndices) {
    const size_t ti = static_cast<size_t>(tr - 1);
    if (model->Majors_Set[NOxides + ti]) continue;
    minor += ph.Trace_elements[ti].value * (TraceMasses[ti] + TraceOxygenPerCation[ti] * VolatileMasses[volO]);
  }
  if (minor >= 100) {
    State.CalcErrorMessage = "The sum of concentrations of trace elements in " + Name(m) +
                             " is > 100 wt%. Calculation Aborted.\rPlease report this error to Magmarin Support";
    throw FatalError();
  }
  if (minor > 0) {
    double major = 0;
    for (size_t i = 0; i < NOxides; ++i)
      major += ph.Val[i] * (CationMasses[i] + OxygenPerCation[i] * VolatileMasses[volO]);
    if (major > 0) {
      const double f = (100 - minor) / major;
      for (size_t i = 0; i < NOxides; ++i) ph.Val[i] *= f;
      for (int v = 0; v < NVolatiles; ++v)
        if (model->Majors_Set[static_cast<size_t>(NOxides + NTraces + v)] && v != volO)
          ph.Volatiles[static_cast<size_t>(v)].value *= f;
      for (int tr = 0; tr < NTraces; ++tr)
        if (model->Majors_Set[static_cast<size_t>(NOxides + tr)]) ph.Trace_elements[static_cast<size_t>(tr)].value *= f;
    }
    Conv.Calculate_O_atomic(ph);
  }
  Renormalise(ph);
  if (m == phFluid && ph.Volatiles[volCplus].value > 0)
    parameter = ph.Volatiles[volCplus].value / (ph.Volatiles[volCplus].value + ph.Volatiles[volH].value / 2);
}

void TFracThread::StripMinorElements(TAnalysis& mineral, int m) {
  const TModel* model = Model(m);
  const bool sulfide = m == phSulfide;
  for (int tr : State.TraceIndices) {
    const size_t ti = static_cast<size_t>(tr - 1);
    if (model->Traces_Set[ti] || model->Majors_Set[NOxides + ti]) continue;
    double& value = mineral.Trace_elements[ti].value;
    if (sulfide)
      mineral.Volatiles[volSminus].value -= value * TraceSulfurPerCation[ti];
    else
      mineral.Volatiles[volO].value -= value * TraceOxygenPerCation[ti];
    value = 0;
  }
  for (int v : State.VolatileIndices) {
    const size_t vi = static_cast<size_t>(v - 1);
    if (model->Traces_Set[NTraces + vi] || model->Majors_Set[NOxides + NTraces + vi]) continue;
    double& value = mineral.Volatiles[vi].value;
    if (sulfide)
      mineral.Volatiles[volSminus].value -= value * VolatileSulfur[vi];
    else
      mineral.Volatiles[volO].value -= value * VolatileOxygen[vi];
    value = 0;
  }
}

double TFracThread::MineralParameter(const TAnalysis& a, int m) const {
  auto ratio = [](double x, double y) { return x + y > 0 ? x / (x + y) : 0.0; };
  const auto& v = a.Val;
  switch (m) {
    case phOlivine:
    case phClinopyroxene:
    case phOrthopyroxene:
    case phPigeonite:
    case phIlmenite:
    case phMagnetite:
      return ratio(v[oxMgO], v[oxFeO]);
    case phPlagioclase:
      return ratio(v[oxCaO], v[oxNa2O]);
    case phSpinel:
      return ratio(v[oxCr2O3], v[oxAl2O3]);
    case phSulfide:
      return ratio(v[oxFeO], a.Trace_elements[static_cast<size_t>(TraceIndex("Ni"))].value);
    case phFluid:
      return ratio(a.Volatiles[volCplus].value, a.Volatiles[volH].value);
    case phSulfate:
      return ratio(v[oxCaO], a.Trace_elements[static_cast<size_t>(TraceIndex("Ba"))].value);
    case phQuartz:
      return ratio(v[oxSiO2], v[oxAl2O3]);
    case phOrthoclase:
    case phLeucite:
      return ratio(v[oxK2O], v[oxNa2O]);
    case phNepheline:
      return ratio(v[oxNa2O], v[oxK2O]);
    default:
      return 0;
  }
}

}  // namespace magmarin
