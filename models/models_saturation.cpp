#include "models/models_saturation.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "core/memo.h"
#include "models/descriptors.h"
#include "models/mineral_common.h"

namespace magmarin {

namespace {

void DescribeSaturation(TModel& m, const char* name, const char* shortName, TModel_type kind) {
  m.SName = name;
  m.SNameShort = shortName;
  m.type_id = kind;
  m.pressure_allow = true;
}

constexpr double MassS = 32.06;
double PpmToMoles(double ppm) {
  return ppm / 10000 / MassS;
}

// The places of the sulfide metals in the trace table, looked up once.
const size_t kNi = static_cast<size_t>(TracePosition("Ni")), kCu = static_cast<size_t>(TracePosition("Cu"));

double TracePpm(const TAnalysis& a, size_t t) {
  return a.Trace_elements[t].value * TraceMasses[t] * 10000;
}

}  // namespace

// ---- Moore et al. 1998 ----

namespace {

// Redlich–Kwong water as Moore et al. (1998) use it. aT is a / (R b T^1.5) of the standard form, so
// the cubic takes A = aT B and ln phi takes aT itself. NaN beyond the equation's range.
double MooreLnPhiH2O(double P, double T) {
  const double t = T + 0.15;
  double aT = (115.98 - 0.0016295 * t - 1.4984e-5 * t * t) / (8.314e-5 * 14.5 * std::pow(t, 1.5));
  if (aT < 1e-10) aT = 0.001;
  const double B = 14.5 * P / (83.14 * t), A = aT * B;
  const double Z = LargestCubicRoot(-1, A - B - B * B, -A * B);
  const double lnPhi = Z - 1 - std::log(std::max(Z - B, 1e-6)) - aT * std::log(1 + B / Z);
  return std::fabs(lnPhi) <= 37 ? lnPhi : NAN;
}

// Moore et al. (1998), table 3: 2 ln X(H2O, melt) = a / T + sum b_i X_i P / T + c ln f(H2O) + d, on the
// anhydrous mole fractions of the oxides with all iron as FeO.
constexpr double Moore_a = 2565, Moore_bAl2O3 = -1.997, Moore_bFeO = -0.9275, Moore_bNa2O = 2.736,
                 Moore_c = 1.171, Moore_d = -14.21;

}  // namespace

TModelSaturation_Moore1998::TModelSaturation_Moore1998() {
  DescribeSaturation(*this, "Moore et al. 1998", "Moore98 ", TModel_type::Fluid_Saturation);
  Pressure_Calc_Precision = 0.1;
  CO2Soluble = false;
}

void TModelSaturation_Moore1998::Dissolved(const TDryMelt& dry, double P, double T, double XH2O, double& h,
                                           double& c) {
  c = dry.melt.Volatiles[volCplus].value;
  h = 0;
  if (XH2O <= 0) return;
  const double lnPhi = MooreLnPhiH2O(P, T);
  if (!std::isfinite(lnPhi))
    Refuse("the water fugacity equation gives no value at " + FloatToStr(P) + " bar and " + FloatToStr(T) +
           " K.");
  const TMeltOxides ox = MeltOxides(dry.melt);
  auto x = [&](int i) { return ox.n[static_cast<size_t>(i)] / ox.sum; };
  const double f = std::exp(lnPhi) * XH2O * P;
  const double lnX =
      (Moore_a / T + P / T * (Moore_bAl2O3 * x(oxAl2O3) + Moore_bFeO * x(oxFeO) + Moore_bNa2O * x(oxNa2O)) +
       Moore_c * std::log(f) + Moore_d) /
      2;
  const double X = std::exp(lnX);
  if (!(X < 1)) Refuse("the melt would be all water at " + FloatToStr(P) + " bar.");
  h = X * ox.sum / (1 - X);
}

double TModelSaturation_Moore1998::SaturationPressure(const TAnalysis& melt, double T, double& XH2O) {
  XH2O = 1;
  const double hm = melt.Volatiles[volH].value / 2;
  if (hm <= 0) return 0;
  const TDryMelt dry{melt, 0};
  auto shortfall = [&](double P) {
    double h = 0, c = 0;
    Dissolved(dry, P, T, 1, h, c);
    return h - hm;
  };
  // Solubility rises with pressure up to a maximum (the P/T term turns it down at many kbar): the
  // saturation pressure is the first crossing. The scan starts near it, at 138.3 W^1.754 bar (W the
  // melt H2O, wt%): where the melt is undersaturated there, the only crossing below is the first, and
  // a step down brackets it; where it is oversaturated, the first crossing above is the one, unless
  // the start lies beyond the maximum, when the scan starts again from nearly no pressure. So it
  // does when the equations give no melt at the start (a melt with some 20 wt% H2O or more, whose
  // estimate lies where the water mole fraction would reach one, far above the root).
  constexpr double Plo = 1e-6;
  if (shortfall(Plo) >= 0) return Plo;
  std::optional<std::pair<double, double>> bracket;
  const double Pe =
      std::clamp(138.315877 * std::pow(hm * MassH2O, 1.75404), 1.25 * Plo, MaxSaturationPressure);
  try {
    if (shortfall(Pe) >= 0) {
      double b = Pe;
      while (!bracket) {
        const double a = std::max(b / 1.25, Plo);
        if (shortfall(a) < 0 || a == Plo) bracket = std::make_pair(a, b);
        b = a;
      }
    } else {
      bracket = FirstSignChange(shortfall, Pe, MaxSaturationPressure, 1.25);
    }
  } catch (const EModelError_GetComposition&) {
    SError_Message.clear();
    bracket.reset();
  }
  if (!bracket) bracket = FirstSignChange(shortfall, Plo, MaxSaturationPressure, 1.25);
  // Oversaturated at every pressure of the search: the P/T term of Moore et al. turns the solubility
  // down at many kbar, most for melts rich in Al and Fe, so that a high-alumina arc basalt tops out
  // below 20 wt% H2O. Such a melt has no saturation pressure, yet degassing it at a pressure is well
  // defined (it keeps its solubility there): the caller tells the two apart.
  if (!bracket) return INFINITY;
  return BrentRoot(shortfall, bracket->first, bracket->second, shortfall(bracket->first),
                   shortfall(bracket->second), 1e-12);
}

// ---- Newman & Lowenstern 2002 ----

TModelSaturation_Newman2002::TModelSaturation_Newman2002() {
  DescribeSaturation(*this, "Newman & Lowenstern 2002", "Newman02", TModel_type::Fluid_Saturation);
  BinUseDefault = true;
  Pressure_Calc_Precision = 3.0;
}

void TModelSaturation_Newman2002::Get_Sat_Pressure(const TAssemblage& Assemblage, double T, double& Press) {
  OnFreshInstance<TModelFluid_VolatileCalc>(*this, [&](TModelFluid_VolatileCalc& vc) {
    vc.Get_Sat_Pressure(Assemblage, T, Press);
    ElemLiq = ReadMelt(Assemblage);
    WtH2O = vc.WtH2O;
    PPMCO2 = vc.PPMCO2;
    GH2O = vc.GH2O;
    GCO2 = vc.GCO2;
    basalt = vc.basalt;
    SiO2 = ElemLiq.Val[oxSiO2] * (CationMasses[oxSiO2] + 2 * VolatileMasses[volO]);
    press = Press;
  });
}

void TModelSaturation_Newman2002::get_Melt_Volatiles_at_Sat(TAssemblage& Assemblage, double T,
                                                            double& per_melt, double& per_fluid,
                                                            int fluid_requested) {
  OnFreshInstance<TModelFluid_VolatileCalc>(*this, [&](TModelFluid_VolatileCalc& vc) {
    vc.get_Melt_Volatiles_at_Sat(Assemblage, T, per_melt, per_fluid, fluid_requested);
  });
}

void TModelSaturation_Newman2002::getMeltH2O(const TAssemblage& Assemblage, double T, double& H2O) {
  const int choice = std::isfinite(H2O) ? static_cast<int>(H2O) : 0;
  const double TK = T + 273.15;
  switch (choice) {
    case 1:
      Get_Sat_Pressure(Assemblage, TK, H2O);
      return;
    case 2:
    case 3: {
      TAssemblage copy = Assemblage;
      double per_melt = 0, per_fluid = 0;
      get_Melt_Volatiles_at_Sat(copy, TK, per_melt, per_fluid, 0);
      const TAnalysis& melt = ReadMelt(copy);
      H2O = choice == 2 ? melt.Volatiles[volH].value * MassH2O / 2
                        : melt.Volatiles[volCplus].value * MassCO2 * 10000;
      return;
    }
    case 4: {
      double P = 0;
      Get_Sat_Pressure(Assemblage, TK, P);
      H2O = GH2O;
      return;
    }
    default:
      SError_Message =
          "Model " + SName + " has no calculation " + std::to_string(choice) + "; choose 1 to 4.";
  }
}

// ---- Iacono-Marziano et al. 2012 ----

TModelSaturation_Iacono2012::TModelSaturation_Iacono2012() {
  DescribeSaturation(*this, "Iacono-Marziano et al 2012", "Iacono12", TModel_type::Fluid_Saturation);
  BinUseDefault = true;
  Pressure_Calc_Precision = 3.0;
}

void TModelSaturation_Iacono2012::Get_Sat_Pressure(const TAssemblage& Assemblage, double T, double& Press) {
  OnFreshInstance<TModelFluid_Iacono2012>(*this, [&](TModelFluid_Iacono2012& im) {
    im.Get_Sat_Pressure(Assemblage, T, Press);
    ElemLiq = im.ElemLiq;
    LoopCount = im.LoopCount;
    WtH2O = im.WtH2O;
    PPMCO2 = im.PPMCO2;
    NBO_O = im.NBO_O;
    x_AI = im.x_AI;
    sum_x = im.sum_x;
    p_ratio = im.p_ratio;
  });
}

void TModelSaturation_Iacono2012::get_Melt_Volatiles_at_Sat(TAssemblage& Assemblage, double T,
                                                            double& per_melt, double& per_fluid,
                                                            int fluid_requested) {
  OnFreshInstance<TModelFluid_Iacono2012>(*this, [&](TModelFluid_Iacono2012& im) {
    im.get_Melt_Volatiles_at_Sat(Assemblage, T, per_melt, per_fluid, fluid_requested);
  });
}

// ---- Sulfur saturation ----

TModelSulfurSaturation::TModelSulfurSaturation(const char* name, const char* shortName, TModel_type kind) {
  DescribeSaturation(*this, name, shortName, kind);
}

const char* TModelSulfurSaturation::EarlyRefusal(const TAssemblage& Assemblage, double T, double P) {
  if (!std::isfinite(T) || !(T > 0)) return "the temperature is not above 0 K.";
  if (!std::isfinite(P) || P < 0) return "the pressure is negative.";
  const TAnalysis& melt = ReadMelt(Assemblage);
  double oxides = 0;
  for (double v : melt.Val) oxides += std::max(v, 0.0);
  if (!(oxides > 0) || !std::isfinite(oxides)) return "the melt holds no oxide.";
  return Precondition(Assemblage);
}

void TModelSulfurSaturation::getMeltS(const TAssemblage& Assemblage, double T, double P, double& S) {
  if (const char* why = EarlyRefusal(Assemblage, T, P)) Refuse(why);
  const TAnalysis& melt = ReadMelt(Assemblage);
  const double s = SaturationS(Assemblage, melt, T, P);
  if (!std::isfinite(s) || s < 0) Refuse("its equations give no number for this melt.");
  S = s;
}

TAnalysisNumbers TModelSulfurSaturation::CationFractions(const TAnalysis& melt) {
  TAnalysis work = melt;
  Conv.atom_frac(work);
  return work.Val;
}

bool TModelSulfurSaturation::CoexistingSulfide(const TAssemblage& Assemblage, double T, bool needsMetals,
                                               TAnalysis& sulfide) {
  if (Owner == nullptr) Refuse("no sulfide model is at hand.");
  TModelRef& chosen = State().SelectedMineralModels[phSulfide - 1];
  const TSetOfModels& set = Owner->MineralSet(phSulfide);
  TModel* const fallback = set.getDefaultModel();
  TModel* model = Owner->Resolve(chosen);
  if (model != nullptr && model->type_id != TModel_type::Sulfide_Composition) model = nullptr;
  if (model == nullptr) {
    model = fallback;
    if (fallback != nullptr) chosen = Owner->RefOf(fallback);
  } else if (needsMetals && !model->trace_allow && fallback != nullptr) {
    model = fallback;  // a sulfide of Fe alone carries no Ni or Cu
  }
  if (model == nullptr) Refuse("no sulfide model is chosen.");

  // A sulfide model reads the melt, the pressure, T and the iteration accuracy: the copy it writes
  // into holds only the melt and its conditions, and those are the key of the last answer, which
  // the other sulfur models of the melt take up.
  const TAnalysis& melt = ReadMelt(Assemblage);
  TRunState& state = State();
  const double P = Assemblage.Parameters.pressure.value,
               accuracy = state.ThreadParameters.MinCompParam_Accuracy;
  auto same = [&](const TSulfideKey& k) {
    return k.Model == model && SameBits(k.T, T) && SameBits(k.P, P) && SameBits(k.Accuracy, accuracy) &&
           k.Melt.SameBitsAs(melt) && SameBits(k.Und, melt.Und) && k.Name == Assemblage.Name;
  };
  auto give = [&](const TSulfideAnswer& a) {
    if (!a.Message.empty()) SError_Message = a.Message;
    if (a.Found) sulfide = a.Sulfide;
    return a.Found;
  };
  if (state.Memos)
    if (const TSulfideAnswer* kept = state.CoexistingSulfide.FindIf(same)) {
      ++state.MemoHits[memoSulfide];
      return give(*kept);
    }
  // The scratch keeps its storage from melt to melt.
  TAssemblage& copy = sulfideScratch_;
  copy.Name = Assemblage.Name;
  copy.Parameters = Assemblage.Parameters;
  copy.Data.resize(1);
  copy.Data[0] = melt;
  // A message the model held before is not this melt's: such an answer is not kept.
  const bool clean = model->SError_Message.empty();
  double parameter = 0;
  try {
    model->Get_Mineral_Composition(copy, T, parameter);
  } catch (const EModelError_GetComposition&) {
    const std::string why = model->SError_Message;
    model->SError_Message.clear();
    Refuse("its sulfide (" + model->SName + ") cannot be computed. " + why);
  }
  TSulfideAnswer& answer = sulfideAnswer_;
  answer.Message = std::move(model->SError_Message);
  model->SError_Message.clear();
  const int i = FindPhase(copy, PhaseNames[phSulfide]);
  answer.Found = i >= 0;
  if (answer.Found) answer.Sulfide = std::move(copy.Data[static_cast<size_t>(i)]);
  if (clean && state.Memos)
    state.CoexistingSulfide.KeepFilled(
        [&](TSulfideKey& k) {
          k.Model = model;
          k.T = T;
          k.P = P;
          k.Accuracy = accuracy;
          k.Name = Assemblage.Name;
          k.Melt.From(melt);
          k.Und = melt.Und;
        },
        answer);
  return give(answer);
}

namespace {

// Fe / (Fe + Ni + Cu) of a sulfide; 1 when it holds none of them.
double FeSFraction(const TAnalysis& sulfide) {
  const double fe = sulfide.Val[oxFeO];
  const double metals = fe + sulfide.Trace_elements[kNi].value + sulfide.Trace_elements[kCu].value;
  return metals > 0 ? fe / metals : 1;
}

// Moles of the 12 oxides (Fe2O3 as such) and their sum.
TMeltOxides OxideMoles(const TAnalysis& melt) {
  TMeltOxides ox;
  for (size_t i = 0; i < NOxides; ++i) ox.n[i] = melt.Val[i] / CationsPerOxide[i];
  for (double v : ox.n) ox.sum += v;
  return ox;
}

}  // namespace

// O'Neill (2021): ln S(ppm) = ln C(S2-) + dG/RT + ln a(FeS) - ln a(FeO).
TModelSaturation_ONeill2021::TModelSaturation_ONeill2021()
    : TModelSulfurSaturation("O'Neill 2021", "ONeill21", TModel_type::S_Saturation) {
  Sulfide_Dissolution_Threshold = 0.995;
}

double TModelSaturation_ONeill2021::SaturationS(const TAssemblage&, const TAnalysis& melt, double T,
                                                double P) {
  const TAnalysisNumbers c = CationFractions(melt);
  const double FeO = melt.Val[oxFeO] * (CationMasses[oxFeO] + 16);
  if (!(c[oxFeO] > 0) || !(FeO > 0) || !(c[oxFeO] < 1)) Refuse("it holds no FeO.");
  const double Ni = TracePpm(melt, kNi), Cu = TracePpm(melt, kCu);
  const double u = c[oxFeO] + c[oxFe2O3] + c[oxMnO];
  const double lnCS =
      8.77 - 23590 / T +
      (1673 / T) * (6.7 * (c[oxNa2O] + c[oxK2O]) + 4.9 * c[oxMgO] + 8.1 * c[oxCaO] + 8.9 * u + 5 * c[oxTiO2] +
                    1.8 * c[oxAl2O3] - 22.2 * c[oxTiO2] * u + 7.2 * u * c[oxSiO2]) -
      2.06 * Erf(-7.2 * u);
  const double R = 8.31441, GPa = P / 10;
  const double G =
      (137778 - 91.666 * T + 8.474 * T * std::log(T)) / (R * T) + (-291 * GPa + 351 * Erf(GPa)) / T;
  const double F = std::log((1 - c[oxFeO]) / (1 + 0.013 * Ni / FeO + 0.025 * Cu / FeO));
  const double fe = c[oxFeO], rest = 1 - fe;
  const double lnaFeO = std::log(fe) + (rest * rest *
                                            (28870 - 14710 * c[oxMgO] + 1960 * c[oxCaO] + 43300 * c[oxNa2O] +
                                             95380 * c[oxK2O] - 76880 * c[oxTiO2]) +
                                        rest * (-62190 * c[oxSiO2] + 31520 * c[oxSiO2] * c[oxSiO2])) /
                                           (R * T);
  return PpmToMoles(std::exp(lnCS + G + F - lnaFeO));
}

// Li & Ripley (2009): ln X(S) on the mole fractions of the oxides and of the melt H.
TModelSaturation_Li2009::TModelSaturation_Li2009()
    : TModelSulfurSaturation("Li & Ripley 2009", "Li2009  ", TModel_type::S_Saturation) {}

double TModelSaturation_Li2009::SaturationS(const TAssemblage&, const TAnalysis& melt, double T, double P) {
  const TMeltOxides ox = OxideMoles(melt);
  const double H = melt.Volatiles[volH].value, N = ox.sum + H;
  auto x = [&](int i) { return ox.n[static_cast<size_t>(i)] / N; };
  const double lnX = -4740 / T - 1.76 - 0.021 * P - 3.192 * x(oxSiO2) + 2.565 * x(oxTiO2) + 2.709 * x(oxCaO) +
                     5.559 * x(oxFeO) - 3.049 * H / N;
  const double X = std::exp(lnX);
  return X * N / (1 - X);
}

// Fortin et al. (2015): ln S(ppm) on the mole fractions of the oxides, all iron as FeO, and of H2O;
// P in GPa. X(H2O) of the paper is the mole fraction of the oxide H2O, one molecule per two H.
TModelSaturation_Fortin2015::TModelSaturation_Fortin2015()
    : TModelSulfurSaturation("Fortin et al. 2015", "Fortin15", TModel_type::S_Saturation) {
  h2o_allow = true;
}

double TModelSaturation_Fortin2015::SaturationS(const TAssemblage&, const TAnalysis& melt, double T,
                                                double P) {
  const TMeltOxides ox = MeltOxides(melt);
  const double nH2O = melt.Volatiles[volH].value / 2, N = ox.sum + nH2O;
  auto x = [&](int i) { return ox.n[static_cast<size_t>(i)] / N; };
  const double lnS = 34.784 - 5772.3 / T - 346.54 * (P / 10) / T - 25.499 * x(oxSiO2) - 18.344 * x(oxTiO2) -
                     27.381 * x(oxAl2O3) - 17.275 * x(oxFeO) - 22.398 * x(oxMgO) - 20.378 * x(oxCaO) -
                     18.954 * x(oxNa2O) - 32.194 * x(oxK2O) - 20.393 * nH2O / N;
  return PpmToMoles(std::exp(lnS));
}

// Li & Ripley (2005): ln X(S) on cation fractions.
TModelSaturation_Li2005::TModelSaturation_Li2005()
    : TModelSulfurSaturation("Li & Ripley 2005", "Li2005  ", TModel_type::S_Saturation) {}

double TModelSaturation_Li2005::SaturationS(const TAssemblage&, const TAnalysis& melt, double T, double P) {
  const double N = OxideMoles(melt).sum;
  const TAnalysisNumbers c = CationFractions(melt);
  if (!(c[oxFeO] > 0)) Refuse("it holds no FeO.");
  const double lnX = -7400 / T + 1.229 - 0.021 * P - 0.311 * std::log(c[oxFeO]) - 6.166 * c[oxSiO2] -
                     9.153 * (c[oxNa2O] + c[oxK2O]) - 1.914 * c[oxMgO] + 6.594 * c[oxFeO];
  const double X = std::exp(lnX);
  return X * N / (1 - X);
}

// Smythe et al. (2017), on the fractions of the 12 cations and H: ln S(ppm) = dG/RT + 9.087 + the
// composition terms / T - ln a(FeO) + ln X(FeS); P in GPa.
TModelSaturation_Smythe2017::TModelSaturation_Smythe2017()
    : TModelSulfurSaturation("Smythe et al. 2017", "Smythe17", TModel_type::S_Saturation) {
  BinUseDefault = true;
  Sulfide_Dissolution_Threshold = 0.995;
}

double TModelSaturation_Smythe2017::SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt,
                                                double T, double P) {
  TAnalysis sulfide;
  const bool hasSulfide = CoexistingSulfide(Assemblage, T, true, sulfide);
  double sum = melt.Volatiles[volH].value;
  for (double v : melt.Val) sum += v;
  auto a = [&](int i) { return melt.Val[static_cast<size_t>(i)] / sum; };
  const double aH = melt.Volatiles[volH].value / sum;
  double lnS =
      (122175 - 80.28 * T + 8.474 * T * std::log(T)) / (8.314 * T) + 9.087 +
      (-27561 * a(oxSiO2) - 11220 * a(oxTiO2) - 18450 * a(oxAl2O3) - 13970 * a(oxMgO) - 7831 * a(oxCaO) -
       34274 * a(oxFeO) - 13247 * a(oxNa2O) - 29015 * a(oxK2O) - 17495 * aH + 116568 * a(oxSiO2) * a(oxFeO)) /
          T -
      269.4 * (P / 10) / T;
  if (a(oxFeO) > 0) lnS -= std::log(a(oxFeO));
  if (hasSulfide && sulfide.Val[oxFeO] > 0) lnS += std::log(FeSFraction(sulfide));
  return lnS > 0 ? PpmToMoles(std::exp(lnS)) : 0;
}

