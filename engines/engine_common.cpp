#include "engines/engine_common.h"

#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"

namespace magmarin {

TMeltFO2 MeltLgfO2(TOxidationState& Ox, const TParameters& Param, const TAnalysis& melt, double T, double P) {
  TRegistry& registry = Ox.Registry();
  TRunState& state = registry.State;
  TMeltFO2 f;
  if (Param.fugacity.buffer) {
    f.LgfO2 = registry.Resolve(Param.fugacity.NBuf)->getLgfO2FromBuffer(Param.fugacity.BufShift, T, P);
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
  const TModel* ref = registry.BufferModels.getItem(state.ThreadOptions.ReferenceBuffer);
  const TModel* qfm = registry.BufferModels.getItem("QFM");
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

}  // namespace magmarin
