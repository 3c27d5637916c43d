#include "models/models_qtz.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"

namespace magmarin {

namespace {

constexpr double kCelsiusToKelvin = 273.15;

// The melt of an assemblage, to be changed (its first phase "Melt"), or nullptr.
TAnalysis* MeltOf(TAssemblage& Assemblage) {
  for (TAnalysis& a : Assemblage.Data)
    if (a.Phase == PhaseNames[phMelt]) return &a;
  return nullptr;
}

// Gives a melt in gram-atoms per 100 g the water of H gram-atoms of hydrogen per 100 g (with the
// oxygen of that water), then brings the whole back to 100 g. Returns the melt's H afterwards.
double ChargeWithWater(TAnalysis& melt, double H, const TMoleConversions& conv) {
  const double massH = VolatileMasses[volH], massO = VolatileMasses[volO];
  conv.atom_wt(melt);
  double& h = melt.Volatiles[volH].value;
  double& o = melt.Volatiles[volO].value;
  o += (H * massH - h) / massH * VolatileOxygen[volH] * massO;
  h = H * massH;
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt);
  return h;
}

}  // namespace

// ---- Quartz: pure SiO2 ----

TModelQuartzBase::TModelQuartzBase(const char* name, const char* shortName, double taccur)
    : TMineralModel(phQuartz, name, shortName, taccur, {oxSiO2}) {}

const TAnalysisNumbers& TModelQuartzBase::MeltFractions(const TAnalysis& melt, bool temperature) {
  TAnalysis& x = Amounts(melt);
  Conv.atom_frac(x);
  if (!(x.Val[oxSiO2] > 0)) NotApplicable(temperature);
  return x.Val;
}

void TModelQuartzBase::Get_Mineral_Composition(TAssemblage& Assemblage, double, double& SiN) {
  MeltFractions(ReadMelt(Assemblage), false);
  TMineralFormula quartz;
  quartz.p[oxSiO2] = 1;
  quartz.Predict({oxSiO2});
  SiN = 1;
  StoreMineralComposition(Assemblage, Phase, quartz);
}

// ---- Plechov et al. 2023 ----

TModelQuartz_Plechov2023::TModelQuartz_Plechov2023()
    : TModelQuartzBase("Plechov et al 2023", "Plech23 ", 0.01) {
  BinUseDefault = true;
  pressure_allow = true;
  h2o_allow = true;
}

void TModelQuartz_Plechov2023::NoWaterSaturation(const std::string& why) {
  SError_Message =
      "Model " + SName +
      " is not available with this setting: its water term needs the water content of the melt at "
      "fluid saturation, and " +
      why;
  throw EModelError_GetT(SError_Message);
}

TModel& TModelQuartz_Plechov2023::FluidModel() {
  TModel* fluid = nullptr;
  if (Owner != nullptr) {
    fluid = Owner->Resolve(State().SelectedMineralModels[phFluid - 1]);
    if (fluid == nullptr) fluid = Owner->MineralSet(phFluid).getDefaultModel();
  }
  if (fluid == nullptr) NoWaterSaturation("no fluid model is chosen.");
  return *fluid;
}

// The fluid model only ever takes water out of a melt (degassing at the pressure): the melt is
// first given more water than it can dissolve, so that what stays after degassing is the water
// content at saturation. Saturation is recognised by the fluid model having removed water; a
// charge that stays dissolved is doubled, up to a melt of 50 wt% H2O.
double TModelQuartz_Plechov2023::SaturationH(TModel& fluid, const TAssemblage& Assemblage, double T,
                                             double& charge) {
  const double h2oPerH = VolatileMasses[volH] + VolatileOxygen[volH] * VolatileMasses[volO];
  const double maxCharge = 50 / h2oPerH;
  for (;;) {
    TAssemblage copy = Assemblage;
    TAnalysis* melt = MeltOf(copy);
    if (melt == nullptr) NotApplicable(true);
    const double charged = ChargeWithWater(*melt, charge, Conv);
    double perMelt = 1, perFluid = 0;
    try {
      fluid.get_Melt_Volatiles_at_Sat(copy, T, perMelt, perFluid, 0);
    } catch (const EModelError_GetComposition& e) {
      const std::string why = fluid.SError_Message.empty() ? e.what() : fluid.SError_Message;
      fluid.SError_Message.clear();
      NoWaterSaturation("the fluid model " + fluid.SName + " gave none: " + why);
    } catch (const EModelError_GetT& e) {
      const std::string why = fluid.SError_Message.empty() ? e.what() : fluid.SError_Message;
      fluid.SError_Message.clear();
      NoWaterSaturation("the fluid model " + fluid.SName + " gave none: " + why);
    }
    const double H = ReadMelt(copy).Volatiles[volH].value;
    if (H < charged * (1 - 1e-6)) {
      if (!(H > 0)) NoWaterSaturation("the fluid model " + fluid.SName + " left no water in the melt.");
      return H;
    }
    if (charge >= maxCharge)
      NoWaterSaturation("the fluid model " + fluid.SName + " dissolves even 50 wt% H2O in this melt at " +
                        FloatToStr(ModelPressure(Assemblage)) + " bar.");
    charge = std::min(2 * charge, maxCharge);
  }
}

