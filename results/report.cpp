#include "results/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "chemistry/phy.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "results/value_guard.h"

namespace magmarin {

namespace {

std::string Pad(const std::string& s, size_t width) {
  if (s.size() >= width) return s.substr(0, width);
  return s + std::string(width - s.size(), ' ');
}

std::string LeftPad(const std::string& s, size_t width) {
  if (s.size() >= width) return s;
  return std::string(width - s.size(), ' ') + s;
}

const char* Name(int phase) { return PhaseNames[static_cast<size_t>(phase)]; }
const char* Short(int phase) { return PhaseShortNames[static_cast<size_t>(phase)]; }

bool Chosen(const TRunState& s, int mineral) { return !s.SelectedMineralModels[static_cast<size_t>(mineral - 1)].IsNil(); }

std::string G(double v) { return FloatToStr(v); }

}  // namespace

// ---- Number formats ----

std::string FormatFixed(double value, int width, int decimals) {
  // A value that is no number is never printed as one ("nan", "inf"), and one too large for its
  // digits is given in exponent form rather than cut.
  char buf[64];
  if (!std::isfinite(value)) {
    std::snprintf(buf, sizeof buf, "%*s", width, "n/a");
  } else if (std::fabs(value) >= 1e15) {
    std::snprintf(buf, sizeof buf, "%*.*e", width, decimals, value);
  } else {
    // printf's "%*.*f" digit for digit (to_chars with a precision is defined so), without its
    // format parsing: the reports print every temperature and content of every step through here.
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) {
      std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
      return buf;
    }
    const size_t length = static_cast<size_t>(r.ptr - buf);
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    std::string out;
    if (length < w) out.assign(w - length, ' ');
    out.append(buf, length);
    return out;
  }
  return buf;
}

std::string OxideCell(const TAnalysis& a, int oxide) {
  if (a.Und[static_cast<size_t>(oxide)]) return "  n.d.";
  return FormatFixed(a.Val[static_cast<size_t>(oxide)], 6, 2);
}

std::string PpmCell(double value) { return FormatFixed(value, 9, 1); }
std::string WtCell(double value) { return FormatFixed(value, 9, 3); }
std::string TemperatureText(double celsius) { return FormatFixed(celsius, 6, 1); }
std::string PercentAmountText(double fraction, bool fluid) {
  return fluid ? FormatFixed(fraction * 100, 8, 5) : FormatFixed(fraction * 100, 7, 4);
}
std::string ParameterText(double fraction) { return FormatFixed(fraction * 100, 6, 3); }

std::string StepSeparator() {
  std::string s;
  for (int i = 0; i < 70; ++i) s += i == 0 ? "_" : " _";
  return s;
}

// ---- Composition rows ----

TCompositionColumns StepColumns(const TRunState& state) {
  TCompositionColumns c;
  c.Components = state.ThreadOptions.UseComponentsOnScreen;
  c.FeS = c.Components && Chosen(state, phSulfide);
  c.Volatiles = true;
  c.VolatileIndices = state.VolatileIndices;
  c.TraceIndices = state.TraceIndices;
  return c;
}

std::vector<int> ForwardVolatileIndices(const TRunState& state) {
  std::vector<int> v = state.VolatileIndices;
  auto follows = [&](int volatileIndex) { return std::find(v.begin(), v.end(), volatileIndex + 1) != v.end(); };
  auto add = [&](int volatileIndex) {
    if (!follows(volatileIndex)) v.push_back(volatileIndex + 1);
  };
  const TParameters& p = state.ThreadParameters;
  if (follows(volSminus) || follows(volSplus) || p.Sulfide_saturated) {
    add(volSminus);
    add(volSplus);
  }
  if (p.H2Osaturated || p.H2OCotectic) add(volH);
  std::sort(v.begin(), v.end());
  return v;
}

TCompositionColumns MeltColumns(const TRunState& state) {
  TCompositionColumns c;
  c.Components = state.ThreadOptions.UseComponentsOnScreen;
  c.VolatileIndices = state.VolatileIndices;
  c.TraceIndices = state.TraceIndices;
  bool sMinus = std::find(c.VolatileIndices.begin(), c.VolatileIndices.end(), volSminus + 1) != c.VolatileIndices.end();
  c.FeS = c.Components && sMinus;
  size_t nv = c.VolatileIndices.size();
  c.Volatiles = !c.Components || nv >= 2 || (nv == 1 && !c.TraceIndices.empty());
  return c;
}

std::string CompositionHeader(const TCompositionColumns& columns) {
  std::string s(9, ' ');
  for (int i = 0; i < NOxides; ++i)
    s += std::string(" ") + (columns.Components ? OxideNames : CationNames)[static_cast<size_t>(i)];
  if (columns.FeS) s += " FeS*_ppm";
  if (columns.Volatiles)
    for (int v : columns.VolatileIndices)
      s += std::string("  ") + (columns.Components ? VolatileSpeciesColumns : VolatileColumnNames)[static_cast<size_t>(v - 1)];
  for (int t : columns.TraceIndices) s += std::string("   ") + TraceColumnNames[static_cast<size_t>(t - 1)];
  return s;
}

