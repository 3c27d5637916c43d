// Plagioclase–melt models: the liquidus temperature of plagioclase for a melt and the plagioclase
// in equilibrium with it, reduced to the albite–anorthite series. T in kelvin, P in bar, the melt
// in element form; the composition parameter is the anorthite fraction, 0..1.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every plagioclase model is a Mineral_Melt model of phase Plagioclase whose plagioclase holds SiO2,
// Al2O3, CaO, Na2O and oxygen.
class TModelPlagioclaseBase : public TModel {
 protected:
  TModelPlagioclaseBase(const char* name, const char* shortName, double taccur);
};

// A plagioclase model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelPlagioclaseStub : public TModelNotAvailable {
 protected:
  TModelPlagioclaseStub(const char* name, const char* shortName, double taccur);
};

// Danyushevsky 2001: Weaver & Langmuir 1990 plagioclase tied to the Ford et al. 1983 olivine.
class TModelPlagioclase_Danyushevsky2001 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Danyushevsky2001();
};

// Pletchov & Gerya 1998: plagioclase with the water activity of the melt.
class TModelPlagioclase_Pletchov1998 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Pletchov1998();
};

// Ariskin, Frenkel, Barmina & Nielsen 1993 (COMAGMAT); the default model.
class TModelPlagioclase_Ariskin1993 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Ariskin1993();
};

// Langmuir, Klein & Plank 1992.
class TModelPlagioclase_Langmuir1992 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Langmuir1992();
};

// Ariskin & Barmina 1990.
class TModelPlagioclase_Ariskin_Barmina1990 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Ariskin_Barmina1990();
};

// Weaver & Langmuir 1990.
class TModelPlagioclase_Weaver_Langmuir1990 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Weaver_Langmuir1990();
};

// Nielsen 1985.
class TModelPlagioclase_Nielsen1985 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Nielsen1985();
};

// Nielsen & Dungan 1983.
class TModelPlagioclase_Nielsen_Dungan1983 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Nielsen_Dungan1983();
};

// Drake 1976.
class TModelPlagioclase_Drake1976 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Drake1976();
};

// Nathan & Van Kirk 1978: closed-form thermometer.
class TModelPlagioclase_Nathan1978 : public TModelPlagioclaseStub {
 public:
  TModelPlagioclase_Nathan1978();
};

}  // namespace magmarin
