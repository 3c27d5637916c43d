#include "models/models_pl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_fluid.h"
#include "models/models_ol.h"

namespace magmarin {

namespace {

constexpr double kCelsiusToKelvin = 273.15;

double MassO() {
  return VolatileMasses[volO];
}

// Melt H2O, wt%, from its H (gram-atoms per 100 g).
double MeltH2O(const TAnalysis& melt) {
  return melt.Volatiles[volH].value * (VolatileMasses[volH] + VolatileOxygen[volH] * MassO());
}

// Why no plagioclase can form from the melt, or an empty text.
std::string MissingPlagioclaseComponent(const TAnalysis& melt) {
  if (!(melt.Val[oxSiO2] > 0)) return "it holds no SiO2";
  if (!(melt.Val[oxAl2O3] > 0)) return "it holds no Al2O3";
  if (!(melt.Val[oxCaO] > 0) && !(melt.Val[oxNa2O] > 0)) return "it holds neither CaO nor Na2O";
  return "";
}

// A temporary model for one call, sharing the run state of the model that uses it.
template <typename Model>
std::unique_ptr<Model> Temporary(const TModel& owner) {
  auto m = std::make_unique<Model>();
  m->Owner = owner.Owner;
  return m;
}

std::string Celsius(double T) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", T - kCelsiusToKelvin);
  return std::string(buf) +
         " \xC2\xB0"
         "C";
}

}  // namespace

// ---- The plagioclase written back ----

TMineralFormula PlagioclaseFormula(double Ab) {
  TMineralFormula f;
  f.p[oxNa2O] = Ab;
  f.p[oxCaO] = 1 - Ab;
  f.p[oxAl2O3] = 2 - Ab;
  f.p[oxSiO2] = 2 + Ab;
  f.Predict({oxSiO2, oxAl2O3, oxCaO, oxNa2O});
  return f;
}

namespace {

// PlagioclaseFeD on the oxide positions of the melt (element wt%).
void PlagioclaseFeDOf(const TAnalysisNumbers& m, double& D3, double& D2) {
  // Total iron as FeO, the Fe2O3 position converted by FeO / FeO1.5.
  const double feT =
      m[oxFe2O3] * (CationMasses[oxFeO] + MassO()) / (CationMasses[oxFeO] + 1.5 * MassO()) + m[oxFeO];
  // Lundgaard & Tegner 2004: constant, then the coefficients of SiO2, TiO2, Al2O3, FeOt, MgO, CaO,
  // Na2O, K2O.
  static constexpr double k3[9] = {-0.211,  0.0167,    -0.0578, -0.0394, -0.0779,
                                   -0.0295, -0.000558, -0.0292, 0.13};
  static constexpr double k2[9] = {-1.555, 0.0029,   -0.0201, -0.0589, -0.0559,
                                   -0.107, -0.00484, -0.14,   -0.043};
  const double x[8] = {m[oxSiO2], m[oxTiO2], m[oxAl2O3], feT, m[oxMgO], m[oxCaO], m[oxNa2O], m[oxK2O]};
  double ln3 = k3[0], ln2 = k2[0];
  for (int i = 0; i < 8; ++i) {
    ln3 += k3[i + 1] * x[i];
    ln2 += k2[i + 1] * x[i];
  }
  D3 = std::exp(ln3);
  D2 = std::exp(ln2);
}

}  // namespace

void PlagioclaseFeD(const TAnalysis& meltWt, double& D3, double& D2) {
  PlagioclaseFeDOf(meltWt.Val, D3, D2);
}

