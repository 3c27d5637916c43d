#include "engines/calibration_watch.h"

#include <algorithm>
#include <cmath>

#include "chemistry/phy.h"
#include "core/library.h"
#include "engines/melt_equilibrium.h"
#include "models/calibration.h"
#include "results/report.h"

namespace magmarin {

void TCalibrationWatch::Attach(TMeltEquilibrium& eq) {
  eq.CalibrationCheck = [this](const TModel& model, const TAssemblage& assemblage, TLiquidusAnswer& answer) {
    Check(model, assemblage, answer);
  };
}

void TCalibrationWatch::StartSample() {
  for (TSlot& s : slots_) {
    s.Warned = false;
    s.Step = -1;
  }
  lines_.clear();
  propertiesWarned_ = false;
}

TCalibrationWatch::TSlot& TCalibrationWatch::SlotOf(const TModel& model) {
  for (TSlot& s : slots_)
    if (s.Model == &model) return s;
  TSlot s;
  s.Model = &model;
  if (model.Owner != nullptr)
    model.Owner->ForEachModel([&](int list, int, const TModel* m) {
      if (m == &model && list >= 0 && list < NMinerals && s.Mineral == 0) s.Mineral = list + 1;
    });
  // The H2O-blind warning needs a mineral-melt model that does not read H2O and whose mineral has no
  // H2O correction on (the run's settings do not change while it runs).
  const bool h2oCorrectionOn =
      s.Mineral > 0 && state_.MineralOptions[static_cast<size_t>(s.Mineral - 1)].H2O_correction;
  const bool blindCheck = model.type_id == TModel_type::Mineral_Melt && !model.h2o_allow && !h2oCorrectionOn;
  s.NeverWarns = model.CalibrationRange().Basis == TCalibrationRange::TBasis::NotStated && !blindCheck;
  slots_.push_back(s);
  return slots_.back();
}

std::string TCalibrationWatch::Label(const TModel& model) {
  const int mineral = SlotOf(model).Mineral;
  return mineral > 0 ? model.SName + " (" + PhaseNames[static_cast<size_t>(mineral)] + ")" : model.SName;
}

void TCalibrationWatch::Check(const TModel& model, const TAssemblage& assemblage, TLiquidusAnswer& answer) {
  TSlot& slot = SlotOf(model);
  if (slot.NeverWarns) return;
  if (!EveryAnswer && (slot.Warned || slot.Step == step_)) return;
  slot.Step = step_;
  // A search without a root gives a bound of its bracket, not a liquidus of this melt.
  if (answer.NoRoot || !std::isfinite(answer.ModelT)) return;
  const std::string text = Warnings(model, assemblage, assemblage.Parameters.pressure.value, answer.ModelT);
  if (EveryAnswer) answer.Warning = text;
  if (text.empty() || slot.Warned) return;
  slot.Warned = true;
  lines_.push_back(CalibrationWarningLine(Label(model), text));
}

std::string TCalibrationWatch::Warnings(const TModel& model, const TAssemblage& assemblage, double P_bar,
                                        double T_K) {
  const int melt = FindPhase(assemblage, "Melt");
  if (melt < 0) return {};
  const int mineral = SlotOf(model).Mineral;
  const bool h2oCorrectionOn =
      mineral > 0 && state_.MineralOptions[static_cast<size_t>(mineral - 1)].H2O_correction;
  return CalibrationWarningsText(
      CheckCalibration(model, assemblage.Data[static_cast<size_t>(melt)], P_bar, T_K, h2oCorrectionOn));
}

void TCalibrationWatch::MeltProperties(const TAnalysis& melt) {
  if (propertiesWarned_) return;
  const double h2o = CalibrationMeltOf(melt).H2O;
  if (!(h2o > H2OBlindThreshold)) return;
  propertiesWarned_ = true;
  const std::string text =
      "the model takes no H2O (" + FormatFixed(h2o, 0, 2) + " wt%): its value is that of the melt without it";
  const TParameters& p = state_.ThreadParameters;
  lines_.push_back(
      CalibrationWarningLine(std::string(DensityModelName(p.ModForDens)) + " (melt density)", text));
  lines_.push_back(
      CalibrationWarningLine(std::string(ViscosityModelName(p.ModForVisc)) + " (melt viscosity)", text));
}

std::vector<std::string> TCalibrationWatch::TakeLines() {
  std::vector<std::string> out;
  out.swap(lines_);
  return out;
}

namespace {

// "Gaetani & Watson 2002 (Olivine)" of "Gaetani & Watson 2002 (Olivine): MgO 28.46 wt% is ...".
std::string ModelOfLine(const std::string& line) {
  std::size_t at = line.find("): ");
  if (at != std::string::npos) return line.substr(0, at + 1);
  at = line.find(": ");
  return at == std::string::npos ? line : line.substr(0, at);
}

}  // namespace

std::vector<std::string> TCalibrationLedger::FirstOf(const std::vector<std::string>& lines) {
  std::vector<std::string> first;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& line : lines) {
    const std::string model = ModelOfLine(line);
    auto it = std::find_if(said_.begin(), said_.end(), [&](const auto& e) { return e.first == model; });
    if (it == said_.end()) {
      said_.emplace_back(model, 0);
      first.push_back(line);
    } else {
      ++it->second;
    }
  }
  return first;
}

std::vector<std::pair<std::string, int>> TCalibrationLedger::Repeats() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return said_;
}

std::string CalibrationRepeatsText(const std::string& model, int laterSamples) {
  if (laterSamples <= 0) return {};
  return model + ": outside its calibration for " + std::to_string(laterSamples) + " more sample" +
         (laterSamples == 1 ? "" : "s") + " as well (the report names each)";
}

void SayCalibrationWarnings(TCalibrationWatch& watch, TRunState& state, const std::string& sample) {
  SayCalibrationWarnings(watch.TakeLines(), state, sample, watch.Ledger.get());
}

void SayCalibrationWarnings(const std::vector<std::string>& lines, TRunState& state,
                            const std::string& sample, TCalibrationLedger* ledger) {
  if (lines.empty()) return;
  for (const std::string& line : lines) state.UI->ReportLine("Warning: " + line);
  std::string message;
  for (const std::string& line : ledger != nullptr ? ledger->FirstOf(lines) : lines)
    message += (message.empty() ? "" : "\n  ") + line;  // the lines after the first indented
  if (!message.empty())
    state.UI->ShowMessage(message + ". Analysis: \"" + sample + "\"", TMessageKind::Warning);
}

}  // namespace magmarin
