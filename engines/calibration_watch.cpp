#include "engines/calibration_watch.h"

#include <algorithm>
#include <cmath>

#include "chemistry/phy.h"
#include "core/library.h"
#include "engines/melt_equilibrium.h"
#include "engines/ordered_pool.h"
#include "models/calibration.h"
#include "results/report.h"

namespace magmarin {

namespace {

// What a run says of a model's use: its published calibration and the H2O it ignores, not the
// span of the experiments it was tested on (see SlotOf).
std::string RunWarningsText(std::vector<TCalibrationWarning> warnings) {
  std::erase_if(warnings, [](const TCalibrationWarning& w) { return w.Tested; });
  return CalibrationWarningsText(warnings);
}

}  // namespace

void TCalibrationWatch::Attach(TMeltEquilibrium& eq) {
  eq.CalibrationCheck = [this](const TModel& model, const TAssemblage& assemblage, TLiquidusAnswer& answer) {
    Check(model, assemblage, answer);
  };
  eq.ModelUse = [this](const TModel& model, const TAnalysis& melt, double P_bar, double T_K) {
    Use(model, melt, P_bar, T_K);
  };
}

void TCalibrationWatch::Use(const TModel& model, const TAnalysis& melt, double P_bar, double T_K) {
  TSlot& slot = SlotOf(model);
  if (slot.NeverWarns || slot.Warned || slot.Step == step_) return;
  slot.Step = step_;
  const std::string text = RunWarnings(slot, model, CalibrationMeltOf(melt), P_bar, T_K);
  if (text.empty()) return;
  slot.Warned = true;
  lines_.push_back({Label(model), text});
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
  s.H2OCorrectionOn =
      s.Mineral > 0 && state_.MineralOptions[static_cast<size_t>(s.Mineral - 1)].H2O_correction;
  const bool blindCheck =
      model.type_id == TModel_type::Mineral_Melt && !model.h2o_allow && !s.H2OCorrectionOn;
  // A run warns of a model's published calibration only: the range of the experiments a model was
  // tested on is evidence, not a bound, and the 5-95 % span of those experiments leaves out even the
  // tholeiites the default models are used for (magmarin models --ranges and the per-melt commands
  // still say it).
  const TCalibrationRange::TBasis basis = model.CalibrationRange().Basis;
  const bool noBounds =
      basis == TCalibrationRange::TBasis::NotStated || basis == TCalibrationRange::TBasis::Tested;
  s.NeverWarns = noBounds && !blindCheck;
  s.BlindOnly = noBounds && blindCheck;
  slots_.push_back(s);
  return slots_.back();
}

std::string TCalibrationWatch::Label(const TModel& model) {
  const int mineral = SlotOf(model).Mineral;
  return mineral > 0 ? model.SName + " (" + PhaseNames[static_cast<size_t>(mineral)] + ")" : model.SName;
}

void TCalibrationWatch::Check(const TModel& model, const TAssemblage& assemblage, TLiquidusAnswer& answer) {
  if (!CheckLiquidusAnswers) return;
  TSlot& slot = SlotOf(model);
  if (slot.NeverWarns || slot.Warned || slot.Step == step_) return;
  slot.Step = step_;
  // A search without a root gives a bound of its bracket, not a liquidus of this melt: no model
  // answers outside its calibration with a number that is no liquidus.
  if (!answer.IsLiquidus()) return;
  const std::string text = Warnings(model, assemblage, assemblage.Parameters.pressure.value, answer.ModelT);
  if (text.empty()) return;
  slot.Warned = true;
  lines_.push_back({Label(model), text});
}

std::string TCalibrationWatch::Warnings(const TModel& model, const TAssemblage& assemblage, double P_bar,
                                        double T_K) {
  const int melt = FindPhase(assemblage, "Melt");
  if (melt < 0) return {};
  return Warnings(model, CalibrationMeltOf(assemblage.Data[static_cast<size_t>(melt)]), P_bar, T_K);
}

std::string TCalibrationWatch::Warnings(const TModel& model, const TCalibrationMelt& melt, double P_bar,
                                        double T_K) {
  return RunWarnings(SlotOf(model), model, melt, P_bar, T_K);
}

std::string TCalibrationWatch::RunWarnings(const TSlot& slot, const TModel& model,
                                           const TCalibrationMelt& melt, double P_bar, double T_K) const {
  // Of a model without published bounds only the H2O-blind warning is said: a dry melt needs no
  // check (which would word every tested bound the melt lies outside, for nothing).
  if (slot.NeverWarns || (slot.BlindOnly && !(melt.H2O > H2OBlindThreshold))) return {};
  return RunWarningsText(CheckCalibration(model, melt, P_bar, T_K, slot.H2OCorrectionOn));
}

void TCalibrationWatch::MeltProperties(const TAnalysis& melt) {
  if (propertiesWarned_) return;
  const double h2o = CalibrationMeltOf(melt).H2O;
  if (!(h2o > H2OBlindThreshold)) return;
  propertiesWarned_ = true;
  const std::string text =
      "the model takes no H2O (" + FormatFixed(h2o, 0, 2) + " wt%): its value is that of the melt without it";
  const TParameters& p = state_.ThreadParameters;
  // The viscosity of a melt holding H2O is that of Giordano, Russell & Dingwell 2008, which takes it.
  lines_.push_back({std::string(DensityModelName(p.ModForDens)) + " (melt density)", text});
}

std::vector<TCalibrationLine> TCalibrationWatch::TakeLines() {
  std::vector<TCalibrationLine> out;
  out.swap(lines_);
  return out;
}

std::string TCalibrationLine::Line() const {
  return CalibrationWarningLine(Model, Text);
}

std::vector<TCalibrationLine> TCalibrationLedger::FirstOf(const std::vector<TCalibrationLine>& lines) {
  std::vector<TCalibrationLine> first;
  std::vector<const std::string*> counted;  // a model with two lines here counts once
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const TCalibrationLine& line : lines) {
    auto it = std::find_if(said_.begin(), said_.end(), [&](const auto& e) { return e.first == line.Model; });
    if (it == said_.end()) {
      said_.emplace_back(line.Model, 0);
      first.push_back(line);
      counted.push_back(&line.Model);
    } else if (std::none_of(counted.begin(), counted.end(),
                            [&](const std::string* m) { return *m == line.Model; })) {
      ++it->second;
      counted.push_back(&line.Model);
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

void SayCalibrationWarnings(const std::vector<TCalibrationLine>& lines, TRunState& state,
                            const std::string& sample, TCalibrationLedger* ledger) {
  if (lines.empty()) return;
  for (const TCalibrationLine& line : lines) state.UI->ReportLine("Warning: " + line.Line());
  // Which sample names a model first is the file's order, not the order in which workers side by
  // side reach their lines: a worker's channel asks the run's record when its sample's turn comes.
  auto say = [lines, sample, ledger](IUserChannel& to) {
    std::string message;
    for (const TCalibrationLine& line : ledger != nullptr ? ledger->FirstOf(lines) : lines)
      message += (message.empty() ? "" : "\n  ") + line.Line();  // the lines after the first indented
    if (!message.empty()) to.ShowMessage(message + ". Analysis: \"" + sample + "\"", TMessageKind::Warning);
  };
  if (auto* deferred = dynamic_cast<TDeferredChannel*>(state.UI))
    deferred->Later(std::move(say));
  else
    say(*state.UI);
}

}  // namespace magmarin
