// The five Bychkov et al. 2023 models (olivine, plagioclase, clinopyroxene, orthopyroxene,
// pigeonite) against numbers worked out independently from the published equations
// (tests/models/bychkov2023_reference.py, which shares no code with the models), the redox setting
// they follow, and the minerals they write.
#include <gtest/gtest.h>

#include <algorithm>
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

using TOxides = std::array<double, NOxides>;  // wt%, SiO2 .. Cr2O3 with Fe2O3 and FeO apart

constexpr TOxides kBasalt{50, 1, 15, 1.5, 8.0, 0.15, 9, 11.5, 2.5, 0.3, 0.1, 0.05};
constexpr TOxides kAndesite{55.5, 1.4, 16.0, 2.0, 7.0, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01};

TOxides Without(TOxides ox, std::initializer_list<int> absent) {
  for (int i : absent) ox[static_cast<size_t>(i)] = 0;
  return ox;
}

// A melt in the working form of the engines (elements, normalised to 100 g, gram-atoms), its
// Fe2O3 and FeO as given.
TAssemblage MeltAt(const TOxides& ox, double pBar) {
  TAnalysis melt;
  ClearAnalysis(melt, "Melt", "test melt");
  melt.Val = ox;
  TMoleConversions conv;
  conv.Convert_to_Elements(melt);
  conv.sum100(melt, false, 0, "none");
  conv.wt_atom(melt);
  return test::WithMelt(melt, pBar);
}

const TAnalysis* PhaseOf(const TAssemblage& a, int phase) {
  for (const auto& x : a.Data)
    if (x.Phase == PhaseNames[static_cast<size_t>(phase)]) return &x;
  return nullptr;
}

int PhaseNamed(const std::string& name) {
  for (int m = 1; m <= NMinerals; ++m)
    if (name == PhaseNames[static_cast<size_t>(m)]) return m;
  throw std::runtime_error("no phase " + name);
}

struct TReference {
  const char* mineral;
  const char* melt;
  double pBar;
  const char* redox;
  double T;                         // liquidus, K
  double lgfO2;                     // melt log fO2 at T under the redox setting
  double parameter;                 // Fo, An or Mg# of the mineral at T
  std::array<double, NOxides> val;  // the mineral written at T, moles per 100 g
  double oxygen;
  bool lt2004 = false;  // Lundgaard & Tegner iron in plagioclase
};

