// The olivine–melt models against numbers worked out independently from the published equations
// (tests/models/olivine_reference.py, which shares no code with the models), and the
// conventions every olivine they write must meet.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_ol.h"
#include "models/registry.h"
#include "tests/models/melt_fixture.h"

namespace magmarin {
namespace {

using test::TOxides;
using test::WorkingMelt;
using test::WithMelt;
using test::PhaseOf;



constexpr TOxides kDefaultMelt{50, 1, 15, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
constexpr TOxides kBasalticAndesite{55.5, 1.4, 16.0, 9.5, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01};

TAssemblage DefaultMelt() { return WithMelt(WorkingMelt(kDefaultMelt), 1); }
// Evolved, hydrous, with Ni, at 2 kbar: exercises the H2O, Ni and pressure terms.
TAssemblage BasalticAndesite() { return WithMelt(WorkingMelt(kBasalticAndesite, 0.1, 1.5, 150), 2000); }


constexpr size_t kNi = 6;  // trace position of Ni

class OlivineModels : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = CreateContext(&channel);
    ctx->SyncRunState();
  }
  TModel& Model(const std::string& name) {
    TModel* m = ctx->Registry().MineralSet(phOlivine).getByName(name);
    if (m == nullptr) throw std::runtime_error("no olivine model " + name);
    return *m;
  }
  TRecordingChannel channel;
  std::unique_ptr<TContext> ctx;
};

// ---- Liquidus temperature and olivine of every model for two melts ----

struct TReference {
  const char* model;
  double T;  // liquidus, K
  double fo;  // forsterite fraction of the olivine at that temperature
  std::array<double, NOxides> val;  // that olivine, moles per 100 g
  double ni, o;
};

// From olivine_reference.py: default melt (FeO* 9 wt%, 10 % of the Fe as Fe2O3), 1 bar, dry.
const std::vector<TReference> kDefaultMeltReference = {
    {"Ford et al. 1983", 1521.362673, 0.8782618480, {0.6739032980, 0.0000000000, 0.0000000000, 0.0000000000, 0.1640794842, 0.0000000000, 1.1837271119, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6956131922},
    {"Herzberg & O'Hara 2002", 1516.364715, 0.8756718884, {0.6709485245, 0.0004177806, 0.0018888294, 0.0000013934, 0.1659898748, 0.0016085019, 1.1691054038, 0.0061815645, 0.0000089739, 0.0000004724, 0.0000000000, 0.0005111331}, 0.0000000000, 2.6892247122},
    {"Danyushevsky 2001", 1521.362673, 0.8782618480, {0.6727668381, 0.0000000000, 0.0000000000, 0.0000000000, 0.1626417871, 0.0025328570, 1.1733550592, 0.0061394053, 0.0000000000, 0.0000000000, 0.0000000000, 0.0008645676}, 0.0000000000, 2.6914996361},
    {"Ariskin et al. 1993", 1521.924934, 0.8762254781, {0.6733204334, 0.0000000000, 0.0000000000, 0.0000000000, 0.1666798295, 0.0000000000, 1.1799610373, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6932817335},
    {"Beattie 1993", 1512.912607, 0.8781643630, {0.6715217930, 0.0004174789, 0.0000000000, 0.0000000000, 0.1625346323, 0.0016480092, 1.1715137326, 0.0088420577, 0.0000000000, 0.0000000000, 0.0000000000, 0.0013197760}, 0.0000000000, 2.6903966398},
    {"Langmuir et al. 1992", 1525.135042, 0.8684521187, {0.6711047254, 0.0000000000, 0.0000000000, 0.0000000000, 0.1765648096, 0.0000000000, 1.1656446412, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6844189015},
    {"Weaver & Langmuir 1990", 1516.543091, 0.8837441193, {0.6754775008, 0.0000000000, 0.0000000000, 0.0000000000, 0.1570564635, 0.0000000000, 1.1938985381, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.7019100033},
    {"Gaetani & Watson 2002", 1587.598895, 0.8892226579, {0.6770579960, 0.0000000000, 0.0000000000, 0.0000000000, 0.1500053704, 0.0000000000, 1.2041106216, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.7082319840},
    {"Putirka 2005 (C-D)", 1552.962263, 0.8759552322, {0.6732431574, 0.0000000000, 0.0000000000, 0.0000000000, 0.1670245823, 0.0000000000, 1.1794617324, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6929726295},
    {"Putirka 2005 (A-B)", 1565.766569, 0.8774040000, {0.6736576355, 0.0000000000, 0.0000000000, 0.0000000000, 0.1651754630, 0.0000000000, 1.1821398080, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6946305421},
    {"Ariskin et al. 1986", 1515.930435, 0.8744693156, {0.6728185808, 0.0000000000, 0.0000000000, 0.0000000000, 0.1689187539, 0.0000000000, 1.1767184077, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6912743232},
    {"Nielsen 1988", 1507.389026, 0.8790738614, {0.6731072475, 0.0005594948, 0.0000000000, 0.0000000000, 0.1618851619, 0.0016396529, 1.1768259210, 0.0040386435, 0.0000000000, 0.0000000000, 0.0000000000, 0.0012656209}, 0.0000000000, 2.6936212953},
    {"Nielsen 1985", 1515.273752, 0.8714534474, {0.6716635912, 0.0000000000, 0.0000000000, 0.0000000000, 0.1724677995, 0.0016513771, 1.1692080059, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6866543650},
    {"Sobolev & Slutsky 1984", 1494.674451, 0.8758020472, {0.6731993625, 0.0000000000, 0.0000000000, 0.0000000000, 0.1672199653, 0.0000000000, 1.1791787597, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6927974500},
    {"Roeder & Emslie 1970", 1525.182931, 0.8787907110, {0.6740548382, 0.0000000000, 0.0000000000, 0.0000000000, 0.1634034153, 0.0000000000, 1.1847062610, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6962193527},
    {"Nathan & VanKirk 1978", 1524.444178, 0.8799201652, {0.6743786997, 0.0000000000, 0.0000000000, 0.0000000000, 0.1619585657, 0.0000000000, 1.1867988338, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.6975147989},
};

// From olivine_reference.py: basaltic andesite (FeO* 9.5 wt%, 10 % as Fe2O3), 1.5 wt% H2O, 150 ppm
// Ni, 2000 bar.
const std::vector<TReference> kAndesiteReference = {
    {"Ford et al. 1983", 1401.750824, 0.7137717047, {0.6298606311, 0.0000000000, 0.0000000000, 0.0000000000, 0.3605678694, 0.0000000000, 0.8991533927, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5194425243},
    {"Herzberg & O'Hara 2002", 1379.535442, 0.7825359156, {0.6426652153, 0.0005469082, 0.0036624528, 0.0000013753, 0.2758003645, 0.0051816633, 0.9924567146, 0.0074611937, 0.0000120833, 0.0000028710, 0.0000000000, 0.0000929155}, 0.0071759268, 2.5801427024},
    {"Danyushevsky 2001", 1316.235079, 0.7137717047, {0.6288087741, 0.0000000000, 0.0000000000, 0.0000000000, 0.3573836985, 0.0067152238, 0.8912129790, 0.0019849544, 0.0000000000, 0.0000000000, 0.0000000000, 0.0003206925}, 0.0000000000, 2.5153954425},
    {"Ariskin et al. 1993", 1386.934989, 0.7157210661, {0.6303488442, 0.0000000000, 0.0000000000, 0.0000000000, 0.3583897949, 0.0000000000, 0.9023078935, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5213953769},
    {"Beattie 1993", 1386.494874, 0.7341095908, {0.6318477413, 0.0005628288, 0.0000000000, 0.0000000000, 0.3306589430, 0.0055889458, 0.9129321439, 0.0088707858, 0.0000000000, 0.0000000000, 0.0000000000, 0.0002606368}, 0.0069006401, 2.5301635539},
    {"Langmuir et al. 1992", 1372.629964, 0.7144270945, {0.6300246876, 0.0000000000, 0.0000000000, 0.0000000000, 0.3598359611, 0.0000000000, 0.9002134140, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5200987502},
    {"Weaver & Langmuir 1990", 1322.541226, 0.6727472074, {0.6197587538, 0.0000000000, 0.0000000000, 0.0000000000, 0.4056355659, 0.0000000000, 0.8338819418, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.4790350154},
    {"Gaetani & Watson 2002", 1351.248734, 0.7060047630, {0.6279229044, 0.0000000000, 0.0000000000, 0.0000000000, 0.3692126862, 0.0000000000, 0.8866331225, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5116916175},
    {"Putirka 2005 (C-D)", 1328.969986, 0.7471849571, {0.6383349247, 0.0000000000, 0.0000000000, 0.0000000000, 0.3227613427, 0.0000000000, 0.9539085066, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5533396987},
    {"Putirka 2005 (A-B)", 1339.021905, 0.7525867926, {0.6397264013, 0.0000000000, 0.0000000000, 0.0000000000, 0.3165535216, 0.0000000000, 0.9628992810, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5589056052},
    {"Ariskin et al. 1986", 1384.881382, 0.7101631205, {0.6289588622, 0.0000000000, 0.0000000000, 0.0000000000, 0.3645909480, 0.0000000000, 0.8933267765, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5158354488},
    {"Nielsen 1988", 1364.579620, 0.7323399521, {0.6331224356, 0.0010674560, 0.0000000000, 0.0000000000, 0.3356786980, 0.0069277591, 0.9184445850, 0.0037987346, 0.0000000000, 0.0000000000, 0.0000000000, 0.0003276384}, 0.0000000000, 2.5337210175},
    {"Nielsen 1985", 1397.771624, 0.7178577916, {0.6300390089, 0.0000000000, 0.0000000000, 0.0000000000, 0.3537804959, 0.0061695796, 0.9001279422, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5201560354},
    {"Sobolev & Slutsky 1984", 1299.218691, 0.7717343178, {0.6447079183, 0.0000000000, 0.0000000000, 0.0000000000, 0.2943293855, 0.0000000000, 0.9950864510, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5788316731},
    {"Roeder & Emslie 1970", 1362.530770, 0.7270904097, {0.6332114186, 0.0000000000, 0.0000000000, 0.0000000000, 0.3456189376, 0.0000000000, 0.9208038995, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5328456743},
    {"Nathan & VanKirk 1978", 1419.796077, 0.7352289423, {0.6352765579, 0.0000000000, 0.0000000000, 0.0000000000, 0.3364056923, 0.0000000000, 0.9341474235, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 0.0000000000, 2.5411062317},
};

void CheckAgainstReference(TModel& model, const TAssemblage& melt, const TReference& ref) {
  SCOPED_TRACE(ref.model);
  TAssemblage a = melt;
  double T = 0;
  model.Get_Temperature(a, "MLA", T);
  // A search ends within half its tolerance of the root; Danyushevsky 2001 inherits Ford's 1e-4.
  EXPECT_NEAR(T, ref.T, std::max(model.Taccur, 1e-6));
  EXPECT_FALSE(model.Flag_FindSolution);

  double fo = 0;
  model.Get_Mineral_Composition(a, ref.T, fo);
  EXPECT_NEAR(fo, ref.fo, 1e-8);
  const TAnalysis& ol = PhaseOf(a, "Olivine");
  for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(ol.Val[i], ref.val[i], 1e-8) << OxideNames[i];
  EXPECT_NEAR(ol.Trace_elements[kNi].value, ref.ni, 1e-8);
  EXPECT_NEAR(ol.Volatiles[volO].value, ref.o, 1e-8);
  EXPECT_EQ(PhaseOf(a, "Melt"), PhaseOf(melt, "Melt"));
}

TEST_F(OlivineModels, EveryModelMatchesThePublishedEquationsForTheDefaultMelt) {
  const TAssemblage melt = DefaultMelt();
  for (const auto& ref : kDefaultMeltReference) CheckAgainstReference(Model(ref.model), melt, ref);
}

TEST_F(OlivineModels, EveryModelMatchesThePublishedEquationsForAHydrousBasalticAndesiteAt2kbar) {
  const TAssemblage melt = BasalticAndesite();
  for (const auto& ref : kAndesiteReference) CheckAgainstReference(Model(ref.model), melt, ref);
}

// Bychkov et al. 2023, which follows the redox setting of the calculation, has tests of its own
// (test_bychkov2023_models.cpp).
TEST_F(OlivineModels, TheSetHoldsSeventeenModels) {
  EXPECT_EQ(ctx->Registry().MineralSet(phOlivine).Count(), 17);
  EXPECT_EQ(kDefaultMeltReference.size(), 16u);
}

// Putirka 2005 (C-D) with SiO2, Na2O + K2O and H2O as oxide wt%, as published: read as element
// wt% its liquidus for the default melt would be 1025 degrees C against 1293 for (A-B).
TEST_F(OlivineModels, Putirka2005CDLiesWithin50DegreesOfPutirka2005AB) {
  const TAssemblage melt = DefaultMelt();
  double tCD = 0, tAB = 0;
  Model("Putirka 2005 (C-D)").Get_Temperature(melt, "MLA", tCD);
  Model("Putirka 2005 (A-B)").Get_Temperature(melt, "MLA", tAB);
  EXPECT_LT(std::abs(tCD - tAB), 50);
  EXPECT_NEAR(tAB - 273.15, 1292.6, 0.1);
}

// ---- The olivine every model writes ----

struct TPredicted {
  const char* model;
  std::vector<int> oxides;
  bool ni;
};

const std::vector<TPredicted> kPredicted = {
    {"Ford et al. 1983", {oxSiO2, oxFeO, oxMgO}, false},
    {"Herzberg & O'Hara 2002",
     {oxSiO2, oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxNa2O, oxK2O, oxCr2O3},
     true},
    {"Danyushevsky 2001", {oxSiO2, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3}, false},
    {"Ariskin et al. 1993", {oxSiO2, oxFeO, oxMgO}, false},
    {"Beattie 1993", {oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3}, true},
    {"Langmuir et al. 1992", {oxSiO2, oxFeO, oxMgO}, false},
    {"Weaver & Langmuir 1990", {oxSiO2, oxFeO, oxMgO}, false},
    {"Gaetani & Watson 2002", {oxSiO2, oxFeO, oxMgO}, false},
    {"Putirka 2005 (C-D)", {oxSiO2, oxFeO, oxMgO}, false},
    {"Putirka 2005 (A-B)", {oxSiO2, oxFeO, oxMgO}, false},
    {"Ariskin et al. 1986", {oxSiO2, oxFeO, oxMgO}, false},
    {"Nielsen 1988", {oxSiO2, oxTiO2, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3}, false},
    {"Nielsen 1985", {oxSiO2, oxFeO, oxMnO, oxMgO}, false},
    {"Sobolev & Slutsky 1984", {oxSiO2, oxFeO, oxMgO}, false},
    {"Roeder & Emslie 1970", {oxSiO2, oxFeO, oxMgO}, false},
    {"Nathan & VanKirk 1978", {oxSiO2, oxFeO, oxMgO}, false},
};

TEST_F(OlivineModels, EveryWrittenOlivineIsOneHundredGramsWithItsOxygenAndUndFlags) {
  for (const auto& pred : kPredicted) {
    SCOPED_TRACE(pred.model);
    TAssemblage a = BasalticAndesite();
    a.Data.push_back(a.Data[0]);
    a.Data[1].Phase = "Olivine";  // an olivine already present is replaced, not duplicated
    a.Data[1].Trace_elements[0].name = "Xx";
    double fo = 0;
    Model(pred.model).Get_Mineral_Composition(a, 1400, fo);
    ASSERT_EQ(a.Data.size(), 2u);
    const TAnalysis& ol = PhaseOf(a, "Olivine");
    EXPECT_EQ(ol.Phase, "Olivine");
    // Nothing of the analysis it replaced is left (the melt's H and traces, a foreign element
    // name): it is the olivine that would be appended to an assemblage without one.
    TAssemblage fresh = BasalticAndesite();
    Model(pred.model).Get_Mineral_Composition(fresh, 1400, fo);
    EXPECT_EQ(ol, PhaseOf(fresh, "Olivine"));
    EXPECT_EQ(ol.Name, "test_Olivine");
    EXPECT_EQ(ol.Volatiles[volH].value, 0);
    EXPECT_EQ(ol.Trace_elements[0].name, "Li");
    EXPECT_NEAR(fo, ol.Val[oxMgO] / (ol.Val[oxMgO] + ol.Val[oxFeO]), 1e-12);

    test::ExpectWrittenMineral(ol, test::PredictedOnly(pred.oxides));
    EXPECT_EQ(ol.Trace_elements[kNi].value > 0, pred.ni);
  }
}

// Beattie 1993, Herzberg & O'Hara 2002 and Nathan & Van Kirk 1978 give their olivine in closed
// form, and Danyushevsky 2001 for a hydrous melt that of the anhydrous liquidus: T is not used.
TEST_F(OlivineModels, ClosedFormOlivinesDoNotDependOnTheTemperaturePassed) {
  for (const char* name : {"Beattie 1993", "Herzberg & O'Hara 2002", "Nathan & VanKirk 1978", "Danyushevsky 2001"}) {
    SCOPED_TRACE(name);
    TAssemblage cold = BasalticAndesite(), hot = BasalticAndesite();
    double foCold = 0, foHot = 0;
    Model(name).Get_Mineral_Composition(cold, 1000, foCold);
    Model(name).Get_Mineral_Composition(hot, 1800, foHot);
    EXPECT_EQ(foCold, foHot);
    EXPECT_EQ(PhaseOf(cold, "Olivine"), PhaseOf(hot, "Olivine"));
  }
}

TEST_F(OlivineModels, WithoutNiInTheMeltBeattieAndHerzbergWriteNoNi) {
  for (const char* name : {"Beattie 1993", "Herzberg & O'Hara 2002"}) {
    TAssemblage a = DefaultMelt();
    double fo = 0;
    Model(name).Get_Mineral_Composition(a, 1500, fo);
    EXPECT_EQ(PhaseOf(a, "Olivine").Trace_elements[kNi].value, 0) << name;
  }
}

// Herzberg & O'Hara 2002 iterate until T changes by less than Taccur; a tolerance never met ends
// the iteration at its cycle limit (or where it starts to diverge) with a warning, and the last
// values stand.
TEST_F(OlivineModels, Herzberg2002WarnsWhenItsIterationStopsUnconverged) {
  TModel& model = Model("Herzberg & O'Hara 2002");
  const TAssemblage melt = DefaultMelt();
  double converged = 0;
  model.Get_Temperature(melt, "MLA", converged);
  EXPECT_EQ(model.SError_Message, "");
  model.Taccur = -1;
  double T = 0;
  model.Get_Temperature(melt, "MLA", T);
  EXPECT_NEAR(T, converged, 0.01);
  EXPECT_TRUE(std::regex_match(model.SError_Message,
                               std::regex("Exit from TModelOlivine_Herzberg_Ohara2002\\.Get_Temperature by the number "
                                          "of cycles\\. Temperature is approximated during this step\\. Error = "
                                          "[0-9]+\\.[0-9]{3} oC")))
      << model.SError_Message;
  model.SError_Message.clear();
  TAssemblage a = melt;
  double fo = 0;
  model.Get_Mineral_Composition(a, 1500, fo);
  EXPECT_NEAR(fo, kDefaultMeltReference[1].fo, 1e-6);
  EXPECT_EQ(model.SError_Message,
            "Exit from TModelOlivine_Herzberg_Ohara2002.Get_Mineral_Composition by the number of cycles. Composition "
            "is approximated during this step.");
}

// Numbers in the models' messages: rounded to the significant digits first, then to the decimals.
TEST(ModelMessages, FixedDigitsRoundsToSignificantDigitsThenDecimals) {
  EXPECT_EQ(FixedDigits(1234.56789, 6, 3), "1234.570");
  EXPECT_EQ(FixedDigits(123456.789, 6, 3), "123457.000");
  EXPECT_EQ(FixedDigits(2.718281828, 6, 3), "2.718");
  EXPECT_EQ(FixedDigits(0.0123456789, 5, 3), "0.012");
  EXPECT_EQ(FixedDigits(0.00012345, 5, 3), "0.000");
}

// ---- The search and its fallback ----

// No Mg and no Fe2+: the olivine site is never filled, the residual stays positive over the bracket.
TAssemblage MeltWithoutOlivineComponents() {
  TOxides ox = kDefaultMelt;
  ox.MgO = 0;
  ox.FeOtotal = 0;
  return WithMelt(WorkingMelt(ox), 1);
}

TEST_F(OlivineModels, WithoutARootTheSearchFallsBackToItsBoundByCaller) {
  struct TCase {
    const char* model;
    const char* caller;
    double T;  // K
    const char* reported;  // the bound in the debug line, degrees C
  };
  const TCase cases[] = {
      {"Ford et al. 1983", "Fr", 100, "minimum allowed for the model: -173.15"},
      {"Ford et al. 1983", "MLA", 100, "minimum allowed for the model: -173.15"},
      {"Ford et al. 1983", "Rev", 2500, "maximum allowed for the model: 2226.85"},
      {"Ford et al. 1983", "IronLoss", 2500, "maximum allowed for the model: 2226.85"},
      // Putirka searches t in degrees C on [100, 2500]: it returns kelvin and reports t itself.
      {"Putirka 2005 (A-B)", "Fr", 373.15, "minimum allowed for the model: 100 "},
      {"Putirka 2005 (C-D)", "MLA", 373.15, "minimum allowed for the model: 100 "},
      {"Putirka 2005 (A-B)", "Rev", 2773.15, "maximum allowed for the model: 2500 "},
      {"Sobolev & Slutsky 1984", "Fr", 100, "minimum allowed for the model: -173.15"},
  };
  const TAssemblage melt = MeltWithoutOlivineComponents();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " / " + c.caller);
    channel.Debug.clear();
    double T = 0;
    TModel& model = Model(c.model);
    model.Get_Temperature(melt, c.caller, T);
    EXPECT_NEAR(T, c.T, 1e-9);
    EXPECT_FALSE(model.Flag_FindSolution);
    ASSERT_EQ(channel.Debug.size(), 1u);
    EXPECT_NE(channel.Debug[0].find(std::string("No solution found for Temperature. Model ") + c.model),
              std::string::npos)
        << channel.Debug[0];
    EXPECT_NE(channel.Debug[0].find(c.reported), std::string::npos) << channel.Debug[0];
  }
}

// Na + K > Al: the two-lattice melt of Ariskin and Nielsen cannot be formed; the calculation stops
// with a message naming the model.
TEST_F(OlivineModels, APeralkalineMeltStopsTheTwoLatticeModels) {
  TOxides ox = kDefaultMelt;
  ox.Al2O3 = 3;
  ox.Na2O = 9;
  const TAssemblage melt = WithMelt(WorkingMelt(ox), 1);
  for (const char* name : {"Ariskin et al. 1993", "Ariskin et al. 1986", "Nielsen 1988", "Nielsen 1985"}) {
    SCOPED_TRACE(name);
    ctx->Registry().State.CalcErrorMessage.clear();
    double T = 0;
    EXPECT_THROW(Model(name).Get_Temperature(melt, "Fr", T), FatalError);
    EXPECT_FALSE(Model(name).Flag_FindSolution);
    EXPECT_NE(ctx->Registry().State.CalcErrorMessage.find(std::string("The chosen model ") + name),
              std::string::npos);
  }
}

// A melt lacking a component that enters a logarithm or a denominator has no answer: the model
// error names the model (the engines then leave olivine out) instead of a made-up number.
TEST_F(OlivineModels, AMeltLackingAComponentTheEquationsNeedRaisesTheModelError) {
  TOxides noSilica = kDefaultMelt;
  noSilica.SiO2 = 0;
  const TAssemblage melt = WithMelt(WorkingMelt(noSilica), 1);
  for (const char* name : {"Ford et al. 1983", "Danyushevsky 2001", "Ariskin et al. 1993", "Ariskin et al. 1986",
                           "Beattie 1993", "Herzberg & O'Hara 2002", "Nathan & VanKirk 1978"}) {
    SCOPED_TRACE(name);
    TModel& model = Model(name);
    double T = 0;
    EXPECT_THROW(model.Get_Temperature(melt, "MLA", T), EModelError_GetT);
    EXPECT_EQ(model.SError_Message,
              std::string("Model ") + name + " cannot be applied to this melt: a component its equations need is missing.");
    EXPECT_FALSE(model.Flag_FindSolution);
    model.SError_Message.clear();
  }
  TAssemblage noMgFe = MeltWithoutOlivineComponents();
  double fo = 0;
  EXPECT_THROW(Model("Nathan & VanKirk 1978").Get_Mineral_Composition(noMgFe, 1500, fo), EModelError_GetComposition);
  EXPECT_EQ(noMgFe.Data.size(), 1u) << "no olivine is written";
}

// ---- Danyushevsky 2001 against Ford et al. 1983 ----

TEST_F(OlivineModels, Danyushevsky2001IsFordForADryMeltAndLowersItByH2O) {
  TModel& ford = Model("Ford et al. 1983");
  TModel& dan = Model("Danyushevsky 2001");

  TAssemblage dry = DefaultMelt();
  double tFord = 0, tDan = 0, foFord = 0, foDan = 0;
  ford.Get_Temperature(dry, "MLA", tFord);
  dan.Get_Temperature(dry, "MLA", tDan);
  EXPECT_EQ(tDan, tFord);
  TAssemblage a = dry, b = dry;
  ford.Get_Mineral_Composition(a, 1450, foFord);
  dan.Get_Mineral_Composition(b, 1450, foDan);
  EXPECT_EQ(foDan, foFord);  // dry: the olivine at the temperature asked

  // 1 wt% H2O: 1/9 gram-atom of H per 100 g; Ford's temperature ignores H.
  TAssemblage wet = dry;
  wet.Data[0].Volatiles[volH].value = 1.0 / 9;
  double tFordWet = 0, tDanWet = 0;
  ford.Get_Temperature(wet, "MLA", tFordWet);
  dan.Get_Temperature(wet, "MLA", tDanWet);
  EXPECT_NEAR(tFordWet - tDanWet, 74.403, 1e-9);

  // Hydrous: the olivine of Ford's anhydrous liquidus whatever T is asked.
  TAssemblage atLiquidus = wet;
  double foLiquidus = 0, foCold = 0;
  ford.Get_Mineral_Composition(atLiquidus, tFordWet, foLiquidus);
  TAssemblage cold = wet;
  dan.Get_Mineral_Composition(cold, 1200, foCold);
  EXPECT_NEAR(foCold, foLiquidus, 1e-9);
}

TEST(Danyushevsky2001Olivine, TheFo077ThresholdIsInclusive) {
  TAnalysis melt;
  melt.Val[oxMnO] = melt.Val[oxCaO] = melt.Val[oxCr2O3] = 0.01;
  const double fo = 0.77;
  const TMineralFormula at = TModelOlivine_Danyushevsky2001::Olivine(melt, fo);
  EXPECT_DOUBLE_EQ(at.p[oxCr2O3], (0.00894163 * fo - 0.006568) / 3);
  EXPECT_DOUBLE_EQ(at.p[oxCaO], (-0.835775 * fo * fo + 1.43271 * fo - 0.604499) / 3);
  EXPECT_DOUBLE_EQ(at.p[oxMnO], (-0.0420356 * fo + 0.0406831) / 3);

  const TMineralFormula below = TModelOlivine_Danyushevsky2001::Olivine(melt, std::nextafter(fo, 0.0));
  EXPECT_EQ(below.p[oxCr2O3], 0.00017);
  EXPECT_EQ(below.p[oxCaO], 0.00105223);
  EXPECT_NEAR(below.p[oxMgO] + below.p[oxFeO] + below.p[oxMnO] + below.p[oxCaO] + below.p[oxCr2O3], 2.0 / 3, 1e-15);

  const TMineralFormula none = TModelOlivine_Danyushevsky2001::Olivine(TAnalysis{}, fo);  // no Mn, Ca, Cr
  EXPECT_EQ(none.p[oxMnO] + none.p[oxCaO] + none.p[oxCr2O3], 0);
  EXPECT_DOUBLE_EQ(none.p[oxMgO], 2.0 / 3 * fo);
}

// Nielsen 1988 divides the Cr term by c = min(51 - 50 Fe2+/(Fe2+ + Fe3+), 5); splitting the same
// iron differently leaves the two-lattice fractions alone, so the olivine's Cr/Si scales as 1/c.
TEST_F(OlivineModels, Nielsen1988CrTermFollowsTheMeltIronRatio) {
  auto crPerSi = [&](double fe3Share) {
    TAssemblage a = WithMelt(WorkingMelt(kDefaultMelt, fe3Share), 1);
    double fo = 0;
    Model("Nielsen 1988").Get_Mineral_Composition(a, 1500, fo);
    const TAnalysis& ol = PhaseOf(a, "Olivine");
    return ol.Val[oxCr2O3] / ol.Val[oxSiO2];
  };
  const double c5 = crPerSi(1.0);  // no Fe2+: c = min(51, 5)
  EXPECT_NEAR(crPerSi(0.0) / c5, 5.0, 1e-9);   // no Fe3+: c = 1
  EXPECT_NEAR(crPerSi(0.02) / c5, 5.0 / 2, 1e-6);  // c = 51 - 49
  EXPECT_NEAR(crPerSi(0.1) / c5, 1.0, 1e-12);   // c = min(6, 5)
}

// ---- Olivine from an exchange coefficient ----

class OlivineKd : public OlivineModels {
 protected:
  TAdditionalOlivineModel& Options() { return ctx->Registry().State.ThreadParameters.OlivModels; }
  double Fo(const TAssemblage& melt, double T) {
    TModelOlivine_Kd kd(ctx->Registry());
    TAssemblage a = melt;
    double fo = 0;
    kd.Get_Mineral_Composition(a, T, fo);
    EXPECT_EQ(PhaseOf(a, "Olivine").Und, (TUndetermined{false, true, true, true, false, true, false, true, true, true, true, true}));
    return fo;
  }
};

TEST_F(OlivineKd, AConstantKdOf03WithEqualMgAndFeGivesFo1Over13) {
  TAnalysis melt = DefaultMelt().Data[0];
  melt.Val[oxFeO] = melt.Val[oxMgO];
  Options() = {};
  Options().KdConst = true;
  Options().Kd = 0.3;
  EXPECT_NEAR(Fo(WithMelt(melt, 1), 1500), 1 / 1.3, 1e-15);
  EXPECT_EQ(Options().Kd, 0.3);
  double T = 1234;
  TModelOlivine_Kd(ctx->Registry()).Get_Temperature(WithMelt(melt, 1), "Fr", T);
  EXPECT_EQ(T, 1234) << "the Kd model gives no temperature";
}

TEST_F(OlivineKd, EachFormulaWritesTheKdItUsed) {
  const TAssemblage melt = DefaultMelt();
  const double mg = melt.Data[0].Val[oxMgO], fe = melt.Data[0].Val[oxFeO];
  auto expectFo = [&](double kd, double fo) { EXPECT_NEAR(fo, mg / (mg + kd * fe), 1e-14); };

  Options() = {};
  Options().KdSD94 = true;  // Sobolev & Danyushevsky 1994: 0.0001853 t(C) + 0.069
  double fo = Fo(melt, 1473.15);
  EXPECT_NEAR(Options().Kd, 0.0001853 * 1200 + 0.069, 1e-15);
  expectFo(Options().Kd, fo);

  Options() = {};
  Options().KdFunct = true;  // ln Kd = A/T + B P(kbar)/T + C
  Options().AForKd = 500;
  Options().BForKd = 20;
  Options().CForKd = -1.5;
  fo = Fo(WithMelt(melt.Data[0], 3000), 1500);
  EXPECT_NEAR(Options().Kd, std::exp(500.0 / 1500 + 20 * 3.0 / 1500 - 1.5), 1e-15);
  expectFo(Options().Kd, fo);
}

// Toplis 2005 solved by bisection to 1e-4 on [0.0001, 0.9999]; reference roots from
// olivine_reference.py (solved to 1e-10).
TEST_F(OlivineKd, Toplis2005) {
  struct TCase {
    TAssemblage melt;
    double T, kd;
  };
  const TCase cases[] = {
      {DefaultMelt(), 1400, 0.30235035},
      {DefaultMelt(), 1500, 0.31932754},
      {BasalticAndesite(), 1400, 0.31588884},
      {BasalticAndesite(), 1500, 0.33243004},
  };
  for (const auto& c : cases) {
    Options() = {};
    Options().KdToplis = true;
    const double fo = Fo(c.melt, c.T);
    EXPECT_NEAR(Options().Kd, c.kd, 5e-5) << c.T;
    const double mg = c.melt.Data[0].Val[oxMgO], fe = c.melt.Data[0].Val[oxFeO];
    EXPECT_NEAR(fo, mg / (mg + Options().Kd * fe), 1e-14);
  }
}

}  // namespace
}  // namespace magmarin