// Zajacz & Tsay (2019): sulfur at anhydrite saturation on the mole fractions of the oxides, all iron
// as FeO, and of H2O (one molecule per two H, as the paper's X(H2O)).
TModelSaturation_Zajacz2019::TModelSaturation_Zajacz2019()
    : TModelSulfurSaturation("Zajacz & Tsay 2019", "Zajacz19", TModel_type::SO3_Saturation) {
  BinUseDefault = true;
}

double TModelSaturation_Zajacz2019::SaturationS(const TAssemblage&, const TAnalysis& melt, double T, double) {
  const TMeltOxides ox = MeltOxides(melt);
  const double nH2O = melt.Volatiles[volH].value / 2, N = ox.sum + nH2O;
  auto x = [&](int i) { return ox.n[static_cast<size_t>(i)] / N; };
  const double xH2O = nH2O / N;
  if (!(x(oxCaO) > 0)) Refuse("it holds no CaO.");
  const double L = x(oxNa2O) + x(oxK2O) + x(oxCaO);
  const double M = 2 * x(oxAl2O3) + x(oxSiO2);
  if (!(M > 0)) Refuse("it holds neither SiO2 nor Al2O3.");
  const double o = std::max(0.0, 2 * (L + x(oxMgO) + x(oxFeO) - x(oxAl2O3)) / M);
  const double t =
      x(oxAl2O3) < L ? 3.11 * (L - x(oxAl2O3)) : 1.54 * (x(oxAl2O3) - x(oxK2O) - x(oxNa2O) - x(oxCaO));
  const double v = (t + 251 * x(oxCaO) * x(oxCaO) + 57 * x(oxMgO) * x(oxMgO) + 154 * x(oxFeO) * x(oxFeO)) /
                   M / (1 + 4.8 * o);
  const double arg = v * std::exp(-7890 / T) * (xH2O * (2.09 - 1.65 * o) + 0.42 * o + 0.23);
  if (!(arg > 0)) Refuse("its composition terms give no logarithm.");
  const double w = std::log(arg);
  const double X = std::exp(1.226 * w + 0.079) / x(oxCaO);
  if (!(X < 1)) Refuse("its equations give a melt of sulfur alone.");
  return X * N / (1 - X);
}