// clang-format off
// python3 tests/models/bychkov2023_reference.py: every model on two melts, at 1 bar and 5 kbar, at
// the QFM buffer and at a melt Fe2+/Fe3+ held at 4.
const std::vector<TReference> kReference = {
    {"Olivine", "basalt", 1, "QFM", 1495.71879, -8.043755583, 0.867193874, {0.6694706774, 0, 0, 0, 0.1765346712, 0.00271070584, 1.152731354, 0.006568103635, 0, 0, 0, 0.0007928064424}, 2.678675399},
    {"Olivine", "basalt", 1, "Fe2/Fe3=4", 1503.826749, -6.938127361, 0.8701565807, {0.6703316548, 0, 0, 0, 0.1728682063, 0.002660607002, 1.158490804, 0.006235820089, 0, 0, 0, 0.0008154956801}, 2.682141991},
    {"Olivine", "basalt", 5000, "QFM", 1527.356245, -7.336175328, 0.871815297, {0.6706944656, 0, 0, 0, 0.1707172427, 0.00266304985, 1.16108943, 0.006382225684, 0, 0, 0, 0.001073536593}, 2.683851184},
    {"Olivine", "basalt", 5000, "Fe2/Fe3=4", 1532.453164, -6.660090727, 0.8735710997, {0.6712048735, 0, 0, 0, 0.1685358111, 0.002632785903, 1.164512335, 0.00618230897, 0, 0, 0, 0.001092568375}, 2.68591184},
    {"Olivine", "andesite", 1, "QFM", 1364.504064, -9.657250089, 0.755346759, {0.6391535961, 0, 0, 0, 0.3096340463, 0.005602736829, 0.9559696507, 0.006941751882, 0, 0, 0, 0.0003179733009}, 2.556932338},
    {"Olivine", "andesite", 1, "Fe2/Fe3=4", 1371.725063, -8.288221587, 0.7612272473, {0.6406975483, 0, 0, 0, 0.3030549015, 0.005483760453, 0.9661640443, 0.006529828261, 0, 0, 0, 0.0003250827941}, 2.563115255},
    {"Olivine", "andesite", 5000, "QFM", 1391.619729, -8.903733837, 0.7633974725, {0.6412175047, 0, 0, 0, 0.3004761466, 0.005516290571, 0.9694855474, 0.006763160965, 0, 0, 0, 0.0003876693574}, 2.565257659},
    {"Olivine", "andesite", 5000, "Fe2/Fe3=4", 1396.545795, -7.998211966, 0.7671928475, {0.6422199121, 0, 0, 0, 0.2962030545, 0.005437832208, 0.9761077457, 0.006493990514, 0, 0, 0, 0.0003943418625}, 2.56927396},
    {"Plagioclase", "basalt", 1, "QFM", 1486.562043, -8.147107356, 0.7490164354, {0.8181256423, 0, 0.6256292806, 0.01124408514, 0, 0, 0.006216526883, 0.2669070868, 0.08943634465, 0.001189793659, 0, 0}, 2.909998016},
    {"Plagioclase", "basalt", 1, "Fe2/Fe3=4", 1495.421671, -7.021783988, 0.7565530675, {0.8154025493, 0, 0.6302513622, 0.009522284675, 0, 0, 0.006654158933, 0.2693254389, 0.08666470965, 0.001149741567, 0, 0}, 2.910352392},
    {"Plagioclase", "basalt", 5000, "QFM", 1505.680349, -7.567537268, 0.7245317035, {0.8282610816, 0, 0.6196923059, 0.009844741573, 0, 0, 0.00732081064, 0.2577667046, 0.09800337882, 0.001358638219, 0, 0}, 2.915596258},
    {"Plagioclase", "basalt", 5000, "Fe2/Fe3=4", 1511.212966, -6.865379764, 0.7292189014, {0.8265261555, 0, 0.6224540735, 0.008886924277, 0, 0, 0.007634524605, 0.2592396848, 0.09626355891, 0.001329019983, 0, 0}, 2.915734307},
    {"Plagioclase", "andesite", 1, "QFM", 1427.247415, -8.848706747, 0.6325610193, {0.8655743544, 0, 0.5746666435, 0.02012521308, 0, 0, 0.003879443034, 0.2258208608, 0.1311737277, 0.004217521149, 0, 0}, 2.920732422},
    {"Plagioclase", "andesite", 1, "Fe2/Fe3=4", 1432.614375, -7.594692359, 0.6437462166, {0.8617357515, 0, 0.5826720092, 0.01658547827, 0, 0, 0.004228620782, 0.2297805569, 0.1271622118, 0.004076920167, 0, 0}, 2.921986478},
    {"Plagioclase", "andesite", 5000, "QFM", 1453.158761, -8.156760668, 0.6052908734, {0.8775450748, 0, 0.5692342798, 0.01716873289, 0, 0, 0.004550690601, 0.2158653002, 0.1407653872, 0.004805643889, 0, 0}, 2.927896175},
    {"Plagioclase", "andesite", 5000, "Fe2/Fe3=4", 1456.858525, -7.334688171, 0.6121552625, {0.8751280867, 0, 0.5740138952, 0.01513925074, 0, 0, 0.004811299993, 0.2182715378, 0.138290843, 0.00469662738, 0, 0}, 2.928562465},
    {"Clinopyroxene", "basalt", 1, "QFM", 1458.195327, -8.475520107, 0.8586981588, {0.8784607266, 0.004109589588, 0.07399026774, 0, 0.07442951318, 0.002424186109, 0.4564213598, 0.3283939502, 0.006692936751, 0, 0, 0.007515433397}, 2.752414662},
    {"Clinopyroxene", "basalt", 1, "Fe2/Fe3=4", 1470.301731, -7.277506252, 0.8566412696, {0.8773300302, 0.003581285028, 0.07617964466, 0, 0.07440425362, 0.002321690684, 0.4481845129, 0.3315668256, 0.007575332383, 0, 0, 0.009283367716}, 2.750282098},
    {"Clinopyroxene", "basalt", 5000, "QFM", 1501.41741, -7.613824677, 0.8514091913, {0.8714637979, 0.004130330978, 0.09308942721, 0, 0.07769812461, 0.002172944421, 0.4493321442, 0.3200358464, 0.01026214896, 0, 0, 0.00583077136}, 2.75393869},
    {"Clinopyroxene", "basalt", 5000, "Fe2/Fe3=4", 1509.128822, -6.885834594, 0.850129049, {0.8708697844, 0.003794913866, 0.09479029801, 0, 0.07765698881, 0.002119419123, 0.4442969697, 0.3219460132, 0.01105284958, 0, 0, 0.006539608219}, 2.752870072},
    {"Clinopyroxene", "andesite", 1, "QFM", 1373.551035, -9.536108502, 0.780856718, {0.8625325983, 0.00918124598, 0.07612463545, 0, 0.1125511746, 0.00386881591, 0.4102263522, 0.323798895, 0.009225285177, 0, 0, 0.002818036216}, 2.716899576},
    {"Clinopyroxene", "andesite", 1, "Fe2/Fe3=4", 1385.912459, -8.121181806, 0.7775172426, {0.862666782, 0.007764631506, 0.07919519364, 0, 0.1126939933, 0.003656896903, 0.401599749, 0.32797147, 0.01070633339, 0, 0, 0.003096637552}, 2.71557585},
    {"Clinopyroxene", "andesite", 5000, "QFM", 1417.766611, -8.578434949, 0.769323251, {0.8548241737, 0.009035625439, 0.09791919204, 0, 0.1168875838, 0.003341862199, 0.3988639732, 0.3130998789, 0.01453613266, 0, 0, 0.002594235667}, 2.717951104},
    {"Clinopyroxene", "andesite", 5000, "Fe2/Fe3=4", 1426.542477, -7.661193723, 0.7670758291, {0.8549742978, 0.008081942983, 0.1005478706, 0, 0.1168274142, 0.00322298193, 0.3928229737, 0.315524196, 0.01597355536, 0, 0, 0.0027115642}, 2.717385977},
    {"Orthopyroxene", "basalt", 1, "QFM", 1465.628102, -8.388238813, 0.8685738378, {0.9266493537, 0.002521948335, 0.04493618269, 0, 0.1161843828, 0.002405065467, 0.7703653793, 0.03433020889, 0.0009845920044, 0, 0, 0.003917081557}, 2.855399833},
    {"Orthopyroxene", "basalt", 1, "Fe2/Fe3=4", 1470.217258, -7.278380926, 0.8678166695, {0.9255791125, 0.002310400505, 0.04755070032, 0, 0.1161852141, 0.002309270773, 0.7650954289, 0.03505540691, 0.002048824465, 0, 0, 0.005146543491}, 2.854494625},
    {"Orthopyroxene", "basalt", 5000, "QFM", 1511.550881, -7.50422179, 0.8604121369, {0.9203281817, 0.002116757604, 0.05587025106, 0, 0.1219342423, 0.00223205398, 0.7537129184, 0.04034697185, 0.001691106465, 0, 0, 0.0008365399048}, 2.849021805},
    {"Orthopyroxene", "basalt", 5000, "Fe2/Fe3=4", 1514.543598, -6.832808151, 0.8599419827, {0.9198060012, 0.002007666081, 0.05806971589, 0, 0.1219147928, 0.002178883182, 0.7505520953, 0.04084538067, 0.002743013042, 0, 0, 0.0008364892535}, 2.848849301},
    {"Orthopyroxene", "andesite", 1, "QFM", 1373.76138, -9.533310907, 0.7993771632, {0.9071617532, 0.004360328659, 0.04236999634, 0, 0.1727885854, 0.004715150963, 0.6928325455, 0.03935528125, 0.0003575853097, 0, 0, 0.00111534818}, 2.798142536},
    {"Orthopyroxene", "andesite", 1, "Fe2/Fe3=4", 1377.553842, -8.219178208, 0.7982034319, {0.906406393, 0.003951863653, 0.04431030415, 0, 0.1733678299, 0.004480668718, 0.6897058294, 0.04049456591, 0.0005239265213, 0, 0, 0.001261509687}, 2.797385091},
    {"Orthopyroxene", "andesite", 5000, "QFM", 1419.240907, -8.560449898, 0.7871076439, {0.899600812, 0.003537361327, 0.05291578149, 0, 0.180376158, 0.00426217288, 0.6704258085, 0.0463491264, 0.0004530665124, 0, 0, 0.0008187745567}, 2.78851798},
    {"Orthopyroxene", "andesite", 5000, "Fe2/Fe3=4", 1421.931619, -7.712072704, 0.7863317156, {0.898965328, 0.003318112654, 0.05450812676, 0, 0.1806718454, 0.004124087128, 0.6682179245, 0.04717592258, 0.000637509651, 0, 0, 0.000818641718}, 2.788065568},
    {"Pigeonite", "basalt", 1, "QFM", 1450.978396, -8.561122441, 0.8577444462, {0.927287017, 0.001394936629, 0.03242702349, 0, 0.1210566354, 0.003314475021, 0.7313183308, 0.06947932968, 0.0005051381564, 0, 0, 0.002502906398}, 2.835180142},
    {"Pigeonite", "basalt", 1, "Fe2/Fe3=4", 1453.480325, -7.453690365, 0.8556378498, {0.9260320154, 0.001396559066, 0.03284596635, 0, 0.1214344999, 0.003336101332, 0.7211416876, 0.07632597964, 0.001132846621, 0, 0, 0.002924612704}, 2.831317709},
    {"Pigeonite", "basalt", 5000, "QFM", 1498.475169, -7.645925425, 0.8524857097, {0.9158735217, 0.001598203236, 0.04555525615, 0, 0.1187977331, 0.003140561713, 0.6881308073, 0.09980216068, 0.001292563057, 0, 0, 0.005015336013}, 2.821316882},
    {"Pigeonite", "basalt", 5000, "Fe2/Fe3=4", 1501.559024, -6.960606012, 0.850920552, {0.9150127288, 0.001590592603, 0.04660600633, 0, 0.1186016983, 0.003142695165, 0.6785492475, 0.1052977391, 0.002685276847, 0, 0, 0.005641387676}, 2.818511752},
    {"Pigeonite", "andesite", 1, "QFM", 1362.492207, -9.684408103, 0.7826977341, {0.9066588157, 0.002672778412, 0.03201093377, 0, 0.1793473674, 0.005910638467, 0.6486613395, 0.07352786707, 0.0003813784089, 0, 0, 0.001121624755}, 2.775999928},
    {"Pigeonite", "andesite", 1, "Fe2/Fe3=4", 1365.428966, -8.36346271, 0.7791200645, {0.905218172, 0.002674298847, 0.03210956164, 0, 0.1798817946, 0.005961126533, 0.6371797151, 0.08217743085, 0.0007467563794, 0, 0, 0.001198891129}, 2.771321066},
    {"Pigeonite", "andesite", 5000, "QFM", 1408.192084, -8.696151815, 0.7746989102, {0.895212894, 0.003151926687, 0.04549123079, 0, 0.1754280628, 0.005518826099, 0.6063621874, 0.1079981888, 0.0007573416179, 0, 0, 0.001542872317}, 2.762966732},
    {"Pigeonite", "andesite", 5000, "Fe2/Fe3=4", 1411.549736, -7.827849445, 0.7719836431, {0.8942826771, 0.003132567352, 0.04600981807, 0, 0.1751275661, 0.005528086507, 0.5960532611, 0.115637427, 0.001697584511, 0, 0, 0.001673734684}, 2.759550951},
};

