// Solid oxygen buffers: ln fO2 = aBuf / T + bBuf + cbuf (P - 1) / T, T in kelvin, P in bar.
#pragma once

#include "core/model.h"

namespace magmarin {

class TModelBuffer : public TModel {
 protected:
  TModelBuffer(const char* name, const char* shortName, double a, double b, double c) {
    SName = name;
    SNameShort = shortName;
    aBuf = a;
    bBuf = b;
    cbuf = c;
  }
};

#define MAGMARIN_BUFFER(Class, Name, Short, A, B, C) \
  class Class : public TModelBuffer {                \
   public:                                           \
    Class() : TModelBuffer(Name, Short, A, B, C) {}  \
  }

MAGMARIN_BUFFER(TModelBuffer_NNO, "Ni-NiO", "NNO", -57403.44637, 21.55219647, 0.105918914);
MAGMARIN_BUFFER(TModelBuffer_WM, "WM", "WM ", -75540.90915, 29.96123723, 0.191114563);
MAGMARIN_BUFFER(TModelBuffer_FeW, "Fe-W", "FeW", -63295.76162, 15.43192529, 0.12664218);
MAGMARIN_BUFFER(TModelBuffer_MH, "MH", "MH ", -59177.81844, 33.52103378, 0.043749117);
MAGMARIN_BUFFER(TModelBuffer_CCO, "Co-CoO", "CC ", -56027.88203, 16.79735825, 0.119734425);
MAGMARIN_BUFFER(TModelBuffer_QFFe, "QFFe", "QFF", -67974.15401, 17.25096752, 0.115129255);

#undef MAGMARIN_BUFFER

// A pseudo-buffer at extremely low fO2 that leaves the melt practically free of ferric iron.
class TModelBuffer_Fe3 : public TModelBuffer {
 public:
  TModelBuffer_Fe3() : TModelBuffer("Fe3=0", "Fe3", -90000, -15, 0) { leaves_no_ferric_iron = true; }
};

// Quartz-fayalite-magnetite, the default buffer.
class TModelBuffer_QFM : public TModelBuffer {
 public:
  TModelBuffer_QFM() : TModelBuffer("QFM", "QFM", -57786.36627, 20.11308079, 0.25328436) { BinUseDefault = true; }
};

}  // namespace magmarin