// Ding et al. (2018): ln S(ppm) on cation fractions, P in GPa; a sulfide with more than 8.5 wt% Ni
// lowers it.
TModelSaturation_Ding2018::TModelSaturation_Ding2018()
    : TModelSulfurSaturation("Ding et al. 2018", "Ding18  ", TModel_type::S_Saturation) {
  Sulfide_Dissolution_Threshold = 0.995;
}

double TModelSaturation_Ding2018::SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt, double T,
                                              double P) {
  TAnalysis sulfide;
  const bool hasSulfide = CoexistingSulfide(Assemblage, T, false, sulfide);
  const TAnalysisNumbers c = CationFractions(melt);
  const double lnS = -4951.22051711387 / T + 12.1002381735966 - 273.484476365894 * (P / 10) / T -
                     3.64386507307915 * c[oxSiO2] + 4.02527184950489 * c[oxTiO2] -
                     3.93600020247686 * c[oxAl2O3] + 4.17363260858042 * c[oxCaO] +
                     5.57489267822404 * c[oxFeO] - 40.6776384099725 * c[oxTiO2] * c[oxFeO];
  double ppm = lnS > 0 ? std::exp(lnS) : 0;
  const double Ni = hasSulfide ? sulfide.Trace_elements[kNi].value * TraceMasses[kNi] : 0;
  if (Ni > 8.5) ppm /= 0.0013 * Ni * Ni - 0.0109 * Ni + 1;
  return PpmToMoles(ppm);
}

