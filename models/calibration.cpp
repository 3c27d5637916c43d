#include "models/calibration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <sstream>

#include "core/declarations.h"

namespace magmarin {

namespace {

using V = TCalibrationVariable;
using TBasis = TCalibrationRange::TBasis;
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kOneAtm = 0.00101325;  // kbar

struct TBound {
  V variable;
  double min, max;
};

TCalibrationRange Range(TBasis basis, const char* source, std::initializer_list<TBound> bounds) {
  TCalibrationRange r;
  r.Basis = basis;
  r.Source = source;
  for (const TBound& b : bounds) r[b.variable] = {b.min, b.max};
  return r;
}

// The ranges known to this program, by model set (mineral number - 1, or a TModelList) and model
// name. A model missing here, or a variable missing from its entry, has bounds "not stated": the
// paper's limits are not recorded in this program, and nothing is invented for them.
//
// Basis, as each comment says: "paper" where the source states where the model holds; "data"
// where the bounds are those of the experiments it was fitted to, as the paper publishes them;
// "domain" where the paper names the kind of melt it is for and the bounds are that kind's limits
// in the IUGS classification of volcanic rocks (Le Bas et al. 1986, Journal of Petrology 27,
// 745-750; high-Mg rocks: Le Bas 2000, Journal of Petrology 41, 1467-1470).
struct TEntry {
  int list;
  const char* name;
  TCalibrationRange range;
};

std::vector<TEntry> KnownRanges() {
  const int olivine = phOlivine - 1, plagioclase = phPlagioclase - 1, clinopyroxene = phClinopyroxene - 1;
  const int spinel = phSpinel - 1, ilmenite = phIlmenite - 1, magnetite = phMagnetite - 1;
  const int fluid = phFluid - 1, saturation = static_cast<int>(TModelList::Saturation);
  const int oxidation = static_cast<int>(TModelList::Oxidation);

  // The bounds of the two kinds of melt the papers below name. Basaltic: SiO2 41-52 wt%
  // (picrobasalt and basalt), Na2O + K2O up to 5 wt%, MgO up to 18 wt% (above it a komatiite or
  // picrite). Mafic: SiO2 up to 52 wt%, the top of the basic rocks.
  const std::initializer_list<TBound> basaltic = {
      {V::SiO2, 41, 52}, {V::MgO, kNone, 18}, {V::Alkalis, kNone, 5}};

  // Gaetani & Watson 2002 (Chemical Geology 183, 25-41) fit olivine-melt Mg and Fe partitioning for
  // basaltic melts (melt inclusions in the olivine of basalts). Domain "basaltic": SiO2 41-52 wt%
  // (picrobasalt and basalt), Na2O + K2O up to 5 wt%, MgO up to 18 wt% (above it a komatiite).
  const TCalibrationRange gaetani =
      Range(TBasis::Domain,
            "Gaetani & Watson 2002, Chemical Geology 183, 25-41 (basaltic melts); bounds of basaltic rocks, "
            "Le Bas et al. 1986 and Le Bas 2000",
            basaltic);

  // Iacono-Marziano et al. 2012 (Geochimica et Cosmochimica Acta 97, 1-23) parameterise H2O-CO2
  // solubility "in mafic melts" (the title); their database holds basalts and alkali-rich basic melts.
  // Domain "mafic": SiO2 up to 52 wt%, the top of the basic rocks. The paper's own P, T and H2O
  // limits are not recorded here.
  const TCalibrationRange iacono = Range(
      TBasis::Domain,
      "Iacono-Marziano et al. 2012, Geochimica et Cosmochimica Acta 97, 1-23 (mafic melts); upper SiO2 of "
      "basic rocks, Le Bas et al. 1986",
      {{V::SiO2, kNone, 52}});

  // VolatileCalc (Newman & Lowenstern 2002, Computers & Geosciences 28, 597-604) takes its basalt
  // solubilities from Dixon 1997 (American Mineralogist 82, 368-378), whose composition term holds
  // for SiO2 from 40 to 49 wt%; melts of 63 wt% SiO2 and more use the rhyolite relations. The gap
  // between 49 and 63 wt% (where the basalt term is held at 49) is not a single range and is not
  // flagged.
  const TCalibrationRange volatileCalc = Range(
      TBasis::Paper,
      "Newman & Lowenstern 2002, Computers & Geosciences 28, 597-604; basalt term of Dixon 1997, American "
      "Mineralogist 82, 368-378 (SiO2 40-49 wt%)",
      {{V::SiO2, 40, kNone}});

  // Moore et al. 1998 (American Mineralogist 83, 36-42), "An empirical model for the solubility of
  // H2O in magmas to 3 kilobars": the title states the range.
  const TCalibrationRange moore =
      Range(TBasis::Paper, "Moore et al. 1998, American Mineralogist 83, 36-42 (to 3 kbar, its title)",
            {{V::P, kNone, 3}});

  // Roeder & Emslie 1970 (Contributions to Mineralogy and Petrology 29, 275-289): olivine-melt
  // experiments on basalts at 1 atm, 1150 to 1300 degrees C.
  const TCalibrationRange roeder =
      Range(TBasis::Data,
            "Roeder & Emslie 1970, Contributions to Mineralogy and Petrology 29, 275-289 (1 atm, "
            "1150-1300 C)",
            {{V::P, kNone, kOneAtm}, {V::T, 1150, 1300}});

  // Weaver & Langmuir 1990 (Computers & Geosciences 16, 1-19): fitted to 1-atm experiments on
  // basaltic melts (pressure enters only through Langmuir et al. 1992).
  const TCalibrationRange weaver =
      Range(TBasis::Data, "Weaver & Langmuir 1990, Computers & Geosciences 16, 1-19 (1-atm experiments)",
            {{V::P, kNone, kOneAtm}});

  // Danyushevsky 2001 (Journal of Volcanology and Geothermal Research 110, 265-280), "The effect of
  // small amounts of H2O on crystallisation of mid-ocean ridge and backarc basin magmas": olivine,
  // plagioclase and clinopyroxene for those basalts. Domain "basaltic". Its olivine and
  // clinopyroxene at 1 bar also give the pressure of the olivine-clinopyroxene cotectic, which a
  // komatiite sends to tens of kbar.
  const TCalibrationRange danyushevsky = Range(
      TBasis::Domain,
      "Danyushevsky 2001, Journal of Volcanology and Geothermal Research 110, 265-280 (mid-ocean ridge and "
      "backarc basin magmas, its title); bounds of basaltic rocks, Le Bas et al. 1986 and Le Bas 2000",
      basaltic);

  // Langmuir, Klein & Plank 1992 (Geophysical Monograph 71, 183-280), "Petrological systematics of
  // mid-ocean ridge basalts": the crystallisation of those basalts. Domain "basaltic".
  const TCalibrationRange langmuir = Range(
      TBasis::Domain,
      "Langmuir, Klein & Plank 1992, Geophysical Monograph 71, 183-280 (mid-ocean ridge basalts, its title); "
      "bounds of basaltic rocks, Le Bas et al. 1986 and Le Bas 2000",
      basaltic);

  // Ariskin & Nikolaev 1996 (Contributions to Mineralogy and Petrology 123, 282-292) and Ariskin &
  // Barmina 1999 (Contributions to Mineralogy and Petrology 134, 251-263), "An empirical model for
  // the calculation of spinel-melt equilibria in mafic igneous systems at atmospheric pressure"
  // (1. Chromian spinels; 2. Fe-Ti oxides): the titles state the pressure, and the melts are mafic
  // (domain: SiO2 up to 52 wt%).
  const TCalibrationRange ariskinNikolaev =
      Range(TBasis::Domain,
            "Ariskin & Nikolaev 1996, Contributions to Mineralogy and Petrology 123, 282-292 (mafic igneous "
            "systems "
            "at atmospheric pressure, its title); upper SiO2 of basic rocks, Le Bas et al. 1986",
            {{V::SiO2, kNone, 52}, {V::P, kNone, kOneAtm}});
  const TCalibrationRange ariskinBarmina = Range(
      TBasis::Domain,
      "Ariskin & Barmina 1999, Contributions to Mineralogy and Petrology 134, 251-263 (mafic igneous systems "
      "at atmospheric pressure, its title); upper SiO2 of basic rocks, Le Bas et al. 1986",
      {{V::SiO2, kNone, 52}, {V::P, kNone, kOneAtm}});

  // Melt Fe3+/Fe2+ at atmospheric pressure, as the titles say: Sack et al. 1980 (Contributions to
  // Mineralogy and Petrology 75, 369-376), "Ferric-ferrous equilibria in natural silicate liquids
  // at 1 bar"; Kilinc et al. 1983 (Contributions to Mineralogy and Petrology 83, 136-140), "The
  // ferric-ferrous ratio of natural silicate liquids equilibrated in air" (its experiments: 1 atm);
  // Borisov et al. 2018 (Contributions to Mineralogy and Petrology 173, 98), "Ferric/ferrous ratio
  // in silicate melts: a new model for 1 atm data".
  const TCalibrationRange sack =
      Range(TBasis::Paper,
            "Sack et al. 1980, Contributions to Mineralogy and Petrology 75, 369-376 (at 1 bar, its title)",
            {{V::P, kNone, kOneAtm}});
  const TCalibrationRange kilinc = Range(
      TBasis::Data,
      "Kilinc et al. 1983, Contributions to Mineralogy and Petrology 83, 136-140 (liquids equilibrated in "
      "air, its title: 1 atm)",
      {{V::P, kNone, kOneAtm}});
  const TCalibrationRange borisov = Range(TBasis::Paper,
                                          "Borisov et al. 2018, Contributions to Mineralogy and Petrology "
                                          "173, 98 (a model for 1 atm data, its title)",
                                          {{V::P, kNone, kOneAtm}});

  // Sulfur at sulfide saturation: Wallace & Carmichael 1992 (Geochimica et Cosmochimica Acta 56,
  // 1863-1874), "Sulfur in basaltic magmas" (domain "basaltic"); Li & Ripley 2005 (Mineralium
  // Deposita 40, 218-230), "Empirical equations to predict the sulfur content of mafic magmas at
  // sulfide saturation" (domain "mafic").
  const TCalibrationRange wallace = Range(TBasis::Domain,
                                          "Wallace & Carmichael 1992, Geochimica et Cosmochimica Acta 56, "
                                          "1863-1874 (basaltic magmas, its title); "
                                          "bounds of basaltic rocks, Le Bas et al. 1986 and Le Bas 2000",
                                          basaltic);
  const TCalibrationRange liRipley2005 = Range(
      TBasis::Domain,
      "Li & Ripley 2005, Mineralium Deposita 40, 218-230 (mafic magmas, its title); upper SiO2 of basic "
      "rocks, Le Bas et al. 1986",
      {{V::SiO2, kNone, 52}});

  // Nielsen & Dungan 1983 (Contributions to Mineralogy and Petrology 84, 310-326), "Low pressure
  // mineral-melt equilibria in natural anhydrous mafic systems": domain "mafic" (the title's "low
  // pressure" gives no bound, and its "anhydrous" is the H2O-blind check's).
  const TCalibrationRange nielsenDungan =
      Range(TBasis::Domain,
            "Nielsen & Dungan 1983, Contributions to Mineralogy and Petrology 84, 310-326 (anhydrous mafic "
            "systems, its title); upper SiO2 of basic rocks, Le Bas et al. 1986",
            {{V::SiO2, kNone, 52}});

  return {
      {olivine, "Gaetani & Watson 2002", gaetani},
      {plagioclase, "Nielsen & Dungan 1983", nielsenDungan},
      {saturation, "Wallace & Carmichael 1992", wallace},
      {saturation, "Li & Ripley 2005", liRipley2005},
      {olivine, "Danyushevsky 2001", danyushevsky},
      {plagioclase, "Danyushevsky 2001", danyushevsky},
      {clinopyroxene, "Danyushevsky 2001", danyushevsky},
      {olivine, "Langmuir et al. 1992", langmuir},
      {plagioclase, "Langmuir et al. 1992", langmuir},
      {clinopyroxene, "Langmuir et al. 1992", langmuir},
      {spinel, "Ariskin & Nikolaev 1996", ariskinNikolaev},
      {ilmenite, "Ariskin & Barmina 1999", ariskinBarmina},
      {magnetite, "Ariskin & Barmina 1999", ariskinBarmina},
      {oxidation, "Sack et al. 1980", sack},
      {oxidation, "Kilinc et al. 1983", kilinc},
      {oxidation, "Borisov et al 2018", borisov},
      {olivine, "Roeder & Emslie 1970", roeder},
      {olivine, "Weaver & Langmuir 1990", weaver},
      {plagioclase, "Weaver & Langmuir 1990", weaver},
      {clinopyroxene, "Weaver & Langmuir 1990", weaver},
      {fluid, "Iacono-Marziano et al 2012", iacono},
      {saturation, "Iacono-Marziano et al 2012", iacono},
      {fluid, "VolatileCalc 2002", volatileCalc},
      {saturation, "Newman & Lowenstern 2002", volatileCalc},
      {fluid, "Pure H2O", moore},
      {saturation, "Moore et al. 1998", moore},
  };
}

std::string Number(double v, int decimals) {
  // A stream's fixed notation digit for digit, without building a stream for each bound.
  char buf[400];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(decimals);
    s << v;
    return s.str();
  }
  return std::string(buf, r.ptr);
}

int Decimals(V v) {
  switch (v) {
    case V::T:
      return 0;
    case V::P:
      return 3;
    default:
      return 2;
  }
}

std::string BoundsText(V v, const TCalibrationBounds& b) {
  const int d = Decimals(v);
  const std::string unit = std::string(" ") + CalibrationVariableUnit(v);
  const bool lo = b.min == b.min, hi = b.max == b.max;
  if (lo && hi) return Number(b.min, d) + " to " + Number(b.max, d) + unit;
  if (lo) return "from " + Number(b.min, d) + unit;
  if (hi) return "up to " + Number(b.max, d) + unit;
  return "not stated";
}

}  // namespace