TPlagioclaseIron LundgaardTegner2004Iron(const TAnalysis& melt, const TAnalysisNumbers& p) {
  // Every plagioclase a run writes asks: the melt in element wt% is read for its cations and its
  // sulfide sulfur alone, and the plagioclase holds nothing but cations, so neither needs a
  // whole analysis.
  TAnalysisNumbers wt;
  for (size_t i = 0; i < NOxides; ++i) wt[i] = melt.Val[i] * CationMasses[i];
  const double wtSulfide = melt.Volatiles[volSminus].value * VolatileMasses[volSminus];
  double D3 = 0, D2 = 0;
  PlagioclaseFeDOf(wt, D3, D2);

  // The plagioclase as oxide weight fractions of p.
  TAnalysisNumbers w{};
  double mass = 0;
  for (size_t i = 0; i < NOxides; ++i) {
    w[i] = p[i] * (CationMasses[i] + OxygenPerCation[i] * MassO());
    mass += w[i];
  }
  for (double& v : w) v *= 100 / mass;

  // Fe2+ of the melt less the iron its sulfide holds; a melt whose sulfide would take more iron
  // than it has leaves none for the plagioclase.
  const double sulfideFe = wtSulfide * CationMasses[oxFeO] / VolatileMasses[volSminus];
  const double wFe3 = D3 * wt[oxFe2O3];
  const double wFe2 = D2 * std::max(wt[oxFeO] - sulfideFe, 0.0);
  for (double& v : w) v *= (100 - wFe3 - wFe2) / 100;
  w[oxFe2O3] = wFe3;
  w[oxFeO] = wFe2;

  // Back to atoms (wt_atom) and to cation fractions; the plagioclase holds no sulfide.
  for (size_t i = 0; i < NOxides; ++i) w[i] /= CationMasses[i];
  TMoleConversions conv;
  conv.atom_frac(w, 0.0);
  return {5 * w[oxFe2O3], 5 * w[oxFeO]};
}

double StorePlagioclase(TAssemblage& Assemblage, const TAnalysis& melt, double Ab, bool withIron) {
  Ab = std::clamp(Ab, 0.0, 1.0);
  const double an = 1 - Ab;
  TMineralFormula f = PlagioclaseFormula(Ab);
  if (withIron) {
    const TPlagioclaseIron fe = LundgaardTegner2004Iron(melt, f.p);
    f.p[oxFe2O3] = fe.Fe3;
    f.p[oxFeO] = fe.Fe2;
    f.p[oxNa2O] = Ab * (1 - fe.Fe2);
    f.p[oxCaO] = an * (1 - fe.Fe2);
    f.p[oxAl2O3] = 2 - f.p[oxNa2O] - fe.Fe3;
    f.p[oxSiO2] = 2 + f.p[oxNa2O];
    f.Predict({oxFe2O3, oxFeO});
  }
  StoreMineralComposition(Assemblage, phPlagioclase, f);
  return an;
}

// ---- Searching models ----

TPlagioclaseSearchModel::TPlagioclaseSearchModel(const char* name, const char* shortName, double taccur)
    : TMineralSearchModel(phPlagioclase, name, shortName, taccur, {oxSiO2, oxAl2O3, oxCaO, oxNa2O}) {}

std::string TPlagioclaseSearchModel::Refusal(const TAnalysis& melt) const {
  return MissingPlagioclaseComponent(melt);
}

double TPlagioclaseSearchModel::Parameter(const TMineralFormula& plagioclase) const {
  return plagioclase.p[oxCaO] / (plagioclase.p[oxCaO] + plagioclase.p[oxNa2O]);
}

void TPlagioclaseSearchModel::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller,
                                              double& T) {
  if (!Flag_FindSolution) {
    const std::string refusal = Refusal(ReadMelt(Assemblage));
    if (!refusal.empty()) NotApplicable(true, refusal);
  }
  TMineralSearchModel::Get_Temperature(Assemblage, caller, T);
}

void TPlagioclaseSearchModel::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& an) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  const std::string refusal = Refusal(melt);
  if (!refusal.empty()) NotApplicable(false, refusal);
  Prepare(melt, ModelPressure(Assemblage));
  const double ab = Albite(T);
  if (!std::isfinite(ab)) NotApplicable(false);
  an = StorePlagioclase(Assemblage, melt, ab, State().ThreadParameters.use_LT2004_forFe_in_Plag);
}

// ---- Ariskin & Barmina 1990, Ariskin et al. 1993 ----

std::string TAriskinPlagioclaseModel::Refusal(const TAnalysis& melt) const {
  std::string missing = MissingPlagioclaseComponent(melt);
  if (missing.empty() && !(melt.Val[oxNa2O] + melt.Val[oxK2O] > 0))
    missing = "it holds neither Na2O nor K2O, which its lambda term needs";
  return missing;
}

