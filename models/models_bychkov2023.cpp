#include "models/models_bychkov2023.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_pl.h"

namespace magmarin {

namespace {

using L = TBychkov2023Component::TLog;

// Oxide positions of the ten columns of the composition tables.
constexpr int kColumns[10] = {oxSiO2, oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMgO, oxCaO, oxNa2O, oxK2O, oxCr2O3};

// clang-format off
// ---- Bychkov et al. 2023: the tables ----
// Columns of c: Si, Ti, Al, Fe3+, Fe2+, Mg, Ca, Na, K, Cr; then e, the coefficient of the
// melt-structure logarithm, the site logarithms, the cation a component needs to count, and
// A, s (per kbar), g (per log unit of fO2), α, β.

// Olivine; structure term ln(X_Al / X_Si); sites ln X_k + (ln X_Si)/2 on the two-lattice melt.
constexpr TBychkov2023Component kOlivine[] = {
    {{-2.4039, -0.994802, 0.977829, -4.57217, -1.15935, -1.97285, -0.369318, -1.65629, -0.100474, 0},
     -1.45208, -0.08526, {L{oxMgO, 1}, L{oxSiO2, 0.5}, L{}}, -1,
     6221.04, 22.8603, 0.023719, 0.968333, 0.024754},
    {{0, -0.928447, 0.324444, 1.317, 0, -0.477013, -0.191408, -0.744877, 0.019778, 0},
     -3.89361, 0.038587, {L{oxFeO, 1}, L{oxSiO2, 0.5}, L{}}, -1,
     5922.27, 14.4634, -0.00069, 1.00363, -0.001005},
    {{14.6167, 13.4796, 15.6682, 16.9867, 16.8296, 14.3148, 15.546, 14.5651, 21.544, 0},
     -18.9935, 0.034437, {L{oxMnO, 1}, L{oxSiO2, 0.5}, L{}}, oxMnO,
     5498.21, 16.9181, -0.003219, 0.932019, 0.000294},
    {{11.0904, 9.22007, 10.3052, 14.8523, 16.3106, 13.658, 15.2237, 17.0069, 23.3178, 0},
     -19.2486, -0.101371, {L{oxCaO, 1}, L{oxSiO2, 0.5}, L{}}, -1,
     3791.7, 14.4141, -0.035763, 1, 0},
    {{12.2708, 1.97994, 5.2438, -5.44394, 10.2582, 10.1146, 13.0242, 9.20631, -15.9545, 25.5586},
     -13.9467, 0.524128, {L{oxCr2O3, 1}, L{oxSiO2, 0.5}, L{}}, oxCr2O3,
     6111.99, 131.997, 0.052253, 0.947354, 0.000148},
};

// Plagioclase; structure term W = ln((X_Na + X_K) X_Al / X_Si²); sites on the feldspar fractions.
// The Fe component is ferric.
constexpr TBychkov2023Component kPlagioclase[] = {
    {{4.97962, 4.88234, 2.47855, 6.18335, 7.97251, 8.33664, 0, -0.208636, 3.79845, 0},
     -2.91208, -0.017107, {L{oxCaO, 1}, L{oxSiO2, 2}, L{oxAl2O3, 2}}, -1,
     3991.11, -3.89958, 0.022209, 0.976366, 0.015496},
    {{3.3881, 0.155832, 7.58349, 0.881002, 6.49209, 7.17257, -3.86661, 0, 1.53876, 0},
     -5.90712, -0.119692, {L{oxNa2O, 1}, L{oxSiO2, 3}, L{}}, -1,
     5783.35, 49.9794, 0.008359, 1, 0},
    {{0, -0.557349, 1.80852, 5.42666, 5.66807, 7.52597, -5.13894, 2.81008, 0, 0},
     -2.08263, 0.117768, {L{oxK2O, 1}, L{oxSiO2, 3}, L{}}, oxK2O,
     2175.68, 84.0474, -0.022835, 0.971254, 0},
    {{9.7036, 13.7333, 4.12297, -0.308717, 10.5031, 0, 17.3435, -3.81002, 1.443318, 0},
     -10.7623, -0.026624, {L{oxMgO, 1}, L{oxSiO2, 2}, L{oxAl2O3, 2}}, -1,
     5545.53, -12.2922, 0.079983, 1, 0.001728},
    {{-3.09732, 4.81485, 5.6269, 0, -3.57071, -1.82053, 2.24677, -2.30727, -13.3774, 0},
     -0.300375, -0.011241, {L{oxSiO2, 3}, L{oxFe2O3, 1}, L{}}, oxFe2O3,
     883.329, -13.7084, -0.16323, 0.912155, 0.003162},
};
// The written plagioclase: K and Mg with the Na pressure slope and without calibration.
constexpr double kPlagioclaseMineralSlope = 49.9794;

// The site logarithms of the pyroxenes (two-lattice melt), the same for the three minerals:
// Mg, Fe, Ca, Al, Na, Ti, Mn, Cr.
constexpr std::array<L, 3> kPxLogs[8] = {
    {L{oxMgO, 1}, L{oxSiO2, 1}, L{}},
    {L{oxFeO, 1}, L{oxSiO2, 1}, L{}},
    {L{oxCaO, 1}, L{oxSiO2, 1}, L{}},
    {L{oxAl2O3, 2}, L{}, L{}},
    {L{oxNa2O, 0.5}, L{oxSiO2, 1}, L{oxAl2O3, 0.5}},
    {L{oxMgO, 1}, L{oxTiO2, 1}, L{}},
    {L{oxSiO2, 1}, L{oxMnO, 1}, L{}},
    {L{oxSiO2, 1}, L{oxCr2O3, 1}, L{}},
};
constexpr int kPxOptional[8] = {-1, -1, -1, -1, -1, oxTiO2, oxMnO, oxCr2O3};

constexpr TBychkov2023Component Px(int k, std::array<double, 9> c, double e, double A, double s, double g,
                                   double alpha, double beta) {
  return {{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], 0}, e, 0, kPxLogs[k], kPxOptional[k], A, s, g,
          alpha, beta};
}

constexpr TBychkov2023Component kClinopyroxene[] = {
    Px(0, {2.12365, -0.4995, 1.880029, -3.83793, 2.56572, 0, -0.315239, -1.488349, -0.495945},
       -5.62156, 7515.68, 33.702, 0.020667, 0.89465, 0.043984),
    Px(1, {0, -2.07469, 2.36109, 3.19093, 0.722521, -0.361795, -4.59847, -4.44628, -5.01875},
       -3.5537, 5275.4, 38.0032, 0.025533, 0.976207, 0.004242),
    Px(2, {4.06792, 6.37326, 5.46677, 1.160714, 5.42885, 5.48109, 5.7152, 6.97431, 9.1151},
       -7.08704, 4189.87, 8.73562, 0.029272, 0.939643, 0.02198),
    Px(3, {-7.01847, 10.95006, 0, 13.14168, 4.19793, 0.288648, 9.13983, 13.2471, 14.12613},
       0.549197, 0, 59.4493, 0.017538, 0.977066, 0.001197),
    Px(4, {0.255304, 10.99535, 0, -9.53718, 5.25543, 1.655262, 4.08904, 15.62559, 12.61553},
       -5.4951, 3548.2, 120.2594, 0.124047, 0.98909, 0.000439),
    Px(5, {10.49393, 2.64594, 17.26673, 22.9515, 15.46505, 2.48973, 30.7501, 13.88647, 27.4727},
       -21.2108, 10188.77, 81.3322, -0.075606, 0.983273, 0.000328),
    Px(6, {20.6597, 17.58485, 27.2479, 30.767, 24.5334, 28.9644, 6.22148, 15.79914, 11.56915},
       -26.9275, 8257.53, 4.90318, -0.009855, 0.809738, 0.000724),
    Px(7, {20.0282, 23.9614, 40.0458, 22.2054, 29.8311, 22.1668, 36.8486, 27.7871, 16.53445},
       -22.1224, 0, -175.3124, 0.238797, 0.754985, 0.002343),
};

// The Cr pressure slope, -14828 per kbar, is the published table's: it takes the Cr component out
// of orthopyroxene above about 1 kbar.
constexpr TBychkov2023Component kOrthopyroxene[] = {
    Px(0, {0.781316, -2.71465, 1.42521, -0.896582, 0.63436, 0, 0.186975, -1.18915, 1.54854},
       -4.90673, 8128.03, 41.3081, 0.008942, 0.817472, 0.142686),
    Px(1, {0.509953, -2.6956, 0.255515, 1.48199, 0, -0.444176, 1.18004, -1.17844, 0.171177},
       -4.21847, 5802.95, 48.3843, 0.011622, 1, 0),
    Px(2, {13.52453, 8.8481, 11.7212, 6.8266352, 15.37076, 6.97223, 21.1767, 9.30653, 15.69178},
       -19.22873, 6642.23, 83.0248, 0.032354, 0.984881, 0.000545),
    Px(3, {-9.80621, 11.58978, 11.61755, 12.43614, 5.40782, 1.76618, 2.95838, 3.05491, 20.8695},
       0.483395, 0, 56.43, 0.032435, 0.986259, 0.000523),
    Px(4, {19.03937, 105.239, 34.9269, -258.381, 46.5048, 24.6976, 40.4393, 0, 104.2338},
       -21.8259, 1088.183, -4.96806, 0.830976, 0.912895, 0.000586),
    Px(5, {2.40381, 1.16626, 17.39452, 13.4808, 11.50068, 8.60895, 8.09356, 3.9106, 12.68808},
       -17.16088, 13272.2, 43.6159, -0.055975, 0.986555, 0.000093),
    Px(6, {30.8221, 35.7674, 31.2356, 25.7807, 29.6447, 29.9955, 26.2556, 28.5418, 20.5379},
       -35.3037, 7296.71, 26.0052, -0.03221, 0.893542, 0.00054),
    Px(7, {79.8504, 76.5813, 89.2471, -34.8347, 89.663, 83.5898, 95.0029, 87.0327, 78.6899},
       -86.8706, 11773.07, -14828, 0.325875, 0.906511, 0.000881),
};

constexpr TBychkov2023Component kPigeonite[] = {
    Px(0, {2.46995, 1.636912, 2.8368, 3.24808, 2.20552, 2.31747, 0.859649, 0.60473, 2.68245},
       -6.67862, 8024.9, 36.0296, -0.003203, 0.957756, 0.027218),
    Px(1, {0.32244, 0.819693, 1.691923, 1.1045658, 0, 0.160624, -1.034951, -1.312413, -1.1941357},
       -3.81167, 5201.88, 27.1572, 0.009848, 0.983199, 0.004882),
    Px(2, {8.9465, 9.3139, 4.43144, 2.56987, 9.28316, 2.8508, 22.5783, 11.47061, 24.4691},
       -13.29735, 5519.29, 121.044, 0.092078, 1, 0),
    Px(3, {-9.03958, 5.39862, 4.04604, 9.20511, 10.07437, 5.49573, 10.44509, 17.92448, 34.4098},
       -4.33425, 4159.52, 130.1972, -0.000351, 0.967114, 0.000634),
    Px(4, {12.583953, 36.9781, 3.01908, -252.1063, 42.2114, -15.38003, 12.89451, 0, 17.522},
       -0.911403, 0, 128.5206, 1.2858902, 0.923337, 0.000647),
    Px(5, {8.27741, 8.00876, 6.4407, -8.03537, 11.45583, 0, 8.48216, -0.735895, 3.16522},
       -14.44043, 9620.28, 115.2536, 0.013478, 0.950786, 0.000384),
    Px(6, {24.8167, 26.5661, 24.5411, 24.3554, 24.8839, 23.2699, 21.3359, 23.328, 15.56363},
       -28.2185, 6528.87, 17.75742, 0.016914, 0.874208, 0.000976),
    Px(7, {7.07124, 2.18684, 7.91717, -9.97892, 5.30475, -6.08972, 12.92694, 2.94684, -69.4405},
       -3.92865, 1823.643, 237.181, 0.214092, 0.877228, 0.000947),
};

// clang-format on

using TStructure = TBychkov2023Scheme::TStructure;
using TSites = TBychkov2023Scheme::TSites;
const TBychkov2023Scheme kOlivineScheme{kOlivine, 5, TStructure::AluminaSilica, TSites::TwoLattice};
const TBychkov2023Scheme kPlagioclaseScheme{kPlagioclase, 5, TStructure::Feldspar, TSites::Feldspar};
const TBychkov2023Scheme kClinopyroxeneScheme{kClinopyroxene, 8, TStructure::None, TSites::TwoLattice};
const TBychkov2023Scheme kOrthopyroxeneScheme{kOrthopyroxene, 8, TStructure::None, TSites::TwoLattice};
const TBychkov2023Scheme kPigeoniteScheme{kPigeonite, 8, TStructure::None, TSites::TwoLattice};

// The residual is 1 less a handful of contents of order 1, each exact to some 1e-14: one farther
// than this from zero has its sign for certain.
constexpr double kResidualMargin = 1e-10;

// The melt log fO2 an engine keeps is -1000 until it has computed one.
constexpr double kNoLgfO2 = -1000;

std::string OxideName(int i) {
  return Trim(OxideNames[static_cast<size_t>(i)]);
}

}  // namespace

