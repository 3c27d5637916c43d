#include "engines/engine_common.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "engines/calc_thread.h"
#include "models/corrections.h"
#include "models/models_fluid.h"

namespace magmarin {

namespace {
// Levels of an extent are compared with this allowance, so that a level met exactly is met even
// when the fraction carries the rounding of its arithmetic.
constexpr double LevelTolerance = 1e-12;

std::vector<int> Indices(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}
}  // namespace

void LeaveOutMineral(TCalcWorker& worker, const std::string& which, const std::string& message, bool requireChosen) {
  worker.LeftOut.push_back(which + ": " + message);
  if (!requireChosen) return;
  std::string said = Trim(message);
  while (!said.empty() && said.back() == '.') said.pop_back();
  worker.EndReason = "the model of " + which + " cannot run: " + said;
  throw EMissingModel();
}

// ---- Arithmetic on analyses ----

const TComponentSet& AllComponents() {
  static const TComponentSet all{Indices(NVolatiles), Indices(NTraces)};
  return all;
}

bool AllFinite(const TAnalysis& a) {
  bool finite = true;
  ForEachComponent(AllComponents(), [&](TComponent c) { finite = finite && std::isfinite(c.Of(a)); });
  return finite;
}

void CopyNumbers(const TAnalysis& from, TAnalysis& to) {
  to.Und = from.Und;
  ForEachComponent(AllComponents(), [&](TComponent c) { c.Of(to) = c.Of(from); });
}

void AddScaled(const TComponentSet& set, TAnalysis& target, const TAnalysis& b, double k) {
  ForEachComponent(set, [&](TComponent c) { c.Of(target) += k * c.Of(b); });
}

void MixAnalyses(const TComponentSet& set, const TAnalysis& add, const TAnalysis& remove, TAnalysis& target, double x,
                 double a, double b) {
  const double d = x + b - a;
  ForEachComponent(set, [&](TComponent c) {
    double& t = c.Of(target);
    t = (c.Of(add) * x + t * b - c.Of(remove) * a) / d;
  });
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// ---- The start of a run ----

void ToEngineUnits(TParameters& Param, TSetOfMineralOptions& Mineral_Options) {
  Param.fugacity.A_fe3Fo *= 100;
  TOutput_conditions& o = Param.output_conditions;
  o.IntofFrac /= 100;
  o.IntofFo /= 100;
  o.IntOfPig /= 100;
  o.IntofCpx /= 100;
  o.IntOfAn /= 100;
  o.IntOfOpx /= 100;
  TStopConditions& s = Param.stop_conditions;
  s.LastFrac /= 100;
  s.LastFo /= 100;
  s.LastCpx /= 100;
  s.LastPig /= 100;
  s.LastAn /= 100;
  s.LastOpx /= 100;
  s.LastTemp += 273.15;
  Param.CalcStep /= 100;
  TReplenishmentPrameters& r = Param.replenishment;
  r.Recharge_fraction /= 100;
  r.Eruption_fraction /= 100;
  r.Recharge_trigger_percent /= 100;
  r.Recharge_trigger_melt_percent /= 100;
  r.Recharge_trigger_MgO /= CationMasses[oxMgO] + VolatileMasses[volO];
  // The exclusion limits of the reverse engine stay in MgO wt%.
  for (TMineralOptions& mo : Mineral_Options) {
    mo.Frac_Percent /= 100;
    mo.LastT_lim += 273.15;
    mo.LastFo_lim /= 100;
    mo.LastComp_lim /= 100;
  }
}

void TPressurePath::Start(TPressureSettings& p) {
  p.value *= 1000;
  for (auto& pair : p.steps) {
    pair[0] *= 1000;
    pair[1] /= 100;
  }
  // The slope of the first segment, in bar per unit of extent like every later segment.
  const double F1 = p.steps[0][1], F2 = p.steps[1][1];
  dPdF = (F2 > 0 && F2 > F1) ? (p.steps[1][0] - p.steps[0][0]) / F2 : 0;
  LastP = p.value;
  Segment = 2;
}

void TPressurePath::Update(TPressureSettings& p, double T, double F, TStopDirection direction,
                           bool volatileCalc) {
  double P = p.value;
  SegmentChanged = false;
  if (p.Pressure_Grad) {
    if (direction == TStopDirection::Falling) {
      if (LastT - T >= 1) {
        P -= p.dPdT * (LastT - T);
        LastT = T;
      }
      if (p.dPdT > 0 && P > LastP) P = LastP;
      if (p.dPdT < 0 && P < LastP) P = LastP;
    } else {
      const double rise = T - LastT;
      if (rise >= 1) {
        P += p.dPdT * rise;
        LastT = T;
      }
    }
  } else if (p.Pressure_step) {
    bool reached = false;
    while (Segment <= 5 && p.steps[static_cast<size_t>(Segment - 1)][1] > 0) {
      const auto& here = p.steps[static_cast<size_t>(Segment - 1)];
      if (here[1] > F + LevelTolerance) break;
      const auto& next = p.steps[static_cast<size_t>(Segment)];
      dPdF = (next[1] > 0 && next[1] != here[1]) ? (next[0] - here[0]) / (next[1] - here[1]) : 0;
      ++Segment;
      reached = true;
      SegmentChanged = true;
    }
    const auto& previous = p.steps[static_cast<size_t>(Segment - 2)];
    P = previous[0] + dPdF * (F - previous[1]);
    // A pressure decreasing along the path never rises back, nor an increasing one falls.
    if (!reached) P = dPdF < 0 ? std::min(P, LastP) : dPdF > 0 ? std::max(P, LastP) : P;
    if (Segment >= 6) p.Pressure_step = false;
  }
  if (volatileCalc && P < 100) P = 100;
  if (P < 1) P = 1;
  p.value = P;
  LastP = P;
}

void StartRedox(TRegistry& Registry, TOxidationState& Ox, TParameters& Param, const TAnalysis& entered) {
  TFugacity_control& fug = Param.fugacity;
  Ox.SetBufShift(fug.NBuf, fug.BufShift);
  if (fug.Fe3_separate && (entered.Val[oxFe2O3] <= 0 || entered.Val[oxFeO] <= 0)) {
    const char* buffer = entered.Val[oxFe2O3] <= 0 ? "Fe3=0" : "MH";
    fug.buffer = true;
    fug.BufShift = 0;
    fug.Fe3_separate = false;
    const TModel* b = Registry.BufferModels.getItem(buffer);
    if (b != nullptr) fug.NBuf = Registry.RefOf(b);
  }
  Ox.SetBufShift(fug.NBuf, fug.BufShift);
  Ox.FO2Init(Param);
}

void SplitIronForFirstRedoxCycle(TAnalysis& melt) {
  if (melt.Val[oxFe2O3] <= 0) {
    melt.Val[oxFe2O3] = 0.1 * melt.Val[oxFeO];
    melt.Val[oxFeO] = 0.9 * melt.Val[oxFeO];
  } else if (melt.Val[oxFeO] <= 0) {
    melt.Val[oxFeO] = 0.1 * melt.Val[oxFe2O3];
    melt.Val[oxFe2O3] = 0.9 * melt.Val[oxFe2O3];
  }
}

void StartingMeltToElements(TMoleConversions& Conv, TAnalysis& melt, bool splitIron) {
  for (size_t i = 0; i < NOxides; ++i)
    if (melt.Und[i]) melt.Val[i] = 0;
  melt.Und[oxFe2O3] = melt.Und[oxFeO] = false;
  Conv.Convert_to_Elements(melt);
  if (splitIron) SplitIronForFirstRedoxCycle(melt);
  Conv.sum100(melt, false, 0, "none");
  Conv.wt_atom(melt, "none");
}

// ---- The melt ----

void Renormalise(TMoleConversions& Conv, TAnalysis& a) {
  Conv.atom_wt(a, "none");
  Conv.sum100(a, false, 0, "none");
  Conv.wt_atom(a, "none");
}

double CommitMelt(TMoleConversions& Conv, TAnalysis& melt, double& amount) {
  Conv.atom_wt(melt, "none");
  const double sum = Conv.sum100(melt, false, 0, "none");
  Conv.wt_atom(melt, "none");
  if (sum <= 0) return 0;
  const double gained = amount * (sum / 100 - 1);
  amount += gained;
  return gained;
}

// ---- Liquidus temperatures ----

void ComputeCorrections(const TRegistry& Registry, const TSetOfMineralOptions& Mineral_Options,
                        const TPhaseBooleans& chosen, const TAnalysis& melt, double P, TPhaseDoubles& dT_H2O,
                        TPhaseDoubles& dT_P) {
  const double H2O = MeltH2OForCorrection(melt.Volatiles[volH].value);
  const bool all = Registry.State.ThreadOptions.ApplyCorrectionsToALLModels;
  for (int m = 1; m <= NMinerals; ++m) {
    dT_H2O[m] = 0;
    dT_P[m] = 0;
    if (!chosen[m]) continue;
    const TModel* model = Registry.Resolve(Registry.State.SelectedMineralModels[static_cast<size_t>(m - 1)]);
    const TMineralOptions& o = Mineral_Options[static_cast<size_t>(m - 1)];
    if (o.H2O_correction && H2O > 0 && (all || !model->h2o_allow))
      dT_H2O[m] = magmarin::dT_H2O(o, H2O, PhaseNames[static_cast<size_t>(m)]);
    if (o.Pressure_correction && (all || !model->pressure_allow)) dT_P[m] = magmarin::dT_P(o, P);
  }
}

int FindLiquidusMineral(const std::function<TAnalysis&()>& melt, const std::function<bool(int)>& takesPart,
                        const std::function<void(int)>& liquidusWithRedox, const TPhaseDoubles& Temperature) {
  TAnalysisValues saved;
  saved.From(melt());
  double best = -10000;
  double bestFe3 = saved.Val[oxFe2O3];
  double bestS2 = saved.Volatiles[volSminus];
  int winner = 0;
  bool changed = false;  // the melt differs from the saved one
  for (int m = 1; m <= NMinerals; ++m) {
    if (IsSaturationPhase(m)) continue;
    if (changed) saved.To(melt());
    if (!takesPart(m)) continue;
    changed = true;
    liquidusWithRedox(m);
    if (!takesPart(m)) continue;  // its model failed just now
    if (Temperature[m] > best) {
      winner = m;
      best = Temperature[m];
      bestFe3 = melt().Val[oxFe2O3];
      bestS2 = melt().Volatiles[volSminus].value;
    }
  }
  if (winner == 0) return 0;
  TAnalysis& a = melt();
  a.Val[oxFeO] = a.Val[oxFeO] + a.Val[oxFe2O3] - bestFe3;
  a.Val[oxFe2O3] = bestFe3;
  a.Volatiles[volSplus].value = a.Volatiles[volSplus].value + a.Volatiles[volSminus].value - bestS2;
  a.Volatiles[volSminus].value = bestS2;
  TMoleConversions conv;
  conv.Calculate_O_atomic(a);
  return winner;
}

std::string RedoxNotConvergedLine(const std::string& mineralName, const TRedoxIteration& r, double accuracy,
                                  double meltPercent) {
  std::string line = "Could not determine the exact melt oxidation state for calculating temperature for " +
                     mineralName + " in 100 cycles.";
  if (r.dFe >= accuracy)
    line += " Fe3+ uncertainty = " + FormatFixed(r.dFe * CationMasses[oxFe2O3], 0, 6) +
            " wt.%; Melt = " + FloatToStr(meltPercent) + " %";
  else if (r.dS2 >= accuracy)
    line += " S2- uncertainty = " + FloatToStr(r.dS2 * VolatileMasses[volSminus] * 10000) +
            " wt.ppm; Melt = " + FloatToStr(meltPercent) + " %";
  else
    line += " S6+ uncertainty = " + FloatToStr(r.dS6 * VolatileMasses[volSplus] * 10000) +
            " wt.ppm; Melt = " + FloatToStr(meltPercent) + " %";
  return line;
}

double MineralParameter(const TAnalysis& a, int m) {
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
      return FluidCO2Number(a);  // molar CO2 / (CO2 + H2O), as the fluid models give it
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

// ---- Stop and output conditions ----

bool StopConditionMet(const TStopConditions& s, const TRunProgress& now, TStopDirection direction) {
  const bool falling = direction == TStopDirection::Falling;
  // A value has reached its limit: from above in a forward run, from below in a reverse one.
  auto reached = [falling](double value, double limit) { return falling ? value <= limit : value >= limit; };
  auto parameter = [&](bool on, int m, double limit) {
    return on && now.Appeared[m] && reached(now.Parameter[m], limit);
  };
  bool stop = false;
  if (s.StopFrac && now.Fraction >= s.LastFrac - LevelTolerance) stop = true;
  if (s.StopTemp && reached(now.T, s.LastTemp)) stop = true;
  if (s.StopMgO && reached(now.MgOwt, s.LastMgO)) stop = true;
  if (parameter(s.StopFo, phOlivine, s.LastFo)) stop = true;
  if (parameter(s.StopAn, phPlagioclase, s.LastAn)) stop = true;
  if (parameter(s.StopCpx, phClinopyroxene, s.LastCpx)) stop = true;
  if (parameter(s.StopOpx, phOrthopyroxene, s.LastOpx)) stop = true;
  if (parameter(s.StopPig, phPigeonite, s.LastPig)) stop = true;
  return stop;
}

bool TOutputTracker::Due(const TOutput_conditions& o, const TRunProgress& now) {
  bool due = false;
  if (o.OutputTemp && std::fabs(now.T - LastT) >= o.IntOfTemp) {
    due = true;
    LastT = now.T;
  }
  auto byParameter = [&](bool on, int m, double interval) {
    if (on && now.Appeared[m] && std::fabs(now.Parameter[m] - LastParameter[m]) >= interval) {
      due = true;
      LastParameter[m] = now.Parameter[m];
    }
  };
  byParameter(o.OutputFo, phOlivine, o.IntofFo);
  byParameter(o.OutputAn, phPlagioclase, o.IntOfAn);
  byParameter(o.OutputCpx, phClinopyroxene, o.IntofCpx);
  byParameter(o.OutputOpx, phOrthopyroxene, o.IntOfOpx);
  byParameter(o.OutputPig, phPigeonite, o.IntOfPig);
  if (o.OutputFrac && now.Fraction - LastFracLevel >= o.IntofFrac - LevelTolerance) {
    due = true;
    LastFracLevel += o.IntofFrac;
  }
  if (now.NotAppeared != NotAppeared) {
    due = true;
    NotAppeared = now.NotAppeared;
  }
  return due;
}

double MeltMgOwt(const TAnalysis& melt) {
  return melt.Val[oxMgO] * (CationMasses[oxMgO] + VolatileMasses[volO]);
}

// ---- Redox ----

const TFO2Buffers& TFO2Buffers::For(const TRegistry& registry, const TParameters& Param) {
  const std::string& reference = registry.State.ThreadOptions.ReferenceBuffer;
  if (Found && BufferRef == Param.fugacity.NBuf && ReferenceName == reference) return *this;
  BufferRef = Param.fugacity.NBuf;
  ReferenceName = reference;
  Buffer = registry.Resolve(BufferRef);
  Reference = registry.BufferModels.getItem(reference);
  QFM = registry.BufferModels.getItem("QFM");
  Found = true;
  return *this;
}

TMeltFO2 MeltLgfO2(TOxidationState& Ox, const TParameters& Param, const TAnalysis& melt, double T, double P) {
  TFO2Buffers buffers;
  return MeltLgfO2(Ox, Param, melt, T, P, buffers.For(Ox.Registry(), Param));
}

TMeltFO2 MeltLgfO2(TOxidationState& Ox, const TParameters& Param, const TAnalysis& melt, double T, double P,
                   const TFO2Buffers& buffers) {
  TRegistry& registry = Ox.Registry();
  TRunState& state = registry.State;
  TMeltFO2 f;
  if (Param.fugacity.buffer) {
    f.LgfO2 = buffers.Buffer->getLgfO2FromBuffer(Param.fugacity.BufShift, T, P);
  } else {
    if (melt.Val[oxFe2O3] <= 0 || melt.Val[oxFeO] <= 0) {
      state.CalcErrorMessage =
          "Concentrations of either FeO or Fe2O3 are 0. Oxidation state cannot be calculated. Called from "
          "FracThread.get_LgfO2\rCalculation aborted.";
      throw FatalError();
    }
    Ox.SumFO2Calc(melt, Param);
    f.LgfO2 = Ox.FO2Calc(melt.Val, T, Param, P);
    if (!std::isfinite(f.LgfO2)) {
      // Kress & Carmichael (1988) carry the iron of magnetite in their equation and give no fO2
      // for a melt whose Fe2+ is below 0.0776 of its Fe3+; no model gives one for a log of 0.
      const TModel* model = registry.Resolve(Param.fugacity.ModFor_Fe_Oxidation);
      state.CalcErrorMessage = (model != nullptr ? model->SName : std::string("The Fe oxidation model")) +
                               " gives no log fO2 for this melt (Fe2+/Fe3+ = " +
                               FloatToStr(melt.Val[oxFeO] / melt.Val[oxFe2O3]) +
                               "): the model cannot be applied to it; choose another Fe oxidation model or redox "
                               "setting";
      throw FatalError();
    }
  }
  state.CurrentLgfO2 = f.LgfO2;
  const TModel* ref = buffers.Reference;
  const TModel* qfm = buffers.QFM;
  if (ref != nullptr) f.dReference = f.LgfO2 - ref->getLgfO2FromBuffer(0, T, P);
  if (qfm != nullptr) f.dQFM = f.LgfO2 - qfm->getLgfO2FromBuffer(0, T, P);
  return f;
}

TRedoxIteration IterateMeltRedox(TAssemblage& Assemblage, int meltIndex, const TParameters& Param,
                                 TOxidationState& Ox, const std::function<TLiquidusT()>& liquidus,
                                 const std::function<double(const TAnalysis& melt, double T)>& meltDQFM,
                                 bool exchangeWithFe) {
  const double e = Param.Fe3accuracy;
  auto melt = [&]() -> TAnalysis& { return Assemblage.Data[static_cast<size_t>(meltIndex)]; };
  const double P = Assemblage.Parameters.pressure.value;
  TRedoxIteration r;
  TLiquidusT T = liquidus();
  for (int cycle = 1; cycle <= 100; ++cycle) {
    TAnalysis& m = melt();
    const double oldFe3 = m.Val[oxFe2O3];
    double oldS2 = m.Volatiles[volSminus].value;
    double oldS6 = m.Volatiles[volSplus].value;
    const double dQFM = meltDQFM(m, T.CorrectedT);
    const double S = oldS2 + oldS6;
    if (S > 0) {
      double s2 = 0;
      const double s6 = Ox.SRatCalc(m, dQFM, T.CorrectedT, P, Param, s2);
      if (s6 == -1 || std::fabs(s6 + s2 - 1) > 1e-12) throw ES6_failed(" ");
      if (e > s2 * S) {
        m.Volatiles[volSminus].value = oldS2 = 0;
        m.Volatiles[volSplus].value = oldS6 = S;
      } else if (e > s6 * S) {
        m.Volatiles[volSminus].value = oldS2 = S;
        m.Volatiles[volSplus].value = oldS6 = 0;
      } else {
        const double newS2 = oldS2 + (s2 * S - oldS2) / 4;
        m.Volatiles[volSminus].value = newS2;
        m.Volatiles[volSplus].value = S - newS2;
        if (exchangeWithFe) {
          // Each sulfur oxidised from S2- to S6+ gives up eight electrons, taken by Fe3+.
          const double gained = (S - newS2) - oldS6;
          m.Val[oxFe2O3] -= 8 * gained;
          m.Val[oxFeO] += 8 * gained;
        }
      }
    }
    T = liquidus();
    Feratio_Calc(Assemblage, Param, Param.fugacity.Fe3Fo ? T.ModelT : T.CorrectedT, Ox);
    const TAnalysis& now = melt();
    r.dFe = std::fabs(now.Val[oxFe2O3] - oldFe3);
    r.dS2 = std::fabs(now.Volatiles[volSminus].value - oldS2);
    r.dS6 = std::fabs(now.Volatiles[volSplus].value - oldS6);
    if (r.dFe < e && r.dS2 < e && r.dS6 < e) {
      r.Converged = true;
      break;
    }
  }
  TMoleConversions conv;
  conv.Calculate_O_atomic(melt());
  liquidus();
  return r;
}

TReportedComposition ReportedComposition(const TMoleConversions& Conv, const TAnalysis& elements,
                                         const std::string& phase, const TRunState& State) {
  TReportedComposition r;
  r.Components = elements;
  Conv.Convert_to_Components(r.Components, phase, State);
  r.Elements = elements;
  Conv.atom_wt(r.Elements, "none");
  Conv.wt_ppm(r.Elements);
  return r;
}

void TNoRootWatch::DebugLine(const std::string& line) {
  if (line.rfind("No solution found for Temperature.", 0) == 0) noRoot_ = true;
  out_.DebugLine(line);
}

}  // namespace magmarin
