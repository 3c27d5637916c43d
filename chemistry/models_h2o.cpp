#include "chemistry/models_h2o.h"

#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"

namespace magmarin {

namespace {

const char* const Caller = "getMeltH2O";
const char* const MeltPhase = "Melt";
const double Fe3Tolerance = 1e-7, H2OTolerance = 1e-7;
const int MaxFe3Cycles = 100;

// Danyushevsky 2001: H2O lowers the plagioclase liquidus below the olivine one by
// 47.3464 x^0.684861 degrees, x in wt% H2O.
const double CotecticA = 47.3464, CotecticB = 0.684861;
// A dry plagioclase liquidus less than this far below the olivine one is closed by CotecticTGap.
const double CotecticGapLimit = 18;

std::string Fe3CyclesMessage(const char* mineral) {
  return std::string("Could not reach the target difference between the old and new Fe3+ values in 100 cycles "
                     "when calculating ") +
         mineral + " temperature. The Fe2+/Fe3+ value is approximated during this step.\r";
}

// The liquidus temperature of model for the melt M without its H.
double DryT(TModel& model, TAssemblage& W, TAnalysis M, double T) {
  M.Volatiles[volH].value = 0;
  SetPhase(W, M, MeltPhase);
  model.Get_Temperature(W, Caller, T);
  return T;
}

}  // namespace

TModelH2O_Danyushevsky2001::TModelH2O_Danyushevsky2001(TOxidationState& Ox, const TParameters& Param)
    : ox_(Ox), param_(Param) {
  SName = "Danyushevsky 2001";
  SNameShort = "Danyus01";
  type_id = TModel_type::H2O_Content;
  Owner = &Ox.Registry();
}

TModel& TModelH2O_Danyushevsky2001::CotecticModel(int mineral) const {
  TModel* m = ox_.Registry().MineralSet(mineral).getByName(SName);
  if (m == nullptr) {
    State().CalcErrorMessage = "Invalid type cast in TModelH2O_Danyushevsky2001.getMeltH2O. Calculation aborted";
    throw FatalError(State().CalcErrorMessage);
  }
  return *m;
}

// T := the liquidus temperature of model for the melt M, with M's Fe3+/Fe2+ set by the redox
// settings at that temperature, repeated from all-ferrous iron until Fe3+ settles. M receives the
// melt at the last ratio. False when 100 cycles did not settle it.
bool TModelH2O_Danyushevsky2001::IronConsistentT(TModel& model, TAssemblage& W, TAnalysis& M, double& T) {
  M.Val[oxFeO] += M.Val[oxFe2O3];
  M.Val[oxFe2O3] = 0;
  int n = 0;
  double fe3Old = 0;
  do {
    fe3Old = M.Val[oxFe2O3];
    SetPhase(W, M, MeltPhase);
    model.Get_Temperature(W, Caller, T);
    Feratio_Calc(W, param_, T, ox_);
    GetPhase(W, M, MeltPhase);
    ++n;
  } while (!(std::fabs(fe3Old - M.Val[oxFe2O3]) < Fe3Tolerance) && n <= MaxFe3Cycles);
  return n <= MaxFe3Cycles;
}

void TModelH2O_Danyushevsky2001::getMeltH2O(const TAssemblage& Assemblage, double, double& H2O) {
  Error_Message1.clear();
  SError_Message.clear();
  TModel& olivine = CotecticModel(phOlivine);
  TModel& plagioclase = CotecticModel(phPlagioclase);

  TAssemblage W = Assemblage;
  W.Data.clear();
  TAnalysis M;
  GetPhase(Assemblage, M, MeltPhase);
  const double H_start = M.Volatiles[volH].value;
  M.Volatiles[volH].value = 0;
  ox_.FO2Init(param_);

  // The plagioclase liquidus compared is the model's own: the gap an earlier estimate left would
  // be counted in it, and a second estimate for the same melt would undo the first. The gap stays
  // as it was unless this estimate sets it.
  struct TGapGuard {
    double& gap;
    double kept;
    ~TGapGuard() { gap = kept; }
  } gapGuard{State().CotecticTGap, State().CotecticTGap};
  const double gapBefore = gapGuard.kept;
  State().CotecticTGap = 0;

  const double gramsH2OPerH = VolatileMasses[volH] + VolatileOxygen[volH] * VolatileMasses[volO];
  bool olivineSettled = true, plagioclaseSettled = true;
  double Tol = 0, Tpl = 0, H_prev = 0;
  int pass = 0;
  do {
    H_prev = M.Volatiles[volH].value;
    // The Fe3+/Fe2+ follows the temperatures of the melt holding the current H2O estimate; the
    // temperatures compared are those of the same melt dry.
    olivineSettled = IronConsistentT(olivine, W, M, Tol) && olivineSettled;
    Tol = DryT(olivine, W, M, Tol);
    plagioclaseSettled = IronConsistentT(plagioclase, W, M, Tpl) && plagioclaseSettled;
    Tpl = DryT(plagioclase, W, M, Tpl);

    if (Tpl > Tol) {
      H2O = std::pow((Tpl - Tol) / CotecticA, 1 / CotecticB) / gramsH2OPerH;
      gapGuard.kept = gapBefore;
    } else if (Tol - Tpl < CotecticGapLimit) {
      gapGuard.kept = Tol - Tpl;
      H2O = 0;
    } else {
      gapGuard.kept = gapBefore;
      H2O = H_start;
      SError_Message =
          " Could not estimate cotectic melt H2O content because Tol > Tpl. Melt H2O content was not changed. ";
    }
    M.Volatiles[volH].value = H2O;
    SetPhase(W, M, MeltPhase);
  } while (!(std::fabs(H2O - H_prev) < H2OTolerance) && ++pass < MaxPasses);

  if (!olivineSettled) Error_Message1 = Fe3CyclesMessage("olivine");
  if (!plagioclaseSettled) Error_Message1 += Fe3CyclesMessage("plagioclase");
  if (pass >= MaxPasses)
    Error_Message1 += "Could not reach the target difference between the old and new H2O values in 100 cycles. "
                      "The melt H2O content is approximated.\r";
  if (!Error_Message1.empty())
    Error_Message1 += "Occured during calculating melt H2O content at an Olivine-Plagioclase cotectic ";
}

}  // namespace magmarin
