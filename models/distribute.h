// Booking of the followed volatiles and trace elements into a crystallising phase.
#pragma once

#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

// Puts the followed volatiles (State.VolatileIndices) and trace elements (State.TraceIndices) that
// the mineral model does not compute itself (its Majors_Set) into the phase at phaseIndex of the
// assemblage, as the mineral's TraceCalcMethod entries say: "Kd" (melt amount x D), "Model" (the
// phase already holds the element; only its charge is moved) or a trace model of the registry.
// The anions they carry are charged (oxygen in silicates and oxides, sulfur in a sulfide,
// hydrogen for reduced sulfur in a fluid) and the phase is rescaled so that the booked elements
// keep their computed amounts while the whole stays at 100 wt%.
//
// The assemblage and the phase are in element form (gram-atoms per 100 g); mineral is 1..15; T is
// in kelvin (passed to the trace models); calc_step is the forward engine's current step, read
// by the trace models only in a forward calculation. For Sulfide, Fluid and Sulfate, minal
// receives the updated composition parameter (Fe/(Fe+Ni), C+/(H/2+C+), Ca/(Ca+Ba)) when the
// phase holds the element it depends on; otherwise it is left as the mineral model gave it.
//
// A trace model's message about a volatile aborts the calculation (except for a model whose
// messages are warnings, messages_are_warnings: Ding et al 2023), as does a minor part of 100 wt% or more and a method that names
// no trace model: CalcErrorMessage is set and FatalError raised. Messages go to the debug pane.
//
// By default the booked elements come from the melt of the assemblage, the phase taking melt x D
// ("Kd"). A forward step books the phase from the bulk of the melt and the crystals of the phase
// already in the magma (source.Bulk with both amounts): "Kd" then splits that bulk so that the
// phase holds D times what the melt keeps, bulk x (m + p) / (p + m / D), which is bulk x D when
// no crystals were there; trace models get the bulk amount.
struct TMinorSource {
  const TAnalysis* Bulk = nullptr;  // null: the melt of the assemblage
  double MeltMass = 0;              // with Bulk: the melt and the phase that share it (amounts of
  double PhaseMass = 0;             //   the magma, any unit)
};

void DistributeMinorComponents(TRegistry& registry, TAssemblage& assemblage, int mineral, int phaseIndex,
                               const TModel& model, double T, double& minal, double calc_step = 0,
                               const TMinorSource& source = {});

}  // namespace magmarin