std::string CompositionRow(const std::string& label, const TReportedComposition& c, const TCompositionColumns& columns) {
  const TAnalysis& a = columns.Components ? c.Components : c.Elements;
  std::string s = Pad(label, 9);
  for (int i = 0; i < NOxides; ++i) s += OxideCell(a, i);
  if (columns.FeS) {
    double fes = a.Volatiles[volSminus].value;
    s += fes != 0 ? PpmCell(fes) : EmptyCell;
  }
  if (columns.Volatiles)
    for (int v : columns.VolatileIndices) {
      double value = a.Volatiles[static_cast<size_t>(v - 1)].value;
      // The component form holds the sulfide compound (FeS in a melt) under S-, not sulfur: its
      // place is the FeS cell, and the S- cell stays blank.
      if (columns.Components && v - 1 == volSminus) s += EmptyCell;
      else if (v - 1 == volO || (columns.Components && v - 1 == volH)) s += WtCell(value);
      else s += PpmCell(value);
    }
  for (int t : columns.TraceIndices) s += PpmCell(a.Trace_elements[static_cast<size_t>(t - 1)].value);
  return s;
}

std::string PhaseRow(const TReportedPhase& phase, const TCompositionColumns& columns) {
  std::string label = Pad(std::string(6, ' ') + Short(phase.Mineral), 9);
  if (!phase.Exists) return label + "    this phase does not exist";
  std::string s = CompositionRow(label, phase.Composition, columns);
  // A composition parameter outside 0..100 % is no mineral: said so in its place.
  const std::string name = Trim(MineralParameterNames[static_cast<size_t>(phase.Mineral - 1)]);
  if (std::string why = UnphysicalValue(TValueKind::ParameterPercent, phase.Parameter * 100); !why.empty())
    s += " " + name + "=    N/A (no result: " + why + "); ";
  else
    s += " " + name + "= " + ParameterText(std::clamp(phase.Parameter, 0.0, 1.0)) + "; ";
  if (phase.Mineral == phOlivine && phase.Kd >= 0) s += " Kd(Olv-Melt)= " + FormatFixed(phase.Kd, 0, 3) + "; ";
  if (!phase.ModelShort.empty()) s += "(" + Trim(phase.ModelShort) + ")";
  return s;
}

// ---- Shared texts ----

std::vector<std::string> CorrectionLines(const TMineralOptions& o, const std::vector<const TModel*>& models,
                                         bool all, const std::string& lead, const std::string& shortName,
                                         const std::string& liquidus) {
  std::vector<std::string> out;
  for (const bool h2o : {true, false}) {
    if (!(h2o ? o.H2O_correction : o.Pressure_correction)) continue;
    const std::string what = h2o ? "H2O" : "pressure";
    const std::string law =
        h2o ? "calculated " + H2OCorrectionText(o) : ": " + G(o.Pressure_correction_coeff) + " deg / kbar";
    std::vector<std::string> itself;
    size_t known = 0;
    for (const TModel* m : models) {
      if (m == nullptr) continue;
      ++known;
      if (!all && (h2o ? m->h2o_allow : m->pressure_allow)) itself.push_back(m->SName);
    }
    const bool applied = itself.size() < known || known == 0;
    std::string names;
    for (const std::string& n : itself) names += (names.empty() ? "" : ", ") + n;
    const std::string subject = what + " on " + shortName + " " + liquidus + " temperature";
    if (applied) {
      out.push_back(lead + subject + " is" + (h2o ? " " : "") + law);
      if (!itself.empty())
        out.push_back("     It is not applied to " + names +
                      (itself.size() == 1 ? ", which takes " : ", which take ") + what + " into account " +
                      (itself.size() == 1 ? "itself" : "themselves"));
    } else {
      std::string opened = lead;
      if (!opened.empty()) {  // "When applicable, the" reads wrong over a correction never applied
        const size_t at = opened.find_first_not_of(' ');
        opened = opened.substr(0, at) + "The correction for the effect of ";
      }
      out.push_back(opened + subject + " is not applied: " + names +
                    (itself.size() == 1 ? " takes " : " take ") + what + " into account " +
                    (itself.size() == 1 ? "itself" : "themselves"));
    }
  }
  return out;
}

