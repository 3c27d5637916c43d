// --h2o-correction, --p-correction and --corrections-for-all-models: the liquidus corrections of
// the H2O and pressure correction dialogs and the option "Apply H2O and P Corrections to All
// Models", set from the command line through the dialogs' own rules, so that an option stores
// exactly what the dialog would.
#include "models/corrections.h"

#include <algorithm>
#include <cmath>

#include "core/library.h"
#include "results/setting_ranges.h"
#include "run/run_settings.h"
#include "settings/correction_dialogs.h"

namespace magmarin {

namespace {

using Law = TModelForH2O_Corrections;

struct TCorrectionError {
  std::string Text;
};

std::string OneLineText(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// The minerals MINERAL names: every mineral with a liquidus for "all", else the one by name or
// short name. The sulfide, the fluid and the sulfate have no liquidus to correct (the model dialog
// opens no correction dialog for them).
std::vector<int> MineralsOf(const std::string& option, const std::string& name) {
  if (LowerCase(Trim(name)) == "all") {
    std::vector<int> all;
    for (int m = 1; m <= NMinerals; ++m)
      if (!IsSaturationPhase(m)) all.push_back(m);
    return all;
  }
  std::string valid;
  for (int m = 1; m <= NMinerals; ++m) {
    if (SameLabel(name, PhaseNames[static_cast<size_t>(m)]) ||
        SameLabel(name, PhaseShortNames[static_cast<size_t>(m)])) {
      if (IsSaturationPhase(m))
        throw TCorrectionError{option + ": " + PhaseNames[static_cast<size_t>(m)] +
                               " has no liquidus temperature to correct."};
      return {m};
    }
    if (!IsSaturationPhase(m))
      valid += std::string(valid.empty() ? "" : ", ") + PhaseNames[static_cast<size_t>(m)];
  }
  throw TCorrectionError{option + ": unknown mineral \"" + Trim(name) + "\". Minerals: all, " + valid + "."};
}

void SplitEntry(const std::string& option, const std::string& entry, std::string& mineral,
                std::string& value) {
  const size_t eq = entry.find('=');
  if (eq == std::string::npos) throw TCorrectionError{option + ": \"" + entry + "\" is not MINERAL=VALUE."};
  mineral = Trim(entry.substr(0, eq));
  value = Trim(entry.substr(eq + 1));
}

// The law names: those of the parameter file (Falloon, ..., Power_f, Polynomial3_f, Default) and
// power, polynomial.
bool ParseLaw(const std::string& text, Law& law) {
  const std::string t = LowerCase(Trim(text));
  static const std::pair<const char*, Law> Names[] = {{"falloon", Law::Falloon},
                                                      {"danyushevsky", Law::Danyushevsky},
                                                      {"almeev2007", Law::Almeev2007},
                                                      {"almeev2012", Law::Almeev2012},
                                                      {"medard", Law::Medard},
                                                      {"power", Law::Power_f},
                                                      {"power_f", Law::Power_f},
                                                      {"polynomial", Law::Polynomial3_f},
                                                      {"polynomial3_f", Law::Polynomial3_f},
                                                      {"default", Law::Default}};
  for (const auto& [name, l] : Names)
    if (t == name) {
      law = l;
      return true;
    }
  return false;
}

const char* LawName(Law law) {
  switch (law) {
    case Law::Falloon:
      return "falloon";
    case Law::Danyushevsky:
      return "danyushevsky";
    case Law::Almeev2007:
      return "almeev2007";
    case Law::Almeev2012:
      return "almeev2012";
    case Law::Medard:
      return "medard";
    case Law::Power_f:
      return "power:A,B";
    case Law::Polynomial3_f:
      return "polynomial:A,B,C";
    case Law::Default:
      return "default";
  }
  return "";
}

std::string OfferedLaws(const Th2o_correction& dialog) {
  std::string s;
  for (Law l : dialog.OfferedLaws()) s += std::string(s.empty() ? "" : ", ") + LawName(l);
  return s + ", none";
}

// MODEL of --h2o-correction for one mineral, through the rules of the H2O correction dialog.
void ApplyH2OLaw(TContext& ctx, int mineral, const std::string& value, bool forAll) {
  const std::string option = "--h2o-correction";
  const std::string mineralName = PhaseNames[static_cast<size_t>(mineral)];
  Th2o_correction dialog(CallerMainWindow, mineral, ctx.MineralOptions[static_cast<size_t>(mineral - 1)]);
  if (LowerCase(value) == "none") {
    dialog.Remove();
  } else {
    const size_t colon = value.find(':');
    const std::string name = Trim(value.substr(0, colon));
    Law law = Law::Default;
    if (!ParseLaw(name, law))
      throw TCorrectionError{option + ": unknown H2O correction \"" + name + "\" for " + mineralName + ". " +
                             mineralName + " takes " + OfferedLaws(dialog) + "."};
    if (!dialog.Choose(law))
      throw TCorrectionError{
          option + ": " + name + " is not offered for " + mineralName + " (it takes " + OfferedLaws(dialog) +
          ")" + (forAll ? "; all= takes default, power:A,B, polynomial:A,B,C or none" : "") + "."};
    std::vector<std::string> coefficients;
    if (colon != std::string::npos) {
      const std::string list = value.substr(colon + 1);
      size_t start = 0;
      for (;;) {
        const size_t comma = list.find(',', start);
        coefficients.push_back(
            Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    const size_t wanted = law == Law::Power_f ? 2 : law == Law::Polynomial3_f ? 3 : 0;
    if (coefficients.size() != wanted)
      throw TCorrectionError{option + ": \"" + value + "\": " +
                             (wanted == 0
                                  ? name + " takes no coefficients"
                                  : name + " takes " + std::to_string(wanted) + " coefficients, e.g. " +
                                        (wanted == 2 ? "power:74.4,0.35 (dT = A x^B)"
                                                     : "polynomial:0.08,-3,40 (dT = A x^3 + B x^2 + C x)")) +
                             "."};
    for (const std::string& c : coefficients) {
      double v = 0;
      if (!TryStrToFloatSep('.', c, v)) throw TCorrectionError{option + ": \"" + c + "\" is not a number."};
    }
    // The ranges of the dialog's edits, the same as a parameter file's (setting_ranges.h).
    const std::vector<TSettingRange> ranges =
        law == Law::Power_f
            ? std::vector<TSettingRange>{setting_range::H2OPowerA, setting_range::H2OPowerB}
            : std::vector<TSettingRange>{setting_range::H2OPolynomial, setting_range::H2OPolynomial,
                                         setting_range::H2OPolynomial};
    for (size_t i = 0; i < coefficients.size(); ++i) {
      double v = 0;
      TryStrToFloatSep('.', coefficients[i], v);
      if (!InRange(v, ranges[i]))
        throw TCorrectionError{option + ": the coefficient " + OutOfRangeText(v, ranges[i]) + "."};
    }
    if (law == Law::Power_f) {
      dialog.EditA = coefficients[0];
      dialog.EditB = coefficients[1];
    } else if (law == Law::Polynomial3_f) {
      dialog.EditA_poly = coefficients[0];
      dialog.EditB_poly = coefficients[1];
      dialog.EditC_poly = coefficients[2];
    }
  }
  const Th2o_correction::TOkResult ok = dialog.Ok(ctx.MineralOptions);
  if (!ok.Accepted)
    throw TCorrectionError{option + " " + mineralName + "=" + value + ": " + OneLineText(ok.Message)};
}

// VALUE of --p-correction for one mineral, through the rules of the pressure correction dialog.
void ApplyPressureCoefficient(TContext& ctx, int mineral, const std::string& value) {
  const std::string option = "--p-correction";
  const TMineralOptions& o = ctx.MineralOptions[static_cast<size_t>(mineral - 1)];
  Tpressure_correction dialog(ctx.Registry(), CallerMainWindow, "", ctx.Registry().MineralSet(mineral).SName,
                              o.Pressure_correction_coeff, o.Pressure_correction);
  const std::string v = LowerCase(value);
  if (v == "none") {
    dialog.ClickCorrectForPressure(false);
  } else if (v == "default") {
    dialog.ClickUseDefault(true);
  } else {
    double coefficient = 0;
    if (!TryStrToFloatSep('.', value, coefficient))
      throw TCorrectionError{option + ": \"" + value +
                             "\" is not a number (degrees per kbar), default or none."};
    if (!(coefficient >= -100 && coefficient <= 100))
      throw TCorrectionError{option + ": " + value + " is outside -100..100 degrees per kbar."};
    dialog.EditChanged(value);
  }
  dialog.Ok(ctx.MineralOptions);
}

}  // namespace

std::vector<std::string> CorrectionLawLines() {
  auto power = [](const TPowerLaw& l) { return FloatToStr(l.A) + " x^" + FloatToStr(l.B); };
  const std::string ol = power(DefaultH2OPowerLaw(PhaseNames[phOlivine]));
  return {"x = the melt's H2O in wt%; dT is subtracted from the liquidus",
          "default: olivine and the others " + ol + ", plagioclase " +
              power(DefaultH2OPowerLaw(PhaseNames[phPlagioclase])) + ", orthopyroxene " +
              power(DefaultH2OPowerLaw(PhaseNames[phOrthopyroxene])) + ", clinopyroxene and pigeonite " +
              power(DefaultH2OPowerLaw(PhaseNames[phClinopyroxene])),
          "power:A,B: A x^B (A 0..500, B -1..1); polynomial:A,B,C: A x^3 + B x^2 + C x (each -1000..1000)",
          "olivine also: falloon 74.403 x^0.352 (Falloon & Danyushevsky 2000), almeev2007 39.69 x^0.73 "
          "(Almeev et al. "
          "2007), medard 0.0761 x^3 - 2.97 x^2 + 40.4 x (Medard & Grove 2008)",
          "plagioclase also: danyushevsky 121.75 x^0.512 (Danyushevsky 2001), almeev2012 76.99 x^0.71 "
          "(Almeev et al. "
          "2012)"};
}

std::string CorrectionSettingText(const TMineralOptions& o) {
  std::string h2o = "off";
  if (o.H2O_correction) {
    switch (o.ModForH2O_corr) {
      case Law::Power_f:
        h2o = "power " + FloatToStr(o.H2O_correction_A) + " x^" + FloatToStr(o.H2O_correction_B);
        break;
      case Law::Polynomial3_f:
        h2o = "polynomial " + FloatToStr(o.H2O_corr_A_poly) + " x^3 + " + FloatToStr(o.H2O_corr_B_poly) +
              " x^2 + " + FloatToStr(o.H2O_corr_C_poly) + " x";
        break;
      default:
        h2o = LawName(o.ModForH2O_corr);
        break;
    }
  }
  return "pressure " +
         (o.Pressure_correction ? FloatToStr(o.Pressure_correction_coeff) + " °C/kbar" : std::string("off")) +
         ", H2O " + h2o;
}

bool ApplyCorrectionOptions(TContext& ctx, const TCorrectionArgs& args, std::string& error) {
  try {
    for (const std::string& entry : args.H2O) {
      std::string mineral, value;
      SplitEntry("--h2o-correction", entry, mineral, value);
      const bool forAll = LowerCase(mineral) == "all";
      for (int m : MineralsOf("--h2o-correction", mineral)) ApplyH2OLaw(ctx, m, value, forAll);
    }
    for (const std::string& entry : args.Pressure) {
      std::string mineral, value;
      SplitEntry("--p-correction", entry, mineral, value);
      for (int m : MineralsOf("--p-correction", mineral)) ApplyPressureCoefficient(ctx, m, value);
    }
  } catch (const TCorrectionError& e) {
    error = e.Text;
    return false;
  }
  if (args.AllModels) ctx.Options.ApplyCorrectionsToALLModels = true;
  return true;
}

}  // namespace magmarin