// ---- The common scheme ----

TBychkov2023Model::TBychkov2023Model(int phase, double taccur, std::initializer_list<int> oxides,
                                     const TBychkov2023Scheme& scheme)
    : TMineralModel(phase, "Bychkov et al. 2023", "Bychk23 ", taccur, oxides), scheme_(scheme) {
  pressure_allow = true;
}

void TBychkov2023Model::MineralConstants(int k, double& s, double& alpha, double& beta) const {
  const TBychkov2023Component& c = scheme_.components[k];
  s = c.s;
  alpha = c.alpha;
  beta = c.beta;
}

// The redox setting is that of the calculation named by the caller, as its worker holds it; a
// caller that is no calculation keeps the setting of the previous call, and before any call from
// a calculation the settings of the run (ThreadParameters) stand in.
void TBychkov2023Model::TakeRedoxContext(const std::string& caller) {
  static const char* const kWorkers[] = {"Fr", "Rev", "MLA", "IronLoss", "Profile_IC", "Profile_CR"};
  const bool known = std::find(std::begin(kWorkers), std::end(kWorkers), caller) != std::end(kWorkers);
  if (!known && context_known) return;
  const TRunState& state = State();
  const TParameters& param =
      known && state.WorkerParam != nullptr ? *state.WorkerParam : state.ThreadParameters;
  buffer_in_use = param.fugacity.buffer;
  buffer_model = param.fugacity.NBuf;
  local_param = param;
  context_known = known;
}