// The same script, special cases: optional components absent, the Lundgaard & Tegner iron,
// residuals with a second (upper) root, and the olivine searching its liquidus with a melt
// Fe2+/Fe3+ tied to its own olivine (the model called back from inside its own search).
const std::vector<TReference> kSpecialCases = {
    {"Olivine", "basalt, no MnO, Cr2O3", 1, "QFM", 1495.333019, -8.048084222, 0.8669267084, {0.6701492986, 0, 0, 0, 0.1774623954, 0, 1.156106446, 0.006729755577, 0, 0, 0, 0}, 2.680597194, false},
    {"Clinopyroxene", "basalt, no TiO2", 1, "QFM", 1462.932801, -8.419786595, 0.8580918565, {0.8845867981, 0, 0.07039714064, 0, 0.07574933011, 0.002465110004, 0.4580419536, 0.3278852387, 0.006333684216, 0, 0, 0.0077777973}, 2.753744478, false},
    {"Plagioclase", "basalt, no K2O, Fe2O3", 1, "QFM", 1481.59901, -8.203658731, 0.7672218753, {0.8124199265, 0, 0.6460478093, 0, 0, 0, 0.007254923528, 0.2741759518, 0.08318605862, 0, 0, 0}, 2.916935472, false},
    {"Plagioclase", "basalt, no Fe2O3", 1, "Fe2/Fe3=4", 1491.731463, -7.008968547, 0.7740059543, {0.810461042, 0, 0.6474406419, 0, 0, 0, 0.007585075582, 0.2753801453, 0.08040541911, 0.001104780946, 0, 0}, 2.915803368, false},
    {"Plagioclase", "basalt", 1, "QFM", 1486.562043, -8.147107356, 0.7490164354, {0.8189169474, 0, 0.6344995673, 0.003989828271, 0.002244772173, 0, 0.006216636885, 0.2656764008, 0.08902396121, 0.001189814713, 0, 0}, 2.914812686, true},
    {"Plagioclase", "andesite", 5000, "Fe2/Fe3=4", 1456.858525, -7.334688171, 0.6121552625, {0.875917925, 0, 0.5845849718, 0.006629883066, 0.002356636839, 0, 0.004818855283, 0.2172561678, 0.1376475325, 0.004704002597, 0, 0}, 2.93426556, true},
    {"Orthopyroxene", "basalt", 5000, "Fe2/Fe3=1", 1553.49499, -3.553751843, 0.8567647527, {0.9194694706, 0.00136894532, 0.09856872284, 0, 0.1148308228, 0.001842305406, 0.688232014, 0.04049944854, 0.03729778832, 0, 0, 0.0008382484911}, 2.854840774, false},
    {"Pigeonite", "andesite", 1, "Fe2/Fe3=1", 1390.773962, -5.156224973, 0.7658396421, {0.9048475385, 0.002481099743, 0.05760262292, 0, 0.1731031892, 0.005788518025, 0.5686285282, 0.1024113202, 0.02794796502, 0, 0, 0.00150115259}, 2.767218478, false},
    {"Olivine", "basalt", 1, "Fe2/Fe3=10 Fo-4", 1501.212107, -7.292857496, 0.8692121642, {0.6700570507, 0, 0, 0, 0.1740384202, 0.002676586693, 1.156654293, 0.006340612613, 0, 0, 0, 0.0008081335535}, 2.681036215, false},
};
// clang-format on

