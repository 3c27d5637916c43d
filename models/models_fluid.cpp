#include "models/models_fluid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/exceptions.h"
#include "core/library.h"
#include "models/descriptors.h"
#include "models/mineral_common.h"
#include "models/models_saturation.h"

namespace magmarin {

// ---- Shared pieces ----

void DescribeFluidModel(TModel& m, const char* name, const char* shortName) {
  m.SName = name;
  m.SNameShort = shortName;
  m.type_id = TModel_type::Fluid_Composition;
  m.Phases[phFluid] = true;
  m.pressure_allow = true;
  m.h2o_allow = true;
}

double FluidCO2Number(const TAnalysis& fluid) {
  const double c = fluid.Volatiles[volCplus].value, h2o = fluid.Volatiles[volH].value / 2;
  return c + h2o > 0 ? c / (c + h2o) : 0;
}

double LargestCubicRoot(double a2, double a1, double a0) {
  const double p = a1 - a2 * a2 / 3;
  const double q = 2 * a2 * a2 * a2 / 27 - a2 * a1 / 3 + a0;
  const double disc = q * q / 4 + p * p * p / 27;
  if (disc > 0) {
    const double s = std::sqrt(disc);
    return std::cbrt(-q / 2 + s) + std::cbrt(-q / 2 - s) - a2 / 3;
  }
  const double r = std::sqrt(-p / 3);
  if (r == 0) return -a2 / 3;  // a triple root
  const double phi = std::acos(std::clamp(-q / 2 / (r * r * r), -1.0, 1.0));
  return 2 * r * std::cos(phi / 3) - a2 / 3;
}

double AnalysisMass(const TAnalysis& a) {
  double m = 0;
  for (size_t i = 0; i < NOxides; ++i) m += a.Val[i] * CationMasses[i];
  for (size_t j = 0; j < NVolatiles; ++j) m += a.Volatiles[j].value * VolatileMasses[j];
  for (size_t t = 0; t < NTraces; ++t) m += a.Trace_elements[t].value * TraceMasses[t];
  return m;
}

void ScaleAnalysis(TAnalysis& a, double f) {
  for (double& v : a.Val) v *= f;
  for (auto& v : a.Volatiles) v.value *= f;
  for (auto& t : a.Trace_elements) t.value *= f;
}

TMeltOxides MeltOxides(const TAnalysis& melt) {
  TMeltOxides ox;
  for (size_t i = 0; i < NOxides; ++i) ox.n[i] = melt.Val[i] / (CationsPerOxide[i]);
  // Ferric iron counted as ferrous: one FeO per Fe atom.
  ox.n[oxFeO] = melt.Val[oxFeO] + melt.Val[oxFe2O3];
  ox.n[oxFe2O3] = 0;
  ox.sum = 0;
  for (double v : ox.n) ox.sum += v;
  return ox;
}

std::optional<std::pair<double, double>> FirstSignChange(const std::function<double(double)>& f, double lo,
                                                         double hi, double factor) {
  double a = lo, fa = f(a);
  while (a < hi) {
    const double b = std::min(a * factor, hi);
    const double fb = f(b);
    if ((fa > 0) != (fb > 0)) return std::make_pair(a, b);
    a = b;
    fa = fb;
  }
  return std::nullopt;
}

double BisectRoot(const std::function<double(double)>& f, double lo, double hi, double relTol) {
  double flo = f(lo);
  for (int i = 0; i < 200 && hi - lo > relTol * std::max(std::fabs(hi), 1e-300); ++i) {
    const double mid = (lo + hi) / 2;
    const double fm = f(mid);
    if ((fm > 0) == (flo > 0)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2;
}

double BrentRoot(const std::function<double(double)>& f, double lo, double hi, double flo, double fhi,
                 double relTol) {
  // Brent (1973), Algorithms for Minimization without Derivatives, chapter 4.
  double a = lo, b = hi, fa = flo, fb = fhi;
  if (fa == 0) return a;
  if (fb == 0) return b;
  double c = a, fc = fa, d = b - a, e = d;
  for (int i = 0; i < 200; ++i) {
    if ((fb > 0) == (fc > 0)) {
      c = a;
      fc = fa;
      d = e = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol = 2 * std::numeric_limits<double>::epsilon() * std::fabs(b) +
                       0.5 * relTol * std::max(std::fabs(b), 1e-300);
    const double m = (c - b) / 2;
    if (std::fabs(m) <= tol || fb == 0) return b;
    if (std::fabs(e) >= tol && std::fabs(fa) > std::fabs(fb)) {
      const double s = fb / fa;
      double p = 0, q = 0;
      if (a == c) {
        p = 2 * m * s;
        q = 1 - s;
      } else {
        const double qa = fa / fc, r = fb / fc;
        p = s * (2 * m * qa * (qa - r) - (b - a) * (r - 1));
        q = (qa - 1) * (r - 1) * (s - 1);
      }
      if (p > 0)
        q = -q;
      else
        p = -p;
      if (2 * p < std::min(3 * m * q - std::fabs(tol * q), std::fabs(e * q))) {
        e = d;
        d = p / q;
      } else {
        d = e = m;
      }
    } else {
      d = e = m;
    }
    a = b;
    fa = fb;
    b += std::fabs(d) > tol ? d : (m > 0 ? tol : -tol);
    fb = f(b);
  }
  return b;
}

// ---- The fluid operations from a model's two relations ----

std::string RefusalText(const TModel& model, const std::string& why) {
  return "Model " + model.SName + " cannot be applied to this melt: " + why;
}

void RefuseMelt(TModel& model, const std::string& why) {
  model.Flag_FindSolution = false;
  model.SError_Message = RefusalText(model, why);
  throw EModelError_GetComposition(model.SError_Message);
}

void TFluidSolubilityModel::Refuse(const std::string& why) {
  RefuseMelt(*this, why);
}

const TAnalysis& TFluidSolubilityModel::CheckedMelt(const TAssemblage& Assemblage, double T) {
  if (!std::isfinite(T) || !(T > 0)) Refuse("the temperature is not above 0 K.");
  const TAnalysis& melt = ReadMelt(Assemblage);
  double oxides = 0;
  for (double v : melt.Val) oxides += std::max(v, 0.0);
  if (!(oxides > 0) || !std::isfinite(oxides)) Refuse("the melt holds no oxide.");
  if (melt.Volatiles[volH].value < 0 || melt.Volatiles[volCplus].value < 0)
    Refuse("the melt H2O or CO2 is negative.");
  return melt;
}

double TFluidSolubilityModel::FirstWaterRoot(const std::function<double(double)>& residual, double dryMass,
                                             double hBelow) {
  // The dissolved water is the first crossing above none: far above it the composition terms of a
  // melt made mostly of water run out of the models' range. Up to 20 times the dry melt's mass of
  // water (95 wt%), far beyond any magmatic melt. The scan steps up by a quarter from the amount the
  // model knows to lie below the root (a few steps), else from nearly none (some 140 steps).
  constexpr double hLow = 1e-12;
  const double hMax = 20 * dryMass / MassH2O;
  double a = hLow, fa = 0;
  if (hBelow > hLow && hBelow < hMax && !((fa = residual(hBelow)) > 0)) {
    a = hBelow;
  } else {
    a = hLow;
    fa = residual(hLow);
    if (fa >= 0) return BisectRoot(residual, 0, hLow, 1e-6);
  }
  while (a < hMax) {
    const double b = std::min(a * 1.25, hMax);
    const double fb = residual(b);
    if ((fa > 0) != (fb > 0)) return BrentRoot(residual, a, b, fa, fb, 1e-13);
    a = b;
    fa = fb;
  }
  Refuse("the melt would hold more than 95 wt% H2O.");
}

void TFluidSolubilityModel::Get_Sat_Pressure(const TAssemblage& Assemblage, double T, double& Press) {
  const TAnalysis& melt = CheckedMelt(Assemblage, T);
  double XH2O = 1;
  Press = SaturationPressure(melt, T, XH2O);
  if (std::isinf(Press))
    Refuse("the melt holds more H2O than dissolves at any pressure up to " +
           FloatToStr(MaxSaturationPressure) + " bar.");
}

TFluidSolubilityModel::TEquilibrium TFluidSolubilityModel::Equilibrate(const TDryMelt& dry, double h0,
                                                                       double c0, double cInert, double P,
                                                                       double T) {
  // The fluid holds what the melt gives up: its H2O mole fraction X must equal the share of H2O in
  // what left the melt. The residual below falls from h0 at X = 0 to minus the CO2 at X = 1.
  TEquilibrium e;
  auto at = [&](double X) {
    Dissolved(dry, P, T, X, e.h, e.c);
    if (!CO2Soluble) e.c = c0;
    const double hf = h0 - e.h;
    const double cf = CO2Soluble ? c0 - e.c : cInert;
    return hf * (1 - X) - cf * X;
  };
  const double fluidCO2 = CO2Soluble ? c0 : cInert;
  if (fluidCO2 <= 0)
    e.XH2O = 1;
  else if (h0 <= 0)
    e.XH2O = 0;
  else {
    // Halvings first: from the whole of [0, 1] the interpolating steps of a faster method can reach
    // fluid compositions (much CO2 at a high pressure) under which the relations give no melt at
    // all. Within a thousandth around the root Brent's method, which keeps to its bracket, ends it.
    double lo = 0, hi = 1, flo = at(0), fhi = -fluidCO2;  // at X = 1 no CO2 dissolves
    while (hi - lo > 1e-3) {
      const double mid = (lo + hi) / 2, fm = at(mid);
      if ((fm > 0) == (flo > 0)) {
        lo = mid;
        flo = fm;
      } else {
        hi = mid;
        fhi = fm;
      }
    }
    e.XH2O = BrentRoot(at, lo, hi, flo, fhi, 1e-13);
  }
  at(e.XH2O);
  const double hf = h0 - e.h, cf = CO2Soluble ? c0 - e.c : 0;
  if (hf + cf <= 0) {  // an undersaturated melt keeps (or takes back) all of it
    e.h = h0;
    e.c = c0;
  } else {
    if (hf < 0) e.h = h0;
    if (cf < 0) e.c = c0;
  }
  return e;
}

void TFluidSolubilityModel::get_Melt_Volatiles_at_Sat(TAssemblage& Assemblage, double T, double& per_melt,
                                                      double& per_fluid, int fluid_requested) {
  if (fluid_requested != 0 && fluid_requested != 1) Refuse("the fluid request is neither 0 nor 1.");
  CheckedMelt(Assemblage, T);
  const double P = ModelPressure(Assemblage);
  if (!std::isfinite(P) || !(P > 0)) Refuse("the pressure is not above 0 bar.");
  if (fluid_requested == 1 && !(per_melt > 0)) Refuse("the amount of melt beside the fluid is not above 0.");

  const std::string fluidName = PhaseNames[phFluid];
  const bool fluidPresent = per_fluid > 0 && FindPhase(Assemblage, fluidName) >= 0;
  if (!fluidPresent) SetPhase(Assemblage, EmptyFluid(), fluidName);
  int mi = -1;
  for (size_t i = 0; i < Assemblage.Data.size() && mi < 0; ++i)
    if (Assemblage.Data[i].Phase == PhaseNames[phMelt]) mi = static_cast<int>(i);
  const int fi = FindPhase(Assemblage, fluidName);
  TAnalysis& melt = Assemblage.Data[static_cast<size_t>(mi)];
  TAnalysis& fluid = Assemblage.Data[static_cast<size_t>(fi)];

  if (fluid_requested == 0) {
    double XH2O = 1;
    const double Psat = SaturationPressure(melt, T, XH2O);
    if (Psat <= P + Pressure_Calc_Precision) return;
  }

  // Amounts on the basis of 100 g of melt: the fluid present weighs 100 k g beside it.
  const double k = fluidPresent && per_melt > 0 ? per_fluid / per_melt : 0;
  const double hm = melt.Volatiles[volH].value / 2, cm = melt.Volatiles[volCplus].value;
  const TDryMelt dry{melt, AnalysisMass(melt) - MassH2O * hm - MassCO2 * cm};
  if (!(dry.dryMass > 0)) Refuse("the melt holds nothing but H2O and CO2.");
  TAnalysis base = fluid;
  ScaleAnalysis(base, k);
  double& bH = base.Volatiles[volH].value;
  double& bC = base.Volatiles[volCplus].value;
  double& bO = base.Volatiles[volO].value;
  // The H of H2S and CH4 is not water.
  const double hFluid =
      std::max(0.0, bH - 2 * base.Volatiles[volSminus].value - 4 * base.Volatiles[volCminus].value) / 2;
  double h0 = hm, c0 = cm, cInert = 0;
  if (fluid_requested == 1) {
    // The fluid's H2O (and CO2, where the model dissolves it) joins the melt's in the exchange.
    h0 += hFluid;
    bH -= 2 * hFluid;
    bO -= hFluid;
    if (CO2Soluble) {
      c0 += bC;
      bO -= 2 * bC;
      bC = 0;
    } else {
      cInert = bC;
    }
  }
  const TEquilibrium e = Equilibrate(dry, h0, c0, cInert, P, T);

  // The melt keeps e.h and e.c; the rest of the exchanged H2O and CO2 is the fluid's.
  const double dh = h0 - e.h, dc = c0 - e.c;
  melt.Volatiles[volH].value = 2 * e.h;
  melt.Volatiles[volCplus].value = e.c;
  melt.Volatiles[volO].value -= (hm - e.h) + 2 * (cm - e.c);
  bH += 2 * dh;
  bC += dc;
  bO += dh + 2 * dc;
  const double meltMass = AnalysisMass(melt), fluidMass = AnalysisMass(base);
  ScaleAnalysis(melt, 100 / meltMass);
  const std::string name = fluid.Name;
  if (fluidMass > 1e-12) {
    ScaleAnalysis(base, 100 / fluidMass);
    fluid = base;
  } else {
    fluid = EmptyFluid();
  }
  fluid.Phase = fluidName;
  fluid.Name = name;
  if (per_melt > 0) {
    const double total = per_melt + per_fluid;
    per_melt *= meltMass / 100;
    per_fluid = fluidMass > 1e-12 ? total - per_melt : 0;
  }
}

const TAnalysis& EmptyFluid() {
  static const TAnalysis empty = [] {
    TAnalysis f;
    ClearAnalysis(f, PhaseNames[phFluid], "");
    f.Und.fill(true);  // a fluid holds no oxide
    return f;
  }();
  return empty;
}

// ---- VolatileCalc (Newman & Lowenstern 2002) ----

namespace {

// Modified Redlich–Kwong equation of state of Holloway (1977) for pure H2O and pure CO2, as VolatileCalc
// uses it; the fluid mixes ideally (Lewis and Randall), so each species has its pure-fluid coefficient.
// The a terms of Holloway are in atm cm6 K^0.5 / mol2: with R in cm3 bar / (K mol) they are taken to
// bar (x 1.01325). Left in atm they put the saturation pressure of a wet basalt 0.16 % (1200 degrees
// C) to 0.22 % (1100 degrees C) below VolatileCalc's.
constexpr double VcR = 83.14321;  // cm3 bar / (K mol)
constexpr double VcBarPerAtm = 1.01325;
constexpr double VcB_H2O = 14.6, VcB_CO2 = 29.7;  // cm3 / mol

double VcA_H2O(double T) {
  const double t = T - 273.15;
  return (166800000.0 - 193080 * t + 186.4 * t * t - 0.071288 * t * t * t) * VcBarPerAtm;
}
double VcA_CO2(double T) {
  const double t = T - 273.15;
  return (73030000.0 - 71400 * t + 21.57 * t * t) * VcBarPerAtm;
}

// ln of the fugacity coefficient; NaN where the equation has no physical root.
double LnPhiRK(double a, double b, double P, double T) {
  if (!(a > 0)) return NAN;
  const double A = a * P / (VcR * VcR * std::pow(T, 2.5)), B = b * P / (VcR * T);
  const double Z = LargestCubicRoot(-1, A - B - B * B, -A * B);
  if (!(Z > B)) return NAN;
  return Z - 1 - std::log(Z - B) - A / B * std::log(1 + B / Z);
}

// Basalt (Dixon 1997, with the SiO2 terms of VolatileCalc) and rhyolite constants.
constexpr double BasaltRest = 36.594, RhyoliteRest = 32.5;  // g of melt per mole of the rest
constexpr double Vc_R2 = 83.144448;                         // cm3 bar / (K mol), volume terms
constexpr double RhyoliteInvT0 = 0.0008903450977598917;     // 1 / K, near 1 / (850 degrees C)
double PiCO2(double SiO2) {
  return (8.7e-6 - 1.698e-7 * SiO2) / 3.8e-7;
}
double PiH2O(double SiO2) {
  return (1.29e-6 * SiO2 - 3.04e-5) / 3.28e-5;
}

// The factor that turns a fugacity (bar) into the dissolved mole fraction: x = f * factor.
double H2OFactor(bool basalt, double SiO2, double P, double T) {
  if (basalt) return 3.28e-5 * PiH2O(std::clamp(SiO2, 40.0, 49.0)) * std::exp(-12 * (P - 1) / (Vc_R2 * T));
  return 0.0323 / 712.2 *
         std::exp(-5 * (P - 799) / (Vc_R2 * T) + (1 / T - RhyoliteInvT0) * 2224.2351046698873);
}
double CO2Factor(bool basalt, double SiO2, double P, double T) {
  if (basalt) return 3.8e-7 * PiCO2(std::clamp(SiO2, 40.0, 49.0)) * std::exp(-23 * (P - 1) / (Vc_R2 * T));
  return 3.97e-4 / 901.6 * std::exp(-28 * (P - 750) / (Vc_R2 * T) + (1 / T - RhyoliteInvT0) * 4861 / 1.9872);
}

// Mole fraction of molecular water from the moles of total water, of the rest of the melt and of
// CO2, and the water wt%. Above 0.6 wt% the hydroxyl fraction y solves the speciation equation
// F(y) = 0; F rises from minus infinity at y = 0 to plus infinity where H2Om or the free oxygen runs
// out, so Newton's steps are kept inside that interval (a step outside bisects instead).
double MolecularWater(double nH2O, double nRest, double nCO2, double WtH2O, bool basalt) {
  if (WtH2O < 0.6)
    return basalt ? std::exp(-5.827) * std::pow(WtH2O, 1.855) : std::exp(-5.526) * std::pow(WtH2O, 1.977);
  const double K0 = basalt ? 9.143 : 9.345, K1 = basalt ? 3.295 : 4.304, K2 = basalt ? 12.038 : 12.554,
               K3 = basalt ? 1.144 : 4.656, K4 = basalt ? 9.887 : 12.906;
  const double v = nH2O / (nH2O + nRest), w = 1 - v, u = nH2O / (nH2O + nRest + nCO2);
  double lo = 0, hi = 2 * std::min(v, w);
  double y = 0.01;
  if (v - 0.6 * y <= 0) y = (1.998 * v + 0.01) / 2;
  if (w - y / 2 <= 0) y = (1.998 * w + 0.01) / 2;
  if (y == 0) y = 0.005;
  if (!(y > lo && y < hi)) y = (lo + hi) / 2;
  for (int i = 0; i < 200; ++i) {
    const double a = v - y / 2, b = w - y / 2;
    const double F = std::log(y * y / (a * b)) + K0 - K1 * (y - 1) - K2 * (w - y) - K3 * (v - y);
    if (F > 0)
      hi = y;
    else
      lo = y;
    const double dF = (2 * a * b + (y / 2) * (a + b)) / (y * a * b) + K4;
    double next = y - F / dF;
    if (!(next > lo && next < hi)) next = (lo + hi) / 2;
    const bool done = std::fabs(next - y) <= 1e-12 || hi - lo <= 1e-15;
    y = next;
    if (done) break;
  }
  return std::max(0.0, u - y / 2);
}

}  // namespace

TModelFluid_VolatileCalc::TModelFluid_VolatileCalc() {
  DescribeFluidModel(*this, "VolatileCalc 2002", "VltlCalc");
  Pressure_Calc_Precision = 3.0;
  needs_100bar_and_10ppm_CO2 = true;
  SaturationCounterpart = "Newman & Lowenstern 2002";
  SetMajorVolatiles(*this, {volH, volCplus, volO});
}

double TModelFluid_VolatileCalc::SaturationPressure(const TAnalysis& melt, double T, double& XH2O) {
  WtH2O = melt.Volatiles[volH].value * MassH2O / 2;
  PPMCO2 = melt.Volatiles[volCplus].value * MassCO2 * 10000;
  const double SiO2 = melt.Val[oxSiO2] * (CationMasses[oxSiO2] + 2 * VolatileMasses[volO]);
  basalt = SiO2 < 63;
  GH2O = 1;
  GCO2 = 0;
  XH2O = 1;
  if (WtH2O <= 0 && PPMCO2 <= 0) return 0;

  // Moles of the dissolved species in 100 g of melt.
  const double nCO2 = PPMCO2 * 1e-4 / MassCO2, nH2O = WtH2O / MassH2O;
  const double nRest = (100 - WtH2O - PPMCO2 * 1e-4) / (basalt ? BasaltRest : RhyoliteRest);
  const double xCO2 = nCO2 / (nCO2 + nRest + nH2O);
  const double xH2Om = MolecularWater(nH2O, nRest, nCO2, WtH2O, basalt);
  // Fluid mole fractions at P: the fugacity the melt sets over the pure-fluid fugacity phi * P.
  double XH = 0, XC = 0;
  auto excess = [&](double P) {
    const double lnPhiH = LnPhiRK(VcA_H2O(T), VcB_H2O, P, T), lnPhiC = LnPhiRK(VcA_CO2(T), VcB_CO2, P, T);
    if (!std::isfinite(lnPhiH) || !std::isfinite(lnPhiC))
      Refuse("the fugacity equation has no solution at " + FloatToStr(P) + " bar and " + FloatToStr(T) +
             " K.");
    XH = xH2Om / H2OFactor(basalt, SiO2, P, T) / (std::exp(lnPhiH) * P);
    XC = xCO2 / CO2Factor(basalt, SiO2, P, T) / (std::exp(lnPhiC) * P);
    return XH + XC - 1;
  };

  // VolatileCalc's search: from the pressure the rhyolite relations give for this H2O and CO2, step
  // towards saturation (up while the fluid fractions add up to more than 1), halving the step at
  // each change of direction.
  const double W2 = WtH2O * WtH2O;
  const double qa = 3.4e-7 * W2 + 2.965e-5, qb = 0.46869397 - 0.006625 * W2;
  const double qc = 3.85984668 - PPMCO2 - 70 * WtH2O - 20.92857143 * W2;
  const double disc = qb * qb - 4 * qa * qc;
  double P = disc > 0 ? std::max(1.0, (-qb + std::sqrt(disc)) / (2 * qa)) : 1.0;
  double step = P / 100;
  int lastDir = 0;
  bool converged = false;
  for (int round = 0; round < 100 && !converged; ++round) {
    const double d = excess(P);
    if (std::fabs(d) < 0.001 && step < Pressure_Calc_Precision / 30) {
      converged = true;
      break;
    }
    const int dir = d > 0 ? 1 : (d < 0 ? -1 : 0);
    if (dir == 0 || (dir < 0 && P <= 1)) {  // at the root, or saturated below 1 bar: 1 bar
      converged = true;
      break;
    }
    if (lastDir != 0 && dir != lastDir) step /= 2;
    lastDir = dir;
    P = std::max(1.0, P + dir * step);
  }
  if (!converged) {
    // The steps never grow, so a start far from the root runs out of rounds: bracket the root instead.
    if (excess(1) <= 0) {
      P = 1;
    } else {
      const auto bracket = FirstSignChange(excess, 1, MaxSaturationPressure, 1.25);
      if (!bracket) Refuse("the melt does not saturate below " + FloatToStr(MaxSaturationPressure) + " bar.");
      P = BisectRoot(excess, bracket->first, bracket->second, 1e-9);
    }
  }
  const double d = excess(P);
  GH2O = XH / (d + 1);
  GCO2 = XC / (d + 1);
  XH2O = GH2O;
  return P;
}

void TModelFluid_VolatileCalc::Dissolved(const TDryMelt& dry, double P, double T, double XH2O, double& h,
                                         double& c) {
  const TAnalysis& melt = dry.melt;
  const double SiO2mass = melt.Val[oxSiO2] * (CationMasses[oxSiO2] + 2 * VolatileMasses[volO]);
  basalt = SiO2mass / AnalysisMass(melt) * 100 < 63;
  const double nRest = dry.dryMass / (basalt ? BasaltRest : RhyoliteRest);
  const double lnPhiH = LnPhiRK(VcA_H2O(T), VcB_H2O, P, T), lnPhiC = LnPhiRK(VcA_CO2(T), VcB_CO2, P, T);
  if (!std::isfinite(lnPhiH) || !std::isfinite(lnPhiC))
    Refuse("the fugacity equation has no solution at " + FloatToStr(P) + " bar and " + FloatToStr(T) + " K.");
  const double fH2O = XH2O * std::exp(lnPhiH) * P, fCO2 = (1 - XH2O) * std::exp(lnPhiC) * P;

  // CO2 (carbonate or molecular) in closed form for a given water; SiO2 of the melt it makes.
  auto CO2For = [&](double hh) {
    double cc = 0;
    for (int i = 0; i < 50; ++i) {
      const double SiO2 = SiO2mass / (dry.dryMass + MassH2O * hh + MassCO2 * cc) * 100;
      const double x = fCO2 * CO2Factor(basalt, SiO2, P, T);
      if (!(x < 1)) Refuse("the melt would hold more CO2 than melt at " + FloatToStr(P) + " bar.");
      const double next = x * (nRest + hh) / (1 - x);
      const bool done = std::fabs(next - cc) <= 1e-15 * std::max(1.0, next);
      cc = next;
      if (done) break;
    }
    return cc;
  };
  auto residual = [&](double hh) {
    const double cc = CO2For(hh);
    const double mass = dry.dryMass + MassH2O * hh + MassCO2 * cc;
    const double SiO2 = SiO2mass / mass * 100;
    const double W = MassH2O * hh / mass * 100;
    return MolecularWater(hh, nRest, cc, W, basalt) - fH2O * H2OFactor(basalt, SiO2, P, T);
  };
  if (fH2O <= 0) {
    h = 0;
  } else {
    // Below the root: molecular water is a part of all the water, u = h / (h + rest + CO2), and the
    // fugacity asks for at least fH2O times the factor at the least SiO2 (40 wt% for basalt, where
    // the term is held; the rhyolite factor has no SiO2). So h < x rest / (1 - x) leaves the melt
    // short of water.
    const double x = fH2O * H2OFactor(basalt, 40, P, T);
    h = FirstWaterRoot(residual, dry.dryMass, x < 1 ? x * nRest / (1 - x) : 0);
  }
  c = fCO2 > 0 ? CO2For(h) : 0;
}

// ---- Pure H2O ----

TModelFluid_pureH2O::TModelFluid_pureH2O() {
  DescribeFluidModel(*this, "Pure H2O", "PureH2O ");
  SaturationCounterpart = "Moore et al. 1998";
  SetMajorVolatiles(*this, {volH, volO});
}

void TModelFluid_pureH2O::Get_Sat_Pressure(const TAssemblage& Assemblage, double T, double& Press) {
  OnFreshInstance<TModelSaturation_Moore1998>(*this,
                                              [&](TModel& m) { m.Get_Sat_Pressure(Assemblage, T, Press); });
}

void TModelFluid_pureH2O::get_Melt_Volatiles_at_Sat(TAssemblage& Assemblage, double T, double& per_melt,
                                                    double& per_fluid, int fluid_requested) {
  OnFreshInstance<TModelSaturation_Moore1998>(*this, [&](TModel& m) {
    m.get_Melt_Volatiles_at_Sat(Assemblage, T, per_melt, per_fluid, fluid_requested);
  });
}

// ---- Iacono-Marziano et al. 2012 ----

namespace {

// The NBO/O parameter set (hydrous): H2O in wt%, CO2 (as carbonate) in ppm, pressures in bar.
constexpr double IM_aH2O = 0.521, IM_bH2O = 2.116, IM_BH2O = -3.244, IM_CH2O = -0.022;
constexpr double IM_dH2O = -16.4, IM_dAI = 4.4, IM_dFeMg = -17.1, IM_dNaK = 22.8, IM_eCO2 = 17.3,
                 IM_BCO2 = -6.0, IM_CCO2 = 0.12;

struct TIaconoTerms {
  double NBO_O = 0, x_AI = 0, sum_x = 0;
};

// The composition terms on mole fractions of the oxides and of H2O (one molecule per 2 H).
std::optional<TIaconoTerms> IaconoTerms(const TMeltOxides& ox, double nH2O) {
  const double s = ox.sum + nH2O;
  auto x = [&](int i) { return ox.n[static_cast<size_t>(i)] / s; };
  const double xh = nH2O / s;
  const double alkalis = x(oxCaO) + x(oxNa2O) + x(oxK2O);
  const double O = 2 * x(oxSiO2) + 2 * x(oxTiO2) + 3 * x(oxAl2O3) + x(oxMgO) + x(oxFeO) + x(oxCaO) +
                   x(oxNa2O) + x(oxK2O) + xh;
  if (!(alkalis > 0) || !(O > 0)) return std::nullopt;
  TIaconoTerms t;
  t.NBO_O = 2 * (xh + x(oxK2O) + x(oxNa2O) + x(oxCaO) + x(oxMgO) + x(oxFeO) - x(oxAl2O3)) / O;
  t.x_AI = x(oxAl2O3) / alkalis;
  t.sum_x =
      IM_dAI * t.x_AI + IM_dH2O * xh + IM_dFeMg * (x(oxFeO) + x(oxMgO)) + IM_dNaK * (x(oxNa2O) + x(oxK2O));
  return t;
}

}  // namespace

TModelFluid_Iacono2012::TModelFluid_Iacono2012() {
  DescribeFluidModel(*this, "Iacono-Marziano et al 2012", "Iacono12");
  SaturationCounterpart = "Iacono-Marziano et al 2012";
  BinUseDefault = true;
  Pressure_Calc_Precision = 3.0;
  SetMajorVolatiles(*this, {volH, volCplus, volO});
}

double TModelFluid_Iacono2012::SaturationPressure(const TAnalysis& melt, double T, double& XH2O) {
  ElemLiq = melt;
  LoopCount = 0;
  const double H = melt.Volatiles[volH].value, C = melt.Volatiles[volCplus].value;
  WtH2O = H * MassH2O / 2;
  PPMCO2 = C * MassCO2 * 10000;
  XH2O = 1;
  // Below about 0.06 wt% H2O and 1 ppm CO2 the melt is taken as dry.
  if (H <= 0.0067 && C <= 2.7e-5) return 0;
  const auto terms = IaconoTerms(MeltOxides(melt), H / 2);
  if (!terms) Refuse("it holds no CaO, Na2O or K2O.");
  NBO_O = terms->NBO_O;
  x_AI = terms->x_AI;
  sum_x = terms->sum_x;

  // Partial pressures that dissolve the melt's H2O and CO2, at total pressure P.
  double PH2O = 0, PCO2 = 0;
  auto excess = [&](double P) {
    ++LoopCount;
    PH2O =
        WtH2O > 0 ? std::exp((std::log(WtH2O) - IM_bH2O * NBO_O - IM_BH2O - IM_CH2O * P / T) / IM_aH2O) : 0;
    PCO2 = PPMCO2 > 0 ? std::exp(std::log(PPMCO2) - sum_x - IM_eCO2 * NBO_O - IM_BCO2 - IM_CCO2 * P / T) : 0;
    return PH2O + PCO2 - P;
  };
  // The first pressure at which the partial pressures no longer exceed the total. Each partial
  // pressure is k exp(-c P) in closed form, so excess(P) = PH2O + PCO2 - P is convex: Newton's steps
  // from P = 0, where it is positive, rise without overshooting to its first root. A slope that
  // no longer falls before the root means the melt never saturates.
  double P = 0;
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    const double g = excess(P);
    const double slope = -IM_CH2O / (IM_aH2O * T) * PH2O - IM_CCO2 / T * PCO2 - 1;
    if (g <= 0 && P > 0) {
      found = true;
      break;
    }
    if (!(slope < 0) || P > MaxSaturationPressure) break;
    const double next = P - g / slope;
    found = std::fabs(next - P) <= 1e-13 * next;
    P = next;
  }
  if (!found || !(P <= MaxSaturationPressure))
    Refuse("the melt does not saturate below " + FloatToStr(MaxSaturationPressure) + " bar.");
  excess(P);
  p_ratio = P / T;
  XH2O = PH2O / (PH2O + PCO2);
  return P;
}

void TModelFluid_Iacono2012::Dissolved(const TDryMelt& dry, double P, double T, double XH2O, double& h,
                                       double& c) {
  const TMeltOxides ox = MeltOxides(dry.melt);
  const double PH2O = XH2O * P, PCO2 = (1 - XH2O) * P;
  // The terms that do not hold the water, taken out of the root search (the sums keep their order).
  const double aLnPH2O = PH2O > 0 ? IM_aH2O * std::log(PH2O) : 0, lnPCO2 = PCO2 > 0 ? std::log(PCO2) : 0;
  const double cH2O = IM_CH2O * P / T, cCO2 = IM_CCO2 * P / T;
  auto terms = [&](double hh) {
    const auto t = IaconoTerms(ox, hh);
    if (!t) Refuse("it holds no CaO, Na2O or K2O.");
    return *t;
  };
  // CO2 (ppm of the melt) follows from the water; the water solves its own relation, whose NBO/O
  // holds the water itself.
  auto CO2For = [&](double hh, const TIaconoTerms& t) {
    if (PCO2 <= 0) return 0.0;
    const double q = std::exp(t.sum_x + lnPCO2 + IM_eCO2 * t.NBO_O + IM_BCO2 + cCO2) * 1e-6;
    if (!(q < 1)) Refuse("the melt would hold more CO2 than melt at " + FloatToStr(P) + " bar.");
    return q * (dry.dryMass + MassH2O * hh) / (MassCO2 * (1 - q));
  };
  auto residual = [&](double hh) {
    const TIaconoTerms t = terms(hh);
    const double cc = CO2For(hh, t);
    const double W = MassH2O * hh / (dry.dryMass + MassH2O * hh + MassCO2 * cc) * 100;
    return W - std::exp(aLnPH2O + IM_bH2O * t.NBO_O + IM_BH2O + cH2O);
  };
  if (PH2O <= 0) {
    h = 0;
  } else {
    // Below the root: the water adds to NBO/O, so the solubility rises with it, while the melt holds
    // less than W0, the solubility of the dry melt, up to W0 of its dry mass: the water h0 that makes
    // that much leaves the melt short.
    const double W0 = std::exp(aLnPH2O + IM_bH2O * terms(0).NBO_O + IM_BH2O + cH2O);
    const double h0 = W0 < 100 ? W0 * dry.dryMass / (100 - W0) / MassH2O : 0;
    h = FirstWaterRoot(residual, dry.dryMass, h0);
  }
  c = CO2For(h, terms(h));
}

}  // namespace magmarin