TBychkov2023Model::TRedox TBychkov2023Model::RedoxFor(const TAnalysis& melt, bool bufferInUse,
                                                      const TModelRef& bufferModel,
                                                      const TParameters& param) {
  const TFugacity_control& f = param.fugacity;
  const TModel* buffer = nullptr;
  double shift = 0;
  if (bufferInUse) {
    buffer = Owner->Resolve(bufferModel);
    shift = f.BufShift;
  } else if (!f.Fe3Fo && !f.Fe_ratio && f.Fe3_separate && (melt.Val[oxFe2O3] <= 0 || melt.Val[oxFeO] <= 0)) {
    // A closed system whose melt lacks one iron species has no fO2 of its own; the calculations
    // then follow the pseudo-buffer "Fe3=0" (no Fe3+) or "MH" (no Fe2+), and so does the model.
    buffer = Owner->BufferModels.getItem(melt.Val[oxFe2O3] <= 0 ? "Fe3=0" : "MH");
  } else {
    return {};
  }
  if (buffer == nullptr) {
    State().CalcErrorMessage = "No oxygen buffer is chosen. Calculation aborted";
    throw FatalError(State().CalcErrorMessage);
  }
  return {buffer, shift};
}

TBychkov2023Model::TTerms TBychkov2023Model::Prepare(const TAnalysis& melt, double P, bool forMineral,
                                                     bool temperature) {
  TAnalysis& w = Amounts(melt);
  Conv.atom_frac(w);
  if (!(Conv.SumAtom > 0)) NotApplicable(temperature, "it holds no cation");
  const TAnalysisNumbers X = w.Val;

  double structure = 0;
  if (scheme_.structure == TStructure::AluminaSilica) {
    if (!(X[oxAl2O3] > 0 && X[oxSiO2] > 0)) NotApplicable(temperature, "it needs both SiO2 and Al2O3");
    structure = std::log(X[oxAl2O3] / X[oxSiO2]);
  } else if (scheme_.structure == TStructure::Feldspar) {
    const double alkali = X[oxNa2O] + X[oxK2O];
    if (!(alkali > 0 && X[oxAl2O3] > 0 && X[oxSiO2] > 0))
      NotApplicable(temperature, "it needs SiO2, Al2O3 and Na2O or K2O");
    structure = std::log(alkali * X[oxAl2O3] / (X[oxSiO2] * X[oxSiO2]));
  }

  if (scheme_.sites == TSites::TwoLattice) {
    TAnalysis& v = Amounts(melt);
    Conv.at_fr_aris(v, SName, State());
    ElemLiq = v.Val;
  } else {
    // Feldspar: the tetrahedral cations and the alkalis over Si + Al, the others over their sum.
    const double tetrahedral = X[oxSiO2] + X[oxAl2O3];
    double others = 0;
    for (int i : {oxTiO2, oxFe2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxP2O5, oxCr2O3}) others += X[i];
    for (int i = 0; i < NOxides; ++i) {
      const bool framework = i == oxSiO2 || i == oxAl2O3 || i == oxNa2O || i == oxK2O;
      const double sum = framework ? tetrahedral : others;
      ElemLiq[i] = sum > 0 ? X[i] / sum : 0;
    }
  }

  TTerms t;
  for (int k = 0; k < scheme_.count; ++k) {
    const TBychkov2023Component& c = scheme_.components[k];
    double bk = c.e + c.eS * structure;
    for (int j = 0; j < 10; ++j) bk += c.c[j] * X[kColumns[j]];
    t.counted[k] = c.optionalOn < 0 || ElemLiq[c.optionalOn] > 0;
    if (t.counted[k])
      for (const L& l : c.logs) {
        if (l.cation < 0) continue;
        if (!(ElemLiq[l.cation] > 0)) NotApplicable(temperature, "it holds no " + OxideName(l.cation));
        bk += l.coefficient * std::log(ElemLiq[l.cation]);
      }
    if (!std::isfinite(bk)) NotApplicable(temperature, "a component its equations need is missing");
    double s = c.s, alpha = c.alpha, beta = c.beta;
    if (forMineral) MineralConstants(k, s, alpha, beta);
    t.a[k] = c.A + s * (P - 1) / 1000;
    t.b[k] = bk;
    t.g[k] = c.g;
    t.alpha[k] = alpha;
    t.beta[k] = beta;
  }
  a = t.a;
  b = t.b;
  return t;
}

