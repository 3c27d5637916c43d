// The registry: its fixed content and order, and the lookups the rest of the program relies on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "models/models_ilm.h"
#include "models/models_mt.h"
#include "models/models_ol.h"
#include "models/models_spl.h"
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
  TSetOfModels& opx = reg->MineralSet(phOrthopyroxene);
  EXPECT_EQ(opx.getByName("Nathan & Van Kirk 1978"), nullptr);
  ASSERT_NE(opx.getByName("Nathan & VanKirk 1978"), nullptr);
  // The name before its spelling was mended still finds the model (parameter files keep it).
  EXPECT_EQ(opx.getByName("Natan & VanKirk 1978"), opx.getByName("Nathan & VanKirk 1978"));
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
  EXPECT_EQ(
      reg->Resolve(reg->DefaultOfType(reg->OxidationModels, TModelList::Oxidation, TModel_type::Fe_Oxidation))
          ->SName,
      "Borisov et al 2018");
  EXPECT_EQ(
      reg->Resolve(reg->DefaultOfType(reg->OxidationModels, TModelList::Oxidation, TModel_type::S_Oxidation))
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

// ---- Descriptors of every registered model, against the published model tables ----

namespace descriptors {

// Lists other than the mineral sets (mineral sets are given by phase number).
constexpr int Sat = -1, Ox = -2, Buf = -3, Tr = -4;

TModel* ModelAt(const TRegistry& reg, int list, int pos) {
  switch (list) {
    case Sat:
      return reg.SaturationModels.At(pos - 1);
    case Ox:
      return reg.OxidationModels.At(pos - 1);
    case Buf:
      return reg.BufferModels.getItemByIndex(pos - 1);
    case Tr:
      return reg.TraceModels.At(pos - 1);
    default:
      return reg.MineralSet(list).At(pos - 1);
  }
}

struct TRow {
  int list;  // phase number of a mineral set, or Sat, Ox, Buf, Tr
  int pos;   // 1-based position in the list
  const char* SName;
  const char* SNameShort;  // nullptr: the tables give none
  double Taccur;
  TModel_type type;
  // P pressure_allow, W h2o_allow, T trace_allow, * BinUseDefault, + BInCalculations_MLA,
  // M BInCalculations_M_Oxidation; a flag not listed must be false.
  const char* flags;
};

constexpr TModel_type MM = TModel_type::Mineral_Melt;

const TRow Rows[] = {
    {phOlivine, 1, "Ford et al. 1983", "Ford83  ", 0.0001, MM, "P*+"},
    {phOlivine, 2, "Herzberg & O'Hara 2002", "Herzb02 ", 0.001, MM, "PT"},
    {phOlivine, 3, "Danyushevsky 2001", "Danyus01", 0.001, MM, "PW"},
    {phOlivine, 5, "Beattie 1993", "Beatt93 ", 0, MM, "PT"},
    {phOlivine, 7, "Weaver & Langmuir 1990", "Weaver90", 0.001, MM, ""},
    {phOlivine, 9, "Putirka 2005 (C-D)", "Put05cd ", 0.01, MM, "W"},
    {phOlivine, 15, "Roeder & Emslie 1970", "RoEms70 ", 0.001, MM, ""},
    {phOlivine, 16, "Bychkov et al. 2023", "Bychk23 ", 0.0001, MM, "P"},
    {phOlivine, 17, "Nathan & VanKirk 1978", "Nathan78", 0, MM, ""},
    {phPlagioclase, 1, "Danyushevsky 2001", "Danyus01", 0.001, MM, "PW"},
    {phPlagioclase, 2, "Pletchov & Gerya 1998", "Plech98 ", 0.001, MM, "W"},
    {phPlagioclase, 3, "Ariskin et al. 1993", "Arisk93 ", 0.001, MM, "P*"},
    {phPlagioclase, 5, "Ariskin Barmina 1990", "Arisk90 ", 0.001, MM, ""},
    {phPlagioclase, 7, "Nielsen 1985", "Niels85 ", 0.01, MM, ""},
    {phPlagioclase, 10, "Bychkov et al. 2023", "Bychk23 ", 0.001, MM, "P"},
    {phPlagioclase, 11, "Nathan & VanKirk 1978", "Nathan78", 0, MM, ""},
    {phClinopyroxene, 1, "Danyushevsky 2001", "Danyus01", 0.001, MM, "PW"},
    {phClinopyroxene, 2, "Ariskin et al. 1993", "Arisk93 ", 0.001, MM, "P*"},
    {phClinopyroxene, 8, "Nielsen & Drake 1979", "Niels79 ", 0.001, MM, ""},
    {phClinopyroxene, 9, "Bychkov et al. 2023", "Bychk23 ", 0.001, MM, "P"},
    {phClinopyroxene, 10, "Nathan & VanKirk 1978", "Nathan78", 0, MM, ""},
    {phOrthopyroxene, 1, "Bolikhovskaya et al. 1996", "Bolikh96", 0.001, MM, "P*"},
    {phOrthopyroxene, 2, "Ariskin et al. 1993", "Arisk93 ", 0.0001, MM, "P"},
    {phOrthopyroxene, 3, "Beattie 1983", "Beatt83 ", 0.001, MM, "P"},
    {phOrthopyroxene, 6, "Nathan & VanKirk 1978", "Nathan78", 0, MM, ""},
    {phPigeonite, 1, "Bolikhovskaya et al. 1996", "Bolikh96", 0.01, MM, "P*"},
    {phPigeonite, 3, "Nielsen 1988", "Niels88 ", 0.001, MM, ""},
    {phPigeonite, 5, "Bychkov et al. 2023", "Bychk23 ", 0.01, MM, "P"},
    {phSpinel, 1, "Ariskin & Nikolaev 1996", "Arisk96 ", 0.001, MM, "*"},
    {phSpinel, 2, "Nielsen 1985", "Niels85 ", 0.0005, MM, ""},
    {phIlmenite, 1, "Ariskin & Barmina 1999", "Arisk99 ", 0.001, MM, "*"},
    {phIlmenite, 2, "Nielsen 1985", "Niels85 ", 0.001, MM, ""},
    {phMagnetite, 1, "Ariskin & Barmina 1999", "Arisk99 ", 0.001, MM, "*"},
    {phMagnetite, 2, "Nathan & VanKirk 1978", "Nathan78", 0, MM, ""},
    {phSulfide, 1, "O'Neill 2021", "ONeill21", 0.01, TModel_type::Sulfide_Composition, "T*"},
    {phSulfide, 2, "Kiseeva & Wood 2015", "KiWd2015", 0.01, TModel_type::Sulfide_Composition, "T"},
    {phSulfide, 3, "Fe Sulfide", "FeS     ", 0.01, TModel_type::Sulfide_Composition, ""},
    {phFluid, 1, "VolatileCalc 2002", "VltlCalc", 0.01, TModel_type::Fluid_Composition, "PW"},
    {phFluid, 2, "Pure H2O", "PureH2O ", 0.01, TModel_type::Fluid_Composition, "PW"},
    {phFluid, 3, "Iacono-Marziano et al 2012", "Iacono12", 0.01, TModel_type::Fluid_Composition, "PW*"},
    {phSulfate, 1, "Ca sulphate", "CaSO4   ", 0.01, TModel_type::Sulfate_Composition, ""},
    {phQuartz, 1, "Plechov et al 2023", "Plech23 ", 0.01, MM, "PW*"},
    {phQuartz, 2, "Nathan & VanKirk 1978", "Nathan78", 0, MM, ""},
    {phOrthoclase, 1, "Nathan & VanKirk 1978", "Nathan78", 0, MM, "*"},
    {phNepheline, 1, "Nathan & VanKirk 1978", "Nathan78", 0, MM, "*"},
    {phLeucite, 1, "Nathan & VanKirk 1978", "Nathan78", 0, MM, "*"},
    {Sat, 1, "O'Neill 2021", "ONeill21", 0.01, TModel_type::S_Saturation, "P"},
    {Sat, 2, "Li & Ripley 2009", "Li2009  ", 0.01, TModel_type::S_Saturation, "P"},
    {Sat, 3, "Fortin et al. 2015", "Fortin15", 0.01, TModel_type::S_Saturation, "PW"},
    {Sat, 4, "Li & Ripley 2005", "Li2005  ", 0.01, TModel_type::S_Saturation, "P"},
    {Sat, 5, "Moore et al. 1998", "Moore98 ", 0.01, TModel_type::Fluid_Saturation, "P"},
    {Sat, 6, "Newman & Lowenstern 2002", "Newman02", 0.01, TModel_type::Fluid_Saturation, "P*"},
    {Sat, 7, "Iacono-Marziano et al 2012", "Iacono12", 0.01, TModel_type::Fluid_Saturation, "P*"},
    {Sat, 8, "Smythe et al. 2017", "Smythe17", 0.01, TModel_type::S_Saturation, "P*"},
    {Sat, 9, "Zajacz & Tsay 2019", "Zajacz19", 0.01, TModel_type::SO3_Saturation, "P*"},
    {Sat, 10, "Ding et al. 2018", "Ding18  ", 0.01, TModel_type::S_Saturation, "P"},
    {Sat, 11, "Wallace & Carmichael 1992", "Wallac92", 0.01, TModel_type::S_Saturation, "P"},
    {Sat, 12, "No S saturation", "No_S_sat", 0.01, TModel_type::S_Saturation, "P"},
    {Ox, 1, "Sack et al. 1980", "Sack80  ", 0.01, TModel_type::Fe_Oxidation, ""},
    {Ox, 2, "Kilinc et al. 1983", "Kilinc83", 0.01, TModel_type::Fe_Oxidation, ""},
    {Ox, 3, "Kress & Carmichael 1988", "Kress88 ", 0.01, TModel_type::Fe_Oxidation, ""},
    {Ox, 4, "Kress & Carmichael 1991", "Kress91 ", 0.01, TModel_type::Fe_Oxidation, ""},
    {Ox, 5, "Borisov & Shapkin 1990", "Boris90 ", 0.01, TModel_type::Fe_Oxidation, ""},
    {Ox, 6, "Borisov et al 2018", "Boris18 ", 0.01, TModel_type::Fe_Oxidation, "*M"},
    {Ox, 7, "O'Neill & Mavrogenes 2022", nullptr, 0.01, TModel_type::S_Oxidation, "*M"},
    {Ox, 8, "Boulliung & Wood 2023", nullptr, 0.01, TModel_type::S_Oxidation, ""},
    {Ox, 9, "Nash et al 2019", nullptr, 0.01, TModel_type::S_Oxidation, ""},
    {Ox, 10, "Jugo 2009", nullptr, 0.01, TModel_type::S_Oxidation, ""},
    {Buf, 2, "QFM", "QFM", 0.01, MM, "*"},
    {Tr, 1, "Blundy & Wood 1991", "Bl_Wo91 ", 0.01, MM, ""},
    {Tr, 2, "Kinzler et al 1990", "Kinzl90 ", 0.01, MM, ""},
    {Tr, 3, "Beattie 1991", "Beatt91 ", 0.01, MM, ""},
    {Tr, 4, "Ding et al 2023", "Ding2023", 0.01, MM, ""},
    {Tr, 5, "Koshlyakova et al 2022", "Koshl22 ", 0.01, MM, ""},
    {Tr, 6, "Wood & Blundy 1997", "Wo_Bl97 ", 0.01, MM, ""},
};

// Positions of the 62-component list, 1-based: oxides 1..12 (SiO2 1 ... Cr2O3 12), traces
// 13..55, volatiles 56..62 (H 56, C+ 57, S- 58, S+ 59, Cl 60, O 61, C- 62).
std::vector<int> MajorsOf(const TModel& m) {
  std::vector<int> v;
  for (int i = 0; i < NComponents; ++i)
    if (m.Majors_Set[static_cast<size_t>(i)]) v.push_back(i + 1);
  return v;
}

// Positions of the 50-element list, 1-based: traces 1..43 (Co 6, Ni 7, Cu 8), volatiles 44..50.
std::vector<int> TracesOf(const TModel& m) {
  std::vector<int> v;
  for (int i = 0; i < NDElements; ++i)
    if (m.Traces_Set[static_cast<size_t>(i)]) v.push_back(i + 1);
  return v;
}

}  // namespace descriptors

TEST_F(RegistryTest, DescriptorsFollowTheModelTables) {
  using namespace descriptors;
  for (const TRow& row : Rows) {
    const TModel* m = ModelAt(*reg, row.list, row.pos);
    SCOPED_TRACE(std::string(row.SName) + " at " + std::to_string(row.list) + "/" + std::to_string(row.pos));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->SName, row.SName);
    if (row.SNameShort != nullptr) {
      EXPECT_EQ(m->SNameShort, row.SNameShort);
    }
    if (row.list != Buf) {
      EXPECT_DOUBLE_EQ(m->Taccur, row.Taccur);
    }
    EXPECT_EQ(m->type_id, row.type);
    const std::string f = row.flags;
    EXPECT_EQ(m->pressure_allow, f.find('P') != std::string::npos);
    EXPECT_EQ(m->h2o_allow, f.find('W') != std::string::npos);
    EXPECT_EQ(m->trace_allow, f.find('T') != std::string::npos);
    EXPECT_EQ(m->BinUseDefault, f.find('*') != std::string::npos);
    EXPECT_EQ(m->BInCalculations_MLA, f.find('+') != std::string::npos);
    EXPECT_EQ(m->BInCalculations_M_Oxidation, f.find('M') != std::string::npos);
  }
  // Only Ford et al. 1983 starts ticked for the liquidus association, and only the two default
  // oxidation models start marked as chosen.
  reg->ForEachModel([](int, int, const TModel* m) {
    const bool mla = m->SName == "Ford et al. 1983";
    const bool chosen = m->SName == "Borisov et al 2018" || m->SName == "O'Neill & Mavrogenes 2022";
    EXPECT_EQ(m->BInCalculations_MLA, mla) << m->SName;
    EXPECT_EQ(m->BInCalculations_M_Oxidation, chosen) << m->SName;
  });
}

