// Steps the calculations share: the log fO2 of the melt, the melt redox state made consistent with
// a liquidus temperature, and the two forms in which reports and tables show a composition.
//
// Units: melts in element form (gram-atoms per 100 g), T in kelvin, P in bar.
#pragma once

#include <functional>
#include <string>

#include "chemistry/fo2.h"
#include "core/declarations.h"
#include "core/model.h"
#include "core/user_channel.h"
#include "results/report.h"

namespace magmarin {

// The melt's oxygen fugacity, log10, and its distance from the reference buffer
// (ThreadOptions.ReferenceBuffer) and from QFM at the same T and P; -1000 when unknown.
struct TMeltFO2 {
  double LgfO2 = -1000;
  double dReference = -1000;
  double dQFM = -1000;
};

// log fO2 of the melt at T and P: the buffer of Param shifted as set in Ox (buffer mode), else the
// fO2 at which the melt's own Fe3+/Fe2+ is in equilibrium. Writes CurrentLgfO2 of the run state of
// Ox's registry. Outside buffer mode a melt without FeO or Fe2O3 has no fO2: the text goes to
// CalcErrorMessage and FatalError is raised.
TMeltFO2 MeltLgfO2(TOxidationState& Ox, const TParameters& Param, const TAnalysis& melt, double T, double P);

// A model's liquidus temperature as it gave it (ModelT) and after the pressure and H2O
// corrections (CorrectedT), K.
struct TLiquidusT {
  double ModelT = 0;
  double CorrectedT = 0;
};

// How the redox iteration ended: converged, or the last changes of the melt's Fe3+, S2- and S6+
// (gram-atoms per 100 g) when 100 cycles did not settle them.
struct TRedoxIteration {
  bool Converged = false;
  double dFe = 0, dS2 = 0, dS6 = 0;
};

// Brings the Fe3+/Fe2+ and S6+/S2- of the melt (phase meltIndex of Assemblage) into agreement
// with a liquidus temperature that itself depends on them. Each cycle: the melt's fO2 at the
// corrected temperature (meltDQFM computes it and returns its distance from QFM), S6+/S2- from the
// S model at that fO2 (a quarter of the way, to damp the exchange; a species below Fe3accuracy
// vanishes), the temperatures again, then Fe3+/Fe2+ from the redox settings at the corrected
// temperature (the uncorrected one for the olivine-ratio mode). At most 100 cycles, until Fe3+,
// S2- and S6+ each change by less than Param.Fe3accuracy; then the melt's oxygen is made to
// follow its cations and the temperatures are computed a last time.
//
// liquidus() computes the temperatures of the model for the melt as it stands; an
// EModelError_GetT it raises passes through. With exchangeWithFe (a closed system for oxygen)
// each S2- oxidised to S6+ takes its eight electrons from Fe3+. Raises ES6_failed when the S model
// gives no usable speciation.
TRedoxIteration IterateMeltRedox(TAssemblage& Assemblage, int meltIndex, const TParameters& Param,
                                 TOxidationState& Ox, const std::function<TLiquidusT()>& liquidus,
                                 const std::function<double(const TAnalysis& melt, double T)>& meltDQFM,
                                 bool exchangeWithFe);

// A phase in element form as the report and the tables show it: components (Convert_to_Components
// for the phase) and elements (wt%, ppm).
TReportedComposition ReportedComposition(const TMoleConversions& Conv, const TAnalysis& elements,
                                         const std::string& phase, const TRunState& State);

// Forwards every line to another channel and notes the temperature search's line that it found no
// root in its bracket: the temperature the search then returns is a bound of its bracket, not a
// liquidus. An engine installs it as the run state's channel around its model calls.
class TNoRootWatch : public IUserChannel {
 public:
  TNoRootWatch(IUserChannel& out, bool& noRoot) : out_(out), noRoot_(noRoot) {}
  void ReportLine(const std::string& line) override { out_.ReportLine(line); }
  void DebugLine(const std::string& line) override;
  void ShowMessage(const std::string& text, TMessageKind kind) override { out_.ShowMessage(text, kind); }
  TAbortIgnore AskAbortOrIgnore(const std::string& text) override { return out_.AskAbortOrIgnore(text); }

 private:
  IUserChannel& out_;
  bool& noRoot_;
};

}  // namespace magmarin
