/*
 * Links the iron and sulfur redox state of a melt to oxygen fugacity, for the Fe and S models
 * chosen in the parameters. For the Fe models, FO2Init loads the chosen model's a, b and c, and
 * SetBufShift fixes the buffer constant. SumFO2Calc then folds the melt's oxide mole fractions
 * into SumFO2 (and into SumFO2_1 and SumFO2_2 for Borisov & Shapkin 1990). FeRatCalc and FO2Calc
 * both read those sums, so SumFO2Calc must run on the melt first: FeRatCalc gives Fe2+/Fe3+ from a
 * buffer or a log fO2, and FO2Calc inverts it. The S models give the S6+ fraction at a QFM offset
 * (SRatCalc), or a log fO2 from the S+ and S- of a melt (FO2Calc_S). Feratio_Calc splits the
 * melt's total iron into Fe2O3 and FeO by a Fe2/Fe3 ratio taken from an olivine relation, a
 * constant, the analysis itself or the Fe model.
 */
#include "chemistry/fo2.h"

#include <cmath>
#include <string>

#include "core/exceptions.h"
#include "core/library.h"
#include "core/memo.h"

namespace magmarin {

namespace {

// Converts between ln and log10: the buffers and most Fe models work in ln fO2, while the Borisov
// models and the callers' log fO2 are base 10.
const double Ln10 = std::log(10.0);

// Pairs a short name with its a, b and c; the name is padded to eight characters because
// SNameShort must match it exactly.
struct TFeConstants {
  const char* shortName;
  double a, b, c;
};

// a ln fO2 (or log fO2), b / T and c of each Fe model, as published.
const TFeConstants FeConstants[] = {
    {"Sack80  ", 0.21813, 13184.7, -4.49933}, {"Kilinc83", 0.2185, 12670, -7.54},
    {"Boris90 ", 0.1735, 771.7, 1.914},       {"Kress88 ", 0.232, 11540, -5.54},
    {"Kress91 ", 0.196, 11492, -6.675},       {"Boris18 ", 0.207, 4633.3, -1.852},
};

// Oxide mole-fraction coefficients, oxide order SiO2 .. Cr2O3 (total iron as FeO).
using TOxideRow = std::array<double, NOxides>;
// Each row runs in NOxides order and is summed against the oxide mole fractions in SumFO2Calc; a
// zero leaves that oxide out of the model.
const TOxideRow SackD = {-2.15036, 0,        -8.35163, -8.99016, -4.49508, 0,
                         -5.43639, 0.073113, 3.54148,  4.18688,  0,        0};
const TOxideRow KilincD = {0, 0, -2.24, 0, 1.55, 0, 0, 2.96, 8.42, 9.59, 0, 0};
// Kress88 terms are added to b and divided by T in FeExponent, hence their size.
const TOxideRow Kress88D = {0, 0, -5900, 0, 0, 0, 0, 5880, 12760, 13290, 0, 0};
const TOxideRow Kress91D = {0, 0, -2.243, 0, -1.828, 0, 0, 3.201, 5.854, 6.215, 0, 0};
const TOxideRow Boris18D = {-0.445, -0.9, 0, 0, 0, 0, 1.532, 0.314, 2.03, 3.355, -4.851, 0};
// Borisov & Shapkin 1990: constant, 1/T and log fO2 terms, per mole per cent.
const TOxideRow Boris90A = {0.01647, -0.5359, -0.119, 0, -0.252, 0, 0.0552, -0.01685, -0.1844, -0.2514, 0, 0};
const TOxideRow Boris90B = {-70.91, 816.3, 132.8, 0, 448.4, 0, -112.0, 3.876, 408.7, 491.6, 0, 0};
const TOxideRow Boris90C = {-0.001511, 0.0007999, 0.001424, 0,        0.00692, 0,
                            0.002478,  -0.001097, 0.009416, 0.006207, 0,       0};
// Borisov et al. 2018 interaction terms.
const double Boris18SiAl = -3.081, Boris18SiMg = -4.37;

// Kress & Carmichael 1991: heat capacity (e0) and pressure terms (Pa), reference T0 = 1673 K.
const double KC91e0 = -3.36, KC91e1 = -7.01e-7, KC91e2 = -1.54e-10, KC91e3 = 3.85e-17, KC91T0 = 1673;

// The Kress & Carmichael 1991 terms beyond Sack's form: pressure (P in bar) and heat capacity.
double Kress91Extra(double T, double P) {
  // P is in bar while the constants are per Pa, hence 1e5 per P and 1e10 per P squared; at T = T0
  // the heat-capacity term is zero.
  return (KC91e1 * P * 1e5 + KC91e2 * P * 1e5 * (T - KC91T0) + KC91e3 * P * P * 1e10) / T +
         KC91e0 * (1 - KC91T0 / T - std::log(T / KC91T0));
}

double V(const TAnalysisNumbers& v, TOxide i) {
  return v[static_cast<size_t>(i)];
}

}  // namespace

// Keeps the last resolved model pointer, so the name comparison runs only when the selection
// resolves to a different model. A name matching none of the six gives Other, which FeExponent and
// FO2Calc handle with the plain default form.
TOxidationState::TFeModel TOxidationState::FeModel(const TParameters& Param) const {
  const TModel* m = registry_.Resolve(Param.fugacity.ModFor_Fe_Oxidation);
  if (m == nullptr) return TFeModel::Other;
  if (m == feModelOf_) return feModel_;
  const std::string& s = m->SNameShort;
  TFeModel model = TFeModel::Other;
  if (s == "Sack80  ")
    model = TFeModel::Sack80;
  else if (s == "Kilinc83")
    model = TFeModel::Kilinc83;
  else if (s == "Kress88 ")
    model = TFeModel::Kress88;
  else if (s == "Kress91 ")
    model = TFeModel::Kress91;
  else if (s == "Boris90 ")
    model = TFeModel::Boris90;
  else if (s == "Boris18 ")
    model = TFeModel::Boris18;
  feModelOf_ = m;
  feModel_ = model;
  return model;
}

// Returns None when nothing is chosen, when the chosen SName is absent from OxidationModels, or
// when it is present but is none of the four names.
TOxidationState::TSModel TOxidationState::SModel(const TParameters& Param) const {
  const TModel* chosen = registry_.Resolve(Param.fugacity.ModFor_S_Oxidation);
  if (chosen == nullptr) return TSModel::None;
  for (int i = 0; i < registry_.OxidationModels.Count(); ++i) {
    const std::string& name = registry_.OxidationModels.At(i)->SName;
    if (name != chosen->SName) continue;
    if (name == "Jugo 2009") return TSModel::Jugo2009;
    if (name == "O'Neill & Mavrogenes 2022") return TSModel::Oneill2022;
    if (name == "Nash et al 2019") return TSModel::Nash2019;
    if (name == "Boulliung & Wood 2023") return TSModel::Boulliung2023;
  }
  return TSModel::None;
}

// The message stays in State.CalcErrorMessage after FatalError is thrown.
const TModel& TOxidationState::Buffer(const TModelRef& NBuf) const {
  const TModel* buffer = registry_.Resolve(NBuf);
  if (buffer == nullptr) {
    registry_.State.CalcErrorMessage = "No oxygen buffer is chosen. Calculation aborted";
    throw FatalError(registry_.State.CalcErrorMessage);
  }
  return *buffer;
}

// The S models measure fO2 against this buffer: dQFM is added to the log fO2 it gives at T and P.
double TOxidationState::QFM(double T, double P) const {
  const TModel* qfm = registry_.BufferModels.getItem("QFM");
  if (qfm == nullptr) {
    registry_.State.CalcErrorMessage = "The oxygen buffer QFM is missing. Calculation aborted";
    throw FatalError(registry_.State.CalcErrorMessage);
  }
  return qfm->getLgfO2FromBuffer(0, T, P);
}

// With no model, or a short name matching no entry, a, b and c keep the values of an earlier call.
void TOxidationState::FO2Init(const TParameters& Param) {
  const TModel* m = registry_.Resolve(Param.fugacity.ModFor_Fe_Oxidation);
  if (m == nullptr) return;
  for (const TFeConstants& c : FeConstants)
    if (m->SNameShort == c.shortName) {
      aFO2 = c.a;
      bFO2 = c.b;
      cFO2 = c.c;
      return;
    }
}

// The shift arrives in log units and the buffer constant is in ln, so a shift of +1 adds 2.3026 to
// bBuf1.
void TOxidationState::SetBufShift(const TModel& Nbuf, double BufShift) {
  bBuf1 = Nbuf.bBuf + BufShift * Ln10;
}

void TOxidationState::SetBufShift(const TModelRef& Nbuf, double BufShift) {
  SetBufShift(Buffer(Nbuf), BufShift);
}

void TOxidationState::SumFO2Calc(const TAnalysis& ElLiq, const TParameters& Param) {
  // Total iron as Fe2+, in oxide mole fractions: the twelve numbers are all the terms need.
  TAnalysisNumbers X = ElLiq.Val;
  // With iron merged into FeO, the sums do not depend on how iron is split, so one melt gives the
  // same sums at any Fe3+/Fe2+.
  X[oxFeO] += X[oxFe2O3];
  X[oxFe2O3] = 0;
  const double sulfide = ElLiq.Volatiles[volSminus].value;
  const TFeModel model = FeModel(Param);
  // Recomputes unless memos are on and every input matches bit for bit: model, S-, cFO2 (folded
  // into SumFO2 below) and the merged values.
  if (registry_.State.Memos && sumKnown_ && model == sumModel_ && SameBits(sulfide, sumSulfide_) &&
      SameBits(cFO2, sumC_) && SameBits(X, sumInput_))
    return;  // the terms in place are those of these numbers
  sumKnown_ = true;
  sumInput_ = X;
  sumSulfide_ = sulfide;
  sumC_ = cFO2;
  sumModel_ = model;
  // Atoms to moles of oxide, then fractions over the twelve oxides with the Fe of FeS left out;
  // this also overwrites conversions_.SumAtom.
  conversions_.atom_mol(X);
  conversions_.atom_frac(X, sulfide);

  if (model == TFeModel::Boris90) {
    SumFO2 = SumFO2_1 = SumFO2_2 = 0;
    for (size_t i = 0; i < NOxides; ++i) {
      // Borisov & Shapkin coefficients are per mole per cent, hence the factor 100; the three sums
      // feed the constant, 1/T and log fO2 terms of FeExponent.
      SumFO2 += Boris90A[i] * 100 * X[i];
      SumFO2_1 += Boris90B[i] * 100 * X[i];
      SumFO2_2 += Boris90C[i] * 100 * X[i];
    }
    return;
  }
  const TOxideRow* row = nullptr;
  switch (model) {
    case TFeModel::Sack80:
      row = &SackD;
      break;
    case TFeModel::Kilinc83:
      row = &KilincD;
      break;
    case TFeModel::Kress88:
      row = &Kress88D;
      break;
    case TFeModel::Kress91:
      row = &Kress91D;
      break;
    case TFeModel::Boris18:
      row = &Boris18D;
      break;
    default:
      break;
  }
  // Kress88 adds c separately and divides SumFO2 by T in FeExponent, so c must stay out of its
  // sum; every other model reaching here carries c inside SumFO2.
  SumFO2 = model == TFeModel::Kress88 ? 0 : cFO2;
  if (row != nullptr)
    for (size_t i = 0; i < NOxides; ++i) SumFO2 += (*row)[i] * X[i];
  if (model == TFeModel::Boris18)
    SumFO2 += Boris18SiAl * V(X, oxSiO2) * V(X, oxAl2O3) + Boris18SiMg * V(X, oxSiO2) * V(X, oxMgO);
}

// The exponent a of E = exp(a), L being ln fO2.
double TOxidationState::FeExponent(TFeModel model, double T, double L, double P, bool pressureTerms) const {
  // f is log fO2; the Borisov forms are base 10, so their exponent is scaled by Ln10 before exp.
  const double f = L / Ln10;
  switch (model) {
    case TFeModel::Boris90:
      return (aFO2 * f + bFO2 / T + cFO2 + SumFO2 + SumFO2_1 / T + SumFO2_2 * f) * Ln10;
    case TFeModel::Kress88:
      return aFO2 * L + (bFO2 + SumFO2) / T + cFO2;
    case TFeModel::Boris18:
      return (aFO2 * f + bFO2 / T + SumFO2) * Ln10;
    case TFeModel::Kress91:
      // With pressureTerms false, the Kress91 extra terms are evaluated at 1 bar whatever P is.
      return aFO2 * L + bFO2 / T + SumFO2 + (pressureTerms ? Kress91Extra(T, P) : Kress91Extra(T, 1));
    default:
      return aFO2 * L + bFO2 / T + SumFO2;
  }
}

// Turns the exponent into Fe2+/Fe3+ in atoms. In the default form each Fe2O3 holds two Fe3+, so
// the result is 1/(2E): E = 0.1 gives 5.
double TOxidationState::FeRatioFromExponent(TFeModel model, double a) {
  const double E = std::exp(a);
  switch (model) {
    case TFeModel::Boris90:
    case TFeModel::Boris18:
      return 1 / E;  // E is Fe3+/Fe2+
    case TFeModel::Kress88:
      return ((E + 1) * 0.0776 + 1) / E;
    default:
      return 1 / E / 2;  // E is X(Fe2O3)/X(FeO)
  }
}

double TOxidationState::FeRatCalc(double Temp, const TParameters& Param, double P) {
  const TModel& buffer = Buffer(Param.fugacity.NBuf);
  // L is ln fO2 of the buffer at Temp, shifted through bBuf1, with its pressure term referred to 1
  // bar.
  const double L = buffer.aBuf / Temp + bBuf1 + buffer.cbuf * (P - 1) / Temp;
  const TFeModel model = FeModel(Param);
  return FeRatioFromExponent(model, FeExponent(model, Temp, L, P, true));
}

// Kress & Carmichael 1991 keeps its heat-capacity term here, at 1 bar, so that this form and
// FO2Calc invert each other.
double TOxidationState::FeRatCalc(double Temp, double lgFo2_loc, const TParameters& Param) const {
  const TFeModel model = FeModel(Param);
  return FeRatioFromExponent(model, FeExponent(model, Temp, lgFo2_loc * Ln10, 1, false));
}

double TOxidationState::FO2Calc(const TAnalysisNumbers& ElLiq, double Temp, const TParameters& Param,
                                double P) const {
  // Solves the forms of FeExponent and FeRatioFromExponent for log10 fO2 from the Fe2O3 and FeO
  // atoms, using the sums of the last SumFO2Calc. For Kress88, r = Fe2/Fe3 gives E = 1.0776 / (r -
  // 0.0776), which is the argument of the log below.
  const double Fe3 = V(ElLiq, oxFe2O3), Fe2 = V(ElLiq, oxFeO), T = Temp;
  switch (FeModel(Param)) {
    case TFeModel::Boris90:
      return (std::log10(Fe3 / Fe2) - SumFO2 - SumFO2_1 / T - bFO2 / T - cFO2) / (SumFO2_2 + aFO2);
    case TFeModel::Boris18:
      return (std::log10(Fe3 / Fe2) - bFO2 / T - SumFO2) / aFO2;
    case TFeModel::Kress88:
      return (std::log(1.0776 * Fe3 / (Fe2 - 0.0776 * Fe3)) - (bFO2 + SumFO2) / T - cFO2) / aFO2 / Ln10;
    case TFeModel::Kress91:
      return (std::log(Fe3 / 2 / Fe2) - bFO2 / T - SumFO2 - Kress91Extra(T, P)) / aFO2 / Ln10;
    default:
      return (std::log(Fe3 / 2 / Fe2) - bFO2 / T - SumFO2) / aFO2 / Ln10;
  }
}

namespace {

// Cation fractions of a melt (atoms) as the S models read them.
struct TCations {
  double Si, Ti, Al, Fe3, Fe2, Mn, Mg, Ca, Na, K;
  explicit TCations(const TAnalysisNumbers& v)
      : Si(V(v, oxSiO2)),
        Ti(V(v, oxTiO2)),
        Al(V(v, oxAl2O3)),
        Fe3(V(v, oxFe2O3)),
        Fe2(V(v, oxFeO)),
        Mn(V(v, oxMnO)),
        Mg(V(v, oxMgO)),
        Ca(V(v, oxCaO)),
        Na(V(v, oxNa2O)),
        K(V(v, oxK2O)) {}
};

// O'Neill & Mavrogenes 2022: ln(S6+/S2-) = 2 ln fO2 + L + K - B, with B the sulfide capacity
// term of O'Neill 2021.
double OneillExponentWithoutFO2(const TCations& c, double T) {
  // Fm groups all iron with Mn as one term of the sulfide capacity.
  const double Fm = c.Fe3 + c.Fe2 + c.Mn;
  const double B = 8.77 - 23590 / T +
                   (1673 / T) * (6.7 * (c.Na + c.K) + 4.9 * c.Mg + 8.1 * c.Ca + 8.9 * Fm + 5 * c.Ti +
                                 1.8 * c.Al - 22.2 * c.Ti * Fm + 7.2 * Fm * c.Si) -
                   2.06 * Erf(-7.2 * Fm);
  const double K = 55921 / T - 25.07 + 0.6465 * std::log(T);
  const double L = (44000 * c.Na + 21100 + 18700 * c.Mg + 4300 * c.Al + 35600 * c.Ca + 44200 * c.K +
                    16500 * c.Fe2 + 12600 * c.Mn) /
                       T -
                   8.02;
  return L + K - B;
}

// Boulliung & Wood 2023: log(S6+/S2-) = B - l + 2 log fO2 on oxygen-weighted cation fractions.
double BoulliungLog10WithoutFO2(const TCations& c, double T) {
  // c holds oxygen-weighted fractions only when the caller ran atom_atomO before atom_frac, as
  // SRatCalc and FO2Calc_S do.
  const double l =
      (-1109 * c.Si + 25237 * c.Fe2 + 12705 * c.Mn + 5214 * c.Ca + 19829 * c.K - 8879.108) / T + 0.225;
  const double B = 55.029 * std::log10(T) - 213.645 +
                   (15076 * c.Ca + 25696 * c.Na + 9543 * c.Mg + 4316 * c.Al + 16158 * c.Mn + 68254) / T;
  return B - l;
}

// Nash, Smythe & Wood 2019: log(S6+/S2-) = 8 log(Fe3+/Fe2+) + 8743600 / T^2 - 27703 / T + 20.273.
double NashLog10WithoutFe(double T) {
  // The Fe3+/Fe2+ term is left to the caller, which reads it from the melt or solves for it.
  return 8743600 / (T * T) - 27703 / T + 20.273;
}

// Jugo 2009: S6+/ST = 1 / (1 + e^(2.89 - 2.23 dFMQ)), natural exponential. The base-10 relation of
// Jugo, Wilke & Botcharnikov 2010 is another calibration, not this one written in base 10.
const double JugoA = 2.89, JugoB = 2.23;

}  // namespace

// Returns the S6+ fraction of total sulfur and leaves the S2- fraction in X_S2. A return of -1
// means either no model is chosen, with X_S2 untouched, or the fractions fall outside 0..1. Jugo
// example: dQFM = 1 gives e^0.66 = 1.93 and S6 = 0.34, while dQFM = 2 gives S6 = 0.83.
double TOxidationState::SRatCalc(const TAnalysis& Melt, double dQFM, double T, double P,
                                 const TParameters& Param, double& X_S2) {
  double S6 = 0, S2 = 0;
  switch (SModel(Param)) {
    case TSModel::None:
      return -1;
    case TSModel::Jugo2009:
      S6 = 1 / (std::exp(JugoA - JugoB * dQFM) + 1);
      S2 = 1 - S6;
      break;
    case TSModel::Oneill2022: {
      // Fractions are taken on a copy, so Melt stays in atoms.
      TAnalysis m = Melt;
      conversions_.atom_frac(m);
      const double lgfO2 = QFM(T, P) + dQFM;
      // 2 Ln10 lgfO2 is 2 ln fO2, the form the O'Neill exponent expects.
      S2 = 1 / (std::exp(2 * Ln10 * lgfO2 + OneillExponentWithoutFO2(TCations(m.Val), T)) + 1);
      S6 = 1 - S2;
      break;
    }
    case TSModel::Nash2019: {
      const double Fe3 = Melt.Val[oxFe2O3], Fe2 = Melt.Val[oxFeO];
      // The iron ratio is read from the atoms directly, since a ratio does not depend on the scale
      // of the analysis.
      S2 = 1 / (std::pow(10.0, 8 * std::log10(Fe3 / Fe2) + NashLog10WithoutFe(T)) + 1);
      S6 = 1 - S2;
      break;
    }
    case TSModel::Boulliung2023: {
      TAnalysis m = Melt;
      conversions_.atom_atomO(m);
      conversions_.atom_frac(m);
      const double lgfO2 = QFM(T, P) + dQFM;
      S2 = 1 / (std::pow(10.0, BoulliungLog10WithoutFO2(TCations(m.Val), T) + 2 * lgfO2) + 1);
      S6 = 1 - S2;
      break;
    }
  }
  X_S2 = S2;
  const bool inRange = S6 >= 0 && S6 <= 1 && S2 >= 0 && S2 <= 1;
  // Rounding to three decimals lets a sum that exceeds 1 only by round-off pass.
  if (!inRange || std::round((S6 + S2) * 1000) / 1000 > 1) return -1;
  return S6;
}

// Returns absolute log10 fO2 from the melt's S+/S- ratio, or -1000 when either sulfur value is not
// positive or no S model is chosen; each case solves its SRatCalc relation for fO2.
double TOxidationState::FO2Calc_S(const TAnalysis& Melt, double T, double P, const TParameters& Param) {
  const double none = -1000;
  const double Sred = Melt.Volatiles[volSminus].value, Sox = Melt.Volatiles[volSplus].value;
  if (!(Sred > 0 && Sox > 0)) return none;
  // log10 and ln of S6+/S2-
  const double log10Ratio = std::log10(Sox / Sred), lnRatio = std::log(Sox / Sred);
  switch (SModel(Param)) {
    case TSModel::None:
      return none;
    case TSModel::Jugo2009:
      // S6/S2 = e^(2.23 d - 2.89), so d = (2.89 + ln ratio) / 2.23; equal S+ and S- put fO2 1.30
      // log units above QFM.
      return QFM(T, P) + (JugoA + lnRatio) / JugoB;
    case TSModel::Oneill2022: {
      TAnalysis m = Melt;
      conversions_.atom_frac(m);
      return (lnRatio - OneillExponentWithoutFO2(TCations(m.Val), T)) / (2 * Ln10);
    }
    case TSModel::Boulliung2023: {
      TAnalysis m = Melt;
      conversions_.atom_atomO(m);
      conversions_.atom_frac(m);
      return (log10Ratio - BoulliungLog10WithoutFO2(TCations(m.Val), T)) / 2;
    }
    case TSModel::Nash2019: {
      // Nash et al. tie the sulfur to the iron, not to fO2: the Fe3+/Fe2+ that goes with this
      // sulfur speciation gives log fO2 through the chosen Fe model.
      TAnalysis m = Melt;
      const double Fe = m.Val[oxFe2O3] + m.Val[oxFeO];
      if (!(Fe > 0)) return none;
      // Example: with log10Ratio less the Nash term equal to -4.8, Fe3/Fe2 = 10^-0.6 = 0.251, and
      // a total Fe of 0.1 splits as FeO 0.08 and Fe2O3 0.02.
      const double fe3fe2 = std::pow(10.0, (log10Ratio - NashLog10WithoutFe(T)) / 8);
      m.Val[oxFeO] = Fe / (1 + fe3fe2);
      m.Val[oxFe2O3] = Fe - m.Val[oxFeO];
      // Replaces the stored sums with those of this melt; FO2Calc also relies on a, b and c
      // already set by FO2Init.
      SumFO2Calc(m, Param);
      return FO2Calc(m.Val, T, Param, P);
    }
  }
  return none;
}

// r is Fe2/Fe3. The olivine relation takes precedence, then the constant ratio, then the melt's
// own values, then the Fe model; a melt-less assemblage is left unchanged.
void Feratio_Calc(TAssemblage& Assemblage, const TParameters& Param, double Temp, TOxidationState& Ox) {
  int melt = -1;
  FindPhase(Assemblage, "Melt", melt);
  if (melt < 0) return;  // nothing to set
  TRegistry& registry = Ox.Registry();
  const TFugacity_control& f = Param.fugacity;
  double r;
  if (f.Fe3Fo) {
    TModel* olivine = registry.Resolve(registry.State.SelectedMineralModels[0]);
    if (olivine == nullptr) {
      registry.State.CalcErrorMessage =
          "Inconsistent set of models. Called from Feratio_Calc with Fe3Fo option. Calculation aborted";
      throw FatalError();
    }
    double Fo = 0;
    olivine->Get_Mineral_Composition(Assemblage, Temp, Fo);
    // The melt index is found again after the olivine model has worked on the assemblage.
    FindPhase(Assemblage, "Melt", melt);
    // A_fe3Fo is per cent of forsterite, as the user gives it; the olivine models give a fraction.
    r = f.A_fe3Fo * 100 * Fo + f.B_Fe3Fo;
    // Example: A = 0.1, B = -4 and Fo = 0.9 give r = 0.1 × 90 - 4 = 5; any r of zero or less stops
    // the run.
    if (r <= 0) {
      registry.State.CalcErrorMessage =
          "The chosen coefficients (A and B) for the equation Fe2/Fe3=A*Fo+B cannot be used with " +
          std::to_string(Assemblage.current_analysis) + ", since the calculated Fe2/Fe3 value is <= 0. ";
      throw FatalError();
    }
  } else if (f.Fe_ratio) {
    r = f.Fe2_Fe3_const;
  } else if (f.Fe3_separate) {
    const TAnalysisNumbers& v = Assemblage.Data[static_cast<size_t>(melt)].Val;
    // A zero Fe2O3 gives -1, which leaves the melt unchanged below.
    r = v[oxFe2O3] == 0 ? -1 : v[oxFeO] / v[oxFe2O3];
  } else {
    Ox.SumFO2Calc(Assemblage.Data[static_cast<size_t>(melt)], Param);
    // A zero Temp gives -1 and no change; otherwise the ratio comes from the buffer shifted by
    // bBuf1 and the sums just computed.
    r = Temp == 0 ? -1 : Ox.FeRatCalc(Temp, Param, Assemblage.Parameters.pressure.value);
  }
  if (r > 0) {
    TAnalysisNumbers& v = Assemblage.Data[static_cast<size_t>(melt)].Val;
    // Keeps the total iron: Fe2O3 = total / (r + 1), then FeO = r times it, so a total of 0.1 with
    // r = 4 gives 0.02 and 0.08.
    v[oxFe2O3] = (v[oxFeO] + v[oxFe2O3]) / (r + 1);
    v[oxFeO] = v[oxFe2O3] * r;
  }
}

}  // namespace magmarin