TEST_F(RegistryTest, EachMineralSetHasItsDefault) {
  const char* expected[NMinerals] = {"Ford et al. 1983",
                                     "Ariskin et al. 1993",
                                     "Ariskin et al. 1993",
                                     "Bolikhovskaya et al. 1996",
                                     "Bolikhovskaya et al. 1996",
                                     "Ariskin & Nikolaev 1996",
                                     "Ariskin & Barmina 1999",
                                     "Ariskin & Barmina 1999",
                                     "O'Neill 2021",
                                     "Iacono-Marziano et al 2012",
                                     nullptr,  // the sulfate set has no default
                                     "Plechov et al 2023",
                                     "Nathan & VanKirk 1978",
                                     "Nathan & VanKirk 1978",
                                     "Nathan & VanKirk 1978"};
  for (int n = 1; n <= NMinerals; ++n) {
    const TModel* d = reg->MineralSet(n).getDefaultModel();
    if (expected[n - 1] == nullptr) {
      EXPECT_EQ(d, nullptr) << PhaseNames[n];
    } else {
      ASSERT_NE(d, nullptr) << PhaseNames[n];
      EXPECT_EQ(d->SName, expected[n - 1]) << PhaseNames[n];
    }
  }
}

TEST_F(RegistryTest, MineralModelsDescribeTheirPhaseAndComposition) {
  using descriptors::MajorsOf;
  using V = std::vector<int>;
  const V O = {61};
  // By phase number; the fluid set differs per model and is checked below.
  const std::map<int, V> majors = {{phOlivine, {1, 5, 7, 61}},
                                   {phPlagioclase, {1, 3, 8, 9, 61}},
                                   {phClinopyroxene, {1, 5, 7, 8, 61}},
                                   {phOrthopyroxene, {1, 5, 7, 61}},
                                   {phPigeonite, {1, 5, 7, 8, 61}},
                                   {phSpinel, {3, 4, 5, 7, 12, 61}},
                                   {phIlmenite, {2, 5, 61}},
                                   {phMagnetite, {4, 5, 61}},
                                   {phSulfide, {5, 58}},
                                   {phSulfate, {8, 59, 61}},
                                   {phQuartz, {1, 61}},
                                   {phOrthoclase, {1, 3, 10, 61}},
                                   {phNepheline, {1, 3, 9, 61}},
                                   {phLeucite, {1, 3, 10, 61}}};
  for (int n = 1; n <= NMinerals; ++n) {
    const TSetOfModels& set = reg->MineralSet(n);
    for (int i = 0; i < set.Count(); ++i) {
      const TModel* m = set.At(i);
      SCOPED_TRACE(std::string(PhaseNames[n]) + ": " + m->SName);
      for (int p = 0; p < NPhases; ++p) EXPECT_EQ(m->Phases[static_cast<size_t>(p)], p == n) << PhaseNames[p];
      if (n != phFluid) {
        EXPECT_EQ(MajorsOf(*m), majors.at(n));
      }
    }
  }
  const TSetOfModels& fluid = reg->MineralSet(phFluid);
  EXPECT_EQ(MajorsOf(*fluid.getByName("VolatileCalc 2002")), (V{56, 57, 61}));
  EXPECT_EQ(MajorsOf(*fluid.getByName("Pure H2O")), (V{56, 61}));
  EXPECT_EQ(MajorsOf(*fluid.getByName("Iacono-Marziano et al 2012")), (V{56, 57, 61}));
}