void TAriskinPlagioclaseModel::Prepare(const TAnalysis& melt, double P) {
  const auto& a = melt.Val;
  lambda_ = std::log(a[oxAl2O3] * (a[oxNa2O] + a[oxK2O]) / (a[oxSiO2] * a[oxSiO2]));
  // 2 and 4 cm3/mol times P, in cal/mol (0.0239 cal/(bar cm3)) over R, for anorthite and albite.
  pAn_ = PressureTerms ? 2 * 0.0239 * P / 1.986 : 0;
  pAb_ = PressureTerms ? 4 * 0.0239 * P / 1.986 : 0;
  TAnalysis& x = OxidesAndSulfide(melt);
  Conv.at_fr_pl_Aris(x, SName, State());
  X = x.Val;
  Falling.Begin(Capacity);
  Falling.Add(X[oxCaO] * X[oxAl2O3] * X[oxAl2O3] * X[oxSiO2] * X[oxSiO2], 10641 + pAn_,
              -1.32 + 0.369 * lambda_);
  Falling.Add(X[oxNa2O] * X[oxSiO2] * X[oxSiO2] * X[oxSiO2], 11683 + pAb_, -6.16 - 0.119 * lambda_);
}

double TAriskinPlagioclaseModel::AnorthiteTerm(double T) const {
  const double D = std::exp((10641 + pAn_) / T - 1.32 + 0.369 * lambda_);
  return D * X[oxCaO] * X[oxAl2O3] * X[oxAl2O3] * X[oxSiO2] * X[oxSiO2];
}

double TAriskinPlagioclaseModel::AlbiteTerm(double T) const {
  const double D = std::exp((11683 + pAb_) / T - 6.16 - 0.119 * lambda_);
  return D * X[oxNa2O] * X[oxSiO2] * X[oxSiO2] * X[oxSiO2];
}

TModelPlagioclase_Ariskin1993::TModelPlagioclase_Ariskin1993()
    : TAriskinPlagioclaseModel("Ariskin et al. 1993", "Arisk93 ", true) {
  BinUseDefault = true;
  pressure_allow = true;
}

TModelPlagioclase_Ariskin_Barmina1990::TModelPlagioclase_Ariskin_Barmina1990()
    : TAriskinPlagioclaseModel("Ariskin Barmina 1990", "Arisk90 ", false) {}

// ---- Pletchov & Gerya 1998 ----

TModelPlagioclase_Pletchov1998::TModelPlagioclase_Pletchov1998()
    : TAriskinPlagioclaseModel("Pletchov & Gerya 1998", "Plech98 ", true) {
  h2o_allow = true;
}

void TModelPlagioclase_Pletchov1998::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller,
                                                     double& T) {
  TAriskinPlagioclaseModel::Get_Temperature(Assemblage, caller, T);
  // Not in residual mode, and not a search bound: a temperature that is no liquidus keeps its value.
  if (Flag_FindSolution || NoRoot(T)) return;
  T -= 50 * MeltH2O(ReadMelt(Assemblage));
  if (!(T > 0)) NotApplicable(true, "its H2O term leaves no temperature for a melt this wet");
}

double TModelPlagioclase_Pletchov1998::Anorthite(double T, double P, double caNa, double c) {
  // Margules terms of the Ab-An solution (cal/mol) and the exchange free energy with water.
  const double G =
      21.9196 - 0.08073 * T - 0.03922 * (P - 1) + c * (-4610.785 + 1.0847 * T + 0.18246 * (P - 1));
  const double H = 6860 - 3.877 * T;
  const double L = 1980 - 1.526 * T;
  double an = 0.7;
  for (int pass = 0; pass < 41; ++pass) {
    const double b = an, m = 1 - b;
    const double mu = -(G + 2 * H * b * m * m + L * (m * m * m - b * m * m) - 2 * L * m * b * b -
                        H * (b * b * b - m * b * b)) /
                      (1.987 * T);
    // k e / (k e + 1), written so that a melt without Na (e infinite) gives 1 and one without Ca 0.
    an = 1 / (1 + 1 / (std::exp(mu) * caNa));
    if (std::abs(b - an) < 1e-6) break;
  }
  return an;
}