std::string H2OCorrectionText(const TMineralOptions& o) {
  switch (o.ModForH2O_corr) {
    case TModelForH2O_Corrections::Falloon: return "using the model of Falloon & Danyushevsky 2000";
    case TModelForH2O_Corrections::Danyushevsky: return "using the model of Danyushevsky 2001";
    case TModelForH2O_Corrections::Almeev2007: return "using the model of Almeev et al. 2007";
    case TModelForH2O_Corrections::Almeev2012: return "using the model of Almeev et al. 2012";
    case TModelForH2O_Corrections::Medard: return "using the model of Medard & Grove 2008";
    case TModelForH2O_Corrections::Power_f:
      return "using dT = - " + G(o.H2O_correction_A) + "*H2O(wt%)^" + G(o.H2O_correction_B);
    case TModelForH2O_Corrections::Polynomial3_f:
      return "using dT = - " + G(o.H2O_corr_A_poly) + "*H2O(wt%)^3 + " + G(o.H2O_corr_B_poly) + "*H2O(wt%)^2 + " +
             G(o.H2O_corr_C_poly) + "*H2O(wt%)";
    case TModelForH2O_Corrections::Default: return "using Magmarin default settings";
  }
  return {};
}

std::string DCell(const TRegistry& registry, int mineral, int position, bool modelShortName) {
  const TModel* model = registry.Resolve(registry.State.SelectedMineralModels[static_cast<size_t>(mineral - 1)]);
  return DCell(registry, model, mineral, position, modelShortName);
}

std::string DCell(const TRegistry& registry, const TModel* model, int mineral, int position, bool modelShortName) {
  const TRunState& s = registry.State;
  // The 50-element list is the 62-component list without its 12 oxides.
  int component = position + NOxides;
  std::string text;
  if (model != nullptr && model->Majors_Set[static_cast<size_t>(component - 1)]) {
    text = "n/a";
  } else {
    const std::string& method = s.MineralOptions[static_cast<size_t>(mineral - 1)].TraceCalcMethod[static_cast<size_t>(position - 1)];
    if (method == "Kd") text = G(s.DValues[static_cast<size_t>(mineral - 1)][static_cast<size_t>(position - 1)]);
    else if (method == "Model") text = modelShortName && model != nullptr ? model->SNameShort : "Model";
    else text = method;
  }
  return LeftPad(Trim(text), 9);
}

std::vector<int> PerfectlyIncompatibleTraces(const TRegistry& registry, const TSelectedMineralModels& models,
                                             const TSetOfMineralOptions& options, const TDValues& dValues,
                                             const std::vector<int>& traceIndices) {
  std::vector<int> out;
  for (int t : traceIndices) {
    const auto p = static_cast<size_t>(t - 1);
    bool takenUp = false;
    for (int m = 1; m <= NMinerals && !takenUp; ++m) {
      const TModel* model = registry.Resolve(models[static_cast<size_t>(m - 1)]);
      if (model == nullptr) continue;
      const std::string& method = options[static_cast<size_t>(m - 1)].TraceCalcMethod[p];
      const bool computed = model->Majors_Set[p + NOxides] || model->Traces_Set[p];
      takenUp = computed || (method == "Kd" ? dValues[static_cast<size_t>(m - 1)][p] > 0 : method != "Model");
    }
    if (!takenUp) out.push_back(t);
  }
  return out;
}

std::string PerfectlyIncompatibleWarning(const std::vector<int>& traces) {
  if (traces.empty()) return {};
  std::string list;
  for (int t : traces) list += (list.empty() ? "" : ", ") + Trim(TraceElementNames[static_cast<size_t>(t - 1)]);
  return "D = 0 in every mineral chosen for " + list +
         ": followed as perfectly incompatible elements, they stay in the melt (D values: --dset basalt, "
         "--dset FILE, --d MINERAL:ELEMENT=D or --trace-model; docs/dset-files.md)";
}

