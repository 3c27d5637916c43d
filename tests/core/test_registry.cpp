// The registry: its fixed content and order, and the lookups the rest of the program relies on.
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "models/registry.h"

namespace magmarin {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  std::unique_ptr<TRegistry> reg = BuildRegistry();
};

TEST_F(RegistryTest, CountsMatchTheCurrentFileLayout) {
  const TFileFormatVersion& v = FileFormatVersions.back();
  ASSERT_EQ(v[0], 420);
  EXPECT_EQ(reg->TraceModels.Count(), v[5]);
  EXPECT_EQ(reg->OxidationModels.Count(), v[6]);
  EXPECT_EQ(reg->BufferModels.Getcount(), v[7]);
  EXPECT_EQ(reg->SaturationModels.Count(), v[8]);
  for (int m = 1; m <= NMinerals; ++m) {
    EXPECT_EQ(reg->MineralSet(m).Count(), v[8 + m]) << PhaseNames[m];
    EXPECT_EQ(reg->MineralSet(m).SName, PhaseNames[m]);
    EXPECT_EQ(reg->MineralSet(m).SNameShort, PhaseShortNames[m]);
  }
}

TEST_F(RegistryTest, NamesAreExactKeys) {
  EXPECT_EQ(reg->MineralSet(phOrthopyroxene).getByName("Nathan & VanKirk 1978"), nullptr);
  EXPECT_NE(reg->MineralSet(phOrthopyroxene).getByName("Natan & VanKirk 1978"), nullptr);
  TSetOfModels& ol = reg->MineralSet(phOlivine);
  EXPECT_EQ(ol.getByNameShort("Ford83"), nullptr);
  ASSERT_NE(ol.getByNameShort("Ford83  "), nullptr);
  EXPECT_EQ(ol.getByNameShort("Ford83  ")->SName, "Ford et al. 1983");
  EXPECT_EQ(ol.getByName("ford et al. 1983"), nullptr);
  EXPECT_EQ(ol.At(0)->SName, "Ford et al. 1983");
  EXPECT_EQ(ol.At(16)->SName, "Nathan & VanKirk 1978");
}

TEST_F(RegistryTest, BufferKeysIgnoreCase) {
  TModel* qfm = reg->BufferModels.getItem("qfm");
  ASSERT_NE(qfm, nullptr);
  EXPECT_EQ(qfm->SName, "QFM");
  EXPECT_EQ(reg->BufferModels.getItem("Ni-NiO")->SNameShort, "NNO");
  EXPECT_EQ(reg->BufferModels.getItem("nothing"), nullptr);
  EXPECT_EQ(reg->Resolve(reg->DefaultBuffer()), qfm);
}

TEST_F(RegistryTest, DefaultWalkKeepsTheLastMatch) {
  // Newman & Lowenstern 2002 and Iacono-Marziano et al 2012 are both flagged for fluid saturation.
  TModel* fluid = reg->Resolve(
      reg->DefaultOfType(reg->SaturationModels, TModelList::Saturation, TModel_type::Fluid_Saturation));
  ASSERT_NE(fluid, nullptr);
  EXPECT_EQ(fluid->SName, "Iacono-Marziano et al 2012");
  EXPECT_EQ(reg->MineralSet(phFluid).getDefaultModel()->SName, "Iacono-Marziano et al 2012");
  EXPECT_EQ(reg->Resolve(reg->DefaultOfType(reg->OxidationModels, TModelList::Oxidation, TModel_type::Fe_Oxidation))
                ->SName,
            "Borisov et al 2018");
  EXPECT_EQ(reg->Resolve(reg->DefaultOfType(reg->OxidationModels, TModelList::Oxidation, TModel_type::S_Oxidation))
                ->SName,
            "O'Neill & Mavrogenes 2022");
}

TEST_F(RegistryTest, EveryModelIsOwnedAndReferencesRoundTrip) {
  int count = 0;
  reg->ForEachModel([&](int list, int pos, TModel* m) {
    ++count;
    EXPECT_EQ(m->Owner, reg.get()) << m->SName;
    TModelRef ref{list, pos};
    EXPECT_EQ(reg->Resolve(ref), m);
    EXPECT_EQ(reg->RefOf(m), ref);
  });
  EXPECT_EQ(count, 67 + 12 + 10 + 8 + 6);
}

TEST_F(RegistryTest, DescriptorsDoNothingForTemperature) {
  double T = 1234;
  TAssemblage a;
  reg->OxidationModels.At(0)->Get_Temperature(a, "Fr", T);
  EXPECT_EQ(T, 1234);
  reg->BufferModels.getItem("QFM")->Get_Temperature(a, "Fr", T);
  EXPECT_EQ(T, 1234);
}

}  // namespace
}  // namespace magmarin