double TModelPlagioclase_Pletchov1998::SaturatedMeltH(const TAssemblage& Assemblage, double T) {
  // More water than a silicate melt dissolves at crustal pressures: 30 wt% H2O on the melt's oxides.
  // The water comes whole, its oxygen with its hydrogen: H alone would leave the melt short of the
  // oxygen of the water it then gives up, and the degassed melt, scaled back to 100 g, would hold a
  // third more water than Moore et al. (1998) dissolve (4.26 against 3.21 wt% for an arc basalt at
  // 1 kbar and 1150 degrees C).
  constexpr double kExcessH = 30 / 9.0;
  TAssemblage copy = Assemblage;
  for (TAnalysis& a : copy.Data)
    if (a.Phase == PhaseNames[phMelt]) {
      const double added = std::max(kExcessH - a.Volatiles[volH].value, 0.0);
      a.Volatiles[volH].value += added;
      a.Volatiles[volO].value += added / 2;
      break;
    }
  auto fluid = Temporary<TModelFluid_pureH2O>(*this);
  double perMelt = 1, perFluid = 0;
  auto unavailable = [&](std::string why) {
    while (!why.empty() && why.back() == '.') why.pop_back();
    NotApplicable(false, "the water activity of the melt needs the H2O solubility (" + why + ")");
  };
  try {
    fluid->get_Melt_Volatiles_at_Sat(copy, T, perMelt, perFluid, 0);
  } catch (const EModelError_GetComposition& e) {
    unavailable(e.what());
  } catch (const EModelError_GetT& e) {
    unavailable(e.what());
  }
  return ReadMelt(copy).Volatiles[volH].value;
}

void TModelPlagioclase_Pletchov1998::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& an) {
  const double P = ModelPressure(Assemblage);
  const std::string refusal = Refusal(ReadMelt(Assemblage));
  if (!refusal.empty()) NotApplicable(false, refusal);
  double c = 0;
  const double H = ReadMelt(Assemblage).Volatiles[volH].value;
  if (H > 0) {
    const double Hsat = SaturatedMeltH(Assemblage, T);
    c = Hsat > H ? H / Hsat : 1;
  }
  const TAnalysis& melt = ReadMelt(Assemblage);
  const double y = melt.Val[oxCaO] / (melt.Val[oxCaO] + melt.Val[oxNa2O]);
  const double ab = 1 - std::min(Anorthite(T, P, y / (1 - y), c), 0.99);
  if (!std::isfinite(ab)) NotApplicable(false);
  an = StorePlagioclase(Assemblage, melt, ab, State().ThreadParameters.use_LT2004_forFe_in_Plag);
}

// ---- Weaver & Langmuir 1990, Langmuir et al. 1992 ----

std::string TWeaverLangmuirPlagioclaseModel::Refuses(const TAnalysis& melt) {
  std::string missing = MissingPlagioclaseComponent(melt);
  if (!missing.empty()) return missing;
  if (!(melt.Val[oxCaO] > 0)) return "it holds no CaO, which its anorthite component assumes";
  if (melt.Val[oxNa2O] > melt.Val[oxAl2O3])
    return "its Na exceeds its Al, which leaves no anorthite component";
  return "";
}

void TWeaverLangmuirPlagioclaseModel::Prepare(const TAnalysis& melt, double P) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_wl(x);
  X = x.Val;
  R_ = X[oxAl2O3] / (X[oxAl2O3] + 1.5 * X[oxNa2O]);
  P_ = P;
  Falling.Begin(Capacity);
  Falling.Add(1.67 * X[oxAl2O3], 5632, -(2.584 + 0.5899 * R_));
  Falling.Add(2.5 * X[oxNa2O], Langmuir ? 7357 + 7559 * R_ + 0.0506 * P_ : 7357 + 7559 * R_,
              Langmuir ? -(5.461 + 4.34 * R_) : -(5.337 + 4.34 * R_));
}

double TWeaverLangmuirPlagioclaseModel::AnorthiteTerm(double T) const {
  return 1.67 * X[oxAl2O3] * std::exp(5632 / T - (2.584 + 0.5899 * R_));
}