std::string StartSaturationText(const std::string& sample, const TAnalysis& entered, const TAnalysis& adjusted,
                                double pressureKbar) {
  // Reduced S as S from the FeS of the component form; SO3 as S.
  const double perFeS = VolatileMasses[volSminus] / (VolatileMasses[volSminus] + CationMasses[oxFeO]);
  const double perSO3 = VolatileMasses[volSplus] / (VolatileMasses[volSplus] + 3 * 16);
  auto h2o = [](const TAnalysis& a) { return std::max(0.0, a.Volatiles[volH].value); };
  auto co2 = [](const TAnalysis& a) { return std::max(0.0, a.Volatiles[volCplus].value); };
  // The melt as entered holds its reduced S as S; the component form, as FeS.
  auto s = [&](const TAnalysis& a, double perS) {
    return std::max(0.0, a.Volatiles[volSminus].value) * perS + std::max(0.0, a.Volatiles[volSplus].value) * perSO3;
  };
  // The oxides other than those of iron (whose oxygen follows the redox) keep their mass: the
  // adjusted melt is that much of the entered.
  auto rest = [](const TAnalysis& a) {
    double sum = 0;
    for (size_t i = 0; i < NOxides; ++i)
      if (i != oxFeO && i != oxFe2O3 && !a.Und[i]) sum += std::max(0.0, a.Val[i]);
    return sum;
  };
  const double scale = rest(adjusted) > 0 ? rest(entered) / rest(adjusted) : 1;
  const double dH2O = h2o(entered) - h2o(adjusted) * scale;  // wt% of the starting melt
  const double dCO2 = co2(entered) - co2(adjusted) * scale;  // ppm
  const double dS = s(entered, 1) - s(adjusted, perFeS) * scale;  // ppm
  std::vector<std::string> out, in;
  auto amount = [](double v, int decimals, const char* unit, const char* what) {
    return FormatFixed(std::fabs(v), 0, decimals) + " " + unit + " " + what;
  };
  if (std::fabs(dH2O) >= 0.0005) (dH2O > 0 ? out : in).push_back(amount(dH2O, 3, "wt%", "H2O"));
  if (std::fabs(dCO2) >= 0.5) (dCO2 > 0 ? out : in).push_back(amount(dCO2, 0, "ppm", "CO2"));
  if (std::fabs(dS) >= 0.5) (dS > 0 ? out : in).push_back(amount(dS, 0, "ppm", "S"));
  if (out.empty() && in.empty()) return {};
  auto list = [](const std::vector<std::string>& v) {
    std::string l;
    for (size_t i = 0; i < v.size(); ++i) l += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + v[i];
    return l;
  };
  std::string text = "sample \"" + sample + "\": the starting melt was brought to saturation at " +
                     FloatToStr(pressureKbar) + " kbar: ";
  if (!out.empty()) text += list(out) + " taken out";
  if (!in.empty()) text += std::string(out.empty() ? "" : "; ") + list(in) + " put in";
  return text + " (H2O " + FormatFixed(h2o(entered), 0, 3) + " -> " + FormatFixed(h2o(adjusted), 0, 3) + " wt%, CO2 " +
         FormatFixed(co2(entered), 0, 0) + " -> " + FormatFixed(co2(adjusted), 0, 0) + " ppm)";
}

std::string StartSaturationNote(const TStartRecord& start, const TParameters& settings) {
  const bool saturated = start.FluidOversaturated || start.SulfideOversaturated || start.SulfateOversaturated ||
                         settings.H2Osaturated || settings.Sulfide_saturated;
  return saturated ? StartSaturationText(start.Name, start.Entered.Components, start.Adjusted.Components,
                                         start.PressureKbar)
                   : std::string();
}

bool TakeOversaturatedExcess(TRunState& state, const std::string& sample, const std::string& what,
                             double pressureKbar) {
  if (state.OnOversaturated == TRunState::TOversaturatedStart::Refuse) {
    state.CalcErrorMessage = "sample \"" + sample + "\": the starting melt is above " + what + " at " +
                             FloatToStr(pressureKbar) +
                             " kbar, and --on-oversaturated refuse stops here (degas takes the excess out, keep "
                             "lets the melt keep it)";
    throw FatalError();
  }
  return state.OnOversaturated == TRunState::TOversaturatedStart::Degas;
}

// ---- The writer ----

TReportWriter::TReportWriter(const TRegistry& registry) : registry_(registry) {}

void TReportWriter::Line(const std::string& text) const { State().UI->ReportLine(text); }

void TReportWriter::Lines(const std::vector<std::string>& lines) const {
  for (const std::string& l : lines) Line(l);
}

std::string TReportWriter::ModelName(const TModelRef& ref) const {
  const TModel* m = registry_.Resolve(ref);
  return m != nullptr ? m->SName : "none";
}

std::vector<std::string> TReportWriter::RedoxLines(const TParameters& param, TRedoxWording wording) const {
  const TFugacity_control& f = param.fugacity;
  const bool mla = wording == TRedoxWording::LiquidusAssociation;
  std::vector<std::string> out;
  // The crystallisation engines write the lead without its closing blank, so the constant ratio
  // follows "using" directly; the liquidus association writes it with the blank.
  const std::string lead = mla ? "Fe2O3 in the melt is calculated using " : "Fe2O3 in the melt is calculated using";
  if (f.Fe3Fo) {
    out.push_back(lead + " the equation (Fe2/Fe3)melt = " + G(f.A_fe3Fo) + " * Fo + " + G(f.B_Fe3Fo));
  } else if (f.Fe_ratio) {
    out.push_back(lead + "(Fe2/Fe3)melt = " + G(f.Fe2_Fe3_const));
  } else if (f.Fe3_separate) {
    out.push_back(lead + " an assumption of closed system for oxygen");
  } else if (mla) {
    std::string buffer = ModelName(f.NBuf);
    out.push_back(lead + buffer + " buffer of oxygen fugacity");
    if (buffer != "Fe3=0") out.push_back("  following the model of " + ModelName(f.ModFor_Fe_Oxidation));
    if (f.BufShift != 0) out.push_back("    deviation from the buffer equals " + G(f.BufShift) + " log units");
  } else {
    // "Fe3=0" is no oxygen buffer: the melt simply holds no ferric iron, so neither an Fe model
    // nor a shift applies and the name stands alone.
    std::string buffer = ModelName(f.NBuf);
    if (buffer == "Fe3=0") {
      out.push_back("   f(O2) is calculated " + buffer);
    } else {
      out.push_back("   f(O2) is calculated " + buffer + " buffer of oxygen fugacity");
      out.push_back("following the model of " + ModelName(f.ModFor_Fe_Oxidation));
      out.push_back("    deviation from the buffer equals " + G(f.BufShift) + " log units");
    }
  }
  out.push_back("Sulfur speciation in the melt is calculated using the model of " + ModelName(f.ModFor_S_Oxidation));
  return out;
}