TBychkov2023Contents TBychkov2023Model::Contents(const TTerms& t, double T, double lgfO2) const {
  TBychkov2023Contents y{};
  for (int k = 0; k < scheme_.count; ++k)
    if (t.counted[k]) y[k] = t.alpha[k] * std::exp(t.a[k] / T + t.b[k] + t.g[k] * lgfO2) + t.beta[k];
  return y;
}

double TBychkov2023Model::SearchLgfO2(double T) {
  if (redox_.buffer != nullptr) return redox_.buffer->getLgfO2FromBuffer(redox_.shift, T, P_);
  // Every trial starts from the caller's melt, so that the residual is a function of T alone
  // (an olivine-tied ratio would otherwise depend on the previous trial).
  TAnalysisNumbers& v = Temp_Assemblage.Data[static_cast<size_t>(melt_index)].Val;
  v[oxFe2O3] = fe3_;
  v[oxFeO] = fe2_;
  Feratio_Calc(Temp_Assemblage, local_param, T, *ox_);
  Melt = Temp_Assemblage.Data[static_cast<size_t>(melt_index)].Val;
  return ox_->FO2Calc(Melt, T, local_param, P_);
}

double TBychkov2023Model::Residual(double T) {
  const TBychkov2023Contents y = Contents(search_, T, SearchLgfO2(T));
  double r = 1;
  for (int k = 0; k < scheme_.count; ++k) r -= y[k];
  return r;
}

