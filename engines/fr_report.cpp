// Forward crystallisation: what the report and the result tables show of a run. The worker fills
// the records of the report writer; a table row always carries the numbers of its report block.
#include <chrono>
#include <cmath>

#include "chemistry/phy.h"
#include "core/library.h"
#include "engines/engine_common.h"
#include "engines/fr.h"

namespace magmarin {

void TFracThread::WriteRunHeader(const TParameters& headerParam) {
  TReportWriter writer(Registry);
  writer.Lines(writer.RunHeader(TReportEngine::Forward, headerParam, Current_Assemblage.Parameters));
}

void TFracThread::WriteStartBlock(const TAnalysis& enteredMelt) {
  TReportWriter writer(Registry);
  TStartRecord start = StartRecord(enteredMelt);
  for (int m : {phSulfide, phFluid, phSulfate})
    if (per_eq[m] > 0) {
      TAnalysis scratch;
      start.Phases.push_back(ReportedPhase(m, PhaseOf(Current_Assemblage, m, scratch), MinCompParam[m], true, true));
    }
  writer.Lines(writer.StartBlock(start));
  // The tidy tables and the window's plots start a liquid line of descent where it starts: the melt
  // at its liquidus, F = 0. (What this works out is worked out again before the first step.)
  const bool tidy = Tables != nullptr && Tables->Layout.Tidy;
  if (tidy || StepObserver != nullptr) {
    startMassFactor_ = StartMassFactor(enteredMelt, Melt(), startVolatilesReset_);
    CalcMagmaComp(MagmaComposition);
    CalcMeltProperties(State, Melt(), Temperature[CurrentMineralNumber]);
    TStepRecord record = BuildStepRecord();
    record.Note = StartSaturationNote(start, State.ThreadParameters);
    if (tidy) WriteTableRow(record);
    if (StepObserver != nullptr) StepObserver->StartReported(Current_Assemblage.Name, record);
  }
}

TStepRecord TFracThread::BuildStepRecord() const {
  TStepRecord st;
  const int c = CurrentMineralNumber;
  st.Magma = Reported(MagmaComposition, "Magma");
  st.Melt = Reported(Melt(), "Melt");
  for (int m = 1; m <= NMinerals; ++m) {
    if (!MineralChosen[m]) continue;
    TAnalysis scratch;
    if (per_eq[m] > 0) {
      st.Phases.push_back(
          ReportedPhase(m, PhaseOf(Phenocryst_Assemblage, m, scratch), MinCompParam_Phenocr[m], true, true));
    } else if (MineralAppeared[m] && FindPhase(Current_Assemblage, Name(m)) >= 0) {
      st.Phases.push_back(ReportedPhase(m, PhaseOf(Current_Assemblage, m, scratch), MinCompParam[m], true, true));
    } else {
      st.Phases.push_back(ReportedPhase(m, scratch, 0, false, true));
    }
  }
  st.CurrentMineral = c;
  for (int m = 0; m <= NMinerals; ++m) {
    st.TemperatureC[static_cast<size_t>(m)] = Temperature[m] - 273.15;
    st.Involved[static_cast<size_t>(m)] = MineralInvolvedCurrent[m];
    st.Chosen[static_cast<size_t>(m)] = MineralChosen[m];
    st.Resorbed[static_cast<size_t>(m)] = m > 0 && Peritectic_occured[m];
    st.MagmaFraction[static_cast<size_t>(m)] = m > 0 ? ReportedAmount(per_eq[m]) : 0;
    st.MagmaParameter[static_cast<size_t>(m)] = m > 0 ? (per_eq[m] > 0 ? MinCompParam_Phenocr[m] : MinCompParam[m]) : 0;
    st.CumulateFraction[static_cast<size_t>(m)] = m > 0 ? ReportedAmount(per[m]) : 0;
    st.CumulateParameter[static_cast<size_t>(m)] = m > 0 && per[m] > 0 ? MinCompParam_Cumulate[m] : 0;
  }
  const TModel* buffer = Registry.Resolve(Param.fugacity.NBuf);
  st.ShowLgfO2 = !(Param.fugacity.buffer && buffer != nullptr && buffer->leaves_no_ferric_iron);
  st.LgfO2 = State.CurrentLgfO2;
  st.dReference = dNNO;
  st.MeltFraction = ReportedAmount(per_eq[0]);
  for (const TReportedPhase& p : st.Phases)
    if (p.Mineral == phOlivine && p.Kd >= 0) st.OlivineKd = p.Kd;
  st.PressureKbar = Pressure() / 1000;
  st.Density = State.MeltDensity;
  st.ThermalExpansion = State.MeltThermalExpansion * 1e4;
  st.LnViscosity = State.MeltLnViscosity;
  st.Viscosity = std::exp(State.MeltLnViscosity);
  st.RechargeEvents = recharge_counter;
  st.CurrentSystem = ReportedAmount(SystemMass());
  // A recharge is counted as the starting melt as entered; the oxygen it takes up on entering
  // the magma is part of OxygenExchanged.
  st.TotalRecharge = recharge_total_amount;
  st.TotalErupted = ReportedAmount(erupted_total_amount_);
  st.O2Exchanged = OxygenExchanged();
  st.VolatilesReset = VolatilesReset();
  {
    TAnalysis erupted = EruptedMass;
    erupted.Phase = "Melt";
    if (erupted_total_amount_ > 0) {
      for (double& v : erupted.Val) v /= erupted_total_amount_;
      for (auto& v : erupted.Volatiles) v.value /= erupted_total_amount_;
      for (auto& t : erupted.Trace_elements) t.value /= erupted_total_amount_;
    }
    st.Erupted = Reported(erupted, "Melt");
  }

  // The cumulate: every fractionated mineral weighted by its amount.
  TAnalysis cumulate;
  ClearAnalysis(cumulate, "Cumulate", Cumulative_Assemblage.Name);
  double total = 0;
  for (int m = 1; m <= NMinerals; ++m) {
    if (per[m] <= 0) continue;
    TAnalysis scratch;
    const TAnalysis& phase = PhaseOf(Cumulative_Assemblage, m, scratch);
    MixAnalyses(phase, phase, cumulate, per[m], 0, total);
    total += per[m];
    TReportedPhase row = ReportedPhase(m, phase, MinCompParam_Cumulate[m], true, true);
    row.Kd = -1;  // a cumulate is not in exchange with the present melt
    st.CumulatePhases.push_back(row);
  }
  st.Cumulate = Reported(cumulate, "Cumulate");
  return st;
}

void TFracThread::WriteStepBlock(bool finalBlock) {
  CalcMagmaComp(MagmaComposition);
  const TStepRecord step = BuildStepRecord();
  TReportWriter writer(Registry);
  writer.Lines(finalBlock ? writer.FinalBlock(TReportEngine::Forward, step)
                          : writer.StepBlock(TReportEngine::Forward, step));
  WriteTableRow(step);
  if (StepObserver != nullptr) StepObserver->StepReported(Current_Assemblage.Name, step, finalBlock);
}

void TFracThread::WriteTableRow(const TStepRecord& step) {
  if (Tables == nullptr) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (Tables->Elements != nullptr)
    Tables->Elements->Append(StepElementsRow(Tables->Layout, step, Current_Assemblage.Name, seconds));
  if (Tables->Main != nullptr) Tables->Main->Append(StepMainRow(Tables->Layout, step, Current_Assemblage.Name, seconds));
}

}  // namespace magmarin