std::vector<std::string> TReportWriter::SaturationLines(const TParameters& param, bool reverseSpelling) const {
  std::vector<std::string> out;
  const char* performed = reverseSpelling ? "perfromed" : "performed";
  if (param.H2Osaturated) out.push_back(std::string("Calculations are ") + performed + " assuming fluid saturation");
  out.push_back("Fluid saturation of the melt is calculated using the model of " + ModelName(param.ModFor_Fluid_Saturation));
  if (param.Sulfide_saturated)
    out.push_back(std::string("Calculations are ") + performed + " assuming sulfide saturation");
  out.push_back("Sulfide saturation of the melt is calculated using the model of " + ModelName(param.ModFor_S_Saturation));
  out.push_back("Sulfate saturation of the melt is calculated using the model of " + ModelName(param.ModFor_SO3_Saturation));
  return out;
}

std::vector<std::string> TReportWriter::DTable(const std::vector<int>& minerals) const {
  const TRunState& s = State();
  std::vector<std::string> out;
  if (s.TraceIndices.empty() && s.VolatileIndices.empty()) return out;
  out.push_back("Ds for phases:");
  std::string header = "     Phase ";
  for (int v : s.VolatileIndices) header += LeftPad(Trim(VolatileNames[static_cast<size_t>(v - 1)]), 9);
  for (int t : s.TraceIndices) header += LeftPad(Trim(TraceElementNames[static_cast<size_t>(t - 1)]), 9);
  out.push_back(header);
  for (int m : minerals) {
    std::string row = Pad(std::string("   ") + Short(m), 11);
    for (int v : s.VolatileIndices) row += DCell(registry_, m, NTraces + v, false);
    for (int t : s.TraceIndices) row += DCell(registry_, m, t, false);
    out.push_back(row);
  }
  return out;
}

