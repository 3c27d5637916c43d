// Calibration ranges: where each model was calibrated, and the check of a melt and its conditions
// against that range. Any caller (a liquidus, saturation, redox or melt query, an engine, a report)
// asks the model through CheckCalibration, never by its name.
#pragma once

#include <string>
#include <vector>

#include "core/model.h"

namespace magmarin {

class TRegistry;

// Below this much H2O (wt% of the melt) a melt counts as dry for the models that do not read H2O:
// the "anhydrous" experiments such models were calibrated on hold some tenths of a per cent.
inline constexpr double H2OBlindThreshold = 0.5;

// The quantities of a melt that calibration ranges speak of: oxides in wt% of the melt free of
// volatiles, H2O in wt% of the whole melt.
struct TCalibrationMelt {
  double SiO2 = 0, MgO = 0, Alkalis = 0, H2O = 0;
};
// From a melt in the working representation (gram-atoms per 100 g).
TCalibrationMelt CalibrationMeltOf(const TAnalysis& melt);

// One way in which a use of a model leaves its calibration. For a range: the variable, its value and
// the bounds (NaN where a side is not stated). For a model that does not read H2O given a wet melt
// with no H2O correction on: IgnoresH2O, Variable H2O, Value the melt's H2O, bounds NaN.
struct TCalibrationWarning {
  TCalibrationVariable Variable = TCalibrationVariable::SiO2;
  double Value = 0;
  double Min = 0, Max = 0;
  bool IgnoresH2O = false;
  // Below the lowest P or H2O of a stated calibration: worded as an extrapolation.
  bool Extrapolation = false;
  // Outside the shipped experiments a model was tested on, not outside a published calibration.
  bool Tested = false;
  // Ready to show beside the model's name (a table's cell), e.g. "MgO 27.00 wt% is outside its
  // calibration (up to 18.00 wt%)", "P 0.001 kbar is below its calibration (0.300 to 30.000 kbar): an
  // extrapolation", or for a tested range "SiO2 76.79 wt% is outside the experiments it was tested
  // on (45.10 to 58.20 wt%)"; Message names the model: "Gaetani & Watson 2002: MgO ...".
  std::string Text;
  std::string Message;
};

// "SiO2", "MgO", "Na2O+K2O", "P", "T", "H2O" and their units "wt%", "kbar", "C".
const char* CalibrationVariableName(TCalibrationVariable v);
const char* CalibrationVariableUnit(TCalibrationVariable v);

// Every way the melt and the conditions (P in bar, T in kelvin) leave the model's calibration, in
// the order SiO2, MgO, alkalis, P, T, H2O, then the H2O-blind warning (mineral–melt models whose
// h2o_allow is false, melt H2O above H2OBlindThreshold, h2oCorrectionOn false). Empty when the use
// is inside every stated bound. A non-finite P or T is not checked.
std::vector<TCalibrationWarning> CheckCalibration(const TModel& model, const TAnalysis& melt, double P_bar,
                                                  double T_K, bool h2oCorrectionOn = false);
std::vector<TCalibrationWarning> CheckCalibration(const TModel& model, const TCalibrationMelt& melt,
                                                  double P_bar, double T_K, bool h2oCorrectionOn = false);

// Why no H2O correction is on, after the H2O-blind warnings ("each model's own answer is given,
// without corrections"): where the caller knows it, the user learns how to change it.
void ExplainNoH2OCorrection(std::vector<TCalibrationWarning>& warnings, const std::string& why);

// The warnings of one use of a model as one text, "" when there are none: for a table's cell
// (model empty) their Texts with "; " between them; for a line of their own (a run's report,
// standard error, a Python warning) the same after "MODEL: ", model naming the model as the line's
// reader needs it ("Nathan & VanKirk 1978 (Olivine)").
std::string CalibrationWarningsText(const std::vector<TCalibrationWarning>& warnings,
                                    const std::string& model = "");
// The line form of a cell's text: "MODEL: TEXT" ("" for no text).
std::string CalibrationWarningLine(const std::string& model, const std::string& cellText);

// The range as one line: the stated bounds, e.g. "SiO2 41.00 to 52.00 wt%; MgO up to 18.00 wt%; the
// rest not stated [domain] <source>"; "not stated" for a model with no recorded range.
std::string CalibrationRangeText(const TCalibrationRange& range);
// "paper", "data", "domain", "tested", "not stated".
const char* CalibrationBasisName(TCalibrationRange::TBasis basis);

// Gives every model of the registry the range of its source paper (called once by BuildRegistry).
void AttachCalibrationRanges(TRegistry& registry);

}  // namespace magmarin
