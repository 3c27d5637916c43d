// The allowed range of every numeric setting, written once. A setting reaches the program from the
// command line, a parameter file, the window's dialogs and the Python module; all of them read
// these ranges: the dialogs clamp into them, the others refuse a value outside them with the same
// words (OutOfRangeText), and a parameter file is refused whole, naming its line and element.
// Outside them a run does not end (a step of 1e-12 %), overflows (a step of 0) or writes negative
// amounts (an eruption of 200 % of the magma).
#pragma once

#include <string>
#include <vector>

#include "core/declarations.h"

namespace magmarin {

class TRegistry;

struct TSettingRange {
  const char* What;  // what the setting is, as a message names it
  const char* Unit;  // "%", "kbar", ... or "" for a pure number
  double Min, Max;
  // In the records 0 stands for "not given" (the inclusion data of a sample that has none) and is
  // no value; a value given (an option) is always checked.
  bool ZeroIsUnset = false;
};

namespace setting_range {

// Conditions of the starting melt.
inline constexpr TSettingRange Pressure{"the pressure", "kbar", 0.001, 100};
inline constexpr TSettingRange PressureGradient{"the pressure gradient dP/dT", "bar per degree", -1000, 1000};
inline constexpr TSettingRange PressureStep{"a pressure step (pressure or extent)", "kbar or %", 0, 100};
inline constexpr TSettingRange HostFo{"the Fo of the host olivine", "mol%", 0.01, 99.99, true};
inline constexpr TSettingRange FinalFeO{"the FeO* of the trapped melt", "wt%", 0.01, 100, true};

// Calculation parameters.
inline constexpr TSettingRange CalcStep{"the crystallisation step", "%", 0.00001, 25};
inline constexpr TSettingRange BufferShift{"the shift from the oxygen buffer", "log units", -10, 10};
inline constexpr TSettingRange Fe2Fe3{"the melt's Fe2+/Fe3+", "", 0.001, 100};
inline constexpr TSettingRange Fe3FoCoefficient{"a coefficient of the melt's Fe3+ against olivine Fo", "",
                                                -1000000, 1000000};
inline constexpr TSettingRange StopPercent{"a stop condition", "%", 0, 100};
inline constexpr TSettingRange StopTemperature{"the stop temperature", "°C", 0, 3000};
inline constexpr TSettingRange OutputInterval{"an output interval", "%", 0.0001, 100};
inline constexpr TSettingRange OutputTemperatureInterval{"the output interval of temperature", "°C", 0.0001,
                                                         7000};
inline constexpr TSettingRange RechargeAmount{"the recharge amount", "% of the melt", 0.01, 100};
inline constexpr TSettingRange EruptionAmount{"the eruption amount", "% of the melt", 0, 100};
inline constexpr TSettingRange RechargeCrystalTrigger{"the recharge trigger of crystals formed", "wt%", 0.01,
                                                      80};
inline constexpr TSettingRange RechargeMeltTrigger{"the recharge trigger of melt left", "wt%", 5, 99};
inline constexpr TSettingRange RechargeMgOTrigger{"the recharge trigger of melt MgO", "wt%", 1, 99};
inline constexpr TSettingRange OlivineKd{"the constant olivine Kd", "", 0, 100};
inline constexpr TSettingRange OlivineKdCoefficient{"a coefficient of the olivine Kd equation", "",
                                                    -1000000000, 1000000000};
inline constexpr TSettingRange InclusionRadius{"the inclusion radius", "", 1, 1000};
inline constexpr TSettingRange CoolingInterval{"the cooling interval", "", 1, 500};
inline constexpr TSettingRange Reequilibration{"the final re-equilibration", "%", 1, 100};
inline constexpr TSettingRange CoolingRate{"the cooling rate", "°C/day", -1000, 1000};
inline constexpr TSettingRange ReheatingTemperature{"the temperature of the reheating experiment", "°C", 100,
                                                    2500};

// Numerical accuracies of the developer part of the options dialog.
inline constexpr TSettingRange Taccuracy{"the temperature accuracy (Taccuracy)", "", 0.00001, 1};
inline constexpr TSettingRange Fe3accuracy{"the Fe3+ accuracy (Fe3accuracy)", "", 1e-8, 1};
inline constexpr TSettingRange MinCompParamAccuracy{"MinCompParam_Accuracy", "", 1e-8, 1};
inline constexpr TSettingRange LargeTErrorThreshold{"Large_T_Error_Threshold", "", 1000, 99999};
inline constexpr TSettingRange DissolveTriggerThreshold{"DissolveTrigger_Threshhold", "", 100, 9999};
inline constexpr TSettingRange DissolveStepScaleFactor{"DissolveStepScaleFactor", "", 0.1, 1000};
inline constexpr TSettingRange OxideCalcStepScaleFactor{"OxideCalcStepScaleFactor", "", 0.01, 1};
inline constexpr TSettingRange MinCompParamErrorThreshold{"MinCompParamError_Threshold", "", 0.000001, 1};
inline constexpr TSettingRange DeltaPeritecticScaleFactor{"DeltaPeritectic_CalcStepScaleFactor", "", 1, 1000};
inline constexpr TSettingRange DeltaPeritecticThreshold{"DeltaPeritectic_CalcStep_Threshold", "", 1e-7, 1};
inline constexpr TSettingRange FluidMeltEquilibrationStep{"Fluid_Melt_Equilibration_Step", "", 1e-8, 1};
inline constexpr TSettingRange SFeExchangeStep{"S_Fe_Exchange_step", "", 1e-9, 1};
inline constexpr TSettingRange LgfO2Accuracy{"LgfO2_accuracy", "", 1e-7, 1};
inline constexpr TSettingRange SulfideDissolutionAdjustment{"Sulfide_Dissolution_Threshold_Adjustment", "",
                                                            0.5, 1.5};

// Options of a mineral.
inline constexpr TSettingRange FracPercent{"the share of the crystals removed (Frac_Percent)", "%", 0, 100};
inline constexpr TSettingRange PressureCorrection{"the pressure correction coefficient", "", -100, 100};
// The H2O corrections of the liquidus: the power law A x^B and the cubic A x^3 + B x^2 + C x.
inline constexpr TSettingRange H2OPowerA{"the factor A of the H2O correction A x^B", "", 0, 500};
inline constexpr TSettingRange H2OPowerB{"the power B of the H2O correction A x^B", "", -1, 1};
inline constexpr TSettingRange H2OPolynomial{"a coefficient of the H2O correction A x^3 + B x^2 + C x", "",
                                             -1000, 1000};
// A partition coefficient (mineral / melt, by mass), as the D-value dialog accepts it.
inline constexpr TSettingRange DValue{"a D value, mineral / melt by mass", "", 0, 100000000};
inline constexpr TSettingRange ExclusionTemperature{"the exclusion temperature", "°C", 100, 2500};
inline constexpr TSettingRange ExclusionPercent{"an exclusion limit", "%", 0, 100};

}  // namespace setting_range

// Whether v lies in the range (NaN does not).
bool InRange(double v, const TSettingRange& range);

// The words every front end gives a value out of its range: "1e-12 is outside 0.00001..25 (the
// crystallisation step, %)".
std::string OutOfRangeText(double v, const TSettingRange& range);

// A setting of the records outside its range, placed as a parameter file holds it: the elements
// from the root down (a keyed element as "Mineral name=Olivine", the n-th item of a list as
// "Analysis #n", from 1), the attribute, and the message.
struct TSettingFault {
  std::vector<std::string> Element;
  std::string Attribute;
  std::string Text;
};

// Why value cannot be the content of an element of a melt, in the words every reader uses: kind 0
// an oxide (wt%), 1 a volatile, 2 a trace element (index0 into their name tables); empty when it
// can be. A negative value is refused here; the readers that take it as "not determined" (data and
// parameter files, for volatiles and traces) do not ask.
std::string MeltContentProblem(int kind, int index0, double value);

// The fault as one line: "Parameters, replenishment: Eruption_fraction=200 is outside 0..100 (...)".
std::string SettingFaultText(const TSettingFault& fault);

// Every setting of the records outside its range, in the order of a parameter file (the melts of
// the starting assemblage included: oxides not negative unless not determined, volatiles and traces
// within what a melt can hold).
std::vector<TSettingFault> CheckSettings(const TParameters& parameters, const TAssemblage& start,
                                         const TSetOfMineralOptions& mineralOptions);

// The settings that are not numbers of the records, checked wherever they come from (an option, a
// parameter file, a D set): a decimal separator is "." or ","; a delimiter of the tables is none of
// the characters of a number (a digit, a sign, a point, a letter of an exponent or of "nan"), no
// quote or line break, and not the decimal separator. Empty when it can be.
std::string DecimalSeparatorProblem(char separator);
std::string DelimiterProblem(char delimiter, char decimalSeparator);

// Why method cannot be the method of the element at position (0-based, the 50 D elements) in
// mineral (1..): "Kd" and "Model" can; a trace model only for a mineral it partitions elements into.
// Whether the model gives that element is not asked: an element it does not give stays in the
// melt. Empty when it can.
std::string TraceMethodProblem(const std::string& method, int mineral, int position,
                               const TRegistry& registry);

// The settings CheckSettings does not reach from the records alone: the separators of the options,
// the D values and the trace method of each element of each mineral. Null parts are not checked.
struct TMoreSettings {
  const TOptions* Options = nullptr;
  const TDValues* DValues = nullptr;
  const TRegistry* Registry = nullptr;  // the trace methods are checked with it
};

// CheckSettings and the settings of `more`, in the order of a parameter file.
std::vector<TSettingFault> CheckSettings(const TParameters& parameters, const TAssemblage& start,
                                         const TSetOfMineralOptions& mineralOptions,
                                         const TMoreSettings& more);

// Holds every setting CheckSettings would refuse into its range (a melt's negative oxide to 0, a
// volatile or trace to its bound), as the dialogs clamp what is typed into them.
void ClampSettings(TParameters& parameters, TAssemblage& start, TSetOfMineralOptions& mineralOptions);
// The same, and what TMoreSettings checks: a separator that cannot be one becomes "." (the
// delimiter ","; ";" beside a decimal comma), a D value is held into its range, and a trace method
// that cannot compute its element in its mineral becomes "Kd".
void ClampSettings(TParameters& parameters, TAssemblage& start, TSetOfMineralOptions& mineralOptions,
                   TOptions& options, TDValues& dValues, const TRegistry& registry);

}  // namespace magmarin