std::vector<std::string> TReportWriter::RunHeader(TReportEngine engine, const TParameters& param,
                                                  const TConditions& conditions) const {
  const TRunState& s = State();
  const bool forward = engine == TReportEngine::Forward;
  std::vector<std::string> out;
  out.push_back("****************** New calculation ********************");
  out.push_back(forward ? "Modelling Crystallisation" : "Modelling reverse of fractional crystallisation");

  // Models, olivine Kd, fractionation and liquidus corrections of each chosen mineral.
  out.push_back("Phases chosen for calculations are:");
  std::vector<int> chosen;
  for (int m = 1; m <= NMinerals; ++m)
    if (Chosen(s, m)) chosen.push_back(m);
  for (int m : chosen) {
    const TMineralOptions& mo = s.MineralOptions[static_cast<size_t>(m - 1)];
    out.push_back(std::string("   The model used for ") + Name(m) + " is: " +
                  ModelName(s.SelectedMineralModels[static_cast<size_t>(m - 1)]));
    if (m == phOlivine) {
      const TAdditionalOlivineModel& ol = param.OlivModels;
      // Only when olivine compositions really come from the exchange coefficient: the Toplis
      // switch keeps its state even while the coefficient is not used.
      if (ol.use_Kd_olivine && (ol.KdConst || ol.KdSD94 || ol.KdFunct || ol.KdToplis)) {
        std::string l = "    Olivine composition is calculated using ";
        if (ol.KdConst) l += "KD(Fe-Mg) = " + G(ol.Kd);
        if (ol.KdSD94) l += "KD(Fe-Mg) after Sobolev & Danyushevsky 1994;";
        if (ol.KdFunct) l += "Ln(KD(Fe-Mg)) = " + G(ol.AForKd) + " / T + " + G(ol.BForKd) + " * P / T + " + G(ol.CForKd) + ";";
        if (ol.KdToplis) l += "KD(Fe-Mg) after Toplis 2005;";
        out.push_back(l);
      }
    }
    if (m == phPlagioclase && param.use_LT2004_forFe_in_Plag)
      out.push_back("    Fe content in plagioclase is calculated after Lundgaard & Tegner (2004)");
    if (forward) out.push_back(std::string(Name(m)) + " fractionation is: " + G(mo.Frac_Percent) + " %");
    for (const std::string& l :
         CorrectionLines(mo, {registry_.Resolve(s.SelectedMineralModels[static_cast<size_t>(m - 1)])},
                         s.ThreadOptions.ApplyCorrectionsToALLModels, "    The correction for the effect of ",
                         Short(m), "liquidus"))
      out.push_back(l);
  }
  if (param.H2OCotectic)
    out.push_back("   The starting composition is forced on an olivine-plagioclase cotectic at the start of calculations");

  for (const std::string& l : RedoxLines(param, TRedoxWording::Crystallisation)) out.push_back(l);
  for (const std::string& l : SaturationLines(param, !forward)) out.push_back(l);

  // Pressure path.
  const TPressureSettings& p = conditions.pressure;
  out.push_back("Initial Pressure = " + G(p.value) + " kbar");
  if (p.Pressure_Grad) {
    out.push_back(std::string("   During calculations Pressure is ") +
                  (forward ? "continuously changed at " : "continuously increased at ") + G(p.dPdT) + " bar / degree");
  } else if (p.Pressure_step) {
    bool first = true;
    for (size_t i = 1; i < p.steps.size(); ++i) {
      if (p.steps[i][1] <= 0) continue;
      std::string what = forward ? " % crystallisation to " : " % crystals added to ";
      if (first)
        out.push_back(std::string("   During calculations Pressure is ") + (forward ? "changed at " : "increased at ") +
                      G(p.steps[i][1]) + what + G(p.steps[i][0]) + " kbars");
      else
        out.push_back(std::string(43, ' ') + "at " + G(p.steps[i][1]) + what + G(p.steps[i][0]) + " kbars");
      first = false;
    }
    if (first) out.push_back("   During calculations Pressure is kept constant");
  } else {
    out.push_back("   During calculations Pressure is kept constant");
  }

  out.push_back(std::string("Melt density is calculated following the model of ") +
                (param.ModForDens == TModelForDensity::Lange ? "Lange & Carmichael 1987" : "Nelson & Carmichael 1979"));
  out.push_back(ViscosityModelLine(param.ModForVisc));

  if (!forward) {
    for (int m : chosen) {
      const TMineralOptions& mo = s.MineralOptions[static_cast<size_t>(m - 1)];
      if (!(mo.T_limit || mo.Mg_limit || mo.Fo_limit || mo.Comp_limit)) continue;
      out.push_back(std::string("Parameters for excluding ") + Name(m) + " from calculations:");
      if (mo.T_limit) out.push_back(std::string("   Upper temperature limit for ") + Name(m) + ": " + G(mo.LastT_lim) + "(C)");
      if (mo.Mg_limit) out.push_back(std::string("   Max melt MgO content for ") + Name(m) + ": " + G(mo.LastMg_lim) + " wt%");
      if (mo.Fo_limit) out.push_back(std::string("   Upper Fo limit for ") + Name(m) + ": " + G(mo.LastFo_lim) + " mol%");
      if (mo.Comp_limit)
        out.push_back(std::string("   Upper compositional limit for ") + Name(m) + " (" +
                      Trim(MineralParameterNames[static_cast<size_t>(m - 1)]) + "): " + G(mo.LastComp_lim) + " mol%");
    }
  }

  const TStopConditions& st = param.stop_conditions;
  out.push_back("Parameters to stop calculations at:");
  if (st.StopFo) out.push_back("   Final Olv composition: Fo = " + G(st.LastFo) + " mol%");
  if (st.StopAn) out.push_back("   Final Plg composition: An = " + G(st.LastAn) + " mol%");
  if (st.StopCpx) out.push_back("   Final Mg# of Cpx: " + G(st.LastCpx) + " mol%");
  if (st.StopOpx) out.push_back("   Final Mg# of Opx: " + G(st.LastOpx) + " mol%");
  if (st.StopPig) out.push_back("   Final Mg# of Pig: " + G(st.LastPig) + " mol%");
  if (st.StopTemp) out.push_back("   Final temperature: " + G(st.LastTemp) + "(C)");
  if (st.StopMgO) out.push_back("   Final melt MgO content: " + G(st.LastMgO) + " wt%");
  if (st.StopFrac) out.push_back("   Final degree of fractionation: " + G(st.LastFrac) + " %");

  if (forward) {
    out.push_back("The amount of a mineral phase which will be extracted from");
    out.push_back("   100% of melt on each step is:    " + G(param.CalcStep) + " %");
    const TReplenishmentPrameters& r = param.replenishment;
    if (r.Do_Recharge) {
      out.push_back("Eruptions and replenishment will be triggered when");
      if (r.Use_Recharge_trigger_MgO)
        out.push_back("   The MgO in the crystallsing melt reaches " + FormatFixed(r.Recharge_trigger_MgO, 5, 2) + " wt%");
      if (r.Use_Recharge_trigger_percent)
        out.push_back("   The amount of crystals in the evolving system reaches " + FormatFixed(r.Recharge_trigger_percent, 5, 2) + " wt%");
      if (r.Use_Recharge_trigger_melt_percent)
        out.push_back("   The amount of melt in the evolving system reaches " + FormatFixed(r.Recharge_trigger_melt_percent, 5, 2) + " wt%");
      out.push_back("    Each eruption will remove " + FormatFixed(r.Eruption_fraction, 5, 2) + " wt% of the crystallising melt");
      out.push_back("    Each replenishment will add " + FormatFixed(r.Recharge_fraction, 5, 2) +
                    " wt% of the parental melt to the crystallising melt");
    }
  }

  for (const std::string& l : DTable(chosen)) out.push_back(l);
  const std::string incompatible = PerfectlyIncompatibleWarning(PerfectlyIncompatibleTraces(
      registry_, s.SelectedMineralModels, s.MineralOptions, s.DValues, s.TraceIndices));
  if (!incompatible.empty()) out.push_back("Warning: " + incompatible);
  return out;
}