TEST_F(RegistryTest, ModelsThatComputeTracesNameThem) {
  using descriptors::TracesOf;
  using V = std::vector<int>;
  const TSetOfModels& ol = reg->MineralSet(phOlivine);
  EXPECT_EQ(TracesOf(*ol.getByName("Herzberg & O'Hara 2002")), V{7});
  EXPECT_EQ(TracesOf(*ol.getByName("Beattie 1993")), V{7});
  EXPECT_EQ(TracesOf(*ol.getByName("Ford et al. 1983")), V{});
  auto* beattie = dynamic_cast<TModelOlivine_Beattie1993*>(ol.getByName("Beattie 1993"));
  ASSERT_NE(beattie, nullptr);
  EXPECT_EQ(beattie->Ni_number, 7);
  EXPECT_EQ(TracesOf(*reg->MineralSet(phSulfide).getByName("O'Neill 2021")), (V{7, 8}));
  EXPECT_EQ(TracesOf(*reg->MineralSet(phSulfide).getByName("Fe Sulfide")), V{});
}

TEST_F(RegistryTest, ModelFieldsHoldTheirConstructorValues) {
  auto* spl = dynamic_cast<TModelSpinel_Ariskin_Nikolaev1996*>(reg->MineralSet(phSpinel).At(0));
  auto* ilm = dynamic_cast<TModelIlmenite_Ariskin_Barmina_1999*>(reg->MineralSet(phIlmenite).At(0));
  auto* mt = dynamic_cast<TModelMagnetite_Ariskin_Barmina1999*>(reg->MineralSet(phMagnetite).At(0));
  ASSERT_TRUE(spl && ilm && mt);
  EXPECT_EQ(spl->local_lgFo2_low, -20);
  EXPECT_EQ(spl->local_LgFo2_high, -0.7);
  EXPECT_EQ(ilm->local_lgFo2_low, -30);
  EXPECT_EQ(ilm->local_lgFo2_high, -0.7);
  EXPECT_EQ(mt->local_lgFo2_low, -30);
  EXPECT_EQ(mt->local_lgFo2_high, -0.7);

  // Saturation-pressure tolerances (bar) and sulfide dissolution thresholds.
  const std::map<std::string, std::pair<double, double>> sat = {{"O'Neill 2021", {0, 0.995}},
                                                                {"Li & Ripley 2009", {0, 0}},
                                                                {"Fortin et al. 2015", {0, 0}},
                                                                {"Li & Ripley 2005", {0, 0}},
                                                                {"Moore et al. 1998", {0.1, 0}},
                                                                {"Newman & Lowenstern 2002", {3.0, 0}},
                                                                {"Iacono-Marziano et al 2012", {3.0, 0}},
                                                                {"Smythe et al. 2017", {0, 0.995}},
                                                                {"Zajacz & Tsay 2019", {0, 0}},
                                                                {"Ding et al. 2018", {0, 0.995}},
                                                                {"Wallace & Carmichael 1992", {0, 0.995}},
                                                                {"No S saturation", {0, 0}}};
  ASSERT_EQ(reg->SaturationModels.Count(), static_cast<int>(sat.size()));
  for (int i = 0; i < reg->SaturationModels.Count(); ++i) {
    const TModel* m = reg->SaturationModels.At(i);
    EXPECT_EQ(m->Pressure_Calc_Precision, sat.at(m->SName).first) << m->SName;
    EXPECT_EQ(m->Sulfide_Dissolution_Threshold, sat.at(m->SName).second) << m->SName;
  }
  const TSetOfModels& fluid = reg->MineralSet(phFluid);
  EXPECT_EQ(fluid.getByName("VolatileCalc 2002")->Pressure_Calc_Precision, 3.0);
  EXPECT_EQ(fluid.getByName("Pure H2O")->Pressure_Calc_Precision, 0);
  EXPECT_EQ(fluid.getByName("Iacono-Marziano et al 2012")->Pressure_Calc_Precision, 3.0);
}