const char* CalibrationVariableName(TCalibrationVariable v) {
  switch (v) {
    case V::SiO2:
      return "SiO2";
    case V::MgO:
      return "MgO";
    case V::Alkalis:
      return "Na2O+K2O";
    case V::P:
      return "P";
    case V::T:
      return "T";
    case V::H2O:
      return "H2O";
  }
  return "?";
}

const char* CalibrationVariableUnit(TCalibrationVariable v) {
  switch (v) {
    case V::P:
      return "kbar";
    case V::T:
      return "C";
    default:
      return "wt%";
  }
}

const char* CalibrationBasisName(TCalibrationRange::TBasis basis) {
  switch (basis) {
    case TBasis::Paper:
      return "paper";
    case TBasis::Data:
      return "data";
    case TBasis::Domain:
      return "domain";
    case TBasis::NotStated:
      return "not stated";
  }
  return "?";
}

TCalibrationMelt CalibrationMeltOf(const TAnalysis& melt) {
  double oxides = 0;
  std::array<double, NOxides> mass{};
  for (size_t i = 0; i < NOxides; ++i) {
    mass[i] = std::max(0.0, melt.Val[i]) * (CationMasses[i] + OxygenPerCation[i] * VolatileMasses[volO]);
    oxides += mass[i];
  }
  const double h2o = std::max(0.0, melt.Volatiles[volH].value) *
                     (VolatileMasses[volH] + VolatileOxygen[volH] * VolatileMasses[volO]);
  const double co2 = std::max(0.0, melt.Volatiles[volCplus].value) *
                     (VolatileMasses[volCplus] + VolatileOxygen[volCplus] * VolatileMasses[volO]);
  TCalibrationMelt m;
  if (oxides > 0) {
    m.SiO2 = mass[oxSiO2] / oxides * 100;
    m.MgO = mass[oxMgO] / oxides * 100;
    m.Alkalis = (mass[oxNa2O] + mass[oxK2O]) / oxides * 100;
  }
  const double total = oxides + h2o + co2;
  m.H2O = total > 0 ? h2o / total * 100 : 0;
  return m;
}