// Wallace & Carmichael (1992): ln X(S) from the melt log fO2, the sulfide's FeS and cation fractions.
TModelSaturation_Wallace1992::TModelSaturation_Wallace1992()
    : TModelSulfurSaturation("Wallace & Carmichael 1992", "Wallac92", TModel_type::S_Saturation) {
  Sulfide_Dissolution_Threshold = 0.995;
}

const char* TModelSaturation_Wallace1992::Precondition(const TAssemblage&) {
  const double lgfO2 = State().CurrentLgfO2;
  return !std::isfinite(lgfO2) || lgfO2 <= -999 ? "the log fO2 of the melt is not known." : nullptr;
}

double TModelSaturation_Wallace1992::SaturationS(const TAssemblage& Assemblage, const TAnalysis& melt,
                                                 double T, double) {
  const double lgfO2 = State().CurrentLgfO2;  // known: see Precondition
  TAnalysis sulfide;
  const double XFeS = CoexistingSulfide(Assemblage, T, false, sulfide) ? FeSFraction(sulfide) : 1;
  const double N = OxideMoles(melt).sum;
  const TAnalysisNumbers c = CationFractions(melt);
  if (!(c[oxFeO] > 0)) Refuse("it holds no FeO.");
  const double ln10 = std::log(10.0);
  const double K1 = std::exp(1.0449 * (6099.2373 / T - 2.3308 + 0.1719 * lgfO2 - 4.0247 * c[oxSiO2] +
                                       3.2556 * c[oxFeO] + 10.2634 * (c[oxNa2O] + c[oxK2O])));
  const double K2 = std::pow(10.0, -6471.7 / T + 0.706);
  const double t = XFeS * std::pow(10.0, lgfO2 / 2) / K2 / K1;
  if (!(t > 0)) Refuse("its sulfide holds no FeS.");
  const double lnX = 0.3 * std::log(t * t) - 0.179 * lgfO2 * ln10 + 0.388 * std::log(c[oxFeO]) - 17500 / T +
                     0.744 + 1.56 * c[oxSiO2] + 8.69 * (c[oxFeO] + 2 * c[oxFe2O3]) + 8.07 * c[oxCaO] +
                     6.37 * (c[oxK2O] + c[oxNa2O]);
  const double X = std::exp(lnX);
  if (!(X < 1)) Refuse("its equations give a melt of sulfur alone.");
  return X * N / (1 - X);
}

TModelSaturation_No_S_Saturation::TModelSaturation_No_S_Saturation()
    : TModelSulfurSaturation("No S saturation", "No_S_sat", TModel_type::S_Saturation) {}

double TModelSaturation_No_S_Saturation::SaturationS(const TAssemblage&, const TAnalysis&, double, double) {
  return 100 / MassS;
}

}  // namespace magmarin