TOxides MeltOf(const std::string& label) {
  const TOxides& base = label.rfind("basalt", 0) == 0 ? kBasalt : kAndesite;
  if (label == "basalt, no MnO, Cr2O3") return Without(base, {oxMnO, oxCr2O3});
  if (label == "basalt, no TiO2") return Without(base, {oxTiO2});
  if (label == "basalt, no K2O, Fe2O3") return Without(base, {oxK2O, oxFe2O3});
  if (label == "basalt, no Fe2O3") return Without(base, {oxFe2O3});
  return base;
}

class Bychkov2023Models : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = CreateContext(&channel);
    ctx->SyncRunState();
    State().WorkerParam = &worker;
    worker = State().ThreadParameters;
  }
  void TearDown() override { State().WorkerParam = nullptr; }
  TRunState& State() { return ctx->Registry().State; }
  TModel& Model(int phase) {
    TModel* m = ctx->Registry().MineralSet(phase).getByName("Bychkov et al. 2023");
    if (m == nullptr) throw std::runtime_error("no Bychkov et al. 2023 model");
    return *m;
  }
  // The redox setting of the calculating worker: "QFM" (buffer, shift 0), "Fe2/Fe3=r" (melt
  // Fe2+/Fe3+ held at r) or "Fe2/Fe3=10 Fo-4" (tied to the Fo fraction of the Bychkov olivine: 0.1
  // per cent of Fo as the user gives it).
  void Redox(const std::string& setting) {
    TFugacity_control& f = worker.fugacity;
    f.Fe3_separate = false;
    f.buffer = setting == "QFM";
    f.Fe3Fo = setting.find("Fo") != std::string::npos;
    f.Fe_ratio = !f.buffer && !f.Fe3Fo;
    f.BufShift = 0;
    f.NBuf = ctx->Registry().RefOf(ctx->Registry().BufferModels.getItem("QFM"));
    if (f.Fe_ratio) f.Fe2_Fe3_const = std::stod(setting.substr(setting.find('=') + 1));
    if (f.Fe3Fo) {
      f.A_fe3Fo = 0.1;
      f.B_Fe3Fo = -4;
      State().SelectedMineralModels[0] = ctx->Registry().RefOf(&Model(phOlivine));
    }
  }
  void CheckAgainstReference(const TReference& ref) {
    SCOPED_TRACE(std::string(ref.mineral) + " / " + ref.melt + " / " + std::to_string(ref.pBar) + " bar / " +
                 ref.redox);
    const int phase = PhaseNamed(ref.mineral);
    TModel& model = Model(phase);
    Redox(ref.redox);
    State().ThreadParameters.use_LT2004_forFe_in_Plag = ref.lt2004;
    TAssemblage a = MeltAt(MeltOf(ref.melt), ref.pBar);
    State().CurrentLgfO2 = -1000;  // no engine has worked out the melt's fO2
    double T = 0;
    model.Get_Temperature(a, "MLA", T);
    EXPECT_NEAR(T, ref.T, model.Taccur);
    EXPECT_FALSE(model.Flag_FindSolution);

    // The mineral at the reference liquidus with the melt log fO2 the engine keeps.
    State().CurrentLgfO2 = ref.lgfO2;
    double parameter = -1;
    model.Get_Mineral_Composition(a, ref.T, parameter);
    EXPECT_NEAR(parameter, ref.parameter, 1e-8);
    const TAnalysis* m = PhaseOf(a, phase);
    ASSERT_NE(m, nullptr);
    for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(m->Val[i], ref.val[i], 1e-8) << OxideNames[i];
    EXPECT_NEAR(m->Volatiles[volO].value, ref.oxygen, 1e-8);
    ExpectWrittenConventions(*m, phase, parameter, ref.lt2004);

    // With no melt log fO2 kept by an engine, the one of the buffer at T: the same mineral.
    if (std::string(ref.redox) == "QFM") {
      State().CurrentLgfO2 = -1000;
      double again = -1;
      model.Get_Mineral_Composition(a, ref.T, again);
      EXPECT_NEAR(again, parameter, 1e-8);  // the reference log fO2 has 10 digits
      EXPECT_NEAR(PhaseOf(a, phase)->Val[oxMgO], ref.val[oxMgO], 1e-8);
    }
  }
  // 100 g of mineral, its oxygen that of its cations, Und exactly off the predicted oxides, and the
  // parameter that of the written formula.
  static void ExpectWrittenConventions(const TAnalysis& m, int phase, double parameter, bool lt2004) {
    double mass = 0, oxygen = 0;
    for (size_t i = 0; i < NOxides; ++i) {
      mass += m.Val[i] * (CationMasses[i] + OxygenPerCation[i] * VolatileMasses[volO]);
      oxygen += m.Val[i] * OxygenPerCation[i];
      EXPECT_GE(m.Val[i], 0) << OxideNames[i];
    }
    EXPECT_NEAR(mass, 100, 1e-9);
    EXPECT_NEAR(m.Volatiles[volO].value, oxygen, 1e-12);
    std::vector<int> predicted;
    double written = 0;
    const auto& v = m.Val;
    if (phase == phOlivine) {
      predicted = {oxSiO2, oxFeO, oxMnO, oxMgO, oxCaO, oxCr2O3};
      written = v[oxMgO] / (v[oxMgO] + v[oxFeO]);
    } else if (phase == phPlagioclase) {
      predicted = {oxSiO2, oxAl2O3, oxFe2O3, oxMgO, oxCaO, oxNa2O, oxK2O};
      if (lt2004) predicted.push_back(oxFeO);
      written = v[oxCaO] / (v[oxCaO] + v[oxNa2O]);
    } else {
      predicted = {oxSiO2, oxTiO2, oxAl2O3, oxFeO, oxMnO, oxMgO, oxCaO, oxNa2O, oxCr2O3};
      written = (v[oxMgO] - v[oxTiO2]) / (v[oxMgO] - v[oxTiO2] + v[oxFeO]);  // Ti as MgTiAl2O6
    }
    for (int i = 0; i < NOxides; ++i) {
      const bool isPredicted = std::find(predicted.begin(), predicted.end(), i) != predicted.end();
      EXPECT_EQ(m.Und[static_cast<size_t>(i)], !isPredicted) << OxideNames[static_cast<size_t>(i)];
    }
    EXPECT_NEAR(parameter, written, 1e-12);
    EXPECT_EQ(m.Phase, PhaseNames[static_cast<size_t>(phase)]);
  }
  TRecordingChannel channel;
  std::unique_ptr<TContext> ctx;
  TParameters worker;
};

