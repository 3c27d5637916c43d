// Bychkov et al. 2023: one thermodynamic scheme for olivine, plagioclase, clinopyroxene,
// orthopyroxene and pigeonite in equilibrium with a silicate melt, in which every component of
// the mineral depends on the melt's oxygen fugacity.
//
// For each component k of a mineral, with X the melt cation fractions and λ the log10 fO2 of the
// melt at T (K):
//   x_k = exp(a_k / T + b_k + g_k λ),  a_k = A_k + s_k (P - 1) / 1000  (P in bar),
//   b_k = Σ_i c_k,i X_i + e_k + (a melt-structure logarithm) + (logarithms of the mineral's sites),
//   y_k = α_k x_k + β_k  (the calibration of the mineral content).
// The liquidus is the lowest temperature in [600 K, 2500 K] at which r(T) = 1 - Σ y_k turns
// positive; λ follows the redox setting of the calculation at every trial temperature. The
// mineral at T is written from the y_k. The composition parameter is Fo (olivine), An
// (plagioclase) or Mg# (pyroxenes), 0..1. The melt is in element form (gram-atoms per 100 g).
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "chemistry/fo2.h"
#include "core/declarations.h"
#include "core/model.h"
#include "models/mineral_common.h"

namespace magmarin {

// One component of a mineral: its row of the composition table and its constants.
struct TBychkov2023Component {
  // One site logarithm, coefficient × ln X of a cation on the second fractions; cation -1 = none.
  struct TLog {
    int cation = -1;
    double coefficient = 0;
  };
  // c_k,i on the cation fractions (atom_frac), columns Si, Ti, Al, Fe3+, Fe2+, Mg, Ca, Na, K, Cr
  // (the Mn and P columns are 0 in every table).
  std::array<double, 10> c;
  double e;   // constant of b_k
  double eS;  // coefficient of the melt-structure logarithm (olivine and plagioclase)
  std::array<TLog, 3> logs;
  int optionalOn;  // a component counts only when the melt holds this cation; -1 = always
  double A, s, g, alpha, beta;
};

// A mineral of the scheme: its components in table order and how its melt is described.
struct TBychkov2023Scheme {
  enum class TStructure { None, AluminaSilica, Feldspar };
  enum class TSites { TwoLattice, Feldspar };
  const TBychkov2023Component* components;
  int count;
  // Melt-structure term on the cation fractions: none (pyroxenes), ln(X_Al / X_Si) (olivine) or
  // ln((X_Na + X_K) X_Al / X_Si²) (plagioclase).
  TStructure structure;
  // Fractions of the site logarithms: two-lattice (at_fr_aris) or feldspar (Si, Al, Na, K over
  // Si + Al, the other eight cations over their own sum).
  TSites sites;
};

constexpr int Bychkov2023MaxComponents = 8;
using TBychkov2023Contents = std::array<double, Bychkov2023MaxComponents>;

// Working state shared by the five models: the redox setting of the calculation that called
// Get_Temperature, kept until the next call with a known caller, and the copies the residual
// evaluations of one search read.
struct TBychkov2023Context {
  int melt_index = -1;          // position of the phase "Melt" in the assemblage
  TAnalysisNumbers ElemLiq{};   // melt fractions of the site logarithms, of the current call
  TAnalysisNumbers Melt{};      // the 12 melt amounts of the redox step
  bool buffer_in_use = false;   // fO2 follows a buffer rather than the melt's Fe3+/Fe2+
  TModelRef buffer_model;       // that buffer, resolved in the model's own registry
  TParameters local_param;      // copy of the calling worker's parameters
  TAssemblage Temp_Assemblage;  // copy whose melt iron ratio is reset at each trial T
  // a_k and b_k of the components in the order of the model's table (aMgOl, bMgOl, aFeOl, ...).
  TBychkov2023Contents a{}, b{};
  bool context_known = false;  // a call with a known caller has set the redox setting
};

// The scheme shared by the five models; each model gives its table and its mineral formula.
class TBychkov2023Model : public TMineralModel, public TBychkov2023Context {
 public:
  // T (K) is the liquidus; caller names the calculation ("Fr", "Rev", "MLA", "IronLoss",
  // "Profile_IC", "Profile_CR"), whose redox setting the model follows from then on.
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  // The mineral at T (K), with the melt log fO2 the engine last computed (CurrentLgfO2) or, when
  // none has been, the one of the redox setting at T.
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& parameter) override;

 protected:
  TBychkov2023Model(int phase, double taccur, std::initializer_list<int> oxides,
                    const TBychkov2023Scheme& scheme);
  // The mineral of component contents y (table order; 0 for an absent component or a calibrated
  // content below 0) in equilibrium with the melt, and its composition parameter.
  virtual TMineralFormula Formula(const TBychkov2023Contents& y, const TAnalysis& melt,
                                  double& parameter) const = 0;
  // The pressure slope, calibration factor and offset the written mineral uses for component k;
  // by default those of the liquidus.
  virtual void MineralConstants(int k, double& s, double& alpha, double& beta) const;

