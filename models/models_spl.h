// Spinel–melt models: the liquidus temperature of spinel for a melt and the spinel in equilibrium
// with it. T in kelvin, P in bar, the melt in element form (gram-atoms per 100 g); the composition
// parameter is the chromium number Cr/(Cr + Al) of the spinel.
//
// Both spinels are written on a basis of one cation and 4/3 oxygen (three cations to four oxygen):
// the divalent cations take 1/3 plus the Ti, the trivalent ones 2/3 less twice the Ti. Neither
// model uses FindTemperature: Ariskin & Nikolaev 1996 iterate their thermometer, Nielsen 1985
// walks its residual in steps.
//
// This unit also holds what the three oxide families (spinel, ilmenite, magnetite) share.
#pragma once

#include <memory>
#include <string>

#include "chemistry/fo2.h"
#include "models/mineral_common.h"

namespace magmarin {

// ---- Shared by the oxide models ----

// CurrentLgfO2 before the engine has computed a melt log fO2.
constexpr double NoLgfO2 = -1000;

// The melt redox the Ariskin oxide models work with: an oxidation state of their own, brought to
// the run's settings (ThreadParameters: Fe oxidation model; buffer and shift where a model uses
// them) at every call, so that nothing of the engine's oxidation state is disturbed.
class TOxideRedox {
 public:
  TOxidationState& For(const TModel& model);

 private:
  std::unique_ptr<TOxidationState> ox_;
};

// True when a predicted content of the formula is below zero.
bool HasNegativeContent(const TMineralFormula& formula);

// The model error of an oxide model whose equations give no oxide for this melt (a negative
// content, or a failed arithmetic step): "Unrealistic spinel composition in the Nielsen 1985
// model. Spinel is excluded from calculations", with a final full stop when asked.
[[noreturn]] void RaiseUnrealistic(TModel& model, int phase, bool temperature, bool fullStop = false);

// Mg/(Mg + Fe2+) of an oxide formula.
double MgNumber(const TMineralFormula& oxide);

// ---- Spinel ----

class TModelOlivine_Ford1983;

// Ariskin & Nikolaev 1996, Contrib. Mineral. Petrol. 123: Fe3+, Mg–Fe2+, Cr–Al and Ti exchange
// between spinel and melt with the melt log fO2, and a thermometer iterated to a fixed point with
// the melt Fe3+/Fe2+ reset by the redox setting at each trial temperature. The default model.
class TModelSpinel_Ariskin_Nikolaev1996 : public TMineralModel {
 public:
  TModelSpinel_Ariskin_Nikolaev1996();
  ~TModelSpinel_Ariskin_Nikolaev1996() override;
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& Crn) override;

  // log fO2 assumed when the melt holds no Fe3+ (low) or no Fe2+ (high).
  double local_lgFo2_low = 0;
  double local_LgFo2_high = 0;

 private:
  class TArithmetic;
  struct TExchange {
    double A2 = 0;    // X_Si / (X_Si + X_Al)
    double KFe3 = 0;  // Fe3+/Fe2+ of the spinel
    double DMg = 0;   // Mg/Fe2+ of the spinel
    double DCr = 0;   // Cr/Al of the spinel
    double t = 0;     // Ti of the spinel
  };
  // Reads the melt, the forsterite the Fe3Fo setting needs, and the defaults of a melt holding one
  // iron species only.
  void Begin(const TAssemblage& Assemblage, const std::string& caller);
  // Total iron re-split at T by the redox setting; the log fO2 the exchange terms use.
  double RedoxStep(double T, TArithmetic& a);
  TExchange Exchange(double T, double lambda, TArithmetic& a);
  double Forsterite(const TAssemblage& Assemblage, const std::string& caller);

  TAnalysis melt_;      // working copy of the melt, atoms
  double P_ = 0;        // bar
  double fo_ = 0;       // forsterite fraction of the olivine on the liquidus (Fe3Fo only)
  bool ferric_ = true;  // false: the "Fe3=0" buffer without Fe3Fo keeps all iron ferrous
  TOxideRedox redox_;
  // The olivine model it runs when the run has chosen none, and the assemblage it runs it on.
  std::unique_ptr<TModelOlivine_Ford1983> ford_;
  TAssemblage olivineCopy_;
};

// Nielsen 1985, Comput. Geosci. 11: spinel–melt partitioning of Fe3+, Cr, Ti, Mn, Mg and Al on
// the two-lattice melt (Al on the cation fractions of the whole melt), searched in steps.
class TModelSpinel_Nielsen1985 : public TMineralModel {
 public:
  TModelSpinel_Nielsen1985();
  void Get_Temperature(const TAssemblage& Assemblage, const std::string& caller, double& T) override;
  void Get_Mineral_Composition(TAssemblage& Assemblage, double T, double& Crn) override;

 private:
  void Prepare(const TAnalysis& melt);
  double Residual(double T) const;
  TMineralFormula Mineral(double T) const;
  TAnalysisNumbers X{};  // two-lattice melt fractions
  double V = 0;          // Al cation fraction of the melt
};

}  // namespace magmarin
