// Clinopyroxene–melt models: the liquidus temperature of clinopyroxene for a melt and the
// clinopyroxene in equilibrium with it. T in kelvin, P in bar, the melt in element form; the
// composition parameter is the Mg number Mg/(Mg + Fe2+) of the clinopyroxene, 0..1.
#pragma once

#include "core/model.h"

namespace magmarin {

// Every clinopyroxene model is a Mineral_Melt model of phase Clinopyroxene whose clinopyroxene holds
// SiO2, FeO, MgO, CaO and oxygen.
class TModelClinoPyroxeneBase : public TModel {
 protected:
  TModelClinoPyroxeneBase(const char* name, const char* shortName, double taccur);
};

// A clinopyroxene model whose equations are not in this build: its operations raise the
// model error naming it.
class TModelClinoPyroxeneStub : public TModelNotAvailable {
 protected:
  TModelClinoPyroxeneStub(const char* name, const char* shortName, double taccur);
};

// Danyushevsky 2001: Ariskin et al. 1986 clinopyroxene tied to the Ford et al. 1983 olivine.
class TModelClinoPyroxene_Danyushevsky2001 : public TModelClinoPyroxeneStub {
 public:
  TModelClinoPyroxene_Danyushevsky2001();
};

// Ariskin, Frenkel, Barmina & Nielsen 1993 (COMAGMAT); the default model.
class TModelClinoPyroxene_Ariskin1993 : public TModelClinoPyroxeneStub {
 public:
  TModelClinoPyroxene_Ariskin1993();
};

// Langmuir, Klein & Plank 1992.
class TModelClinoPyroxene_Langmuir1992 : public TModelClinoPyroxeneStub {
 public:
  TModelClinoPyroxene_Langmuir1992();
};

// Weaver & Langmuir 1990.
class TModelClinoPyroxene_Weaver_Langmuir1990 : public TModelClinoPyroxeneStub {
 public:
  TModelClinoPyroxene_Weaver_Langmuir1990();
};

// Nielsen 1988.
class TModelClinoPyroxene_Nielsen1988 : public TModelClinoPyroxeneStub {
 public:
  TModelClinoPyroxene_Nielsen1988();
};

// Ariskin et al. 1986.
class TModelClinoPyroxene_Ariskin1986 : public TModelClinoPyroxeneStub {
 public:
  TModelClinoPyroxene_Ariskin1986();
};

// Nielsen 1985.
class TModelClinoPyroxene_Nielsen1985 : public TModelClinoPyroxeneStub {
 public:
  TModelClinoPyroxene_Nielsen1985();
};

// Nielsen & Drake 1979.
class TModelClinoPyroxene_Nielsen_Drake1979 : public TModelClinoPyroxeneStub {
 public:
  TModelClinoPyroxene_Nielsen_Drake1979();
};

// Nathan & Van Kirk 1978: closed-form thermometer.
class TModelClinoPyroxene_Nathan1978 : public TModelClinoPyroxeneStub {
 public:
  TModelClinoPyroxene_Nathan1978();
};

}  // namespace magmarin