double TWeaverLangmuirPlagioclaseModel::AlbiteTerm(double T) const {
  const double lnD = Langmuir ? (7357 + 7559 * R_ + 0.0506 * P_) / T - (5.461 + 4.34 * R_)
                              : (7357 + 7559 * R_) / T - (5.337 + 4.34 * R_);
  return 2.5 * X[oxNa2O] * std::exp(lnD);
}

TModelPlagioclase_Weaver_Langmuir1990::TModelPlagioclase_Weaver_Langmuir1990()
    : TWeaverLangmuirPlagioclaseModel("Weaver & Langmuir 1990", "Weaver90", false) {}

TModelPlagioclase_Langmuir1992::TModelPlagioclase_Langmuir1992()
    : TWeaverLangmuirPlagioclaseModel("Langmuir et al. 1992", "Langm92 ", true) {
  pressure_allow = true;
}

// ---- Nielsen & Dungan 1983, Nielsen 1985 ----

void TNielsenPlagioclaseModel::Prepare(const TAnalysis& melt, double) {
  TAnalysis& x = Amounts(melt);
  Conv.at_fr_aris(x, SName, State());
  X = x.Val;
  Falling.Begin(Capacity);
  Falling.Add(X[oxCaO] * X[oxAl2O3] * X[oxAl2O3] * X[oxSiO2] * X[oxSiO2], K.aAn, -K.bAn);
  Falling.Add(X[oxNa2O] * X[oxSiO2] * X[oxSiO2] * X[oxSiO2], K.aAb, -K.bAb);
}

double TNielsenPlagioclaseModel::AnorthiteTerm(double T) const {
  return std::exp(K.aAn / T - K.bAn) * X[oxCaO] * X[oxAl2O3] * X[oxAl2O3] * X[oxSiO2] * X[oxSiO2];
}

double TNielsenPlagioclaseModel::AlbiteTerm(double T) const {
  return std::exp(K.aAb / T - K.bAb) * X[oxNa2O] * X[oxSiO2] * X[oxSiO2] * X[oxSiO2];
}

TModelPlagioclase_Nielsen1985::TModelPlagioclase_Nielsen1985()
    : TNielsenPlagioclaseModel("Nielsen 1985", "Niels85 ", 0.01, {16200, 8.94, 9206, 6.325}) {}

TModelPlagioclase_Nielsen_Dungan1983::TModelPlagioclase_Nielsen_Dungan1983()
    : TNielsenPlagioclaseModel("Nielsen & Dungan 1983", "Niels83 ", 0.001, {16667, 9.32, 9031, 6.25}) {}

// ---- Drake 1976 ----

TModelPlagioclase_Drake1976::TModelPlagioclase_Drake1976()
    : TPlagioclaseTwoTermModel("Drake 1976", "Drake76 ", 0.001) {}

void TModelPlagioclase_Drake1976::Prepare(const TAnalysis& melt, double) {
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  X = x.Val;
  TAnalysisNumbers former = melt.Val;
  Conv.at_fr_pl_Dr(former);
  XNa_ = former[oxNa2O];
  XSi_ = former[oxSiO2];
  Falling.Begin(Capacity);
  Falling.Add(X[oxCaO] * X[oxAl2O3] * X[oxAl2O3] * X[oxSiO2] * X[oxSiO2], 12900, -1.89);
  Falling.Add(XNa_ * XSi_ * XSi_ * XSi_, 6100, -2.29);
}

double TModelPlagioclase_Drake1976::AnorthiteTerm(double T) const {
  return std::exp(12900 / T - 1.89) * X[oxCaO] * X[oxAl2O3] * X[oxAl2O3] * X[oxSiO2] * X[oxSiO2];
}

double TModelPlagioclase_Drake1976::AlbiteTerm(double T) const {
  return std::exp(6100 / T - 2.29) * XNa_ * XSi_ * XSi_ * XSi_;
}

// ---- Danyushevsky 2001 ----

TModelPlagioclase_Danyushevsky2001::TModelPlagioclase_Danyushevsky2001()
    : TMineralModel(phPlagioclase, "Danyushevsky 2001", "Danyus01", 0.001, {oxSiO2, oxAl2O3, oxCaO, oxNa2O}) {
  pressure_allow = true;
  h2o_allow = true;
}