 private:
  // How λ is obtained for one melt: from a buffer (with its shift), or from the melt's iron.
  struct TRedox {
    const TModel* buffer = nullptr;  // null: the melt's Fe3+/Fe2+ under local_param
    double shift = 0;
  };
  // a, b, g, calibration and presence of every component, prepared once per call. An optional
  // component counts by whether the melt passed holds it, in the set-up (its logarithms) and at
  // every trial temperature alike, whatever iron ratio the redox setting gives the trial melt.
  struct TTerms {
    TBychkov2023Contents a{}, b{}, g{}, alpha{}, beta{};
    std::array<bool, Bychkov2023MaxComponents> counted{};
  };

  void TakeRedoxContext(const std::string& caller);
  TRedox RedoxFor(const TAnalysis& melt, bool bufferInUse, const TModelRef& bufferModel,
                  const TParameters& param);
  TTerms Prepare(const TAnalysis& melt, double P, bool forMineral, bool temperature);
  TBychkov2023Contents Contents(const TTerms& terms, double T, double lgfO2) const;
  double SearchLgfO2(double T);
  double Residual(double T);
  void FindLowerRootWindow();
  // True when the residual of the prepared search rises with T over the whole bracket: λ follows a
  // buffer, λ = (A + C (P - 1)) / (T ln 10) + const, so each component is α_k exp(c_k / T + const)
  // with c_k = a_k + g_k (A + C (P - 1)) / ln 10, and every counted one has α_k >= 0 and c_k > 0
  // (the rising λ of the pyroxene Na terms, whose residual turns back, declares nothing). The
  // c_k are kept for the slope of the root estimate.
  bool ResidualRises();
  // The residual of the prepared search at T and its derivative in T (when ResidualRises).
  bool ResidualAndSlope(double T, double& r, double& slope);

  const TBychkov2023Scheme& scheme_;
  // The search of the current Get_Temperature.
  TTerms search_;
  TRedox redox_;
  double P_ = 1;              // bar
  double fe3_ = 0, fe2_ = 0;  // the caller's melt iron, restored before each trial
  std::optional<TOxidationState> ox_;
  // The first temperature found at which the melt is undersaturated, a liquidus lying below it;
  // above it the residual is held positive, so the bisection cannot reach the upper root.
  double heldFrom_ = std::numeric_limits<double>::infinity();
  // c_k of ResidualRises, and the root of the last search that found one, whatever its melt: the
  // next melt of a run is seldom far from the last (where the root estimate starts, and the
  // bisection course it takes up). Each registry owns its models, so each thread has its own.
  TBychkov2023Contents slopeFactor_{};
  double lastRoot_ = 0;
  bool haveRoot_ = false;
  TBisectionCourse course_;
  static constexpr double Tmin = 600, Tmax = 2500;
};

// The five models: Bychkov et al. 2023, components and constants of their Tables.

// Olivine: Mg, Fe, Mn, Ca, Cr (Mn and Cr only when the melt holds them).
class TModelOlivine_Bychkov2023 : public TBychkov2023Model {
 public:
  TModelOlivine_Bychkov2023();

 protected:
  TMineralFormula Formula(const TBychkov2023Contents& y, const TAnalysis& melt, double& fo) const override;
};

// Plagioclase: Ca, Na, K, Mg and a ferric component (K and Fe only when the melt holds K and
// Fe3+). The written plagioclase takes K and Mg with the Na pressure slope and uncalibrated.
class TModelPlagioclase_Bychkov2023 : public TBychkov2023Model {
 public:
  TModelPlagioclase_Bychkov2023();

 protected:
  TMineralFormula Formula(const TBychkov2023Contents& y, const TAnalysis& melt, double& an) const override;
  void MineralConstants(int k, double& s, double& alpha, double& beta) const override;
};

// The pyroxenes: Mg, Fe, Ca, Al, Na, Ti, Mn, Cr (Ti, Mn and Cr only when the melt holds them);
// one formula for the three.
class TBychkov2023Pyroxene : public TBychkov2023Model {
 protected:
  using TBychkov2023Model::TBychkov2023Model;
  TMineralFormula Formula(const TBychkov2023Contents& y, const TAnalysis& melt, double& mgn) const override;
};

class TModelClinoPyroxene_Bychkov2023 : public TBychkov2023Pyroxene {
 public:
  TModelClinoPyroxene_Bychkov2023();
};

class TModelOrthopyroxene_Bychkov2023 : public TBychkov2023Pyroxene {
 public:
  TModelOrthopyroxene_Bychkov2023();
};

class TModelPigeonite_Bychkov2023 : public TBychkov2023Pyroxene {
 public:
  TModelPigeonite_Bychkov2023();
};

}  // namespace magmarin
