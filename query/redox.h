// The iron and sulfur redox state of one melt at an oxygen buffer, under every Fe and S oxidation
// model of the program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "models/calibration.h"
#include "query/melt.h"

namespace magmarin::query {

struct TRedoxSettings {
  double TC = 1200;             // degrees C
  std::optional<double> PKbar;  // kbar; none: the pressure of the context's starting assemblage
  std::string Buffer;  // by name, label or usual spelling, a shift may follow ("QFM+1"); empty: the context's
  std::optional<double>
      Shift;  // log units from the buffer; none: the context's (or the one the buffer's name carries)
  std::string FeModel;  // the Fe model that sets the melt's Fe3+/Fe2+ for the S models; empty: the context's
  // The Fe and S oxidation models to ask, by name or short name; empty: every one. The buffer's log
  // fO2 always comes first, and FeModel sets the melt's iron for the S models whether it is asked or not.
  std::vector<std::string> Models;
};

// One answer: LgfO2 of the buffer, then Fe2_Fe3 and Fe3_FeT under every Fe model asked, then S6_ST
// under every S model asked; NaN where a model gives no value.
struct TRedoxValue {
  std::string Model, Quantity;
  double Value = 0;
  // Where the melt or the conditions lie outside the model's calibration.
  std::vector<TCalibrationWarning> Warnings;
};

struct TRedoxResult {
  std::vector<TRedoxValue> Values;  // the same models and quantities, in the same order, for every melt
  std::string NotCalculated;        // why the melt could not be calculated (Values then empty)
};

class TRedoxQuery {
 public:
  // Raises TSettingError for a setting out of range or a buffer or model no one has.
  TRedoxQuery(const TContext& ctx, const TRedoxSettings& settings);
  ~TRedoxQuery();

  double TC() const { return settings_.TC; }
  double PKbar() const { return pKbar_; }
  double Shift() const { return param_.fugacity.BufShift; }
  const std::string& BufferName() const { return bufferName_; }
  const std::string& FeModelName() const { return feModelName_; }  // "none" when no Fe model is chosen
  // log fO2 of the buffer and its distance from QFM at the query's T and P.
  double LgfO2() const { return lgfO2_; }
  double DeltaQFM() const { return dQFM_; }

  // A worker's models: those of its context (not owned; the context must outlive it).
  class TWorker {
   public:
    explicit TWorker(TContext& context) : Context(context) {}
    TContext& Context;
    const TModel* Buffer = nullptr;
    const TModel* Qfm = nullptr;
  };
  std::unique_ptr<TWorker> NewWorker(TContext& workerContext) const;
  TRedoxResult Calculate(TWorker& worker, const TAssemblage& sample) const;

 private:
  TRedoxSettings settings_;
  double pKbar_ = 0, lgfO2_ = 0, dQFM_ = 0;
  TParameters param_;
  TModelRef buffer_, qfm_;
  std::string bufferName_, feModelName_;
  std::vector<bool> ask_;  // whether each oxidation model is asked, by its place in its set
};

}  // namespace magmarin::query
