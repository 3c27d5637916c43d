// Working state shared by the five Bychkov et al. 2023 models (olivine, plagioclase and the three
// pyroxenes): the redox setting of the calculation that called Get_Temperature, kept until the
// next call with a known caller, and the copies the residual evaluations of one search read.
#pragma once

#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

struct TBychkov2023Context {
  int melt_index = -1;          // position of the phase "Melt" in the assemblage
  TAnalysisNumbers ElemLiq{};   // melt fractions of the current call
  TAnalysisNumbers Melt{};      // the 12 melt amounts of the redox step
  bool buffer_in_use = false;   // fO2 follows a buffer rather than the melt's Fe3+/Fe2+
  TModelRef buffer_model;       // that buffer, resolved in the model's own registry
  TParameters local_param;      // copy of the calling worker's parameters
  TAssemblage Temp_Assemblage;  // copy whose melt iron ratio is reset at each trial T
};

// The Bychkov et al. 2023 models: exchange terms that depend on the melt's oxygen fugacity. Their
// equations are not in this build: they raise the model error naming them.
class TModelOlivine_Bychkov2023 : public TModelNotAvailable, public TBychkov2023Context {
 public:
  TModelOlivine_Bychkov2023();
};

class TModelPlagioclase_Bychkov2023 : public TModelNotAvailable, public TBychkov2023Context {
 public:
  TModelPlagioclase_Bychkov2023();
};

class TModelClinoPyroxene_Bychkov2023 : public TModelNotAvailable, public TBychkov2023Context {
 public:
  TModelClinoPyroxene_Bychkov2023();
};

class TModelOrthopyroxene_Bychkov2023 : public TModelNotAvailable, public TBychkov2023Context {
 public:
  TModelOrthopyroxene_Bychkov2023();
};

class TModelPigeonite_Bychkov2023 : public TModelNotAvailable, public TBychkov2023Context {
 public:
  TModelPigeonite_Bychkov2023();
};

}  // namespace magmarin
