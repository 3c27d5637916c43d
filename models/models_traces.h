// Trace-element models: the partitioning of one trace or volatile element between the melt and a
// crystallising phase, chosen per mineral and element by the model's short name. T in kelvin,
// amounts in element form (moles per 100 g).
#pragma once

#include <array>

#include "core/model.h"

namespace magmarin {

// Every trace model is reached through get_Trace; Traces_Set names the elements it partitions and
// Phases the phase it partitions them into.
class TModelTraceBase : public TModel {
 protected:
  TModelTraceBase(const char* name, const char* shortName);
};

// A trace model whose equations are not in this build: its operations raise the model error
// naming it.
class TModelTraceStub : public TModelNotAvailable {
 protected:
  TModelTraceStub(const char* name, const char* shortName);
};

// Blundy & Wood 1991: Sr and Ba in plagioclase from its anorthite content.
class TModelTrace_Blundy_Wood1991 : public TModelTraceStub {
 public:
  TModelTrace_Blundy_Wood1991();
  int Sr_number = 0, Ba_number = 0;  // 1-based trace positions
};

// Kinzler, Grove & Recca 1990: Ni in olivine.
class TModelTrace_Kinzler1990 : public TModelTraceStub {
 public:
  TModelTrace_Kinzler1990();
  int Ni_number = 0;
};

// Beattie 1991: Ni and Co in olivine from D(Mg).
class TModelTrace_Beattie1991 : public TModelTraceStub {
 public:
  TModelTrace_Beattie1991();
  int Ni_number = 0, Co_number = 0;
};

// Ding et al. 2023: reduced and oxidised sulfur between melt and fluid.
class TModelTrace_Ding2023 : public TModelTraceStub {
 public:
  TModelTrace_Ding2023();
};

// Koshlyakova et al. 2022: Ni in olivine.
class TModelTrace_Koshlyakova2022 : public TModelTraceStub {
 public:
  TModelTrace_Koshlyakova2022();
  int Ni_number = 0;
};

// Wood & Blundy 1997: REE and Y in clinopyroxene by lattice strain.
class TModelTrace_Wood_Blundy1997 : public TModelTraceStub {
 public:
  static constexpr int NElements = 15;
  TModelTrace_Wood_Blundy1997();
  // 1-based trace positions of La, Ce, Pr, Nd, Sm, Eu, Gd, Tb, Dy, Ho, Er, Tm, Yb, Lu and Y, and
  // their D values, kept from one call to the next.
  std::array<int, NElements> REE_numbers{};
  std::array<double, NElements> D_REE{};
  // Lattice-strain working values.
  double JD = 0, KT = 0, CT = 0, CATS = 0, DI = 0, OL = 0, QZ = 0;
  double X_JD = 0, X_Ti = 0, X_Cr = 0, MgN_Melt = 0, MgN_Cpx = 0, aCATS = 0, aDI = 0;
  double XCaM2 = 0, SUM = 0, TEST = 0, r0 = 0, KREE = 0, XMgM1 = 0, Do3 = 0, E3_M2 = 0;
};

}  // namespace magmarin
