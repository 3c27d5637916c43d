// The fields of the records a parameter file carries, listed once. The writer, the reader, the
// printout of `magmarin params show` and the tests all walk these lists, so a field is either in
// every one of them or in none.
//
// Each call on the visitor `v` stands for exactly one member of the record, in declaration order
// (the options read two switches first):
//   v(name, member)                        a number, switch, integer, text, character or enumeration
//   v.Model(name, ref, list, kind)         a model reference, stored by the model's name
//   v.Record(name, member, visit)          a nested record
//   v.Array(name, member)                  a fixed array of numbers
//   v.When(flag, name, member)             a member stored only while `flag` (read before it) is on
//   v.Keyed(tag, attribute, member, kind)  one value per oxide, volatile, trace or 50-element position
//   v.Elements(tag, member, kind)          the values of an array of TElement (names are fixed)
//   v.List(name, itemTag, member, visit)   a list of records of any length
// Visiting works on const and non-const records alike.
#pragma once

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "core/declarations.h"
#include "core/library.h"

namespace magmarin::param_fields {

// Which name table keys a per-position member.
enum class TKeyKind { Oxide, Volatile, Trace, DElement };

// The symbol of a keyed position as the files write it: the table label without its blanks.
inline std::string KeySymbol(TKeyKind kind, size_t i) {
  switch (kind) {
    case TKeyKind::Oxide:
      return Trim(OxideNames[i]);
    case TKeyKind::Volatile:
      return Trim(VolatileNames[i]);
    case TKeyKind::Trace:
      return Trim(TraceElementNames[i]);
    case TKeyKind::DElement:
      return i < NTraces ? Trim(TraceElementNames[i]) : Trim(VolatileNames[i - NTraces]);
  }
  return {};
}

// A number as the files hold it: the shortest text that reads back as the same value.
inline std::string ShortestText(double x) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

// The names of an enumeration's values in declaration order.
template <class E>
struct TEnumNames;
template <>
struct TEnumNames<TModelForDensity> {
  static constexpr std::array<const char*, 2> Names{"Lange", "Nelson"};
};
template <>
struct TEnumNames<TModelForViscosity> {
  static constexpr std::array<const char*, 2> Names{"Bottinga", "Giordano"};
};
template <>
struct TEnumNames<TModelForFeMg_Olivine_Diffusion> {
  static constexpr std::array<const char*, 1> Names{"Chakraborty_1997"};
};
template <>
struct TEnumNames<TModelForH2O_Corrections> {
  static constexpr std::array<const char*, 8> Names{"Falloon", "Danyushevsky", "Almeev2007",    "Almeev2012",
                                                    "Medard",  "Power_f",      "Polynomial3_f", "Default"};
};

template <class R, class V>
void VisitPressure(R& p, V& v) {
  v("value", p.value);
  v("dPdT", p.dPdT);
  v("Pressure_Grad", p.Pressure_Grad);
  v("Pressure_step", p.Pressure_step);
  v.Array("steps", p.steps);
}

template <class R, class V>
void VisitConditions(R& c, V& v) {
  v.Record("pressure", c.pressure, [](auto& r, auto& w) { VisitPressure(r, w); });
  v("temperature", c.temperature);
  v("LgfO2", c.LgfO2);
}

template <class R, class V>
void VisitStopConditions(R& s, V& v) {
  v("LastFrac", s.LastFrac);
  v("LastFo", s.LastFo);
  v("LastTemp", s.LastTemp);
  v("LastCpx", s.LastCpx);
  v("LastPig", s.LastPig);
  v("LastAn", s.LastAn);
  v("LastOpx", s.LastOpx);
  v("LastMgO", s.LastMgO);
  v("StopFrac", s.StopFrac);
  v("StopMgO", s.StopMgO);
  v("StopTemp", s.StopTemp);
  v("StopFo", s.StopFo);
  v("StopAn", s.StopAn);
  v("StopCpx", s.StopCpx);
  v("StopOpx", s.StopOpx);
  v("StopPig", s.StopPig);
}

template <class R, class V>
void VisitMeltInclusions(R& m, V& v) {
  v("Comments", m.Comments);
  v("Host_mineral", m.Host_mineral);
  v("Host_comp", m.Host_comp);
  v("Final_Fe", m.Final_Fe);
}

template <class R, class V>
void VisitAnalysis(R& a, V& v) {
  v.Keyed("Oxide", "value", a.Val, TKeyKind::Oxide);
  v.Keyed("Oxide", "Und", a.Und, TKeyKind::Oxide);
  v.Elements("Volatile", a.Volatiles, TKeyKind::Volatile);
  v.Elements("Trace", a.Trace_elements, TKeyKind::Trace);
  v("Name", a.Name);
  v("Phase", a.Phase);
}

template <class R, class V>
void VisitAssemblage(R& a, V& v) {
  v.List("Data", "Analysis", a.Data, [](auto& r, auto& w) { VisitAnalysis(r, w); });
  v("Comments", a.Comments);
  v("Name", a.Name);
  v.Record("Parameters", a.Parameters, [](auto& r, auto& w) { VisitConditions(r, w); });
  v.Record("Stop_conditions", a.Stop_conditions, [](auto& r, auto& w) { VisitStopConditions(r, w); });
  v.Record("MI_param", a.MI_param, [](auto& r, auto& w) { VisitMeltInclusions(r, w); });
  v("current_analysis", a.current_analysis);
}

template <class R, class V>
void VisitFugacity(R& f, V& v) {
  v.Model("ModFor_Fe_Oxidation", f.ModFor_Fe_Oxidation, TModelList::Oxidation, TModel_type::Fe_Oxidation);
  v.Model("ModFor_S_Oxidation", f.ModFor_S_Oxidation, TModelList::Oxidation, TModel_type::S_Oxidation);
  v("Fe3Fo", f.Fe3Fo);
  v("Fe_ratio", f.Fe_ratio);
  v("Fe3_separate", f.Fe3_separate);
  v("buffer", f.buffer);
  v("A_fe3Fo", f.A_fe3Fo);
  v("B_Fe3Fo", f.B_Fe3Fo);
  v("BufShift", f.BufShift);
  v("Fe2_Fe3_const", f.Fe2_Fe3_const);
  v.Model("NBuf", f.NBuf, TModelList::Buffer, std::nullopt);
}

template <class R, class V>
void VisitOutputConditions(R& o, V& v) {
  v("IntofFrac", o.IntofFrac);
  v("IntOfTemp", o.IntOfTemp);
  v("IntofFo", o.IntofFo);
  v("IntOfPig", o.IntOfPig);
  v("IntofCpx", o.IntofCpx);
  v("IntOfAn", o.IntOfAn);
  v("IntOfOpx", o.IntOfOpx);
  v("OutputFrac", o.OutputFrac);
  v("OutputFo", o.OutputFo);
  v("OutputAn", o.OutputAn);
  v("OutputCpx", o.OutputCpx);
  v("OutputOpx", o.OutputOpx);
  v("OutputPig", o.OutputPig);
  v("OutputTemp", o.OutputTemp);
}

template <class R, class V>
void VisitProfile(R& p, V& v) {
  v("Cool_int", p.Cool_int);
  v("size", p.size);
  v("step", p.step);
  v("Reeq_Perc", p.Reeq_Perc);
  v("Cool_Rate", p.Cool_Rate);
  v("T_reheat", p.T_reheat);
  v("DoReheating", p.DoReheating);
  v("PreviousResult", p.PreviousResult);
  v("InstantCooling", p.InstantCooling);
  v("traces_choice", p.traces_choice);
  v("AnName", p.AnName);
}

template <class R, class V>
void VisitReplenishment(R& r, V& v) {
  v("Recharge_fraction", r.Recharge_fraction);
  v("Recharge_trigger_MgO", r.Recharge_trigger_MgO);
  v("Recharge_trigger_percent", r.Recharge_trigger_percent);
  v("Recharge_trigger_melt_percent", r.Recharge_trigger_melt_percent);
  v("Eruption_fraction", r.Eruption_fraction);
  v("Use_Recharge_trigger_percent", r.Use_Recharge_trigger_percent);
  v("Use_Recharge_trigger_MgO", r.Use_Recharge_trigger_MgO);
  v("Use_Recharge_trigger_melt_percent", r.Use_Recharge_trigger_melt_percent);
  v("Do_Recharge", r.Do_Recharge);
}

template <class R, class V>
void VisitOlivineModel(R& o, V& v) {
  v("KdConst", o.KdConst);
  v("KdSD94", o.KdSD94);
  v("KdFunct", o.KdFunct);
  v("KdToplis", o.KdToplis);
  v("use_Kd_olivine", o.use_Kd_olivine);
  v("Kd", o.Kd);
  v("AForKd", o.AForKd);
  v("BForKd", o.BForKd);
  v("CForKd", o.CForKd);
}

template <class R, class V>
void VisitParameters(R& p, V& v) {
  v.Record("fugacity", p.fugacity, [](auto& r, auto& w) { VisitFugacity(r, w); });
  v.Record("output_conditions", p.output_conditions, [](auto& r, auto& w) { VisitOutputConditions(r, w); });
  v.Record("profile_conditions", p.profile_conditions, [](auto& r, auto& w) { VisitProfile(r, w); });
  v.Record("stop_conditions", p.stop_conditions, [](auto& r, auto& w) { VisitStopConditions(r, w); });
  v.Record("replenishment", p.replenishment, [](auto& r, auto& w) { VisitReplenishment(r, w); });
  v("CalcStep", p.CalcStep);
  v("Taccuracy", p.Taccuracy);
  v("Fe3accuracy", p.Fe3accuracy);
  v("LgfO2_accuracy", p.LgfO2_accuracy);
  v("MinCompParam_Accuracy", p.MinCompParam_Accuracy);
  v("Large_T_Error_Threshold", p.Large_T_Error_Threshold);
  v("DissolveTrigger_Threshhold", p.DissolveTrigger_Threshhold);
  v("DissolveStepScaleFactor", p.DissolveStepScaleFactor);
  v("OxideCalcStepScaleFactor", p.OxideCalcStepScaleFactor);
  v("MinCompParamError_Threshold", p.MinCompParamError_Threshold);
  v("DeltaPeritectic_CalcStepScaleFactor", p.DeltaPeritectic_CalcStepScaleFactor);
  v("DeltaPeritectic_CalcStep_Threshold", p.DeltaPeritectic_CalcStep_Threshold);
  v("Fluid_Melt_Equilibration_Step", p.Fluid_Melt_Equilibration_Step);
  v("S_Fe_Exchange_step", p.S_Fe_Exchange_step);
  v("Sulfide_Dissolution_Threshold_Adjustment", p.Sulfide_Dissolution_Threshold_Adjustment);
  v("H2OCotectic", p.H2OCotectic);
  v("H2Osaturated", p.H2Osaturated);
  v("Sulfide_saturated", p.Sulfide_saturated);
  v("use_LT2004_forFe_in_Plag", p.use_LT2004_forFe_in_Plag);
  v.Record("OlivModels", p.OlivModels, [](auto& r, auto& w) { VisitOlivineModel(r, w); });
  v.Model("ModFor_Fluid_Saturation", p.ModFor_Fluid_Saturation, TModelList::Saturation,
          TModel_type::Fluid_Saturation);
  v.Model("ModFor_S_Saturation", p.ModFor_S_Saturation, TModelList::Saturation, TModel_type::S_Saturation);
  v.Model("ModFor_SO3_Saturation", p.ModFor_SO3_Saturation, TModelList::Saturation,
          TModel_type::SO3_Saturation);
  v("ModForDens", p.ModForDens);
  v("ModForVisc", p.ModForVisc);
  v("ModFor_Olivine_FeMg_D", p.ModFor_Olivine_FeMg_D);
}

// Mineral_Name is not visited: it names the mineral the options belong to and is fixed when the
// program starts.
template <class R, class V>
void VisitMineralOptions(R& m, V& v) {
  v("Pressure_correction", m.Pressure_correction);
  v("Pressure_correction_coeff", m.Pressure_correction_coeff);
  v("H2O_correction", m.H2O_correction);
  v("ModForH2O_corr", m.ModForH2O_corr);
  v("H2O_correction_A", m.H2O_correction_A);
  v("H2O_correction_B", m.H2O_correction_B);
  v("H2O_corr_A_poly", m.H2O_corr_A_poly);
  v("H2O_corr_B_poly", m.H2O_corr_B_poly);
  v("H2O_corr_C_poly", m.H2O_corr_C_poly);
  v("Trace_correction", m.Trace_correction);
  v("LastT_lim", m.LastT_lim);
  v("LastMg_lim", m.LastMg_lim);
  v("LastFo_lim", m.LastFo_lim);
  v("LastComp_lim", m.LastComp_lim);
  v("T_limit", m.T_limit);
  v("Mg_limit", m.Mg_limit);
  v("Fo_limit", m.Fo_limit);
  v("Comp_limit", m.Comp_limit);
  v("Frac_Percent", m.Frac_Percent);
  v.Keyed("Element", "TraceCalcMethod", m.TraceCalcMethod, TKeyKind::DElement);
}

// The data-file name (with the switches that only mean something with a data file) is kept only
// when SaveDataFileNameWithParams is on, the D-set file name only when SaveDsFileNameWithParams is
// on; those two switches therefore come first in the file's reading order.
template <class R, class V>
void VisitOptions(R& o, V& v) {
  v("SaveDataFileNameWithParams", o.SaveDataFileNameWithParams);
  v("SaveDsFileNameWithParams", o.SaveDsFileNameWithParams);
  v("Initial_Dir", o.Initial_Dir);
  v("Saving_Dir", o.Saving_Dir);
  v("Default_prefix", o.Default_prefix);
  v("User_prefix", o.User_prefix);
  v.When(o.SaveDataFileNameWithParams, "DatafileName", o.DatafileName);
  v("FileToExcel", o.FileToExcel);
  v("ExportFilePrefix", o.ExportFilePrefix);
  v.When(o.SaveDsFileNameWithParams, "FileWith_D_Values", o.FileWith_D_Values);
  v("Delimiter", o.Delimiter);
  v("CSV_Delimiter", o.CSV_Delimiter);
  v("DecimalSeparator", o.DecimalSeparator);
  v.When(o.SaveDataFileNameWithParams, "DataFromFile", o.DataFromFile);
  v("ParamsFromFile", o.ParamsFromFile);
  v("ExportFile", o.ExportFile);
  v.When(o.SaveDataFileNameWithParams, "WholeFile", o.WholeFile);
  v("ReferenceBuffer", o.ReferenceBuffer);
  v("ApplyCorrectionsToALLModels", o.ApplyCorrectionsToALLModels);
  v("UseComponentsOnScreen", o.UseComponentsOnScreen);
  v("OutputElementsToFiles", o.OutputElementsToFiles);
  v("OutputCumulateToFiles", o.OutputCumulateToFiles);
}

}  // namespace magmarin::param_fields