TEST_F(Bychkov2023Models, EveryModelMatchesThePublishedEquationsOnTwoMeltsPressuresAndRedoxSettings) {
  for (const TReference& ref : kReference) CheckAgainstReference(ref);
}

TEST_F(Bychkov2023Models, SpecialCasesMatchThePublishedEquations) {
  for (const TReference& ref : kSpecialCases) CheckAgainstReference(ref);
}

// Without MnO and Cr2O3 the olivine holds neither, and its Si is 1/3 of the formula: the M-site
// cations, (2/3) y S each, then stand to Si as 2 S²; without TiO2 the pyroxene holds no Ti.
TEST_F(Bychkov2023Models, OptionalComponentsAbsentFromTheMeltAreAbsentFromTheMineral) {
  TAssemblage a = MeltAt(Without(kBasalt, {oxMnO, oxCr2O3, oxTiO2}), 1);
  Redox("QFM");
  for (int phase : {phOlivine, phClinopyroxene, phOrthopyroxene, phPigeonite}) {
    double T = 0, parameter = 0;
    Model(phase).Get_Temperature(a, "MLA", T);
    Model(phase).Get_Mineral_Composition(a, T, parameter);
    const TAnalysis& m = *PhaseOf(a, phase);
    EXPECT_EQ(m.Val[oxMnO], 0);
    EXPECT_EQ(m.Val[oxCr2O3], 0);
    EXPECT_EQ(m.Val[oxTiO2], 0);
  }
}