TModelPlagioclase_Danyushevsky2001::~TModelPlagioclase_Danyushevsky2001() = default;

double TModelPlagioclase_Danyushevsky2001::OlivineCorrection(double tOl) {
  return -0.00356345 * tOl * tOl + 8.53503 * tOl - 5113.09;
}

void TModelPlagioclase_Danyushevsky2001::Get_Temperature(const TAssemblage& Assemblage,
                                                         const std::string& caller, double& T) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  const std::string refusal = TWeaverLangmuirPlagioclaseModel::Refuses(melt);
  if (!refusal.empty()) NotApplicable(true, refusal);

  TModelPlagioclase_Weaver_Langmuir1990* weaver = &InnerModel(weaver_, *this);
  double tPl = 0;
  try {
    weaver->Get_Temperature(Assemblage, caller, tPl);
  } catch (const EModelError_GetT&) {
    NotApplicable(true);
  }
  if (!weaver->SError_Message.empty()) SError_Message = weaver->SError_Message;
  // Weaver & Langmuir found no liquidus: their fallback stands, there is nothing to correct.
  if (weaver->NoRoot(tPl)) {
    T = tPl;
    return;
  }

  // The olivine liquidus of the same melt at 1 bar.
  TAssemblage& atOneBar = atOneBar_;
  atOneBar = Assemblage;
  atOneBar.Parameters.pressure.value = 1;
  TModelOlivine_Ford1983* ford = &InnerModel(ford_, *this);
  double tOl = 0;
  try {
    ford->Get_Temperature(atOneBar, caller, tOl);
  } catch (const EModelError_GetT&) {
    NotApplicable(true, "the olivine liquidus its correction needs (Ford et al. 1983) cannot be found");
  }
  if (ford->NoRoot(tOl))
    NotApplicable(true, "the olivine liquidus its correction needs (Ford et al. 1983) cannot be found");

  const double correction = OlivineCorrection(tOl - kCelsiusToKelvin);
  T = tPl + correction;
  // The fit peaks at an olivine liquidus of about 1198 degrees C; far from it (picrites,
  // komatiites) the quadratic runs away and the temperature with it.
  if (correction < -LargeCorrection)
    SError_Message =
        "The olivine liquidus of this melt (" + Celsius(tOl) +
        ", Ford et al. 1983) lies far outside the calibration of Danyushevsky 2001: its plagioclase "
        "temperature is extrapolated by a correction of " +
        FixedDigits(correction, 6, 1) + " K.";
  if (melt.Volatiles[volH].value > 0) {
    const double h2o = MeltH2O(melt);
    T -= 74.403 * std::pow(h2o, 0.352) + 47.3464 * std::pow(h2o, 0.684861);
  } else {
    T += State().CotecticTGap;
  }
  T += (ModelPressure(Assemblage) - 1) * 5 / 1000;
  if (!(T > 0))
    NotApplicable(true, "its correction for the olivine liquidus (" + Celsius(tOl) +
                            ", Ford et al. 1983) leaves no temperature");
}

TMineralFormula TModelPlagioclase_Danyushevsky2001::Plagioclase(const TAnalysis& melt, double an,
                                                                bool withIron) {
  auto magnesium = [&](double x) {
    return melt.Val[oxMgO] > 0 ? std::max(-0.180179 * x * x + 0.27914 * x - 0.08949, 0.0) : 0.0;
  };
  TMineralFormula f;
  auto& p = f.p;
  p[oxMgO] = magnesium(an);
  p[oxNa2O] = (1 - an) * (1 - p[oxMgO]);
  p[oxCaO] = an * (1 - p[oxMgO]);
  f.Predict({oxSiO2, oxAl2O3, oxFe2O3, oxMgO, oxCaO, oxNa2O});
  if (!withIron) {
    p[oxFe2O3] = melt.Val[oxFe2O3] > 0 ? 0.147251 * an * an - 0.29122 * an + 0.1568 : 0;
    p[oxAl2O3] = 2 - p[oxNa2O] - p[oxFe2O3];
    p[oxSiO2] = p[oxNa2O] + 2;
    return f;
  }
  p[oxAl2O3] = 2 - p[oxNa2O];
  p[oxSiO2] = p[oxNa2O] + 2;
  const TPlagioclaseIron fe = LundgaardTegner2004Iron(melt, p);
  p[oxFe2O3] = fe.Fe3;
  p[oxFeO] = fe.Fe2;
  const double o = 1 - p[oxMgO] - fe.Fe2;
  p[oxNa2O] = (1 - an) * o;
  p[oxCaO] = an * o;
  p[oxAl2O3] = 2 - p[oxNa2O] - fe.Fe3;
  p[oxSiO2] = p[oxNa2O] + 2;
  f.Predict({oxFeO});
  return f;
}