std::vector<std::string> TReportWriter::StartBlock(const TStartRecord& start) const {
  const TRunState& s = State();
  TCompositionColumns columns = StepColumns(s);
  std::vector<std::string> out;
  out.push_back(std::string(139, '_'));
  out.push_back("The starting composition \"" + start.Name +
                "\" has been adjusted for the chosen oxidation state, checked for fluid and sulfide saturation, and "
                "recalculated to 100 wt%");
  if (start.FluidOversaturated || start.SulfideOversaturated || start.SulfateOversaturated) {
    out.push_back("");
    if (start.FluidOversaturated)
      out.push_back(
          "The starting composition was significantly fluid-oversaturated at the initial pressure. Volatile "
          "contents in the starting composition have been reset to reflect fluid saturation");
    if (start.SulfideOversaturated)
      out.push_back("The starting composition was sulfide-oversaturated. The S content in the starting composition has "
                    "been adjusted to reflect sulfide saturation");
    if (start.SulfateOversaturated)
      out.push_back(
          "The starting composition was sulfate-oversaturated at the initial pressure. The SO3 content in "
          "the "
          "starting composition has been adjusted to reflect sulfate saturation");
  }
  // What that took out or put in, where the report goes and on the user's channel as a warning.
  const std::string change = StartSaturationNote(start, s.ThreadParameters);
  if (!change.empty()) {
    out.push_back("");
    out.push_back("Warning: " + change);
    s.UI->ShowMessage(change, TMessageKind::Warning);
  }
  out.push_back("");
  if (s.ThreadParameters.H2Osaturated)
    out.push_back("Since \"Fluid saturated\" option is selected, H2O and/or CO2 contents in the starting composition "
                  "have been adjusted to match fluid saturation.");
  if (s.ThreadParameters.Sulfide_saturated)
    out.push_back("Since \"Sulfide saturated\" option is selected, S content in the starting composition has been "
                  "adjusted to match sulfide saturation.");
  out.push_back("");
  out.push_back(CompositionHeader(columns));
  out.push_back(CompositionRow("Start", start.Entered, columns));
  out.push_back(CompositionRow("Melt", start.Adjusted, columns));
  for (const TReportedPhase& ph : start.Phases) out.push_back(PhaseRow(ph, columns));
  return out;
}

