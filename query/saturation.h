// Fluid saturation pressures and sulfur solubilities of one melt under every saturation model, and
// the melt volatiles and fluid left at the given pressure under every fluid model.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "models/calibration.h"
#include "query/melt.h"

namespace magmarin {
class TModelSulfurSaturation;
}

namespace magmarin::query {

struct TSaturationSettings {
  // Degrees C, kbar: the conditions of every sample that gives none of its own (T_C, P_kbar, ...
  // of a data file or a DataFrame); not given, each sample must give its own.
  std::optional<double> TC, PKbar;
  double Fe2Fe3 = 0;         // atomic Fe2+/Fe3+ imposed on the melt, keeping total iron; 0: as given
  // The melt's Fe2+/Fe3+ and log fO2 set at this oxygen buffer (a shift may follow the name,
  // "QFM+1"), or at the context's buffer when only Shift is given; neither: the melt's own.
  std::string Buffer;
  std::optional<double> Shift;
  std::string FeModel;  // Fe oxidation model relating the melt's Fe2+/Fe3+ and log fO2; empty: the context's
  std::string Sulfide;  // sulfide model whose sulfide the SCSS models use; empty: the set's default
  // The models to ask, by name or short name ("NAME (fluid)" for a fluid model alone, as its rows are
  // labelled); empty: every model. A model left out costs nothing.
  std::vector<std::string> Models;
};

// One answer: SCSS_ppm_S or SCAS_ppm_S of each sulfur saturation model, Psat_bar of each fluid
// saturation model, and Psat_bar, H2O_melt_wt, CO2_melt_ppm and XH2O_fluid of each fluid model
// (Model "NAME (fluid)"), in registry order and the same for every melt. A value a model could not
// give is none, Text saying why (its message, or "no fluid" below saturation).
struct TSaturationValue {
  std::string Model, Quantity;
  std::optional<double> Value;
  std::string Text;
  // Where the melt, the temperature or the pressure lies outside the model's calibration (for a
  // saturation pressure the pressure found, else the query's): CalibrationWarningsText shows them.
  std::vector<TCalibrationWarning> Warnings;
};

struct TSaturationResult {
  std::vector<TSaturationValue> Values;  // empty when not calculated
  std::string NotCalculated;
  double TC = 0, PKbar = 0;        // the conditions the melt was calculated at, degrees C and kbar
  double LgfO2 = -1000;            // the melt's log fO2 as the sulfur models read it; -1000: not known
  std::string LgfO2Source;         // how it was found, or why it is not known
  std::vector<TMessage> Messages;  // the models' warnings, "SAMPLE, MODEL: text"
};

class TSaturationQuery {
 public:
  using TResult = TSaturationResult;
  // Raises TSettingError for a setting out of range or a buffer or model no one has.
  TSaturationQuery(const TContext& ctx, const TSaturationSettings& settings);
  ~TSaturationQuery();
  const TSaturationSettings& Settings() const { return settings_; }
  const std::string& SulfideName() const { return sulfideName_; }  // "none" when there is none

  // A worker's models (those of its context, not owned; the context must outlive it) and the
  // channel that collects their messages for the sample at hand.
  class TWorker {
   public:
    explicit TWorker(TContext& context) : Context(context) {}
    TContext& Context;
    TMessageCollector Channel;
    const TModel* Buffer = nullptr;
    // The sulfur saturation models among the context's saturation models, by their place there
    // (nullptr for the others): found once, not cast for every melt.
    std::vector<TModelSulfurSaturation*> Sulfur;
    // The assemblage a fluid model degasses, assigned anew for each model: its storage is kept
    // from melt to melt.
    TAssemblage Degassed;
  };
  std::unique_ptr<TWorker> NewWorker(TContext& workerContext) const;
  TSaturationResult Calculate(TWorker& worker, const TAssemblage& sample) const;
  // The same into a result the caller keeps from melt to melt: its rows and texts are written over
  // where they stand, so a batch does not build them anew for every melt.
  void CalculateInto(TWorker& worker, const TAssemblage& sample, TSaturationResult& result) const;

 private:
  void ChooseModels(const TRegistry& reg, const std::vector<std::string>& names);

  TSaturationSettings settings_;
  TParameters param_;
  TModelRef buffer_, sulfide_;
  std::string sulfideName_;
  bool useBuffer_ = false;
  // Whether each saturation model and each fluid model is asked, by its place in its set.
  std::vector<bool> askSaturation_, askFluid_;
};

}  // namespace magmarin::query