void TModelPlagioclase_Danyushevsky2001::Get_Mineral_Composition(TAssemblage& Assemblage, double,
                                                                 double& an) {
  const std::string refusal = TWeaverLangmuirPlagioclaseModel::Refuses(ReadMelt(Assemblage));
  if (!refusal.empty()) NotApplicable(false, refusal);

  // The Weaver & Langmuir plagioclase at its own liquidus, written into a copy.
  TModelPlagioclase_Weaver_Langmuir1990* weaver = &InnerModel(weaver_, *this);
  TAssemblage& copy = copy_;
  copy = Assemblage;
  double tWL = 0, a0 = 0;
  try {
    weaver->Get_Temperature(copy, "not used", tWL);
    weaver->Get_Mineral_Composition(copy, tWL, a0);
  } catch (const EModelError_GetT&) {
    NotApplicable(false);
  } catch (const EModelError_GetComposition&) {
    NotApplicable(false);
  }

  an = std::min(std::exp((100 * a0 + 133.466) / 48.3074) / 100, 0.99);
  // Pressure lowers An; at pressures far beyond the calibration the term could pass below 0.
  an = std::max(an - (ModelPressure(Assemblage) - 1) * 2575.3 / 1000 / tWL / 100, 0.0);
  const TMineralFormula plagioclase =
      Plagioclase(ReadMelt(Assemblage), an, State().ThreadParameters.use_LT2004_forFe_in_Plag);
  CheckMineral(plagioclase, an);
  StoreMineralComposition(Assemblage, phPlagioclase, plagioclase);
}

// ---- Nathan & Van Kirk 1978 ----

TModelPlagioclase_Nathan1978::TModelPlagioclase_Nathan1978()
    : TMineralModel(phPlagioclase, "Nathan & VanKirk 1978", "Nathan78", 0, {oxSiO2, oxAl2O3, oxCaO, oxNa2O}) {
}

void TModelPlagioclase_Nathan1978::Get_Temperature(const TAssemblage& Assemblage, const std::string&,
                                                   double& T) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  const std::string refusal = MissingPlagioclaseComponent(melt);
  if (!refusal.empty()) NotApplicable(true, refusal);
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  const auto& X = x.Val;
  T = 1379 + 1328 * X[oxAl2O3] + 812 * X[oxTiO2] + 681 * X[oxFe2O3] + 97 * X[oxFeO] + 443 * X[oxMgO] +
      36 * X[oxCaO] - 920 * X[oxNa2O] - 1506 * X[oxK2O] +
      375 * std::log(std::pow(X[oxSiO2] * X[oxSiO2] * X[oxSiO2] * X[oxAl2O3] * (X[oxCaO] + X[oxNa2O]), 0.2)) +
      kCelsiusToKelvin;
  CheckTemperature(T);
}

void TModelPlagioclase_Nathan1978::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& an) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  const std::string refusal = MissingPlagioclaseComponent(melt);
  if (!refusal.empty()) NotApplicable(false, refusal);
  const auto& a = melt.Val;
  // Written as Na / (3.68 Ca Al / Si + Na): the same, and 0 rather than undefined without Na.
  const double ab = a[oxNa2O] / (3.68 * a[oxCaO] * a[oxAl2O3] / a[oxSiO2] + a[oxNa2O]);
  if (!std::isfinite(ab)) NotApplicable(false);
  an = StorePlagioclase(Assemblage, melt, ab, State().ThreadParameters.use_LT2004_forFe_in_Plag);
}

}  // namespace magmarin