// The pyroxene Na terms, strongly redox-dependent, make the melt saturated again at high
// temperature: the residual can fall back below zero between 1700 and 2500 K. The liquidus is the
// first rise through zero; above the first temperature found undersaturated the residual is held
// positive, so that the bisection cannot be drawn to the upper root by its first midpoints. A
// melt undersaturated already at 600 K, or never, has no liquidus in the bracket.
void TBychkov2023Model::FindLowerRootWindow() {
  constexpr double step = 50;
  heldFrom_ = std::numeric_limits<double>::infinity();
  double best = -std::numeric_limits<double>::infinity(), bestT = Tmin;
  for (double T = Tmin; T <= Tmax; T += step) {
    const double r = Residual(T);
    if (r >= 0) {
      heldFrom_ = T;
      return;
    }
    if (r > best) best = r, bestT = T;
  }
  // No grid point undersaturated: a window narrower than the grid lies, if anywhere, around the
  // highest residual of the grid (golden-section search for its maximum).
  double lo = std::max(Tmin, bestT - step), hi = std::min(Tmax, bestT + step);
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double t1 = hi - ratio * (hi - lo), t2 = lo + ratio * (hi - lo);
  double r1 = Residual(t1), r2 = Residual(t2);
  for (int i = 0; i < 40 && r1 < 0 && r2 < 0; ++i) {
    if (r1 < r2) {
      lo = t1, t1 = t2, r1 = r2;
      t2 = lo + ratio * (hi - lo), r2 = Residual(t2);
    } else {
      hi = t2, t2 = t1, r2 = r1;
      t1 = hi - ratio * (hi - lo), r1 = Residual(t1);
    }
  }
  if (r1 >= 0)
    heldFrom_ = t1;
  else if (r2 >= 0)
    heldFrom_ = t2;
}