// A residual that keeps one sign above 600 K has no liquidus: the search reports it and returns
// the bracket's lower end to the calculations that look for the liquidus mineral, the upper end to
// the others (python reference: the pigeonite of the basalt at 1 bar and Fe2+/Fe3+ = 1).
TEST_F(Bychkov2023Models, NoLiquidusInTheBracketGivesTheFallbackOfTheCaller) {
  Redox("Fe2/Fe3=1");
  TAssemblage a = MeltAt(kBasalt, 1);
  TModel& pigeonite = Model(phPigeonite);
  const struct {
    const char* caller;
    double T;
  } cases[] = {{"MLA", 600}, {"Fr", 600}, {"Rev", 2500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caller);
    channel.Debug.clear();
    double T = 0;
    pigeonite.Get_Temperature(a, c.caller, T);
    EXPECT_EQ(T, c.T);
    ASSERT_EQ(channel.Debug.size(), 1u);
    EXPECT_NE(channel.Debug[0].find("No solution found for Temperature"), std::string::npos);
  }
}

// The redox setting is that of the calculation named by the caller; any other caller keeps the
// setting of the previous call, and before any known call the run's settings (QFM) stand in.
TEST_F(Bychkov2023Models, TheRedoxSettingFollowsTheCallingCalculation) {
  constexpr double qfm = 1495.71879, fixed = 1503.826749;  // python reference, olivine, basalt, 1 bar
  TModel& olivine = Model(phOlivine);
  TAssemblage a = MeltAt(kBasalt, 1);
  Redox("Fe2/Fe3=4");
  double T = 0;
  olivine.Get_Temperature(a, "not required", T);
  EXPECT_NEAR(T, qfm, olivine.Taccur);
  olivine.Get_Temperature(a, "MLA", T);
  EXPECT_NEAR(T, fixed, olivine.Taccur);
  Redox("QFM");
  olivine.Get_Temperature(a, "not required", T);
  EXPECT_NEAR(T, fixed, olivine.Taccur);
  olivine.Get_Temperature(a, "IronLoss", T);
  EXPECT_NEAR(T, qfm, olivine.Taccur);
  // A calculation whose worker publishes no parameters of its own runs on the run's settings.
  State().WorkerParam = nullptr;
  State().ThreadParameters.fugacity = worker.fugacity;
  Redox("Fe2/Fe3=4");
  olivine.Get_Temperature(a, "Fr", T);
  EXPECT_NEAR(T, qfm, olivine.Taccur);
}