// Plechov et al. 2023. The water factor w = H / H_sat (1 for a melt at or beyond saturation) is
// the share of the full water drop the melt's water brings; H_sat depends on T, so T is iterated:
// each cycle evaluates w at the current T, and the next T is the secant estimate of the fixed
// point T = T_dry - 342.73031 w(T) (the plain step T_dry - 342.73031 w in the first cycle or when
// the secant leaves [T_dry - 342.73031, T_dry]). A fluid model whose solubility falls steeply with
// T makes the plain step oscillate for many cycles; the secant reaches the same fixed point in a
// few. After ten cycles the melt is taken as saturated (w = 1), with a warning.
void TModelQuartz_Plechov2023::Get_Temperature(const TAssemblage& Assemblage, const std::string&, double& T) {
  const TAnalysis& melt = ReadMelt(Assemblage);
  const TAnalysisNumbers& X = MeltFractions(melt, true);
  const double P = ModelPressure(Assemblage);
  const double Tdry = 1863.34 - 3589.33 * X[oxAl2O3] - 3444.67 * X[oxTiO2] - 914 * X[oxFe2O3] -
                      1320.17 * X[oxFeO] - 1177.87 * X[oxMgO] - 132.843 * X[oxCaO] - 2589.13 * X[oxNa2O] -
                      3249.35 * X[oxK2O] - 15.722 * std::sqrt(X[oxAl2O3] * (X[oxNa2O] + X[oxK2O])) +
                      197.4464 * P / 10000 + kCelsiusToKelvin;
  CheckTemperature(Tdry);

  // A run that assumes fluid saturation takes the full drop; a dry melt none.
  const double H = melt.Volatiles[volH].value;
  double w = 0;
  bool fixed = true;
  if (Owner != nullptr && State().ThreadParameters.H2Osaturated)
    w = 1;
  else if (H > 0)
    fixed = false;
  TModel* fluid = fixed ? nullptr : &FluidModel();
  double charge = std::max(2 * H, 0.02);

  T = Tdry;
  int n = 0;
  double Told = T, Tprev = 0, fprev = 0;
  bool secant = false;
  do {
    Told = T;
    if (!fixed && n > 10) {
      w = 1;
      fixed = true;
    } else if (!fixed) {
      w = std::min(1.0, H / SaturationH(*fluid, Assemblage, T, charge));
    }
    const double g = Tdry - WaterDrop * w;
    const double f = T - g;
    double next = g;
    if (!fixed && secant && f != fprev) {
      const double s = T - f * (T - Tprev) / (f - fprev);
      if (s >= Tdry - WaterDrop && s <= Tdry) next = s;
    }
    Tprev = T;
    fprev = f;
    secant = true;
    T = next;
    ++n;
  } while (std::abs(Told - T) >= Taccur && n <= 20);
  if (n > 10)
    SError_Message = "Exit from TModelQuartz_Plechov2023.Get_Temperature by the number of cycles " +
                     std::to_string(n) + ".";
  CheckTemperature(T);
}

// ---- Nathan & Van Kirk 1978 ----

TModelQuartz_Nathan1978::TModelQuartz_Nathan1978()
    : TModelQuartzBase("Nathan & VanKirk 1978", "Nathan78", 0) {}

void TModelQuartz_Nathan1978::Get_Temperature(const TAssemblage& Assemblage, const std::string&, double& T) {
  const TAnalysisNumbers& X = MeltFractions(ReadMelt(Assemblage), true);
  T = 1598 - 1204 * X[oxAl2O3] - 97 * X[oxTiO2] - 914 * X[oxFe2O3] - 857 * X[oxFeO] - 224 * X[oxMgO] -
      825 * X[oxCaO] - 2252 * X[oxNa2O] - 2996 * X[oxK2O] -
      575 * std::sqrt(X[oxAl2O3] * (X[oxNa2O] + X[oxK2O])) + kCelsiusToKelvin;
  CheckTemperature(T);
}

}  // namespace magmarin