std::vector<TCalibrationWarning> CheckCalibration(const TModel& model, const TAnalysis& melt, double P_bar,
                                                  double T_K, bool h2oCorrectionOn) {
  return CheckCalibration(model, CalibrationMeltOf(melt), P_bar, T_K, h2oCorrectionOn);
}

std::vector<TCalibrationWarning> CheckCalibration(const TModel& model, const TCalibrationMelt& melt,
                                                  double P_bar, double T_K, bool h2oCorrectionOn) {
  std::vector<TCalibrationWarning> out;
  const TCalibrationRange& range = model.CalibrationRange();
  const bool h2oBlind = model.type_id == TModel_type::Mineral_Melt && !model.h2o_allow && !h2oCorrectionOn &&
                        melt.H2O > H2OBlindThreshold;
  // Most models state no bound: asked for every answer of every melt, they cost one look.
  if (!h2oBlind && std::none_of(range.Bounds.begin(), range.Bounds.end(),
                                [](const TCalibrationBounds& b) { return b.Stated(); }))
    return out;
  auto warn = [&](V v, double value, const TCalibrationBounds& b) {
    TCalibrationWarning w;
    w.Variable = v;
    w.Value = value;
    w.Min = b.min;
    w.Max = b.max;
    // A value just past a bound is given with the digits that tell it from the bound ("SiO2 52.003
    // wt% is outside ... 41.00 to 52.00 wt%", not "52.00").
    const double bound = value < b.min ? b.min : b.max;
    int decimals = Decimals(v);
    std::string shown = Number(value, decimals);
    while (decimals < Decimals(v) + 4 && shown == Number(bound, decimals)) shown = Number(value, ++decimals);
    w.Text = std::string(CalibrationVariableName(v)) + " " + shown + " " + CalibrationVariableUnit(v) +
             " is outside its calibration (" + BoundsText(v, b) + ")";
    w.Message = model.SName + ": " + w.Text;
    out.push_back(std::move(w));
  };
  auto check = [&](V v, double value) {
    const TCalibrationBounds& b = range[v];
    // A NaN side never fails; an unstated range has two.
    if (std::isfinite(value) && (value < b.min || value > b.max)) warn(v, value, b);
  };
  check(V::SiO2, melt.SiO2);
  check(V::MgO, melt.MgO);
  check(V::Alkalis, melt.Alkalis);
  check(V::P, P_bar / 1000);
  check(V::T, T_K - 273.15);
  check(V::H2O, melt.H2O);
  if (h2oBlind) {
    TCalibrationWarning w;
    w.Variable = V::H2O;
    w.Value = melt.H2O;
    w.Min = w.Max = kNone;
    w.IgnoresH2O = true;
    w.Text = "the model does not read the melt's H2O (" + Number(melt.H2O, 2) +
             " wt%) and no H2O correction is on";
    w.Message = model.SName + ": " + w.Text;
    out.push_back(std::move(w));
  }
  return out;
}