void TBychkov2023Model::Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) {
  if (Flag_FindSolution) {
    T = T > heldFrom_ ? 1.0 : Residual(T);
    return;
  }
  TakeRedoxContext(caller);
  melt_index = FindPhase(Assemblage, "Melt");
  const TAnalysis& melt =
      melt_index >= 0 ? Assemblage.Data[static_cast<size_t>(melt_index)] : EmptyAnalysis();
  P_ = ModelPressure(Assemblage);
  search_ = Prepare(melt, P_, false, true);
  redox_ = RedoxFor(melt, buffer_in_use, buffer_model, local_param);
  if (redox_.buffer != nullptr) {
    Melt = melt.Val;
  } else {
    CopyAssemblage(Temp_Assemblage, Assemblage);
    fe3_ = melt.Val[oxFe2O3];
    fe2_ = melt.Val[oxFeO];
    ox_.emplace(*Owner);
    ox_->FO2Init(local_param);
    ox_->SetBufShift(local_param.fugacity.NBuf, local_param.fugacity.BufShift);
    ox_->SumFO2Calc(melt, local_param);
  }
  if (!std::isfinite(SearchLgfO2(1500)))
    NotApplicable(true, "its oxygen fugacity cannot be worked out from its Fe2O3 and FeO");
  // A residual that rises over the whole bracket has one root and no upper one: the bisection's
  // course is then proven from a root estimate (FindTemperature), without the grid scan, which
  // runs only when the proof fails and the whole bisection with it.
  TRootEstimate estimate;
  estimate.Trend = 1;
  estimate.Margin = kResidualMargin;
  estimate.Course = &course_;
  const bool memos = Owner == nullptr || Owner->State.Memos;
  const bool estimated =
      memos && ResidualRises() &&
      EstimateRootFrom(
          haveRoot_ ? lastRoot_ : 1500, nullptr, Tmin, Tmax, Taccur,
          [this](double t, double& r, double& slope) { return ResidualAndSlope(t, r, slope); },
          [this](double t) { return Residual(t); }, estimate);
  if (estimated) {
    heldFrom_ = std::numeric_limits<double>::infinity();
    estimate.BeforeBisection = [this] { FindLowerRootWindow(); };
    FindTemperature(caller, *this, Assemblage, Taccur, T, Tmin, Tmax, &estimate);
  } else {
    FindLowerRootWindow();
    FindTemperature(caller, *this, Assemblage, Taccur, T, Tmin, Tmax);
  }
  if (T != Tmin && T != Tmax) {
    lastRoot_ = T;
    haveRoot_ = true;
  }
}

bool TBychkov2023Model::ResidualRises() {
  if (redox_.buffer == nullptr) return false;
  const double lambdaSlope = (redox_.buffer->aBuf + redox_.buffer->cbuf * (P_ - 1)) / std::log(10.0);
  const double lambdaAtTmin = SearchLgfO2(Tmin);
  if (!std::isfinite(lambdaSlope) || !std::isfinite(lambdaAtTmin)) return false;
  for (int k = 0; k < scheme_.count; ++k) {
    if (!search_.counted[k]) continue;
    const double c = search_.a[k] + search_.g[k] * lambdaSlope;
    // No term overflows at Tmin, where it is largest: the residual is finite over the bracket.
    if (!(search_.alpha[k] >= 0 && c > 0 && std::isfinite(c) &&
          search_.a[k] / Tmin + search_.b[k] + search_.g[k] * lambdaAtTmin < 600))
      return false;
    slopeFactor_[k] = c;
  }
  return true;
}