std::vector<std::string> TReportWriter::StepBlock(TReportEngine engine, const TStepRecord& st) const {
  const TRunState& s = State();
  const bool forward = engine == TReportEngine::Forward;
  TCompositionColumns columns = StepColumns(s);
  std::vector<std::string> out;
  out.push_back(StepSeparator());
  out.push_back(CompositionHeader(columns));
  if (forward) out.push_back(CompositionRow("Magma", st.Magma, columns));
  out.push_back(CompositionRow("Melt", st.Melt, columns));
  for (const TReportedPhase& ph : st.Phases) out.push_back(PhaseRow(ph, columns));

  // Temperatures: the current mineral, then the other involved minerals, then the others still in
  // the run (a mineral whose model failed has no temperature worth printing).
  // Numbers that are no results of their kind are written N/A, and a line at the end says why.
  TValueGuard guard;
  auto temperature = [&guard](double celsius, const std::string& label) {
    const double v = guard.Checked(TValueKind::TemperatureC, celsius, label);
    return std::isnan(v) ? std::string("   N/A") : TemperatureText(v);
  };
  auto amount = [&guard](double fraction, bool fluid, const std::string& label) {
    const double v = guard.Checked(TValueKind::AmountPercent, fraction * 100, label);
    return std::isnan(v) ? std::string(fluid ? "     N/A" : "    N/A") : PercentAmountText(v / 100, fluid);
  };
  const int c = st.CurrentMineral;
  std::string t = "T=" + temperature(st.TemperatureC[static_cast<size_t>(c)], "T") + " (" +
                  (c > 0 ? Short(c) : "") + ");";
  if (st.ShowLgfO2)
    t += " Lg(fO2)=" + FormatFixed(st.LgfO2, 0, 2) + " d" + s.ThreadOptions.ReferenceBuffer + "=" +
         FormatFixed(st.dReference, 0, 2) + ";";
  for (int pass = 0; pass < 2; ++pass)
    for (int m = 1; m <= NMinerals; ++m) {
      if (m == c || IsSaturationPhase(m) || !st.Chosen[static_cast<size_t>(m)]) continue;
      if (st.Involved[static_cast<size_t>(m)] != (pass == 0)) continue;
      t += std::string(" T") + Short(m) + "=" +
           temperature(st.TemperatureC[static_cast<size_t>(m)], std::string("T") + Short(m));
    }
  out.push_back(t);

  std::string amounts = forward ? "Amounts (wt%) of phases in magma: Melt " : "Proportions (wt%) : The starting melt ";
  amounts += amount(st.MeltFraction, false, forward ? "Melt" : "the starting melt") + ";";
  for (int m = 1; m <= NMinerals; ++m) {
    double a = st.MagmaFraction[static_cast<size_t>(m)];
    bool resorbed = st.Resorbed[static_cast<size_t>(m)];
    if (a > 0) amounts += std::string(" ") + Short(m) + " " + PercentAmountText(a, m == phFluid) + (resorbed ? "*;" : ";");
    else if (a < 0)
      amounts += std::string(" ") + Short(m) + " " + amount(a, m == phFluid, Short(m)) + ";";
    else if (resorbed) amounts += std::string(" ") + Short(m) + "*;";
  }
  out.push_back(amounts);
  if (!forward && st.MixCount >= 2) {
    std::string mix = "Added together on the cotectic at T=" + TemperatureText(st.CotecticC) +
                      " (wt% of the crystals of the last step):";
    for (int m = 1; m <= NMinerals; ++m) {
      const double share = st.MixShare[static_cast<size_t>(m)];
      if (share > 0) mix += std::string(" ") + Short(m) + " " + FormatFixed(share * 100, 0, 2) + ";";
    }
    out.push_back(mix);
  }
  // The amounts are grams per 100 g of the starting melt as entered; with the oxygen the melt
  // exchanged they add up to that starting melt (with recharge, less eruption).
  if (forward) {
    const double grams = std::fabs(st.O2Exchanged) < 5e-7 ? 0 : st.O2Exchanged * 100;
    out.push_back("Oxygen exchanged by the melt: " + std::string(grams >= 0 ? "+" : "") + FormatFixed(grams, 0, 4) +
                  " g O2 (positive: taken up); amounts are g per 100 g of the starting melt as entered");
    // The starting melt brought to saturation lost (or gained) volatiles that are in no phase.
    if (std::fabs(st.VolatilesReset) >= 5e-7)
      out.push_back("H2O, CO2 and S taken out of the starting melt to saturate it: " +
                    FormatFixed(st.VolatilesReset * 100, 0, 4) + " g (negative: put in)");
  }

  std::string pressure = "Pressure: " + FormatFixed(st.PressureKbar, 0, 3) + " kbar; " + "Density: " + FormatFixed(st.Density, 0, 4);
  if (s.ThreadParameters.ModForDens == TModelForDensity::Nelson)
    pressure += " g/cm3;  T expansion: " + FormatFixed(st.ThermalExpansion, 0, 4) + "e-04;";
  else
    pressure += " g/cm3;";
  pressure += "  Viscosity: v=" + FormatFixed(st.Viscosity, 0, 1) + " poise; ln(v)=" + FormatFixed(st.LnViscosity, 0, 4);
  out.push_back(pressure);

  if (forward) {
    if (s.ThreadParameters.replenishment.Do_Recharge) {
      auto grams = [&guard](double fraction, const std::string& label) {
        const double v = guard.Checked(TValueKind::AmountPercent, fraction * 100, label);
        return std::isnan(v) ? std::string("     N/A") : FormatFixed(v, 8, 4);
      };
      out.push_back("Recharge events: " + std::to_string(st.RechargeEvents) +
                    "; g per 100 g of the starting melt: current system = " +
                    grams(st.CurrentSystem, "current system") +
                    "; total recharge = " + grams(st.TotalRecharge, "total recharge") +
                    "; total erupted mass = " + grams(st.TotalErupted, "total erupted mass"));
    }
    out.push_back(CompositionRow("Cumulate", st.Cumulate, columns));
    for (const TReportedPhase& ph : st.CumulatePhases) out.push_back(PhaseRow(ph, columns));
    std::string cum = "Amounts (wt%) of cumulate phases:";
    for (int m = 1; m <= NMinerals; ++m) {
      double a = st.CumulateFraction[static_cast<size_t>(m)];
      if (a > 0) cum += std::string(" ") + Short(m) + " " + PercentAmountText(a, m == phFluid) + ";";
      else if (a < 0)
        cum += std::string(" ") + Short(m) + " " +
               amount(a, m == phFluid, std::string(Short(m)) + " in the cumulate") + ";";
    }
    out.push_back(cum);
  }
  if (!guard.Clean()) out.push_back("Warning: N/A stands for values that are no results: " + guard.Text());
  return out;
}

std::vector<std::string> TReportWriter::FinalBlock(TReportEngine engine, const TStepRecord& step) const {
  std::vector<std::string> out;
  out.push_back("                    The final composition:");
  out.push_back("");
  for (const std::string& l : StepBlock(engine, step)) out.push_back(l);
  return out;
}

}  // namespace magmarin
