// The orthopyroxene and pigeonite models against numbers worked out independently from the
// published equations (tests/models/low_ca_pyroxene_reference.py, which shares no code with the
// models), the conventions every pyroxene they write must meet, and their refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_opx.h"
#include "models/registry.h"
#include "tests/models/melt_fixture.h"

namespace magmarin {
namespace {

using test::TOxides;
using test::WorkingMelt;
using test::WithMelt;
using test::PhaseOf;



// The program's default melt (FeO* 9 wt%), a basaltic andesite, a komatiite, and an Fe- and Al-rich
// melt poor in MgO; 10 % of the iron as Fe2O3 in each.
constexpr TOxides kDefault{50, 1, 15, 9.0, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
constexpr TOxides kAndesite{55, 1.0, 17, 8.0, 0.15, 6, 8.5, 3.2, 1.0, 0.2, 0.02};
constexpr TOxides kKomatiite{46, 0.4, 7, 11.0, 0.18, 26, 7.5, 0.6, 0.05, 0.03, 0.3};
constexpr TOxides kFeAlRich{50, 1, 20, 10, 0.2, 0.5, 8, 3, 0.5, 0.2, 0.02};

TAssemblage Melt(const TOxides& ox, double pBar = 1) {
  return WithMelt(WorkingMelt(ox), pBar);
}


class LowCaPyroxeneModels : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = CreateContext(&channel);
    ctx->SyncRunState();
  }
  TModel& Model(int phase, const std::string& name) {
    TModel* m = ctx->Registry().MineralSet(phase).getByName(name);
    if (m == nullptr)
      throw std::runtime_error("no " + std::string(PhaseNames[static_cast<size_t>(phase)]) + " model " +
                               name);
    return *m;
  }
  TRecordingChannel channel;
  std::unique_ptr<TContext> ctx;
};

// ---- Liquidus temperature and pyroxene of every model ----

struct TReference {
  int phase;
  const char* model;
  double T;                         // liquidus, K
  double mgn;                       // Mg number of the pyroxene at that temperature
  std::array<double, NOxides> val;  // that pyroxene, moles per 100 g
  double o;
};

// From low_ca_pyroxene_reference.py. The Bolikhovskaya 1996 and Ariskin 1993 orthopyroxenes carry
// 0.7 wt% Al2O3 per kbar, added there through element weight per cent.
// clang-format off
// default melt, 1 bar
const std::vector<TReference> kDefaultMelt1bar = {
    {phOrthopyroxene, "Bolikhovskaya et al. 1996", 1495.015874, 0.8827294860, {0.9340601838, 0.0000000000, 0.0493636241, 0.0000000000, 0.1071189158, 0.0000000000, 0.8063154348, 0.0206258332, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8762259874},
    {phOrthopyroxene, "Ariskin et al. 1993", 1487.483406, 0.8755733813, {0.9281970701, 0.0000000000, 0.0490538538, 0.0000000000, 0.1085007411, 0.0000000000, 0.7635051231, 0.0561912058, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8581719911},
    {phOrthopyroxene, "Beattie 1983", 1485.441408, 0.8780794983, {0.8865805178, 0.0040456972, 0.1154916663, 0.0036875356, 0.1049602154, 0.0014773983, 0.7559303971, 0.0282582043, 0.0000000000, 0.0000000000, 0.0000000000, 0.0068094607}, 2.8608616390},
    {phOrthopyroxene, "Nielsen & Drake 1979", 1468.771225, 0.8813490802, {0.9445990689, 0.0000000000, 0.0194007493, 0.0000000000, 0.1057810921, 0.0000000000, 0.7857509101, 0.0530670666, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8628983305},
    {phOrthopyroxene, "Nathan & VanKirk 1978", 1463.267885, 0.9013050867, {0.9660637497, 0.0000000000, 0.0000000000, 0.0000000000, 0.0953455780, 0.0000000000, 0.8707181717, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8981912491},
    {phPigeonite, "Bolikhovskaya et al. 1996", 1469.222658, 0.8677758256, {0.9239900538, 0.0000000000, 0.0488178506, 0.0000000000, 0.1120366836, 0.0000000000, 0.7352870683, 0.0766663019, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8451969371},
    {phPigeonite, "Ariskin et al. 1993", 1474.277205, 0.8673093434, {0.9236436644, 0.0000000000, 0.0487995495, 0.0000000000, 0.1121031488, 0.0000000000, 0.7327426875, 0.0787978281, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8441303174},
    {phPigeonite, "Nielsen 1988", 1473.744516, 0.8526792376, {0.9338438010, 0.0038908516, 0.0171269497, 0.0000000000, 0.1273929288, 0.0018208649, 0.7373387404, 0.0563010740, 0.0000000000, 0.0000000000, 0.0000000000, 0.0070993412}, 2.8346623496},
    {phPigeonite, "Ariskin et al. 1986", 1474.271766, 0.8673101027, {0.9236439242, 0.0000000000, 0.0487995632, 0.0000000000, 0.1121026293, 0.0000000000, 0.7327441266, 0.0787971684, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8441311176},
};

// default melt, 5000 bar
const std::vector<TReference> kDefaultMelt5kbar = {
    {phOrthopyroxene, "Bolikhovskaya et al. 1996", 1535.742323, 0.8844530543, {0.9013780412, 0.0000000000, 0.1162775476, 0.0000000000, 0.1013987258, 0.0000000000, 0.7761556332, 0.0238236822, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8785504452},
    {phOrthopyroxene, "Ariskin et al. 1993", 1527.027461, 0.8694313704, {0.8937036816, 0.0000000000, 0.1158720825, 0.0000000000, 0.1090181701, 0.0000000000, 0.7259310084, 0.0587545031, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8549191687},
    {phOrthopyroxene, "Beattie 1983", 1523.779129, 0.8780794983, {0.8865805178, 0.0040456972, 0.1154916663, 0.0036875356, 0.1049602154, 0.0014773983, 0.7559303971, 0.0282582043, 0.0000000000, 0.0000000000, 0.0000000000, 0.0068094607}, 2.8608616390},
    {phOrthopyroxene, "Nielsen & Drake 1979", 1468.771225, 0.8813490802, {0.9445990689, 0.0000000000, 0.0194007493, 0.0000000000, 0.1057810921, 0.0000000000, 0.7857509101, 0.0530670666, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8628983305},
    {phOrthopyroxene, "Nathan & VanKirk 1978", 1463.267885, 0.9013050867, {0.9660637497, 0.0000000000, 0.0000000000, 0.0000000000, 0.0953455780, 0.0000000000, 0.8707181717, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8981912491},
    {phPigeonite, "Bolikhovskaya et al. 1996", 1503.804166, 0.8628918165, {0.9225563756, 0.0000000000, 0.0487421040, 0.0000000000, 0.1156971881, 0.0000000000, 0.7281414885, 0.0787176991, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8407822828},
    {phPigeonite, "Ariskin et al. 1993", 1501.503713, 0.8635320801, {0.9223544066, 0.0000000000, 0.0487314332, 0.0000000000, 0.1146683589, 0.0000000000, 0.7255903551, 0.0820956926, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8401603696},
    {phPigeonite, "Nielsen 1988", 1473.744516, 0.8526792376, {0.9338438010, 0.0038908516, 0.0171269497, 0.0000000000, 0.1273929288, 0.0018208649, 0.7373387404, 0.0563010740, 0.0000000000, 0.0000000000, 0.0000000000, 0.0070993412}, 2.8346623496},
    {phPigeonite, "Ariskin et al. 1986", 1474.271766, 0.8673101027, {0.9236439242, 0.0000000000, 0.0487995632, 0.0000000000, 0.1121026293, 0.0000000000, 0.7327441266, 0.0787971684, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8441311176},
};

// basaltic andesite, 1 bar
const std::vector<TReference> kAndesite1bar = {
    {phOrthopyroxene, "Bolikhovskaya et al. 1996", 1425.665560, 0.8391934339, {0.9154984554, 0.0000000000, 0.0619731386, 0.0000000000, 0.1429898223, 0.0000000000, 0.7462140565, 0.0262945766, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8394550742},
    {phOrthopyroxene, "Ariskin et al. 1993", 1427.483924, 0.8385868672, {0.9126618646, 0.0000000000, 0.0617811629, 0.0000000000, 0.1386575979, 0.0000000000, 0.7203654289, 0.0536388378, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8306573381},
    {phOrthopyroxene, "Beattie 1983", 1446.291195, 0.8363051838, {0.8672254870, 0.0073539895, 0.1294224765, 0.0032410452, 0.1363824219, 0.0034328246, 0.6967681021, 0.0379961279, 0.0000000000, 0.0000000000, 0.0000000000, 0.0024221297}, 2.8263669065},
    {phOrthopyroxene, "Nielsen & Drake 1979", 1407.124392, 0.8372581195, {0.9082329184, 0.0000000000, 0.0593185274, 0.0000000000, 0.1305573214, 0.0000000000, 0.6716782251, 0.1059973718, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8136765461},
    {phOrthopyroxene, "Nathan & VanKirk 1978", 1445.008980, 0.8604182087, {0.9541765336, 0.0000000000, 0.0000000000, 0.0000000000, 0.1331856698, 0.0000000000, 0.8209908638, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8625296008},
    {phPigeonite, "Bolikhovskaya et al. 1996", 1410.520878, 0.8269621954, {0.9073958320, 0.0000000000, 0.0614110357, 0.0000000000, 0.1433466395, 0.0000000000, 0.6850656248, 0.0789835677, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8143040494},
    {phPigeonite, "Ariskin et al. 1993", 1414.527496, 0.8263370272, {0.9073994874, 0.0000000000, 0.0614112831, 0.0000000000, 0.1441475174, 0.0000000000, 0.6858942301, 0.0773577398, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8143153867},
    {phPigeonite, "Nielsen 1988", 1410.640187, 0.7911514403, {0.8958947217, 0.0058645311, 0.0529966074, 0.0000000000, 0.1599225643, 0.0044211679, 0.6058120162, 0.1174374243, 0.0000000000, 0.0000000000, 0.0000000000, 0.0024370179}, 2.7742621162},
    {phPigeonite, "Ariskin et al. 1986", 1414.522212, 0.8263380267, {0.9073997889, 0.0000000000, 0.0614113035, 0.0000000000, 0.1441468549, 0.0000000000, 0.6858958549, 0.0773570791, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8143163220},
};

// basaltic andesite, 5000 bar
const std::vector<TReference> kAndesite5kbar = {
    {phOrthopyroxene, "Bolikhovskaya et al. 1996", 1464.703071, 0.8415398236, {0.8835280273, 0.0000000000, 0.1284500768, 0.0000000000, 0.1351544419, 0.0000000000, 0.7177692706, 0.0306043148, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8432591972},
    {phOrthopyroxene, "Ariskin et al. 1993", 1465.923860, 0.8305433016, {0.8783742294, 0.0000000000, 0.1281012763, 0.0000000000, 0.1393212224, 0.0000000000, 0.6828429278, 0.0562100792, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8272746026},
    {phOrthopyroxene, "Beattie 1983", 1483.618488, 0.8363051838, {0.8672254870, 0.0073539895, 0.1294224765, 0.0032410452, 0.1363824219, 0.0034328246, 0.6967681021, 0.0379961279, 0.0000000000, 0.0000000000, 0.0000000000, 0.0024221297}, 2.8263669065},
    {phOrthopyroxene, "Nielsen & Drake 1979", 1407.124392, 0.8372581195, {0.9082329184, 0.0000000000, 0.0593185274, 0.0000000000, 0.1305573214, 0.0000000000, 0.6716782251, 0.1059973718, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8136765461},
    {phOrthopyroxene, "Nathan & VanKirk 1978", 1445.008980, 0.8604182087, {0.9541765336, 0.0000000000, 0.0000000000, 0.0000000000, 0.1331856698, 0.0000000000, 0.8209908638, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8625296008},
    {phPigeonite, "Bolikhovskaya et al. 1996", 1444.186203, 0.8205371554, {0.9056722429, 0.0000000000, 0.0612943861, 0.0000000000, 0.1479893061, 0.0000000000, 0.6766343447, 0.0810485921, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8089583078},
    {phPigeonite, "Ariskin et al. 1993", 1440.989040, 0.8213693439, {0.9059058946, 0.0000000000, 0.0613101992, 0.0000000000, 0.1474141863, 0.0000000000, 0.6778315440, 0.0806601643, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8096829826},
    {phPigeonite, "Nielsen 1988", 1410.640187, 0.7911514403, {0.8958947217, 0.0058645311, 0.0529966074, 0.0000000000, 0.1599225643, 0.0044211679, 0.6058120162, 0.1174374243, 0.0000000000, 0.0000000000, 0.0000000000, 0.0024370179}, 2.7742621162},
    {phPigeonite, "Ariskin et al. 1986", 1414.522212, 0.8263380267, {0.9073997889, 0.0000000000, 0.0614113035, 0.0000000000, 0.1441468549, 0.0000000000, 0.6858958549, 0.0773570791, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.8143163220},
};

// komatiite, 1 bar
const std::vector<TReference> kKomatiite1bar = {
    {phOrthopyroxene, "Bolikhovskaya et al. 1996", 1735.331616, 0.9368631746, {0.9654449025, 0.0000000000, 0.0215299722, 0.0000000000, 0.0607296393, 0.0000000000, 0.9011438627, 0.0035714005, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9286296657},
    {phOrthopyroxene, "Ariskin et al. 1993", 1671.257660, 0.9221206092, {0.9586747201, 0.0000000000, 0.0213790895, 0.0000000000, 0.0728807197, 0.0000000000, 0.8629345063, 0.0228594942, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9080927945},
    {phOrthopyroxene, "Beattie 1983", 1680.532853, 0.9285486209, {0.9384194792, 0.0002412557, 0.0552271301, 0.0046182926, 0.0669147051, 0.0011403611, 0.8695921323, 0.0010135363, 0.0039102194, 0.0000000000, 0.0000000000, 0.0037744445}, 2.9133671152},
    {phOrthopyroxene, "Nielsen & Drake 1979", 1779.034550, 0.9344801593, {0.9756781268, 0.0000000000, 0.0002413365, 0.0000000000, 0.0638623119, 0.0000000000, 0.9108395675, 0.0009762473, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9273963850},
    {phOrthopyroxene, "Nathan & VanKirk 1978", 1628.652809, 0.9510445940, {0.9809301922, 0.0000000000, 0.0000000000, 0.0000000000, 0.0480218358, 0.0000000000, 0.9329083564, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9427905766},
    {phPigeonite, "Bolikhovskaya et al. 1996", 1649.421907, 0.9196160681, {0.9576336754, 0.0000000000, 0.0213421576, 0.0000000000, 0.0749275148, 0.0000000000, 0.8571930360, 0.0255131246, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9049142627},
    {phPigeonite, "Ariskin et al. 1993", 1655.049756, 0.9195943639, {0.9570657190, 0.0000000000, 0.0213294999, 0.0000000000, 0.0745468315, 0.0000000000, 0.8525875719, 0.0299313156, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9031914067},
    {phPigeonite, "Nielsen 1988", 1931.180425, 0.9477722451, {0.9784933563, 0.0004537856, 0.0000613174, 0.0000000000, 0.0508767240, 0.0006550297, 0.9232552117, 0.0001313329, 0.0000000000, 0.0000000000, 0.0000000000, 0.0031212725}, 2.9375864669},
    {phPigeonite, "Ariskin et al. 1986", 1655.043903, 0.9195947805, {0.9570658663, 0.0000000000, 0.0213295032, 0.0000000000, 0.0745464762, 0.0000000000, 0.8525883127, 0.0299310774, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9031918537},
};
// clang-format on

void CheckAgainstReference(TModel& model, const TAssemblage& melt, const TReference& ref) {
  SCOPED_TRACE(std::string(PhaseNames[static_cast<size_t>(ref.phase)]) + ", " + ref.model);
  TAssemblage a = melt;
  double T = 0;
  model.Get_Temperature(a, "MLA", T);
  // A search ends within half its tolerance of the root; the closed forms agree to rounding.
  EXPECT_NEAR(T, ref.T, std::max(model.Taccur, 1e-6));
  EXPECT_FALSE(model.Flag_FindSolution);
  EXPECT_EQ(model.SError_Message, "");

  double mgn = 0;
  model.Get_Mineral_Composition(a, ref.T, mgn);
  EXPECT_NEAR(mgn, ref.mgn, 1e-8);
  const TAnalysis& px = PhaseOf(a, PhaseNames[static_cast<size_t>(ref.phase)]);
  for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(px.Val[i], ref.val[i], 1e-8) << OxideNames[i];
  EXPECT_NEAR(px.Volatiles[volO].value, ref.o, 1e-8);
  EXPECT_EQ(PhaseOf(a, "Melt"), PhaseOf(melt, "Melt"));
}

TEST_F(LowCaPyroxeneModels, EveryModelMatchesThePublishedEquations) {
  struct TCase {
    const char* melt;
    TAssemblage a;
    const std::vector<TReference>& rows;
  };
  const TCase cases[] = {
      {"default melt, 1 bar", Melt(kDefault, 1), kDefaultMelt1bar},
      {"default melt, 5 kbar", Melt(kDefault, 5000), kDefaultMelt5kbar},
      {"basaltic andesite, 1 bar", Melt(kAndesite, 1), kAndesite1bar},
      {"basaltic andesite, 5 kbar", Melt(kAndesite, 5000), kAndesite5kbar},
      {"komatiite, 1 bar", Melt(kKomatiite, 1), kKomatiite1bar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.melt);
    EXPECT_EQ(c.rows.size(), 9u);
    for (const auto& ref : c.rows) CheckAgainstReference(Model(ref.phase, ref.model), c.a, ref);
  }
}

// ---- The pyroxene every model writes ----

struct TPredicted {
  int phase;
  const char* model;
  std::vector<int> oxides;
};

const std::vector<int> kExchangeOxides = {oxSiO2, oxAl2O3, oxFeO, oxMgO, oxCaO};
const std::vector<TPredicted> kPredicted = {
    {phOrthopyroxene, "Bolikhovskaya et al. 1996", kExchangeOxides},
    {phOrthopyroxene, "Ariskin et al. 1993", kExchangeOxides},
    {phOrthopyroxene,
     "Beattie 1983",
     {oxSiO2, oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxNa2O, oxCr2O3}},
    {phOrthopyroxene, "Nielsen & Drake 1979", kExchangeOxides},
    {phOrthopyroxene, "Nathan & VanKirk 1978", {oxSiO2, oxFeO, oxMgO}},
    {phPigeonite, "Bolikhovskaya et al. 1996", kExchangeOxides},
    {phPigeonite, "Ariskin et al. 1993", kExchangeOxides},
    {phPigeonite, "Nielsen 1988", {oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3}},
    {phPigeonite, "Ariskin et al. 1986", kExchangeOxides},
};

// Each at its own liquidus for the basaltic andesite at 5 kbar, over a pyroxene already present
// (replaced, not duplicated).
TEST_F(LowCaPyroxeneModels, EveryWrittenPyroxeneIsOneHundredGramsWithItsOxygenUndFlagsAndMgNumber) {
  for (const auto& pred : kPredicted) {
    const std::string phase = PhaseNames[static_cast<size_t>(pred.phase)];
    SCOPED_TRACE(phase + ", " + pred.model);
    TModel& model = Model(pred.phase, pred.model);
    TAssemblage a = Melt(kAndesite, 5000);
    double T = 0, mgn = 0;
    model.Get_Temperature(a, "MLA", T);
    a.Data.push_back(a.Data[0]);
    a.Data[1].Phase = phase;
    model.Get_Mineral_Composition(a, T, mgn);
    ASSERT_EQ(a.Data.size(), 2u);
    const TAnalysis& px = PhaseOf(a, phase);
    TAssemblage fresh = Melt(kAndesite, 5000);
    model.Get_Mineral_Composition(fresh, T, mgn);
    EXPECT_EQ(px, PhaseOf(fresh, phase));
    EXPECT_EQ(px.Name, "test_" + phase);
    EXPECT_NEAR(mgn, px.Val[oxMgO] / (px.Val[oxMgO] + px.Val[oxFeO]), 1e-12);
    EXPECT_GT(mgn, 0);
    EXPECT_LT(mgn, 1);

    test::ExpectWrittenMineral(px, test::PredictedOnly(pred.oxides));
  }
}

// Oxide wt% of a written pyroxene.
std::array<double, NOxides> OxideWeights(const TAnalysis& px) {
  std::array<double, NOxides> w{};
  for (size_t i = 0; i < NOxides; ++i) w[i] = px.Val[i] * (CationMasses[i] + 16 * OxygenPerCation[i]);
  return w;
}

// COMAGMAT's pressure alumina: 0.7 wt% Al2O3 per kbar on top of what the exchange terms give, the
// other oxides scaled down to make room.
TEST(PressureAlumina, AddsSevenTenthsOfAPercentAl2O3PerKbar) {
  TMineralFormula px;
  px.p[oxSiO2] = 0.48;
  px.p[oxAl2O3] = 0.04;
  px.p[oxFeO] = 0.1;
  px.p[oxMgO] = 0.33;
  px.p[oxCaO] = 0.05;
  px.Predict({oxSiO2, oxAl2O3, oxFeO, oxMgO, oxCaO});
  auto written = [&](const TMineralFormula& f) {
    TAssemblage a;
    StoreMineralComposition(a, phOrthopyroxene, f);
    return OxideWeights(a.Data[0]);
  };
  const auto plain = written(px);
  for (const auto& [pBar, added] : {std::pair{1.0, 0.0007}, std::pair{10000.0, 7.0}}) {
    SCOPED_TRACE(pBar);
    const auto w = written(WithPressureAlumina(px, pBar));
    const double scale = (100 - added) / 100;
    EXPECT_NEAR(w[oxAl2O3], plain[oxAl2O3] * scale + added, 1e-10);
    for (int i : {oxSiO2, oxFeO, oxMgO, oxCaO})
      EXPECT_NEAR(w[static_cast<size_t>(i)], plain[static_cast<size_t>(i)] * scale, 1e-10);
  }
}

// The two COMAGMAT orthopyroxenes gain some 7 wt% Al2O3 at 10 kbar. Nielsen & Drake 1979 and the
// Ariskin 1986 pigeonite have no pressure term at all and write the same Al at 1 bar and 10 kbar (the
// pigeonites with a pressure term are checked without alumina against the reference at 5 kbar).
TEST_F(LowCaPyroxeneModels, OnlyTheBolikhovskayaAndAriskin1993OrthopyroxenesCarryPressureAlumina) {
  for (const auto& [phase, name, alumina] : {std::tuple{phOrthopyroxene, "Bolikhovskaya et al. 1996", true},
                                             std::tuple{phOrthopyroxene, "Ariskin et al. 1993", true},
                                             std::tuple{phOrthopyroxene, "Nielsen & Drake 1979", false},
                                             std::tuple{phPigeonite, "Ariskin et al. 1986", false}}) {
    SCOPED_TRACE(name);
    TAssemblage low = Melt(kDefault, 1), high = Melt(kDefault, 10000);
    double mgnLow = 0, mgnHigh = 0;
    Model(phase, name).Get_Mineral_Composition(low, 1450, mgnLow);
    Model(phase, name).Get_Mineral_Composition(high, 1450, mgnHigh);
    const auto wLow = OxideWeights(low.Data[1]), wHigh = OxideWeights(high.Data[1]);
    if (alumina) {
      EXPECT_GT(wHigh[oxAl2O3] - wLow[oxAl2O3], 6);
    } else {
      EXPECT_NEAR(wHigh[oxAl2O3], wLow[oxAl2O3], 1e-12);
    }
  }
}

// Beattie 1983 and Nathan & Van Kirk 1978 give their orthopyroxene in closed form: T is not used.
TEST_F(LowCaPyroxeneModels, ClosedFormOrthopyroxenesDoNotDependOnTheTemperaturePassed) {
  for (const char* name : {"Beattie 1983", "Nathan & VanKirk 1978"}) {
    SCOPED_TRACE(name);
    TAssemblage cold = Melt(kAndesite), hot = Melt(kAndesite);
    double cool = 0, warm = 0;
    Model(phOrthopyroxene, name).Get_Mineral_Composition(cold, 1000, cool);
    Model(phOrthopyroxene, name).Get_Mineral_Composition(hot, 1800, warm);
    EXPECT_EQ(cool, warm);
    EXPECT_EQ(PhaseOf(cold, "Orthopyroxene"), PhaseOf(hot, "Orthopyroxene"));
  }
  // Nathan & Van Kirk: Mg/Fe2+ of the orthopyroxene is 4.15 times that of the melt (atoms).
  TAssemblage a = Melt(kAndesite);
  const double ratio = a.Data[0].Val[oxMgO] / a.Data[0].Val[oxFeO];
  double mgn = 0;
  Model(phOrthopyroxene, "Nathan & VanKirk 1978").Get_Mineral_Composition(a, 1400, mgn);
  EXPECT_NEAR(mgn, 4.15 * ratio / (4.15 * ratio + 1), 1e-15);
}

// ---- Nielsen 1988 pigeonite: a pole and a second root below the liquidus ----

class Nielsen1988Pigeonite : public LowCaPyroxeneModels {
 protected:
  TModel& Pig() { return Model(phPigeonite, "Nielsen 1988"); }
  // The residual at T, through the root-search protocol (the melt read by a search just before).
  double Residual(const TAssemblage& a, double T) {
    Pig().Flag_FindSolution = true;
    Pig().Get_Temperature(a, "MLA", T);
    Pig().Flag_FindSolution = false;
    return T;
  }
};

// From low_ca_pyroxene_reference.py: below the liquidus, r crosses zero upwards at a low root and
// jumps from +inf to -inf at a pole a few kelvin above it, where the En term's divisor passes through
// zero. The search never stops at the pole; for these melts its halving reaches the liquidus above.
TEST_F(Nielsen1988Pigeonite, TheSearchFindsTheLiquidusAboveThePoleAndTheRootBelowIt) {
  struct TCase {
    const char* melt;
    TAssemblage a;
    double lowRoot, pole, liquidus;
  };
  const TCase cases[] = {
      {"default melt", Melt(kDefault), 1198.293110, 1200.276785, 1473.7445162251},
      {"basaltic andesite", Melt(kAndesite), 1209.990368, 1212.182437, 1410.6401874641},
      {"komatiite", Melt(kKomatiite), 1158.510456, 1161.637491, 1931.1804247671},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.melt);
    double T = 0;
    Pig().Get_Temperature(c.a, "MLA", T);
    EXPECT_NEAR(T, c.liquidus, Pig().Taccur);
    EXPECT_LT(Residual(c.a, c.lowRoot - 0.5), 0);
    EXPECT_GT(Residual(c.a, (c.lowRoot + c.pole) / 2), 0);
    EXPECT_LT(Residual(c.a, c.pole + 0.5), -100);  // just above the pole
    EXPECT_LT(Residual(c.a, c.liquidus - 0.01), 0);
    EXPECT_GT(Residual(c.a, c.liquidus + 0.01), 0);
  }
}

// For some Fe- and Al-rich melts poor in MgO the halving reaches the root below the pole
// (1261.46 K; another lies at 1276.17 K above it), as the reference search does. The pigeonite
// there would hold negative Mg: the model refuses it instead of writing it.
TEST_F(Nielsen1988Pigeonite, WhereTheSearchEndsBelowThePoleThePigeoniteIsRefused) {
  const TAssemblage melt = Melt(kFeAlRich);
  double T = 0;
  Pig().Get_Temperature(melt, "MLA", T);
  EXPECT_NEAR(T, 1261.4636589106, Pig().Taccur);
  EXPECT_GT(Residual(melt, 1262.8214), 0);
  EXPECT_LT(Residual(melt, 1264.6792), 0);

  TAssemblage a = melt;
  double mgn = 0;
  EXPECT_THROW(Pig().Get_Mineral_Composition(a, T, mgn), EModelError_GetComposition);
  EXPECT_EQ(Pig().SError_Message,
            "Model Nielsen 1988 cannot give the Pigeonite of this melt at 988.3 \xC2\xB0"
            "C: its MgO comes out negative.");
  EXPECT_EQ(a.Data.size(), 1u) << "no pigeonite is written";
  Pig().SError_Message.clear();
}

// The En term of the pigeonite, exp(7180/T - 2.78), barely falls with T (against exp(22719/T - 15.18)
// in the Nielsen 1988 clinopyroxene), so in a komatiite the pigeonite liquidus comes out at
// 1658 degrees C, above that of its orthopyroxenes and of its olivine (Ford et al. 1983). Kept as
// published; this pins the behaviour.
TEST_F(Nielsen1988Pigeonite, InAKomatiiteItsLiquidusLiesAboveTheOlivineLiquidus) {
  const TAssemblage melt = Melt(kKomatiite);
  double tPig = 0, tOl = 0;
  Pig().Get_Temperature(melt, "MLA", tPig);
  Model(phOlivine, "Ford et al. 1983").Get_Temperature(melt, "MLA", tOl);
  EXPECT_NEAR(tPig - 273.15, 1658.03, 0.01);
  EXPECT_GT(tPig, tOl + 50);
}

// ---- Refusals ----

// Na + K > Al: the two-lattice melt cannot be formed; the calculation stops with a message naming
// the model.
TEST_F(LowCaPyroxeneModels, APeralkalineMeltStopsTheTwoLatticeModels) {
  TOxides ox = kDefault;
  ox.Al2O3 = 3;
  ox.Na2O = 9;
  const TAssemblage melt = Melt(ox);
  for (const auto& pred : kPredicted) {
    const std::string name = pred.model;
    if (name == "Beattie 1983" || name == "Nathan & VanKirk 1978") continue;  // cation fractions
    SCOPED_TRACE(name);
    TModel& model = Model(pred.phase, name);
    ctx->Registry().State.CalcErrorMessage.clear();
    double T = 0;
    EXPECT_THROW(model.Get_Temperature(melt, "Fr", T), FatalError);
    EXPECT_FALSE(model.Flag_FindSolution);
    EXPECT_NE(ctx->Registry().State.CalcErrorMessage.find("The chosen model " + name), std::string::npos);
  }
}

// A melt lacking a component that enters a logarithm or a denominator has no answer: the model
// error names the model (the engines then leave the mineral out) instead of a made-up number.
TEST_F(LowCaPyroxeneModels, AMeltLackingAComponentTheEquationsNeedRaisesTheModelError) {
  TOxides noSilica = kDefault, noLime = kDefault, noIron = kDefault, noM = kDefault;
  noSilica.SiO2 = 0;
  noLime.CaO = 0;
  noIron.FeOtotal = 0;
  noM.FeOtotal = noM.MnO = noM.MgO = noM.CaO = 0;
  struct TCase {
    const char* melt;
    TOxides ox;
    int phase;
    const char* model;
    bool temperature;  // else the composition
  };
  const TCase cases[] = {
      {"no SiO2", noSilica, phOrthopyroxene, "Nathan & VanKirk 1978", true},
      {"no Fe, Mn, Mg, Ca", noM, phOrthopyroxene, "Beattie 1983", true},
      {"no Fe, Mn, Mg, Ca", noM, phOrthopyroxene, "Beattie 1983", false},
      {"no Fe, Mn, Mg, Ca", noM, phOrthopyroxene, "Nathan & VanKirk 1978", true},
      {"no iron", noIron, phOrthopyroxene, "Nathan & VanKirk 1978", false},
      // The Di/Hd ratio that shares Ca between Mg and Fe: 0/0 without Ca or without iron.
      {"no CaO", noLime, phPigeonite, "Nielsen 1988", true},
      {"no iron", noIron, phPigeonite, "Nielsen 1988", true},
      {"no CaO", noLime, phPigeonite, "Nielsen 1988", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + ", " + c.melt + (c.temperature ? ", temperature" : ", composition"));
    TModel& model = Model(c.phase, c.model);
    TAssemblage a = Melt(c.ox);
    double value = 0;
    if (c.temperature) {
      EXPECT_THROW(model.Get_Temperature(a, "MLA", value), EModelError_GetT);
    } else {
      EXPECT_THROW(model.Get_Mineral_Composition(a, 1400, value), EModelError_GetComposition);
      EXPECT_EQ(a.Data.size(), 1u) << "no pyroxene is written";
    }
    EXPECT_EQ(model.SError_Message,
              std::string("Model ") + c.model +
                  " cannot be applied to this melt: a component its equations need is missing.");
    EXPECT_FALSE(model.Flag_FindSolution);
    model.SError_Message.clear();
  }
}

// Without Mg, Fe and Ca nothing fills the M site of the exchange models: no root, and the search's
// fallback by caller with its report line (not a liquidus, not NaN).
TEST_F(LowCaPyroxeneModels, WithoutMSiteCationsTheExchangeModelsFallBackToTheirBound) {
  TOxides ox = kDefault;
  ox.FeOtotal = ox.MnO = ox.MgO = ox.CaO = 0;
  const TAssemblage melt = Melt(ox);
  for (const auto& [phase, name, caller, expected] :
       {std::tuple{phOrthopyroxene, "Bolikhovskaya et al. 1996", "Fr", 100.0},
        std::tuple{phOrthopyroxene, "Ariskin et al. 1993", "Rev", 2500.0},
        std::tuple{phPigeonite, "Ariskin et al. 1986", "MLA", 100.0}}) {
    SCOPED_TRACE(name);
    channel.Debug.clear();
    double T = 0;
    Model(phase, name).Get_Temperature(melt, caller, T);
    EXPECT_EQ(T, expected);
    ASSERT_EQ(channel.Debug.size(), 1u);
    EXPECT_EQ(channel.Debug[0].rfind(std::string("No solution found for Temperature. Model ") + name, 0), 0u);
  }
}

// Far below its liquidus the Al term of Nielsen & Drake 1979 outgrows the site and leaves negative
// Si: the model gives no orthopyroxene there rather than a negative content.
TEST_F(LowCaPyroxeneModels, APyroxeneWithANegativeContentIsRefused) {
  TModel& model = Model(phOrthopyroxene, "Nielsen & Drake 1979");
  TAssemblage a = Melt(kDefault);
  double mgn = 0;
  EXPECT_THROW(model.Get_Mineral_Composition(a, 1023.15, mgn), EModelError_GetComposition);
  EXPECT_EQ(model.SError_Message,
            "Model Nielsen & Drake 1979 cannot give the Orthopyroxene of this melt at 750.0 \xC2\xB0"
            "C: its SiO2 comes out negative.");
  EXPECT_EQ(a.Data.size(), 1u);
  model.SError_Message.clear();
}

}  // namespace
}  // namespace magmarin