TEST_F(RegistryTest, ModelsWithoutEquationsRaiseTheModelErrorNamingThemselves) {
  TAssemblage a;
  reg->ForEachModel([&](int list, int, TModel* m) {
    const bool descriptor =
        list == static_cast<int>(TModelList::Oxidation) || list == static_cast<int>(TModelList::Buffer);
    if (descriptor) {
      EXPECT_EQ(dynamic_cast<TModelNotAvailable*>(m), nullptr) << m->SName;
      return;
    }
    if (dynamic_cast<TModelNotAvailable*>(m) == nullptr) return;  // its equations are in
    double T = 1234;
    try {
      m->Get_Temperature(a, "Fr", T);
      ADD_FAILURE() << m->SName << " gave a temperature";
    } catch (const EModelError_GetT& e) {
      EXPECT_NE(std::string(e.what()).find(m->SName), std::string::npos) << e.what();
      EXPECT_EQ(m->SError_Message, e.what());
    }
    EXPECT_EQ(T, 1234) << m->SName;
    EXPECT_FALSE(m->Flag_FindSolution) << m->SName;
  });
  // The registry runs out of such models as their equations come in; the behaviour itself is
  // checked on a model of its own so that it stays covered.
  TRegistry own;
  auto* stub = static_cast<TModelNotAvailable*>(own.Add(own.TraceModels, std::make_unique<TModelNotAvailable>()));
  stub->SName = "Nobody 2099";
  double T = 1234, minal = 5;
  EXPECT_THROW(stub->Get_Temperature(a, "MLA", T), EModelError_GetT);
  EXPECT_EQ(T, 1234);
  EXPECT_FALSE(stub->Flag_FindSolution);
  EXPECT_THROW(stub->Get_Mineral_Composition(a, 1500, minal), EModelError_GetComposition);
  EXPECT_EQ(minal, 5);
  EXPECT_NE(stub->SError_Message.find("Nobody 2099"), std::string::npos);
  EXPECT_TRUE(a.Data.empty());
}

}  // namespace
}  // namespace magmarin