bool TBychkov2023Model::ResidualAndSlope(double T, double& r, double& slope) {
  const TBychkov2023Contents y = Contents(search_, T, SearchLgfO2(T));
  r = 1;
  double d = 0;
  for (int k = 0; k < scheme_.count; ++k) {
    r -= y[k];
    if (search_.counted[k]) d += (y[k] - search_.beta[k]) * slopeFactor_[k];
  }
  slope = d / (T * T);
  return true;
}

void TBychkov2023Model::Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& parameter) {
  const int m = FindPhase(Assemblage, "Melt");
  const TAnalysis& melt = m >= 0 ? Assemblage.Data[static_cast<size_t>(m)] : EmptyAnalysis();
  const double P = ModelPressure(Assemblage);
  const TTerms terms = Prepare(melt, P, true, false);

  double lgfO2 = State().CurrentLgfO2;
  if (!(std::isfinite(lgfO2) && lgfO2 > kNoLgfO2)) {
    // No engine has worked out the melt's fO2: that of the redox setting at T, with the melt's
    // iron as given (no search runs here, so an olivine-tied ratio is not recomputed). The
    // setting is read, not changed: this may run inside a search of the model (Fe3Fo).
    const TParameters& param = context_known ? local_param : State().ThreadParameters;
    const bool buffer = context_known ? buffer_in_use : param.fugacity.buffer;
    const TRedox redox = RedoxFor(melt, buffer, context_known ? buffer_model : param.fugacity.NBuf, param);
    if (redox.buffer != nullptr) {
      lgfO2 = redox.buffer->getLgfO2FromBuffer(redox.shift, T, P);
    } else {
      TOxidationState ox(*Owner);
      ox.FO2Init(param);
      ox.SumFO2Calc(melt, param);
      lgfO2 = ox.FO2Calc(melt.Val, T, param, P);
    }
    if (!std::isfinite(lgfO2))
      NotApplicable(false, "its oxygen fugacity cannot be worked out from its Fe2O3 and FeO");
  }
  TBychkov2023Contents y = Contents(terms, T, lgfO2);
  // A calibrated content below zero (an offset β < 0 far from the liquidus) is no content.
  for (double& v : y) v = std::max(v, 0.0);
  TMineralFormula mineral = Formula(y, melt, parameter);
  for (double& p : mineral.p) p = std::max(p, 0.0);
  CheckMineral(mineral, parameter);
  StoreMineralComposition(Assemblage, Phase, mineral);
}

// ---- Olivine ----

TModelOlivine_Bychkov2023::TModelOlivine_Bychkov2023()
    : TBychkov2023Model(phOlivine, 0.0001, {oxSiO2, oxFeO, oxMgO}, kOlivineScheme) {}

TMineralFormula TModelOlivine_Bychkov2023::Formula(const TBychkov2023Contents& y, const TAnalysis&,
                                                   double& fo) const {
  enum { Mg, Fe, Mn, Ca, Cr };
  fo = y[Mg] / (y[Mg] + y[Fe]);
  // The M-site contents are multiplied by S, as published (not normalised by it).
  const double S = y[Mg] + y[Fe] + y[Mn] + y[Ca] + y[Cr] / 2;
  TMineralFormula f;
  f.p[oxMgO] = 2.0 / 3 * y[Mg] * S;
  f.p[oxFeO] = 2.0 / 3 * y[Fe] * S;
  f.p[oxMnO] = 2.0 / 3 * y[Mn] * S;
  f.p[oxCaO] = 2.0 / 3 * y[Ca] * S;
  f.p[oxCr2O3] = 2.0 / 3 * y[Cr] * S;
  f.p[oxSiO2] = 1.0 / 3 - y[Cr] * S / 3;
  f.Predict({oxSiO2, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3});
  return f;
}

// ---- Plagioclase ----

TModelPlagioclase_Bychkov2023::TModelPlagioclase_Bychkov2023()
    : TBychkov2023Model(phPlagioclase, 0.001, {oxSiO2, oxAl2O3, oxCaO, oxNa2O}, kPlagioclaseScheme) {}

namespace {
enum { plCa, plNa, plK, plMg, plFe };
}

void TModelPlagioclase_Bychkov2023::MineralConstants(int k, double& s, double& alpha, double& beta) const {
  TBychkov2023Model::MineralConstants(k, s, alpha, beta);
  if (k == plK || k == plMg) {
    s = kPlagioclaseMineralSlope;
    alpha = 1;
    beta = 0;
  }
}

