/*
 * Builds the program's one registry of models and the contexts that start from it. Mineral models
 * go through a small helper that finds the set of their phase. The saturation, oxidation and trace
 * sets and the buffer map are filled directly. Calibration ranges are attached only after every
 * model is in. CreateContext wraps a fresh registry in a context, sets its user channel, loads the
 * defaults and only then marks the program as started.
 */
#include "models/registry.h"

#include "chemistry/models_buffers.h"
#include "chemistry/models_oxidations.h"
#include "models/calibration.h"
#include "models/models_bychkov2023.h"
#include "models/models_cpx.h"
#include "models/models_fluid.h"
#include "models/models_ilm.h"
#include "models/models_kspar.h"
#include "models/models_leuc.h"
#include "models/models_mt.h"
#include "models/models_neph.h"
#include "models/models_ol.h"
#include "models/models_opx.h"
#include "models/models_pig.h"
#include "models/models_pl.h"
#include "models/models_qtz.h"
#include "models/models_saturation.h"
#include "models/models_slf.h"
#include "models/models_spl.h"
#include "models/models_sulfate.h"
#include "models/models_traces.h"

namespace magmarin {

// The order below is part of the program's interface: model references, parameter files and the
// model tables address a model by its set and position. Append new models at the end of a set.
// Marks in the comments: * the default of its set or kind, + ticked for the melt liquidus
// association at start-up, M chosen oxidation model at start-up.
std::unique_ptr<TRegistry> BuildRegistry() {
  // The registry is built through the reference r and handed back by the unique_ptr at the end, so
  // the caller owns it.
  auto reg = std::make_unique<TRegistry>();
  TRegistry& r = *reg;
  // Each call looks up the set of phase `mineral` and appends to it, so a phase's set takes its
  // models in the order of the calls. For example, the seventeen olivine calls leave Ford1983
  // first and Nathan1978 last.
  auto add = [&r](int mineral, std::unique_ptr<TModel> model) {
    r.Add(r.MineralSet(mineral), std::move(model));
  };

  // 1. The fifteen mineral sets, in phase order.
  add(phOlivine, std::make_unique<TModelOlivine_Ford1983>());  // * +
  add(phOlivine, std::make_unique<TModelOlivine_Herzberg_OHara2002>());
  add(phOlivine, std::make_unique<TModelOlivine_Danyushevsky2001>());
  add(phOlivine, std::make_unique<TModelOlivine_Ariskin1993>());
  add(phOlivine, std::make_unique<TModelOlivine_Beattie1993>());
  add(phOlivine, std::make_unique<TModelOlivine_Langmuir1992>());
  add(phOlivine, std::make_unique<TModelOlivine_Weaver_Langmuir1990>());
  add(phOlivine, std::make_unique<TModelOlivine_Gaetani_Watson2002>());
  add(phOlivine, std::make_unique<TModelOlivine_Putirka2005cd>());
  add(phOlivine, std::make_unique<TModelOlivine_Putirka2005ab>());
  add(phOlivine, std::make_unique<TModelOlivine_Ariskin1986>());
  add(phOlivine, std::make_unique<TModelOlivine_Nielsen1988>());
  add(phOlivine, std::make_unique<TModelOlivine_Nielsen1985>());
  add(phOlivine, std::make_unique<TModelOlivine_Sobolev_Slutsky1984>());
  add(phOlivine, std::make_unique<TModelOlivine_Roedder_Emslie1970>());
  add(phOlivine, std::make_unique<TModelOlivine_Bychkov2023>());
  add(phOlivine, std::make_unique<TModelOlivine_Nathan1978>());

  // The marked default of this set is its third entry, so the code that chooses a default must not
  // take the first one.
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Danyushevsky2001>());
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Pletchov1998>());
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Ariskin1993>());  // *
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Langmuir1992>());
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Ariskin_Barmina1990>());
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Weaver_Langmuir1990>());
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Nielsen1985>());
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Nielsen_Dungan1983>());
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Drake1976>());
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Bychkov2023>());
  add(phPlagioclase, std::make_unique<TModelPlagioclase_Nathan1978>());

  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Danyushevsky2001>());
  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Ariskin1993>());  // *
  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Langmuir1992>());
  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Weaver_Langmuir1990>());
  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Nielsen1988>());
  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Ariskin1986>());
  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Nielsen1985>());
  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Nielsen_Drake1979>());
  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Bychkov2023>());
  add(phClinopyroxene, std::make_unique<TModelClinoPyroxene_Nathan1978>());

  // The next four sets each have their marked default first; the pigeonite set ends with
  // Bychkov2023, unlike the sets around it.
  add(phOrthopyroxene, std::make_unique<TModelOrthopyroxene_Bolikhovskaya1996>());  // *
  add(phOrthopyroxene, std::make_unique<TModelOrthopyroxene_Ariskin1993>());
  add(phOrthopyroxene, std::make_unique<TModelOrthopyroxene_Beattie1993>());
  add(phOrthopyroxene, std::make_unique<TModelOrthopyroxene_Nielsen_Drake1979>());
  add(phOrthopyroxene, std::make_unique<TModelOrthopyroxene_Bychkov2023>());
  add(phOrthopyroxene, std::make_unique<TModelOrthopyroxene_Nathan1978>());

  add(phPigeonite, std::make_unique<TModelPigeonite_Bolikhovskaya1996>());  // *
  add(phPigeonite, std::make_unique<TModelPigeonite_Ariskin1993>());
  add(phPigeonite, std::make_unique<TModelPigeonite_Nielsen1988>());
  add(phPigeonite, std::make_unique<TModelPigeonite_Ariskin1986>());
  add(phPigeonite, std::make_unique<TModelPigeonite_Bychkov2023>());

  add(phSpinel, std::make_unique<TModelSpinel_Ariskin_Nikolaev1996>());  // *
  add(phSpinel, std::make_unique<TModelSpinel_Nielsen1985>());

  add(phIlmenite, std::make_unique<TModelIlmenite_Ariskin_Barmina_1999>());  // *
  add(phIlmenite, std::make_unique<TModelIlmenite_Nielsen1985>());

  add(phMagnetite, std::make_unique<TModelMagnetite_Ariskin_Barmina1999>());  // *
  add(phMagnetite, std::make_unique<TModelMagnetite_Nathan1978>());

  // A sulfide set of three models, and below it a fluid set of three whose default is its last
  // entry.
  add(phSulfide, std::make_unique<TModelSulfide_ONeill2021>());  // *
  add(phSulfide, std::make_unique<TModelSulfide_Kiseeva2015>());
  add(phSulfide, std::make_unique<TModelSulfide_FeS>());

  add(phFluid, std::make_unique<TModelFluid_VolatileCalc>());
  add(phFluid, std::make_unique<TModelFluid_pureH2O>());
  add(phFluid, std::make_unique<TModelFluid_Iacono2012>());  // *

  // A one-model set: every reference to a sulfate model resolves to CaSO4.
  add(phSulfate, std::make_unique<TModelSulfate_CaSO4>());

  add(phQuartz, std::make_unique<TModelQuartz_Plechov2023>());  // *
  add(phQuartz, std::make_unique<TModelQuartz_Nathan1978>());

  // Orthoclase, nepheline and leucite sets hold one model each, and that model is each set's
  // default.
  add(phOrthoclase, std::make_unique<TModelK_spar_Nathan1978>());    // *
  add(phNepheline, std::make_unique<TModelNepheline_Nathan1978>());  // *
  add(phLeucite, std::make_unique<TModelLeucite_Nathan1978>());      // *

  // 2. Fluid, sulfide and sulfate saturation.
  TSetOfModels& sat = r.SaturationModels;
  // The twelve saturation models belong to no mineral, so they are added to their set directly
  // rather than through the phase helper. New ones go after No_S_Saturation to keep the positions
  // that references already use.
  r.Add(sat, std::make_unique<TModelSaturation_ONeill2021>());
  r.Add(sat, std::make_unique<TModelSaturation_Li2009>());
  r.Add(sat, std::make_unique<TModelSaturation_Fortin2015>());
  r.Add(sat, std::make_unique<TModelSaturation_Li2005>());
  r.Add(sat, std::make_unique<TModelSaturation_Moore1998>());
  r.Add(sat, std::make_unique<TModelSaturation_Newman2002>());  // *
  r.Add(sat, std::make_unique<TModelSaturation_Iacono2012>());  // * (the later default wins)
  r.Add(sat, std::make_unique<TModelSaturation_Smythe2017>());  // *
  r.Add(sat, std::make_unique<TModelSaturation_Zajacz2019>());  // *
  r.Add(sat, std::make_unique<TModelSaturation_Ding2018>());
  r.Add(sat, std::make_unique<TModelSaturation_Wallace1992>());
  r.Add(sat, std::make_unique<TModelSaturation_No_S_Saturation>());

  // 3. Melt oxidation state.
  TSetOfModels& ox = r.OxidationModels;
  // Ten oxidation models. The two marked M are the ones chosen at start-up, and either may be
  // addressed by its position.
  r.Add(ox, std::make_unique<TModelOxidation_Sack1980>());
  r.Add(ox, std::make_unique<TModelOxidation_Kilinc1983>());
  r.Add(ox, std::make_unique<TModelOxidation_Kress1988>());
  r.Add(ox, std::make_unique<TModelOxidation_Kress1991>());
  r.Add(ox, std::make_unique<TModelOxidation_Borisov1990>());
  r.Add(ox, std::make_unique<TModelOxidation_Borisov2018>());  // * M
  r.Add(ox, std::make_unique<TModelOxidation_Oneill2022>());   // * M
  r.Add(ox, std::make_unique<TModelOxidation_Boulliung2023>());
  r.Add(ox, std::make_unique<TModelOxidation_Nash2019>());
  r.Add(ox, std::make_unique<TModelOxidation_Jugo2009>());

  // 4. Oxygen buffers, keyed by SName.
  r.AddBuffer(std::make_unique<TModelBuffer_NNO>());
  // Eight buffers are registered. Lookup is by name rather than by position, so their order here
  // matters less than in the sets.
  r.AddBuffer(std::make_unique<TModelBuffer_QFM>());  // *
  r.AddBuffer(std::make_unique<TModelBuffer_WM>());
  r.AddBuffer(std::make_unique<TModelBuffer_FeW>());
  r.AddBuffer(std::make_unique<TModelBuffer_MH>());
  r.AddBuffer(std::make_unique<TModelBuffer_CCO>());
  r.AddBuffer(std::make_unique<TModelBuffer_Fe3>());
  r.AddBuffer(std::make_unique<TModelBuffer_QFFe>());

  // 5. Trace-element partitioning.
  TSetOfModels& tr = r.TraceModels;
  // All six trace models share one set rather than a set per mineral. Each model serves the
  // minerals and elements named in its own header, and Wood_Blundy1997 comes last.
  r.Add(tr, std::make_unique<TModelTrace_Blundy_Wood1991>());
  r.Add(tr, std::make_unique<TModelTrace_Kinzler1990>());
  r.Add(tr, std::make_unique<TModelTrace_Beattie1991>());
  r.Add(tr, std::make_unique<TModelTrace_Ding2023>());
  r.Add(tr, std::make_unique<TModelTrace_Koshlyakova2022>());
  r.Add(tr, std::make_unique<TModelTrace_Wood_Blundy1997>());

  // This runs on the finished registry, so every model added above is in place when the ranges are
  // attached.
  AttachCalibrationRanges(r);
  return reg;
}

// ui may be null; the header defaults it to nullptr, and the Python module always passes null.
std::unique_ptr<TContext> CreateContext(IUserChannel* ui) {
  // The context takes ownership of the newly built registry.
  auto ctx = std::make_unique<TContext>(BuildRegistry());
  // The channel is set before the defaults are loaded, so it is already in place during that call.
  ctx->SetUI(ui);
  DefaultParameters(*ctx, false, "FormCreate");
  // This flag is set only after DefaultParameters returns, so it is still false while the defaults
  // are being applied.
  ctx->ProgramStarted = true;
  return ctx;
}

}  // namespace magmarin