void ExplainNoH2OCorrection(std::vector<TCalibrationWarning>& warnings, const std::string& why) {
  for (TCalibrationWarning& w : warnings) {
    if (!w.IgnoresH2O || why.empty()) continue;
    w.Text += " (" + why + ")";
    w.Message += " (" + why + ")";
  }
}

std::string CalibrationWarningsText(const std::vector<TCalibrationWarning>& warnings,
                                    const std::string& model) {
  std::string text;
  for (const TCalibrationWarning& w : warnings) text += (text.empty() ? "" : "; ") + w.Text;
  return model.empty() ? text : CalibrationWarningLine(model, text);
}

std::string CalibrationWarningLine(const std::string& model, const std::string& cellText) {
  return cellText.empty() ? cellText : model + ": " + cellText;
}

std::string CalibrationRangeText(const TCalibrationRange& range) {
  if (range.Basis == TBasis::NotStated) return "not stated";
  std::string text;
  for (int i = 0; i < NCalibrationVariables; ++i) {
    const auto v = static_cast<V>(i);
    if (!range[v].Stated()) continue;
    if (!text.empty()) text += "; ";
    text += std::string(CalibrationVariableName(v)) + " " + BoundsText(v, range[v]);
  }
  text += std::string("; the rest not stated [") + CalibrationBasisName(range.Basis) + "]";
  if (!range.Source.empty()) text += " " + range.Source;
  return text;
}

void AttachCalibrationRanges(TRegistry& registry) {
  const std::vector<TEntry> known = KnownRanges();
  registry.ForEachModel([&](int list, int, TModel* model) {
    for (const TEntry& e : known)
      if (e.list == list && model->SName == e.name) model->Calibration = e.range;
  });
}

}  // namespace magmarin