TMineralFormula TModelPlagioclase_Bychkov2023::Formula(const TBychkov2023Contents& y, const TAnalysis& melt,
                                                       double& an) const {
  an = y[plCa] / (y[plCa] + y[plNa] + y[plFe]);
  // Anorthite, Mg-anorthite, albite, orthoclase and a sodic ferric feldspar NaFeSi3O8.
  TMineralFormula f;
  f.p[oxCaO] = y[plCa];
  f.p[oxMgO] = y[plMg];
  f.p[oxK2O] = y[plK];
  f.p[oxFe2O3] = y[plFe];
  f.p[oxNa2O] = y[plNa] + y[plFe];
  f.p[oxAl2O3] = 2 * (y[plCa] + y[plMg]) + y[plNa] + y[plK];
  f.p[oxSiO2] = 2 * (y[plCa] + y[plMg]) + 3 * (y[plNa] + y[plK] + y[plFe]);
  f.Predict({oxSiO2, oxAl2O3, oxFe2O3, oxMgO, oxCaO, oxNa2O, oxK2O});
  if (!State().ThreadParameters.use_LT2004_forFe_in_Plag) return f;

  // The iron of Lundgaard & Tegner 2004 in place of the ferric feldspar.
  f.p[oxNa2O] -= y[plFe];
  f.p[oxSiO2] -= 3 * y[plFe];
  f.p[oxFe2O3] = 0;
  const TPlagioclaseIron fe = LundgaardTegner2004Iron(melt, f.p);
  f.p[oxFe2O3] = fe.Fe3;
  f.p[oxFeO] = fe.Fe2;
  f.p[oxK2O] = y[plK];
  f.p[oxMgO] = y[plMg];
  const double e = 1 - fe.Fe2 - y[plK] - y[plMg];
  f.p[oxNa2O] = (1 - an) * e;
  f.p[oxCaO] = an * e;
  f.p[oxAl2O3] = 2 - f.p[oxNa2O] - y[plK] - fe.Fe3;
  f.p[oxSiO2] = f.p[oxNa2O] + 2 + y[plK];
  f.Predict({oxFeO});
  return f;
}

// ---- Pyroxenes ----

TMineralFormula TBychkov2023Pyroxene::Formula(const TBychkov2023Contents& y, const TAnalysis&,
                                              double& mgn) const {
  enum { Mg, Fe, Ca, Al, Na, Ti, Mn, Cr };
  mgn = y[Mg] / (y[Mg] + y[Fe]);
  // Ti enters as MgTiAl2O6, Na as NaAlSi2O6 counted on four sites.
  TMineralFormula f;
  f.p[oxMgO] = (y[Mg] + y[Ti]) / 2;
  f.p[oxFeO] = y[Fe] / 2;
  f.p[oxCaO] = y[Ca] / 2;
  f.p[oxMnO] = y[Mn] / 2;
  f.p[oxTiO2] = y[Ti] / 2;
  f.p[oxCr2O3] = y[Cr] / 2;
  f.p[oxAl2O3] = y[Al] + y[Na] / 4;
  f.p[oxNa2O] = y[Na] / 4;
  f.p[oxSiO2] = (y[Mg] + y[Fe] + y[Ca] + y[Mn] + y[Na] + y[Cr]) / 2;
  f.Predict({oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxNa2O, oxCr2O3});
  return f;
}

TModelClinoPyroxene_Bychkov2023::TModelClinoPyroxene_Bychkov2023()
    : TBychkov2023Pyroxene(phClinopyroxene, 0.001, {oxSiO2, oxFeO, oxMgO, oxCaO}, kClinopyroxeneScheme) {}

TModelOrthopyroxene_Bychkov2023::TModelOrthopyroxene_Bychkov2023()
    : TBychkov2023Pyroxene(phOrthopyroxene, 0.001, {oxSiO2, oxFeO, oxMgO}, kOrthopyroxeneScheme) {}

TModelPigeonite_Bychkov2023::TModelPigeonite_Bychkov2023()
    : TBychkov2023Pyroxene(phPigeonite, 0.01, {oxSiO2, oxFeO, oxMgO, oxCaO}, kPigeoniteScheme) {}

}  // namespace magmarin
