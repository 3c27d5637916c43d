// The clinopyroxene–melt models against numbers worked out independently from the published
// equations (tests/models/clinopyroxene_reference.py, which shares no code with the models), and the
// conventions every clinopyroxene they write must meet.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/mineral_common.h"
#include "models/registry.h"
#include "tests/models/melt_fixture.h"

namespace magmarin {
namespace {

using test::TOxides;
using test::WorkingMelt;
using test::WithMelt;
using test::PhaseOf;



// The program's default melt (DefaultComposition: all iron as FeO) and a basaltic andesite.
constexpr TOxides kDefaultMelt{50, 1, 15, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
constexpr TOxides kBasalticAndesite{55.5, 1.4, 16.0, 9.5, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01};
constexpr TOxides kPicrite{46.0, 0.9, 10.5, 11.0, 0.17, 20.0, 9.0, 1.5, 0.2, 0.1, 0.3};
constexpr TOxides kKomatiite{45.0, 0.3, 6.0, 11.0, 0.18, 30.0, 6.0, 0.4, 0.05, 0.02, 0.4};

TAssemblage DefaultMelt(double pBar = 1) { return WithMelt(WorkingMelt(kDefaultMelt, 0), pBar); }
TAssemblage BasalticAndesite(double pBar = 1) { return WithMelt(WorkingMelt(kBasalticAndesite, 0.1, 1.5), pBar); }


// Oxide wt% of an analysis in gram-atoms per 100 g.
std::array<double, NOxides> OxideWt(const TAnalysis& a) {
  std::array<double, NOxides> wt{};
  for (size_t i = 0; i < NOxides; ++i) wt[i] = a.Val[i] * (CationMasses[i] + 16 * OxygenPerCation[i]);
  return wt;
}

const std::vector<std::string> kModels = {
    "Danyushevsky 2001", "Ariskin et al. 1993", "Langmuir et al. 1992", "Weaver & Langmuir 1990", "Nielsen 1988",
    "Ariskin et al. 1986", "Nielsen 1985", "Nielsen & Drake 1979", "Nathan & VanKirk 1978"};

class ClinopyroxeneModels : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = CreateContext(&channel);
    ctx->SyncRunState();
  }
  TModel& Model(const std::string& name) {
    TModel* m = ctx->Registry().MineralSet(phClinopyroxene).getByName(name);
    if (m == nullptr) throw std::runtime_error("no clinopyroxene model " + name);
    return *m;
  }
  TRecordingChannel channel;
  std::unique_ptr<TContext> ctx;
};

// ---- Descriptors ----

TEST_F(ClinopyroxeneModels, DescriptorsFollowTheTableOfTheSet) {
  struct TDescriptor {
    const char* name;
    const char* shortName;
    double taccur;
    bool pressure, h2o, isDefault;
  };
  const TDescriptor table[] = {
      {"Danyushevsky 2001", "Danyus01", 0.001, true, true, false},
      {"Ariskin et al. 1993", "Arisk93 ", 0.001, true, false, true},
      {"Langmuir et al. 1992", "Langm92 ", 0.001, true, false, false},
      {"Weaver & Langmuir 1990", "Weaver90", 0.001, false, false, false},
      {"Nielsen 1988", "Niels88 ", 0.001, false, false, false},
      {"Ariskin et al. 1986", "Arisk86 ", 0.001, false, false, false},
      {"Nielsen 1985", "Niels85 ", 0.001, false, false, false},
      {"Nielsen & Drake 1979", "Niels79 ", 0.001, false, false, false},
      {"Bychkov et al. 2023", "Bychk23 ", 0.001, true, false, false},
      {"Nathan & VanKirk 1978", "Nathan78", 0, false, false, false},
  };
  const TSetOfModels& set = ctx->Registry().MineralSet(phClinopyroxene);
  ASSERT_EQ(set.Count(), 10);
  for (int i = 0; i < 10; ++i) {
    const TDescriptor& d = table[i];
    SCOPED_TRACE(d.name);
    TModel& m = *set.At(i);
    EXPECT_EQ(m.SName, d.name);
    EXPECT_EQ(m.SNameShort, d.shortName);
    EXPECT_EQ(m.Taccur, d.taccur);
    EXPECT_EQ(m.pressure_allow, d.pressure);
    EXPECT_EQ(m.h2o_allow, d.h2o);
    EXPECT_EQ(m.BinUseDefault, d.isDefault);
    EXPECT_FALSE(m.BInCalculations_MLA);
    EXPECT_EQ(m.type_id, TModel_type::Mineral_Melt);
    EXPECT_TRUE(m.Phases[phClinopyroxene]);
    for (int o : {oxSiO2, oxFeO, oxMgO, oxCaO}) EXPECT_TRUE(m.Majors_Set[static_cast<size_t>(o)]);
    EXPECT_TRUE(m.Majors_Set[NOxides + NTraces + volO]);
  }
}

// ---- Liquidus temperature and clinopyroxene of every model: two melts, two pressures ----

struct TReference {
  const char* model;
  double T;    // liquidus, K
  double mgn;  // Mg number of the clinopyroxene at that temperature
  std::array<double, NOxides> val;  // that clinopyroxene, moles per 100 g
  double o;
};

// From clinopyroxene_reference.py: the program's default melt (all iron as FeO, dry) at 1 bar.
const std::vector<TReference> kDefault1bar = {
    {"Danyushevsky 2001", 1481.218473, 0.8791244846, {0.8626794539, 0.0030674152, 0.0936305917, 0.0000000000, 0.0652287748, 0.0021360104, 0.4744071857, 0.3230434934, 0.0063022019, 0.0000000000, 0.0000000000, 0.0114490115}, 2.7570797082},
    {"Ariskin et al. 1993", 1470.744008, 0.8791263311, {0.8754724634, 0.0000000000, 0.0950328070, 0.0000000000, 0.0661944893, 0.0000000000, 0.4814391678, 0.3278388063, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7689666008},
    {"Langmuir et al. 1992", 1480.288187, 0.8921931602, {0.8982478325, 0.0034471272, 0.0544380036, 0.0000000000, 0.0591350499, 0.0000000000, 0.4893927620, 0.3345692868, 0.0075753669, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7719317071},
    {"Weaver & Langmuir 1990", 1480.336665, 0.8919154844, {0.8982141120, 0.0034465108, 0.0544220589, 0.0000000000, 0.0592898156, 0.0000000000, 0.4892606889, 0.3345191807, 0.0075722135, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7718101258},
    {"Nielsen 1988", 1486.658319, 0.8779572593, {0.9016669262, 0.0048575683, 0.0277092409, 0.0000000000, 0.0621374382, 0.0010643112, 0.4470074554, 0.3761436847, 0.0095441542, 0.0000000000, 0.0000000000, 0.0009123141}, 2.7471062881},
    {"Ariskin et al. 1986", 1470.736512, 0.8791244846, {0.8754788124, 0.0000000000, 0.0950197653, 0.0000000000, 0.0661965578, 0.0000000000, 0.4814458460, 0.3278364086, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7689660852},
    {"Nielsen 1985", 1482.847229, 0.8778945072, {0.9001613617, 0.0024794805, 0.0288207370, 0.0000000000, 0.0626915233, 0.0000000000, 0.4507294692, 0.3832909986, 0.0000000000, 0.0000000000, 0.0000000000, 0.0009698900}, 2.7466796162},
    {"Nielsen & Drake 1979", 1468.271879, 0.8930033397, {0.9101932256, 0.0000000000, 0.0341651508, 0.0000000000, 0.0645578754, 0.0000000000, 0.5388055866, 0.3068297636, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7818274030},
    {"Nathan & VanKirk 1978", 1501.041936, 0.9163325527, {0.9123718343, 0.0000000000, 0.0000000000, 0.0000000000, 0.0381679112, 0.0000000000, 0.4180180060, 0.4561859172, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7371155030},
};

// The default melt at 5000 bar.
const std::vector<TReference> kDefault5kbar = {
    {"Danyushevsky 2001", 1533.640755, 0.8791244846, {0.8626794539, 0.0030674152, 0.0936305917, 0.0000000000, 0.0652287748, 0.0021360104, 0.4744071857, 0.3230434934, 0.0063022019, 0.0000000000, 0.0000000000, 0.0114490115}, 2.7570797082},
    {"Ariskin et al. 1993", 1508.822648, 0.8879749177, {0.8436606113, 0.0000000000, 0.1602207630, 0.0000000000, 0.0565411705, 0.0000000000, 0.4481776772, 0.3389417636, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7713129784},
    {"Langmuir et al. 1992", 1527.005020, 0.8921931602, {0.8866106393, 0.0048954387, 0.0801869765, 0.0000000000, 0.0578650761, 0.0000000000, 0.4788826496, 0.3292372997, 0.0103128069, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7744340497},
    {"Weaver & Langmuir 1990", 1480.336665, 0.8919154844, {0.8982141120, 0.0034465108, 0.0544220589, 0.0000000000, 0.0592898156, 0.0000000000, 0.4892606889, 0.3345191807, 0.0075722135, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7718101258},
    {"Nielsen 1988", 1486.658319, 0.8779572593, {0.9016669262, 0.0048575683, 0.0277092409, 0.0000000000, 0.0621374382, 0.0010643112, 0.4470074554, 0.3761436847, 0.0095441542, 0.0000000000, 0.0000000000, 0.0009123141}, 2.7471062881},
    {"Ariskin et al. 1986", 1470.736512, 0.8791244846, {0.8754788124, 0.0000000000, 0.0950197653, 0.0000000000, 0.0661965578, 0.0000000000, 0.4814458460, 0.3278364086, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7689660852},
    {"Nielsen 1985", 1482.847229, 0.8778945072, {0.9001613617, 0.0024794805, 0.0288207370, 0.0000000000, 0.0626915233, 0.0000000000, 0.4507294692, 0.3832909986, 0.0000000000, 0.0000000000, 0.0000000000, 0.0009698900}, 2.7466796162},
    {"Nielsen & Drake 1979", 1468.271879, 0.8930033397, {0.9101932256, 0.0000000000, 0.0341651508, 0.0000000000, 0.0645578754, 0.0000000000, 0.5388055866, 0.3068297636, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7818274030},
    {"Nathan & VanKirk 1978", 1501.041936, 0.9163325527, {0.9123718343, 0.0000000000, 0.0000000000, 0.0000000000, 0.0381679112, 0.0000000000, 0.4180180060, 0.4561859172, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7371155030},
};

// Basaltic andesite (FeO* 9.5 wt%, 10 % of the Fe as Fe2O3, 1.5 wt% H2O) at 1 bar.
const std::vector<TReference> kAndesite1bar = {
    {"Danyushevsky 2001", 1292.459701, 0.7100872185, {0.8299185257, 0.0135446988, 0.1070728270, 0.0000000000, 0.1519847841, 0.0035597113, 0.3722583463, 0.3056753953, 0.0082037814, 0.0000000000, 0.0000000000, 0.0001946655}, 2.6854078155},
    {"Ariskin et al. 1993", 1380.309213, 0.7100907242, {0.8434375007, 0.0000000000, 0.1088307229, 0.0000000000, 0.1544572136, 0.0000000000, 0.3783205431, 0.3106597440, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.6935585864},
    {"Langmuir et al. 1992", 1298.858009, 0.7582270099, {0.8747485213, 0.0062275168, 0.1095726025, 0.0000000000, 0.1468445030, 0.0000000000, 0.4605207075, 0.1994683844, 0.0339574632, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7501233063},
    {"Weaver & Langmuir 1990", 1298.947555, 0.7576979901, {0.8746763687, 0.0062255151, 0.1095045507, 0.0000000000, 0.1471798474, 0.0000000000, 0.4602432915, 0.1993961549, 0.0339285374, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7498441563},
    {"Nielsen 1988", 1386.620816, 0.7662444318, {0.8496927779, 0.0177982722, 0.0995235706, 0.0000000000, 0.1095790509, 0.0041037007, 0.3591971657, 0.3391540264, 0.0161352197, 0.0000000000, 0.0000000000, 0.0037253423}, 2.7099570233},
    {"Ariskin et al. 1986", 1380.302743, 0.7100872185, {0.8434431898, 0.0000000000, 0.1088177260, 0.0000000000, 0.1544615853, 0.0000000000, 0.3783248082, 0.3106567963, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.6935561583},
    {"Nielsen 1985", 1380.597010, 0.7683362773, {0.8462322976, 0.0092612452, 0.1071535084, 0.0000000000, 0.1114902542, 0.0000000000, 0.3697687575, 0.3515382208, 0.0000000000, 0.0000000000, 0.0000000000, 0.0041738198}, 2.7107753105},
    {"Nielsen & Drake 1979", 1363.245603, 0.7930525337, {0.8427617882, 0.0000000000, 0.1343899284, 0.0000000000, 0.1064604847, 0.0000000000, 0.4079719295, 0.3283293740, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7298702572},
    {"Nathan & VanKirk 1978", 1431.960002, 0.8217914164, {0.8999391706, 0.0000000000, 0.0000000000, 0.0023720377, 0.0797657250, 0.0000000000, 0.3678318226, 0.4475975476, 0.0023720377, 0.0000000000, 0.0000000000, 0.0000000000}, 2.6998175118},
};

// The basaltic andesite at 5000 bar.
const std::vector<TReference> kAndesite5kbar = {
    {"Danyushevsky 2001", 1345.947492, 0.7100872185, {0.8299185257, 0.0135446988, 0.1070728270, 0.0000000000, 0.1519847841, 0.0035597113, 0.3722583463, 0.3056753953, 0.0082037814, 0.0000000000, 0.0000000000, 0.0001946655}, 2.6854078155},
    {"Ariskin et al. 1993", 1413.299144, 0.7272305821, {0.8147888713, 0.0000000000, 0.1737752327, 0.0000000000, 0.1337075120, 0.0000000000, 0.3564776159, 0.3246037434, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7050294629},
    {"Langmuir et al. 1992", 1351.165388, 0.7582270099, {0.8551231119, 0.0091224398, 0.1593065133, 0.0000000000, 0.1355244983, 0.0000000000, 0.4250199128, 0.2052733969, 0.0446526519, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7555950072},
    {"Weaver & Langmuir 1990", 1298.947555, 0.7576979901, {0.8746763687, 0.0062255151, 0.1095045507, 0.0000000000, 0.1471798474, 0.0000000000, 0.4602432915, 0.1993961549, 0.0339285374, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7498441563},
    {"Nielsen 1988", 1386.620816, 0.7662444318, {0.8496927779, 0.0177982722, 0.0995235706, 0.0000000000, 0.1095790509, 0.0041037007, 0.3591971657, 0.3391540264, 0.0161352197, 0.0000000000, 0.0000000000, 0.0037253423}, 2.7099570233},
    {"Ariskin et al. 1986", 1380.302743, 0.7100872185, {0.8434431898, 0.0000000000, 0.1088177260, 0.0000000000, 0.1544615853, 0.0000000000, 0.3783248082, 0.3106567963, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.6935561583},
    {"Nielsen 1985", 1380.597010, 0.7683362773, {0.8462322976, 0.0092612452, 0.1071535084, 0.0000000000, 0.1114902542, 0.0000000000, 0.3697687575, 0.3515382208, 0.0000000000, 0.0000000000, 0.0000000000, 0.0041738198}, 2.7107753105},
    {"Nielsen & Drake 1979", 1363.245603, 0.7930525337, {0.8427617882, 0.0000000000, 0.1343899284, 0.0000000000, 0.1064604847, 0.0000000000, 0.4079719295, 0.3283293740, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.7298702572},
    {"Nathan & VanKirk 1978", 1431.960002, 0.8217914164, {0.8999391706, 0.0000000000, 0.0000000000, 0.0023720377, 0.0797657250, 0.0000000000, 0.3678318226, 0.4475975476, 0.0023720377, 0.0000000000, 0.0000000000, 0.0000000000}, 2.6998175118},
};

void CheckAgainstReference(TModel& model, const TAssemblage& melt, const TReference& ref) {
  SCOPED_TRACE(ref.model);
  TAssemblage a = melt;
  double T = 0;
  model.Get_Temperature(a, "MLA", T);
  // A search ends within half its tolerance of the root (the reference is printed to 1e-6 K).
  // Danyushevsky 2001 adds three searched temperatures (Ariskin 1986, Ford 1983 at P and at 1 bar).
  const bool danyushevsky = ref.model == std::string("Danyushevsky 2001");
  EXPECT_NEAR(T, ref.T, danyushevsky ? 2 * model.Taccur : std::max(model.Taccur, 1e-6));
  EXPECT_FALSE(model.Flag_FindSolution);
  EXPECT_EQ(model.SError_Message, "");

  double mgn = 0;
  model.Get_Mineral_Composition(a, ref.T, mgn);
  // Danyushevsky 2001 writes the clinopyroxene of its own Ariskin 1986 search, not of the T passed.
  const double tol = danyushevsky ? 1e-6 : 1e-8;
  EXPECT_NEAR(mgn, ref.mgn, tol);
  const TAnalysis& cpx = PhaseOf(a, "Clinopyroxene");
  for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(cpx.Val[i], ref.val[i], tol) << OxideNames[i];
  EXPECT_NEAR(cpx.Volatiles[volO].value, ref.o, tol);
  EXPECT_EQ(PhaseOf(a, "Melt"), PhaseOf(melt, "Melt"));
}

TEST_F(ClinopyroxeneModels, EveryModelMatchesThePublishedEquations) {
  struct TCase {
    const char* melt;
    TAssemblage assemblage;
    const std::vector<TReference>& reference;
  };
  const TCase cases[] = {
      {"default melt, 1 bar", DefaultMelt(1), kDefault1bar},
      {"default melt, 5 kbar", DefaultMelt(5000), kDefault5kbar},
      {"basaltic andesite, 1 bar", BasalticAndesite(1), kAndesite1bar},
      {"basaltic andesite, 5 kbar", BasalticAndesite(5000), kAndesite5kbar},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.melt);
    ASSERT_EQ(c.reference.size(), kModels.size());
    for (const TReference& ref : c.reference) CheckAgainstReference(Model(ref.model), c.assemblage, ref);
  }
}

// ---- The clinopyroxene every model writes ----

struct TPredicted {
  const char* model;
  std::vector<int> oxides;
};

const std::vector<TPredicted> kPredicted = {
    {"Danyushevsky 2001", {oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxNa2O, oxCr2O3}},
    {"Ariskin et al. 1993", {oxSiO2, oxAl2O3, oxFeO, oxMgO, oxCaO}},
    {"Langmuir et al. 1992", {oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMgO, oxCaO, oxNa2O}},
    {"Weaver & Langmuir 1990", {oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMgO, oxCaO, oxNa2O}},
    {"Nielsen 1988", {oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxNa2O, oxCr2O3}},
    {"Ariskin et al. 1986", {oxSiO2, oxAl2O3, oxFeO, oxMgO, oxCaO}},
    {"Nielsen 1985", {oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMgO, oxCaO, oxCr2O3}},
    {"Nielsen & Drake 1979", {oxSiO2, oxAl2O3, oxFeO, oxMgO, oxCaO}},
    {"Nathan & VanKirk 1978", {oxSiO2, oxFe2O3, oxFeO, oxMgO, oxCaO, oxNa2O}},
};

TEST_F(ClinopyroxeneModels, EveryWrittenClinopyroxeneIsOneHundredGramsWithItsOxygenAndUndFlags) {
  ASSERT_EQ(kPredicted.size(), kModels.size());
  for (const auto& pred : kPredicted) {
    SCOPED_TRACE(pred.model);
    // At 5 kbar, so that the pressure alumina of Ariskin et al. 1993 is part of what is checked.
    TAssemblage a = BasalticAndesite(5000);
    double T = 0;
    Model(pred.model).Get_Temperature(a, "MLA", T);
    a.Data.push_back(a.Data[0]);
    a.Data[1].Phase = "Clinopyroxene";  // a clinopyroxene already present is replaced, not duplicated
    double mgn = 0;
    Model(pred.model).Get_Mineral_Composition(a, T, mgn);
    ASSERT_EQ(a.Data.size(), 2u);
    const TAnalysis& cpx = PhaseOf(a, "Clinopyroxene");
    EXPECT_EQ(cpx.Name, "test_Clinopyroxene");
    EXPECT_EQ(cpx.Volatiles[volH].value, 0) << "nothing of the analysis replaced is left";
    EXPECT_NEAR(mgn, cpx.Val[oxMgO] / (cpx.Val[oxMgO] + cpx.Val[oxFeO]), 1e-12);

    test::ExpectWrittenMineral(cpx, test::PredictedOnly(pred.oxides));
  }
}

// Ariskin et al. 1993 (and the orthopyroxene models of the same kind): 0.7 wt% Al2O3 per kbar, every
// other oxide scaled so the pyroxene stays 100 g.
TEST(PyroxenePressureAlumina, AddsSevenTenthsWtPercentAl2O3PerKbar) {
  TMineralFormula f;
  f.p[oxSiO2] = 0.45;
  f.p[oxAl2O3] = 0.1;
  f.p[oxFeO] = 0.05;
  f.p[oxMgO] = 0.25;
  f.p[oxCaO] = 0.15;
  f.Predict({oxSiO2, oxAl2O3, oxFeO, oxMgO, oxCaO});
  TAssemblage plain = WithMelt(WorkingMelt(kDefaultMelt, 0), 1);
  StoreMineralComposition(plain, phClinopyroxene, f);
  const auto before = OxideWt(PhaseOf(plain, "Clinopyroxene"));
  for (double P : {1.0, 10000.0}) {
    SCOPED_TRACE(P);
    TAssemblage a = plain;
    StoreMineralComposition(a, phClinopyroxene, WithPressureAlumina(f, P));
    ASSERT_EQ(a.Data.size(), 2u);
    const TAnalysis& cpx = PhaseOf(a, "Clinopyroxene");
    const auto after = OxideWt(cpx);
    const double u = 0.7 * P / 1000;  // 0.0007 wt% at 1 bar, 7 wt% at 10 kbar
    for (size_t i = 0; i < NOxides; ++i)
      EXPECT_NEAR(after[i], before[i] * (100 - u) / 100 + (i == oxAl2O3 ? u : 0), 1e-12) << OxideNames[i];
    double oxygen = 0;
    for (size_t i = 0; i < NOxides; ++i) oxygen += cpx.Val[i] * OxygenPerCation[i];
    EXPECT_NEAR(cpx.Volatiles[volO].value, oxygen, 1e-12);
    EXPECT_EQ(cpx.Und, PhaseOf(plain, "Clinopyroxene").Und);
  }
}

// Nathan & Van Kirk 1978 without Fe2O3 in the melt: no aegirine, a pure diopside–hedenbergite.
TEST_F(ClinopyroxeneModels, Nathan1978WithoutFe3HasNoAegirine) {
  TAssemblage a = DefaultMelt();
  double mgn = 0;
  Model("Nathan & VanKirk 1978").Get_Mineral_Composition(a, 1500, mgn);
  const TAnalysis& cpx = PhaseOf(a, "Clinopyroxene");
  EXPECT_EQ(cpx.Val[oxNa2O], 0);
  EXPECT_EQ(cpx.Val[oxFe2O3], 0);
  EXPECT_NEAR(cpx.Val[oxCaO], cpx.Val[oxMgO] + cpx.Val[oxFeO], 1e-14);  // p_Ca = 1 = p_Mg + p_Fe2
  EXPECT_NEAR(cpx.Val[oxSiO2], 2 * cpx.Val[oxCaO], 1e-14);
  const TAnalysis& melt = a.Data[0];
  const double k = 5.53 * melt.Val[oxMgO] / melt.Val[oxFeO];
  EXPECT_NEAR(mgn, k / (k + 1), 1e-14);
}

// Weaver & Langmuir 1990: E_Fe = 0.24 E_Mg, so the Mg number is Mg/(Mg + 0.24 (Fe2+ + Fe3+)) of the
// melt at any T; Langmuir et al. 1992 likewise with exp(-1.43).
TEST_F(ClinopyroxeneModels, WeaverLangmuirMgNumberDependsOnlyOnTheMelt) {
  const TAssemblage melt = BasalticAndesite();
  const TAnalysis& m = melt.Data[0];
  const double mg = m.Val[oxMgO], fe = m.Val[oxFeO] + m.Val[oxFe2O3];
  const std::pair<const char*, double> cases[] = {{"Weaver & Langmuir 1990", 0.24},
                                                  {"Langmuir et al. 1992", std::exp(-1.43)}};
  for (const auto& [name, ratio] : cases) {
    SCOPED_TRACE(name);
    for (double T : {1250.0, 1400.0, 1550.0}) {
      TAssemblage a = melt;
      double mgn = 0;
      Model(name).Get_Mineral_Composition(a, T, mgn);
      EXPECT_NEAR(mgn, mg / (mg + ratio * fe), 1e-14) << T;
    }
  }
}

// ---- Danyushevsky 2001 against Ariskin et al. 1986 ----

// A melt lacking TiO2, Na2O, MnO and Cr2O3: nothing is added to the Ariskin et al. 1986
// clinopyroxene of its own liquidus, whatever T is passed.
TEST_F(ClinopyroxeneModels, Danyushevsky2001WithoutMinorElementsWritesTheAriskin1986Clinopyroxene) {
  TOxides ox = kDefaultMelt;
  ox.TiO2 = ox.Na2O = ox.MnO = ox.Cr2O3 = 0;
  const TAssemblage melt = WithMelt(WorkingMelt(ox, 0.1), 1);
  TModel& ariskin = Model("Ariskin et al. 1986");
  double T = 0, mgnA = 0, mgnD = 0;
  ariskin.Get_Temperature(melt, "MLA", T);
  TAssemblage a = melt, d = melt;
  ariskin.Get_Mineral_Composition(a, T, mgnA);
  Model("Danyushevsky 2001").Get_Mineral_Composition(d, 1000, mgnD);
  EXPECT_EQ(mgnD, mgnA);
  const TAnalysis& ca = PhaseOf(a, "Clinopyroxene");
  const TAnalysis& cd = PhaseOf(d, "Clinopyroxene");
  for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(cd.Val[i], ca.Val[i], 1e-14) << OxideNames[i];
}

// The hydrous correction: H2O does not change the cation ratios the searches read, so 1 wt% H2O
// lowers the liquidus by 74.403 K exactly.
TEST_F(ClinopyroxeneModels, Danyushevsky2001LowersItsLiquidusByH2O) {
  TModel& model = Model("Danyushevsky 2001");
  const TAssemblage dry = DefaultMelt();
  TAssemblage wet = dry;
  wet.Data[0].Volatiles[volH].value = 1.0 / 9;  // 1 wt% H2O
  double tDry = 0, tWet = 0;
  model.Get_Temperature(dry, "MLA", tDry);
  model.Get_Temperature(wet, "MLA", tWet);
  EXPECT_NEAR(tDry - tWet, 74.403, 1e-9);
}

// ---- Melts the equations cannot take ----

// Na + K > Al: the two-lattice melt of Ariskin and Nielsen cannot be formed; the calculation stops
// with a message naming the model the user chose.
TEST_F(ClinopyroxeneModels, APeralkalineMeltStopsTheTwoLatticeModels) {
  TOxides ox = kDefaultMelt;
  ox.Al2O3 = 3;
  ox.Na2O = 9;
  const TAssemblage melt = WithMelt(WorkingMelt(ox, 0.1), 1);
  for (const char* name : {"Danyushevsky 2001", "Ariskin et al. 1993", "Nielsen 1988", "Ariskin et al. 1986",
                           "Nielsen 1985", "Nielsen & Drake 1979"}) {
    SCOPED_TRACE(name);
    ctx->Registry().State.CalcErrorMessage.clear();
    double T = 0;
    EXPECT_THROW(Model(name).Get_Temperature(melt, "Fr", T), FatalError);
    EXPECT_FALSE(Model(name).Flag_FindSolution);
    EXPECT_NE(ctx->Registry().State.CalcErrorMessage.find(std::string("The chosen model ") + name + " is not"),
              std::string::npos)
        << ctx->Registry().State.CalcErrorMessage;
  }
}

std::string CannotApply(const std::string& name) {
  return "Model " + name + " cannot be applied to this melt: a component its equations need is missing.";
}
std::string NegativeContent(const std::string& name, const std::string& oxide) {
  return "Model " + name + " cannot be applied to this melt: the clinopyroxene it gives holds a negative amount of " +
         oxide + ".";
}

// A melt lacking a component the equations need gives the model's error naming it, never a number
// made of NaN or a clinopyroxene with a negative content.
TEST_F(ClinopyroxeneModels, AMeltTheEquationsCannotTakeGivesTheModelsMessage) {
  struct TCase {
    const char* melt;
    TOxides oxides;
    std::vector<std::string> temperatureFails;  // EModelError_GetT with the missing-component text
    std::vector<std::pair<std::string, std::string>> compositionFails;  // model, negative oxide
  };
  TOxides noSilica = kDefaultMelt, noLime = kDefaultMelt, noMgFe = kDefaultMelt;
  noSilica.SiO2 = 0;
  noLime.CaO = 0;
  noMgFe.MgO = noMgFe.FeOtotal = 0;
  const TCase cases[] = {
      // Every clinopyroxene holds Si; the Weaver & Langmuir residual alone has no Si term.
      {"no SiO2", noSilica, kModels, {}},
      // The Nielsen terms divide by the diopside and hedenbergite terms; the Weaver & Langmuir Ca
      // component turns negative.
      {"no CaO",
       noLime,
       {"Nielsen 1988", "Nielsen 1985", "Nathan & VanKirk 1978"},
       {{"Weaver & Langmuir 1990", "CaO"}, {"Langmuir et al. 1992", "CaO"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.melt);
    const TAssemblage melt = WithMelt(WorkingMelt(c.oxides, 0.1), 1);
    for (const std::string& name : c.temperatureFails) {
      SCOPED_TRACE(name);
      TModel& model = Model(name);
      double T = 0;
      EXPECT_THROW(model.Get_Temperature(melt, "MLA", T), EModelError_GetT);
      EXPECT_EQ(model.SError_Message, CannotApply(name));
      EXPECT_FALSE(model.Flag_FindSolution);
      model.SError_Message.clear();
    }
    for (const auto& [name, oxide] : c.compositionFails) {
      SCOPED_TRACE(name);
      TModel& model = Model(name);
      TAssemblage a = melt;
      double T = 0, mgn = 0;
      model.Get_Temperature(a, "MLA", T);
      EXPECT_THROW(model.Get_Mineral_Composition(a, T, mgn), EModelError_GetComposition);
      EXPECT_EQ(model.SError_Message, NegativeContent(name, oxide));
      EXPECT_EQ(a.Data.size(), 1u) << "no clinopyroxene is written";
      model.SError_Message.clear();
    }
  }
  // No Mg and no Fe2+: a liquidus of Ca alone, but no Mg number.
  for (const char* name : {"Ariskin et al. 1993", "Ariskin et al. 1986", "Nielsen & Drake 1979"}) {
    SCOPED_TRACE(name);
    TAssemblage a = WithMelt(WorkingMelt(noMgFe, 0), 1);
    double mgn = 0;
    EXPECT_THROW(Model(name).Get_Mineral_Composition(a, 1400, mgn), EModelError_GetComposition);
    EXPECT_EQ(Model(name).SError_Message, CannotApply(name));
    EXPECT_EQ(a.Data.size(), 1u);
    Model(name).SError_Message.clear();
  }
}

// ---- The search and its fallback ----

// No Mg, Fe or Ca: the Ariskin sites are never filled (0.2 X_Al alone cannot fill them), so the
// residual keeps its sign over the bracket.
// Danyushevsky 2001 then returns the fallback of its Ariskin search unshifted, and with Ca but
// without Mg and Fe (no olivine liquidus) that of its Ford search.
TEST_F(ClinopyroxeneModels, WithoutARootTheSearchFallsBackToItsBoundByCaller) {
  TOxides noSites = kDefaultMelt, noOlivine = kDefaultMelt;
  noSites.MgO = noSites.FeOtotal = noSites.CaO = 0;
  noOlivine.MgO = noOlivine.FeOtotal = 0;
  struct TCase {
    const char* model;
    const TOxides& melt;
    const char* caller;
    double T;  // K
  };
  const TCase cases[] = {
      {"Ariskin et al. 1993", noSites, "Fr", 100},    {"Ariskin et al. 1993", noSites, "Rev", 2500},
      {"Ariskin et al. 1986", noSites, "MLA", 100},  {"Danyushevsky 2001", noSites, "MLA", 100},
      {"Danyushevsky 2001", noSites, "Rev", 2500},    {"Danyushevsky 2001", noOlivine, "Fr", 100},
      {"Danyushevsky 2001", noOlivine, "IronLoss", 2500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " / " + c.caller);
    channel.Debug.clear();
    TModel& model = Model(c.model);
    double T = 0;
    model.Get_Temperature(WithMelt(WorkingMelt(c.melt, 0), 1), c.caller, T);
    EXPECT_EQ(T, c.T);
    EXPECT_FALSE(model.Flag_FindSolution);
    ASSERT_EQ(channel.Debug.size(), 1u);
    EXPECT_EQ(channel.Debug[0].rfind(std::string("No solution found for Temperature. Model ") + c.model, 0), 0u)
        << channel.Debug[0];
  }
  // Without a liquidus there is no clinopyroxene to write.
  TAssemblage a = WithMelt(WorkingMelt(noSites, 0), 1);
  double mgn = 0;
  EXPECT_THROW(Model("Danyushevsky 2001").Get_Mineral_Composition(a, 1400, mgn), EModelError_GetComposition);
  EXPECT_EQ(a.Data.size(), 1u);
}

// Picrite and komatiite: every model answers well below the olivine liquidus of the melt (Ford et
// al. 1983: 1447.73 and 1585.70 degrees C), with an ordinary clinopyroxene and no warning.
// Temperatures from clinopyroxene_reference.py.
TEST_F(ClinopyroxeneModels, PicriteAndKomatiiteGiveLiquidiBelowOlivine) {
  struct TCase {
    const char* melt;
    TOxides oxides;
    std::vector<double> tC;  // in the order of kModels
  };
  const TCase cases[] = {
      {"picrite", kPicrite, {1287.10, 1258.05, 1312.49, 1312.53, 1248.80, 1258.04, 1246.48, 1289.67, 1289.83}},
      {"komatiite", kKomatiite, {1348.89, 1306.70, 1380.55, 1380.57, 1256.10, 1306.70, 1255.39, 1371.61, 1345.72}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.melt);
    const TAssemblage melt = WithMelt(WorkingMelt(c.oxides, 0.1), 1);
    for (size_t i = 0; i < kModels.size(); ++i) {
      SCOPED_TRACE(kModels[i]);
      TModel& model = Model(kModels[i]);
      TAssemblage a = melt;
      double T = 0, mgn = 0;
      model.Get_Temperature(a, "MLA", T);
      EXPECT_NEAR(T - 273.15, c.tC[i], 0.006);
      EXPECT_EQ(model.SError_Message, "");
      model.Get_Mineral_Composition(a, T, mgn);
      EXPECT_GT(mgn, 0.85);
      EXPECT_LT(mgn, 1);
    }
  }
}

// The Nielsen residuals have a pole where the room left for enstatite vanishes, with a second sign
// change below it. With 0.8 wt% Cr2O3 (and c = 5) the pole of this picrite rises above 1300 K, the
// first midpoint of the search, which then ends at the lower sign change (1271.24 and 1271.58 K,
// clinopyroxene_reference.py; the upper roots lie at 1517.86 and 1520.16 K): the temperature comes
// with a warning, and the clinopyroxene there, with negative Mg, is refused.
TEST_F(ClinopyroxeneModels, NielsenRootBelowThePoleIsNotASilentLiquidus) {
  TOxides ox = kPicrite;
  ox.Cr2O3 = 0.8;
  const TAssemblage melt = WithMelt(WorkingMelt(ox, 0.1), 1);
  const std::pair<const char*, double> cases[] = {{"Nielsen 1985", 1271.2392667}, {"Nielsen 1988", 1271.5812929}};
  for (const auto& [name, root] : cases) {
    SCOPED_TRACE(name);
    TModel& model = Model(name);
    TAssemblage a = melt;
    double T = 0, mgn = 0;
    model.Get_Temperature(a, "MLA", T);
    EXPECT_NEAR(T, root, model.Taccur);
    EXPECT_EQ(model.SError_Message.rfind(std::string("Model ") + name + ": the temperature found, 998.", 0), 0u)
        << model.SError_Message;
    EXPECT_NE(model.SError_Message.find("lies below the pole of the enstatite term"), std::string::npos);
    model.SError_Message.clear();
    EXPECT_THROW(model.Get_Mineral_Composition(a, T, mgn), EModelError_GetComposition);
    EXPECT_EQ(model.SError_Message, NegativeContent(name, "MgO"));
    model.SError_Message.clear();
  }
}

}  // namespace
}  // namespace magmarin