// A closed system whose melt has no Fe3+ has no fO2 of its own: like the calculations, the model
// then follows the pseudo-buffer "Fe3=0".
TEST_F(Bychkov2023Models, AClosedSystemWithoutFerricIronFollowsTheFe3ZeroBuffer) {
  TAssemblage a = MeltAt(Without(kBasalt, {oxFe2O3}), 1);
  TModel& plagioclase = Model(phPlagioclase);
  worker.fugacity.buffer = true;
  worker.fugacity.NBuf = ctx->Registry().RefOf(ctx->Registry().BufferModels.getItem("Fe3=0"));
  double buffered = 0, closed = 0;
  plagioclase.Get_Temperature(a, "MLA", buffered);
  worker.fugacity.buffer = false;
  worker.fugacity.Fe3_separate = true;
  plagioclase.Get_Temperature(a, "MLA", closed);
  EXPECT_EQ(closed, buffered);
  EXPECT_GT(closed, 1000);
}

// A melt lacking a component that enters a logarithm of the scheme, or whose iron gives no fO2,
// is refused with the model error naming the model.
TEST_F(Bychkov2023Models, MeltsTheEquationsCannotTakeAreRefusedWithTheirReason) {
  const struct {
    int phase;
    TOxides oxides;
    const char* redox;
    const char* reason;
  } cases[] = {
      {phOlivine, Without(kBasalt, {oxSiO2}), "QFM", "SiO2"},
      {phOlivine, Without(kBasalt, {oxFe2O3, oxFeO}), "QFM", "FeO"},
      {phPlagioclase, Without(kBasalt, {oxNa2O}), "QFM", "Na2O"},
      {phPlagioclase, Without(kBasalt, {oxFe2O3, oxFeO}), "Fe2/Fe3=4", "oxygen fugacity"},
      {phClinopyroxene, Without(kBasalt, {oxCaO}), "QFM", "CaO"},
      {phOrthopyroxene, Without(kBasalt, {oxNa2O}), "QFM", "Na2O"},
      {phPigeonite, Without(kBasalt, {oxMgO}), "QFM", "MgO"},
  };
  for (const auto& c : cases) {
    TModel& model = Model(c.phase);
    SCOPED_TRACE(std::string(PhaseNames[static_cast<size_t>(c.phase)]) + " without " + c.reason);
    Redox(c.redox);
    TAssemblage a = MeltAt(c.oxides, 1);
    double T = 1234;
    EXPECT_THROW(model.Get_Temperature(a, "MLA", T), EModelError_GetT);
    EXPECT_EQ(T, 1234);
    EXPECT_FALSE(model.Flag_FindSolution);
    EXPECT_NE(model.SError_Message.find("Bychkov et al. 2023 cannot be applied"), std::string::npos);
    EXPECT_NE(model.SError_Message.find(c.reason), std::string::npos) << model.SError_Message;
    model.SError_Message.clear();
    double parameter = -1;
    EXPECT_THROW(model.Get_Mineral_Composition(a, 1500, parameter), EModelError_GetComposition);
    EXPECT_EQ(PhaseOf(a, c.phase), nullptr);
  }
  TAssemblage noMelt;
  double T = 0;
  EXPECT_THROW(Model(phOlivine).Get_Temperature(noMelt, "MLA", T), EModelError_GetT);
  // The two-lattice melt of olivine and the pyroxenes stops the calculation on a peralkaline melt.
  State().CalcErrorMessage.clear();
  TAssemblage peralkaline = MeltAt(Without(kBasalt, {oxAl2O3}), 1);
  EXPECT_THROW(Model(phPigeonite).Get_Temperature(peralkaline, "MLA", T), FatalError);
  EXPECT_NE(State().CalcErrorMessage.find("Bychkov et al. 2023"), std::string::npos);
}

}  // namespace
}  // namespace magmarin
