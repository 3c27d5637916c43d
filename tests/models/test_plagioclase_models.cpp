// The plagioclase–melt models against numbers worked out independently from the published
// equations (tests/models/plagioclase_reference.py, which shares no code with the models), the
// conventions every plagioclase they write must meet, and the melts they must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "chemistry/models_h2o.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_pl.h"
#include "models/registry.h"
#include "tests/models/melt_fixture.h"

namespace magmarin {
namespace {

using test::TOxides;
using test::WorkingMelt;
using test::WithMelt;
using test::PhaseOf;



// The program's default melt (here with a tenth of its iron as Fe2O3), a basaltic andesite, and
// two olivine-rich melts on which the plagioclase liquidus is far below the olivine one.
constexpr TOxides kDefaultMelt{50, 1, 15, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
constexpr TOxides kBasalticAndesite{55.5, 1.4, 16.0, 9.5, 0.17, 4.0, 7.6, 3.6, 1.3, 0.3, 0.01};
constexpr TOxides kPicrite{46.5, 0.8, 10.5, 10.5, 0.17, 20.0, 9.0, 1.4, 0.1, 0.05, 0.25};
constexpr TOxides kKomatiite{45.0, 0.3, 6.0, 11.0, 0.18, 30.0, 6.0, 0.3, 0.05, 0.02, 0.4};

TAssemblage DefaultMelt(double pBar = 1) { return WithMelt(WorkingMelt(kDefaultMelt), pBar); }
// Hydrous and with sulfide: exercises the H2O terms and the sulfide iron.
TAssemblage BasalticAndesite(double pBar = 1) {
  return WithMelt(WorkingMelt(kBasalticAndesite, 0.1, 2.0, 0, 800), pBar);
}


// Pletchov & Gerya 1998 with the melt's H2O solubility a fixed multiple of its H, in place of the
// fluid model: the water activity c is 1 / ratio below saturation, 1 at or above it.
class TPletchovAtSolubility : public TModelPlagioclase_Pletchov1998 {
 public:
  explicit TPletchovAtSolubility(TRegistry& owner, double ratio) : ratio_(ratio) { Owner = &owner; }

 protected:
  double SaturatedMeltH(const TAssemblage& a, double) override { return ratio_ * ReadMelt(a).Volatiles[volH].value; }

 private:
  double ratio_;
};

const std::vector<std::string> kModels = {
    "Danyushevsky 2001", "Pletchov & Gerya 1998", "Ariskin et al. 1993", "Langmuir et al. 1992",
    "Ariskin Barmina 1990", "Weaver & Langmuir 1990", "Nielsen 1985", "Nielsen & Dungan 1983",
    "Drake 1976", "Nathan & VanKirk 1978"};

class PlagioclaseModels : public ::testing::Test {
 protected:
  void SetUp() override { ctx->SyncRunState(); }
  TModel& Model(const std::string& name) {
    TModel* m = ctx->Registry().MineralSet(phPlagioclase).getByName(name);
    if (m == nullptr) throw std::runtime_error("no plagioclase model " + name);
    return *m;
  }
  // The model that writes the plagioclase: for a hydrous melt Pletchov & Gerya 1998 needs the H2O
  // solubility, given here as twice the melt's H (c = 0.5).
  TModel& Writer(const std::string& name, const TAssemblage& a) {
    const bool hydrous = ReadMelt(a).Volatiles[volH].value > 0;
    return name == "Pletchov & Gerya 1998" && hydrous ? pletchov : Model(name);
  }
  void WithIron(bool on) { ctx->Registry().State.ThreadParameters.use_LT2004_forFe_in_Plag = on; }
  TRunState& State() { return ctx->Registry().State; }

  TRecordingChannel channel;
  std::unique_ptr<TContext> ctx = CreateContext(&channel);
  TPletchovAtSolubility pletchov{ctx->Registry(), 2.0};
};

// ---- Liquidus temperature and plagioclase of every model for two melts at two pressures ----

struct TReference {
  const char* model;
  double T;   // liquidus, K
  double an;  // anorthite fraction of the plagioclase at that temperature
  std::array<double, NOxides> val;  // that plagioclase, moles per 100 g
  double o;
  std::array<double, NOxides> valFe;  // the same with the iron of Lundgaard & Tegner 2004
  double oFe;
};

// From plagioclase_reference.py. The dry default melt (FeO* 9 wt%, 10 % of the Fe as Fe2O3).
const std::vector<TReference> kDefault1bar = {
    {"Danyushevsky 2001", 1455.258694, 0.7371926942, {0.8227380354, 0.0000000000, 0.6266719928, 0.0080666786, 0.0000000000, 0.0000000000, 0.0066938765, 0.2636756182, 0.0939996820, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9149534135, {0.8231059151, 0.0000000000, 0.6334154578, 0.0026189019, 0.0021734394, 0.0000000000, 0.0067015169, 0.2623743346, 0.0935357777, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9182805496},
    {"Pletchov & Gerya 1998", 1467.086632, 0.7399863273, {0.8246269408, 0.0000000000, 0.6348809387, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2700039688, 0.0948730010, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9190157589, {0.8230805211, 0.0000000000, 0.6320709245, 0.0026200926, 0.0021744276, 0.0000000000, 0.0000000000, 0.2680737050, 0.0941947520, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9155430765},
    {"Ariskin et al. 1993", 1467.086632, 0.7397001124, {0.8247451377, 0.0000000000, 0.6347870991, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2699040399, 0.0949790193, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9190644735, {0.8231978824, 0.0000000000, 0.6319777726, 0.0026200768, 0.0021744145, 0.0000000000, 0.0000000000, 0.2679745020, 0.0943000164, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9155914637},
    {"Langmuir et al. 1992", 1457.570852, 0.7609543936, {0.8159785672, 0.0000000000, 0.6417471082, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2773156894, 0.0871157295, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9154513509, {0.8144933215, 0.0000000000, 0.6388867492, 0.0026212459, 0.0021753847, 0.0000000000, 0.0000000000, 0.2753322812, 0.0864926632, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9120026332},
    {"Ariskin Barmina 1990", 1467.082553, 0.7397028910, {0.8247439902, 0.0000000000, 0.6347880101, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2699050100, 0.0949779900, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9190640006, {0.8231967430, 0.0000000000, 0.6319786770, 0.0026200770, 0.0021744146, 0.0000000000, 0.0000000000, 0.2679754651, 0.0942989945, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9155909939},
    {"Weaver & Langmuir 1990", 1466.795466, 0.7426858391, {0.8235123291, 0.0000000000, 0.6357658580, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2709463112, 0.0938732356, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9185563742, {0.8219737907, 0.0000000000, 0.6329493580, 0.0026202410, 0.0021745507, 0.0000000000, 0.0000000000, 0.2690092008, 0.0932020959, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9150867794},
    {"Nielsen 1985", 1450.826767, 0.6646129918, {0.8558904182, 0.0000000000, 0.6100600477, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2435724313, 0.1229151852, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9319009319, {0.8541232902, 0.0000000000, 0.6074316356, 0.0026159553, 0.0021709940, 0.0000000000, 0.0000000000, 0.2418338766, 0.1220378496, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9283417621},
    {"Nielsen & Dungan 1983", 1442.829114, 0.6683208397, {0.8543460174, 0.0000000000, 0.6112861878, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2448781365, 0.1215299148, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9312644106, {0.8525897765, 0.0000000000, 0.6086488190, 0.0026161585, 0.0021711627, 0.0000000000, 0.0000000000, 0.2431301263, 0.1206623995, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9277095080},
    {"Drake 1976", 1451.621742, 0.7112965698, {0.8364944801, 0.0000000000, 0.6254589894, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2599706220, 0.1055177454, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9239069390, {0.8348642006, 0.0000000000, 0.6227179830, 0.0026185162, 0.0021731193, 0.0000000000, 0.0000000000, 0.2581132049, 0.1047638507, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9204013997},
    {"Nathan & VanKirk 1978", 1455.775543, 0.7753639917, {0.8100474980, 0.0000000000, 0.6464559389, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2823300797, 0.0817957796, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9130068739, {0.8086042358, 0.0000000000, 0.6435610258, 0.0026220390, 0.0021760429, 0.0000000000, 0.0000000000, 0.2803101968, 0.0812105855, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9095746012},
};
const std::vector<TReference> kDefault5kbar = {
    {"Danyushevsky 2001", 1480.253694, 0.6494236426, {0.8579923075, 0.0000000000, 0.5946155546, 0.0108950892, 0.0000000000, 0.0000000000, 0.0057806281, 0.2338542778, 0.1262408319, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9270059025, {0.8588902242, 0.0000000000, 0.6048274336, 0.0026143090, 0.0021696278, 0.0000000000, 0.0057918023, 0.2328973209, 0.1257242408, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9326639338},
    {"Pletchov & Gerya 1998", 1487.571753, 0.7534435972, {0.8190740003, 0.0000000000, 0.6392895632, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2746986723, 0.0898922186, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9167271268, {0.8175668531, 0.0000000000, 0.6364472290, 0.0026208326, 0.0021750417, 0.0000000000, 0.0000000000, 0.2727342912, 0.0892493957, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9132698296},
    {"Ariskin et al. 1993", 1487.571753, 0.7257785772, {0.8304990203, 0.0000000000, 0.6302189414, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2650394510, 0.1001400394, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9214359235, {0.8289110945, 0.0000000000, 0.6274430835, 0.0026193117, 0.0021737795, 0.0000000000, 0.0000000000, 0.2631452433, 0.0994243496, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9179469794},
    {"Langmuir et al. 1992", 1470.548108, 0.7354443096, {0.8265031037, 0.0000000000, 0.6333914040, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2684177771, 0.0965558498, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9197890153, {0.8249434200, 0.0000000000, 0.6305923053, 0.0026198429, 0.0021742203, 0.0000000000, 0.0000000000, 0.2664990358, 0.0958656359, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9163111363},
    {"Ariskin Barmina 1990", 1467.082553, 0.7397028910, {0.8247439902, 0.0000000000, 0.6347880101, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2699050100, 0.0949779900, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9190640006, {0.8231967430, 0.0000000000, 0.6319786770, 0.0026200770, 0.0021744146, 0.0000000000, 0.0000000000, 0.2679754651, 0.0942989945, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9155909939},
    {"Weaver & Langmuir 1990", 1466.795466, 0.7426858391, {0.8235123291, 0.0000000000, 0.6357658580, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2709463112, 0.0938732356, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9185563742, {0.8219737907, 0.0000000000, 0.6329493580, 0.0026202410, 0.0021745507, 0.0000000000, 0.0000000000, 0.2690092008, 0.0932020959, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9150867794},
    {"Nielsen 1985", 1450.826767, 0.6646129918, {0.8558904182, 0.0000000000, 0.6100600477, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2435724313, 0.1229151852, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9319009319, {0.8541232902, 0.0000000000, 0.6074316356, 0.0026159553, 0.0021709940, 0.0000000000, 0.0000000000, 0.2418338766, 0.1220378496, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9283417621},
    {"Nielsen & Dungan 1983", 1442.829114, 0.6683208397, {0.8543460174, 0.0000000000, 0.6112861878, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2448781365, 0.1215299148, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9312644106, {0.8525897765, 0.0000000000, 0.6086488190, 0.0026161585, 0.0021711627, 0.0000000000, 0.0000000000, 0.2431301263, 0.1206623995, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9277095080},
    {"Drake 1976", 1451.621742, 0.7112965698, {0.8364944801, 0.0000000000, 0.6254589894, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2599706220, 0.1055177454, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9239069390, {0.8348642006, 0.0000000000, 0.6227179830, 0.0026185162, 0.0021731193, 0.0000000000, 0.0000000000, 0.2581132049, 0.1047638507, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9204013997},
    {"Nathan & VanKirk 1978", 1455.775543, 0.7753639917, {0.8100474980, 0.0000000000, 0.6464559389, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2823300797, 0.0817957796, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9130068739, {0.8086042358, 0.0000000000, 0.6435610258, 0.0026220390, 0.0021760429, 0.0000000000, 0.0000000000, 0.2803101968, 0.0812105855, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9095746012},
};
// Basaltic andesite (FeO* 9.5 wt%, 10 % as Fe2O3) with 2 wt% H2O and 800 ppm sulfide S; Pletchov &
// Gerya 1998 at a water activity of 0.5.
const std::vector<TReference> kAndesite1bar = {
    {"Danyushevsky 2001", 1305.882788, 0.6760754658, {0.8472327849, 0.0000000000, 0.6045380655, 0.0099464382, 0.0000000000, 0.0000000000, 0.0061661967, 0.2428889849, 0.1163741406, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9234345774, {0.8474814240, 0.0000000000, 0.6129169879, 0.0032893201, 0.0027582312, 0.0000000000, 0.0061745089, 0.2413516348, 0.1156375580, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9273754641},
    {"Pletchov & Gerya 1998", 1327.418799, 0.6939642970, {0.8436832781, 0.0000000000, 0.6197516150, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2538928917, 0.1119658316, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9268697862, {0.8415556686, 0.0000000000, 0.6163622777, 0.0032916783, 0.0027602087, 0.0000000000, 0.0000000000, 0.2515913412, 0.1109508563, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9224192492},
    {"Ariskin et al. 1993", 1425.915881, 0.5769238393, {0.8926114043, 0.0000000000, 0.5809062982, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2125268725, 0.1558525531, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9470354050, {0.8900465617, 0.0000000000, 0.5778765405, 0.0032836095, 0.0027534426, 0.0000000000, 0.0000000000, 0.2106050294, 0.1544432059, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9424134235},
    {"Langmuir et al. 1992", 1489.072440, 0.7209823189, {0.8324835184, 0.0000000000, 0.6286433966, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2633616679, 0.1019200609, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9222538300, {0.8304562852, 0.0000000000, 0.6251714855, 0.0032935466, 0.0027617753, 0.0000000000, 0.0000000000, 0.2609729274, 0.1009956266, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9178426346},
    {"Ariskin Barmina 1990", 1425.911474, 0.5769274079, {0.8926099022, 0.0000000000, 0.5809074908, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2125281425, 0.1558512057, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9470347859, {0.8900450730, 0.0000000000, 0.5778777221, 0.0032836097, 0.0027534428, 0.0000000000, 0.0000000000, 0.2106062878, 0.1544418706, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9424128096},
    {"Weaver & Langmuir 1990", 1500.290335, 0.7008783881, {0.8408138179, 0.0000000000, 0.6220297543, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2563188613, 0.1093920318, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9256871445, {0.8387119150, 0.0000000000, 0.6186192705, 0.0032921563, 0.0027606094, 0.0000000000, 0.0000000000, 0.2539949819, 0.1084002441, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9212466836},
    {"Nielsen 1985", 1470.721488, 0.6697801675, {0.8537383590, 0.0000000000, 0.6117686238, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2453918781, 0.1209848676, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9310139655, {0.8515207257, 0.0000000000, 0.6084533360, 0.0032900078, 0.0027588079, 0.0000000000, 0.0000000000, 0.2431685186, 0.1198886909, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9265281390},
    {"Nielsen & Dungan 1983", 1462.154923, 0.6724155577, {0.8526412557, 0.0000000000, 0.6126396427, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2463194181, 0.1200008065, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9305617968, {0.8504334405, 0.0000000000, 0.6093162793, 0.0032901898, 0.0027589605, 0.0000000000, 0.0000000000, 0.2440875312, 0.1189134857, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9260798193},
    {"Drake 1976", 1464.708203, 0.6617347993, {0.8570897116, 0.0000000000, 0.6091078974, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2425584951, 0.1239909071, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9323952181, {0.8548420931, 0.0000000000, 0.6058172725, 0.0032894525, 0.0027583422, 0.0000000000, 0.0000000000, 0.2403611783, 0.1228676840, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9278976362},
    {"Nathan & VanKirk 1978", 1428.491738, 0.5933009323, {0.8857245190, 0.0000000000, 0.5863739762, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2183493524, 0.1496752714, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9441969905, {0.8832210946, 0.0000000000, 0.5832937188, 0.0032847361, 0.0027543874, 0.0000000000, 0.0000000000, 0.2163741802, 0.1483213199, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9395990991},
};
const std::vector<TReference> kAndesite5kbar = {
    {"Danyushevsky 2001", 1330.877788, 0.5902659101, {0.8820948902, 0.0000000000, 0.5719612684, 0.0132819960, 0.0000000000, 0.0000000000, 0.0045854200, 0.2138233057, 0.1484258129, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9346763091, {0.8829784508, 0.0000000000, 0.5844224935, 0.0032837710, 0.0027535780, 0.0000000000, 0.0045958780, 0.2126856296, 0.1476360931, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9413694305},
    {"Pletchov & Gerya 1998", 1349.568113, 0.6585250438, {0.8584276387, 0.0000000000, 0.6080456822, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2414273519, 0.1251909783, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9329466417, {0.8561680521, 0.0000000000, 0.6047649008, 0.0032892310, 0.0027581564, 0.0000000000, 0.0000000000, 0.2392404293, 0.1240569602, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9284443677},
    {"Ariskin et al. 1993", 1448.065195, 0.5592815595, {0.9000451979, 0.0000000000, 0.5750044154, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2062420120, 0.1625203913, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9500992266, {0.8974141050, 0.0000000000, 0.5720291267, 0.0032823966, 0.0027524256, 0.0000000000, 0.0000000000, 0.2043776907, 0.1610512908, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9454512568},
    {"Langmuir et al. 1992", 1504.478420, 0.6935923358, {0.8438377138, 0.0000000000, 0.6196290044, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2537623249, 0.1121043547, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9269334365, {0.8417087209, 0.0000000000, 0.6162408051, 0.0032916526, 0.0027601871, 0.0000000000, 0.0000000000, 0.2514619759, 0.1110881316, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9224823573},
    {"Ariskin Barmina 1990", 1425.911474, 0.5769274079, {0.8926099022, 0.0000000000, 0.5809074908, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2125281425, 0.1558512057, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9470347859, {0.8900450730, 0.0000000000, 0.5778777221, 0.0032836097, 0.0027534428, 0.0000000000, 0.0000000000, 0.2106062878, 0.1544418706, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9424128096},
    {"Weaver & Langmuir 1990", 1500.290335, 0.7008783881, {0.8408138179, 0.0000000000, 0.6220297543, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2563188613, 0.1093920318, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9256871445, {0.8387119150, 0.0000000000, 0.6186192705, 0.0032921563, 0.0027606094, 0.0000000000, 0.0000000000, 0.2539949819, 0.1084002441, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9212466836},
    {"Nielsen 1985", 1470.721488, 0.6697801675, {0.8537383590, 0.0000000000, 0.6117686238, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2453918781, 0.1209848676, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9310139655, {0.8515207257, 0.0000000000, 0.6084533360, 0.0032900078, 0.0027588079, 0.0000000000, 0.0000000000, 0.2431685186, 0.1198886909, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9265281390},
    {"Nielsen & Dungan 1983", 1462.154923, 0.6724155577, {0.8526412557, 0.0000000000, 0.6126396427, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2463194181, 0.1200008065, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9305617968, {0.8504334405, 0.0000000000, 0.6093162793, 0.0032901898, 0.0027589605, 0.0000000000, 0.0000000000, 0.2440875312, 0.1189134857, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9260798193},
    {"Drake 1976", 1464.708203, 0.6617347993, {0.8570897116, 0.0000000000, 0.6091078974, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2425584951, 0.1239909071, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9323952181, {0.8548420931, 0.0000000000, 0.6058172725, 0.0032894525, 0.0027583422, 0.0000000000, 0.0000000000, 0.2403611783, 0.1228676840, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9278976362},
    {"Nathan & VanKirk 1978", 1428.491738, 0.5933009323, {0.8857245190, 0.0000000000, 0.5863739762, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2183493524, 0.1496752714, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9441969905, {0.8832210946, 0.0000000000, 0.5832937188, 0.0032847361, 0.0027543874, 0.0000000000, 0.0000000000, 0.2163741802, 0.1483213199, 0.0000000000, 0.0000000000, 0.0000000000}, 2.9395990991},
};

class PlagioclaseReference : public PlagioclaseModels {
 protected:
  void Check(const TAssemblage& melt, const std::vector<TReference>& table) {
    ASSERT_EQ(table.size(), kModels.size());
    for (const TReference& ref : table) {
      SCOPED_TRACE(ref.model);
      TModel& model = Model(ref.model);
      double T = 0;
      model.Get_Temperature(melt, "MLA", T);
      // A search ends within half its tolerance of the root; Danyushevsky 2001 adds Ford's 1e-4.
      EXPECT_NEAR(T, ref.T, std::max(model.Taccur, 1e-6));
      EXPECT_FALSE(model.Flag_FindSolution);
      EXPECT_EQ(model.SError_Message, "");
      // Danyushevsky 2001 writes the plagioclase of the Weaver & Langmuir liquidus it searches.
      const double tol = std::string(ref.model) == "Danyushevsky 2001" ? 1e-6 : 1e-8;
      for (bool iron : {false, true}) {
        SCOPED_TRACE(iron ? "with Lundgaard & Tegner iron" : "without iron");
        WithIron(iron);
        TAssemblage a = melt;
        double an = 0;
        Writer(ref.model, a).Get_Mineral_Composition(a, ref.T, an);
        EXPECT_NEAR(an, ref.an, tol);
        const TAnalysis& pl = PhaseOf(a, "Plagioclase");
        const auto& val = iron ? ref.valFe : ref.val;
        for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(pl.Val[i], val[i], tol) << OxideNames[i];
        EXPECT_NEAR(pl.Volatiles[volO].value, iron ? ref.oFe : ref.o, tol);
        EXPECT_EQ(PhaseOf(a, "Melt"), PhaseOf(melt, "Melt"));
      }
    }
  }
};

TEST_F(PlagioclaseReference, DefaultMeltAt1BarAnd5Kbar) {
  Check(DefaultMelt(1), kDefault1bar);
  Check(DefaultMelt(5000), kDefault5kbar);
}

TEST_F(PlagioclaseReference, HydrousBasalticAndesiteWithSulfideAt1BarAnd5Kbar) {
  Check(BasalticAndesite(1), kAndesite1bar);
  Check(BasalticAndesite(5000), kAndesite5kbar);
}

// Lundgaard & Tegner 2004 from plagioclase_reference.py: D(Fe3+) and D(Fe2+) for the default melt,
// and the iron they put into an An74 plagioclase.
TEST(LundgaardTegner2004, PartitionCoefficientsAndIronOfThePlagioclase) {
  const TAnalysis melt = WorkingMelt(kDefaultMelt);
  TAnalysis wt = melt;
  TMoleConversions().atom_wt(wt);
  double D3 = 0, D2 = 0;
  PlagioclaseFeD(wt, D3, D2);
  EXPECT_NEAR(D3, 0.3976626028, 1e-10);
  EXPECT_NEAR(D2, 0.0366691252, 1e-10);

  // Without iron in the melt the plagioclase takes none; sulfide holding all the Fe2+ leaves none.
  TOxides noIron = kDefaultMelt;
  noIron.FeOtotal = 0;
  const TPlagioclaseIron none = LundgaardTegner2004Iron(WorkingMelt(noIron), PlagioclaseFormula(0.26).p);
  EXPECT_EQ(none.Fe3, 0);
  EXPECT_EQ(none.Fe2, 0);
  TOxides littleIron = kDefaultMelt;
  littleIron.FeOtotal = 0.05;
  const TPlagioclaseIron sulfidic =
      LundgaardTegner2004Iron(WorkingMelt(littleIron, 0, 0, 0, 5000), PlagioclaseFormula(0.26).p);
  EXPECT_EQ(sulfidic.Fe2, 0);
  EXPECT_EQ(sulfidic.Fe3, 0);
}

// ---- The plagioclase every model writes ----

// The oxides a model predicts, without and with the iron option.
TUndetermined Undetermined(const std::string& model, bool iron) {
  std::vector<int> predicted = {oxSiO2, oxAl2O3, oxCaO, oxNa2O};
  if (iron) predicted.insert(predicted.end(), {oxFe2O3, oxFeO});
  if (model == "Danyushevsky 2001") predicted.insert(predicted.end(), {oxFe2O3, oxMgO});
  return test::PredictedOnly(predicted);
}

TEST_F(PlagioclaseModels, EveryWrittenPlagioclaseIsAFeldsparOfOneHundredGrams) {
  for (const std::string& name : kModels)
    for (bool iron : {false, true})
      for (const TAssemblage& melt : {DefaultMelt(1), BasalticAndesite(5000)}) {
        SCOPED_TRACE(name + (iron ? ", with iron" : ", without iron") + ", " +
                     std::to_string(ModelPressure(melt)) + " bar");
        WithIron(iron);
        TAssemblage a = melt;
        a.Data.push_back(a.Data[0]);
        a.Data[1].Phase = "Plagioclase";  // a plagioclase already present is replaced, not duplicated
        double T = 0, an = -1;
        Model(name).Get_Temperature(a, "MLA", T);
        Writer(name, a).Get_Mineral_Composition(a, T, an);
        ASSERT_EQ(a.Data.size(), 2u);
        const TAnalysis& pl = PhaseOf(a, "Plagioclase");
        EXPECT_EQ(pl.Name, "test_Plagioclase");
        EXPECT_EQ(pl.Volatiles[volH].value, 0);
        test::ExpectWrittenMineral(pl, Undetermined(name, iron));
        double oxygen = 0, cations = 0;
        for (size_t i = 0; i < NOxides; ++i) {
          oxygen += pl.Val[i] * OxygenPerCation[i];
          cations += pl.Val[i];
        }
        // Five cations to eight oxygens, Si = 2 + Na on that basis, and An what the formula gives.
        EXPECT_NEAR(oxygen / cations, 8.0 / 5, 1e-12);
        EXPECT_NEAR((pl.Val[oxSiO2] - pl.Val[oxNa2O]) / cations * 5, 2, 1e-12);
        EXPECT_NEAR(an, pl.Val[oxCaO] / (pl.Val[oxCaO] + pl.Val[oxNa2O]), 1e-12);
        EXPECT_GT(an, 0.3);
        EXPECT_LT(an, 0.95);
      }
}

// Nathan & Van Kirk 1978 and Danyushevsky 2001 give their plagioclase in closed form: T is not used.
TEST_F(PlagioclaseModels, ClosedFormPlagioclasesDoNotDependOnTheTemperaturePassed) {
  for (const char* name : {"Nathan & VanKirk 1978", "Danyushevsky 2001"}) {
    TAssemblage cold = BasalticAndesite(), hot = BasalticAndesite();
    double anCold = 0, anHot = 0;
    Model(name).Get_Mineral_Composition(cold, 1000, anCold);
    Model(name).Get_Mineral_Composition(hot, 1800, anHot);
    EXPECT_EQ(anCold, anHot) << name;
    EXPECT_EQ(PhaseOf(cold, "Plagioclase"), PhaseOf(hot, "Plagioclase")) << name;
  }
}

// A melt without iron or sulfide: the option adds no iron, only marks Fe2O3 and FeO as predicted.
TEST_F(PlagioclaseModels, WithoutIronInTheMeltTheIronOptionChangesOnlyTheUndFlags) {
  TOxides ox = kDefaultMelt;
  ox.FeOtotal = 0;
  const TAssemblage melt = WithMelt(WorkingMelt(ox), 1);
  for (const std::string& name : kModels) {
    SCOPED_TRACE(name);
    double T = 0, anOff = 0, anOn = 0;
    Model(name).Get_Temperature(melt, "MLA", T);
    TAssemblage off = melt, on = melt;
    WithIron(false);
    Model(name).Get_Mineral_Composition(off, T, anOff);
    WithIron(true);
    Model(name).Get_Mineral_Composition(on, T, anOn);
    EXPECT_EQ(anOn, anOff);
    const TAnalysis &a = PhaseOf(off, "Plagioclase"), &b = PhaseOf(on, "Plagioclase");
    for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(b.Val[i], a.Val[i], 1e-14) << OxideNames[i];
    EXPECT_EQ(b.Und, Undetermined(name, true));
    EXPECT_EQ(a.Und, Undetermined(name, false));
  }
}

// ---- Melts the equations cannot take ----

struct TOddMelt {
  const char* label;
  TOxides ox;
  double h2o;
  // Model -> expected refusal: the end of the model error's text, or "FatalError" for the abort of
  // the two-lattice conversions; any model not named must answer.
  std::map<std::string, std::string> refused;
};

const std::string kNoCaO = "it holds no CaO, which its anorthite component assumes.";
const std::string kNoAlkali = "it holds neither Na2O nor K2O, which its lambda term needs.";
const std::string kNaOverAl = "its Na exceeds its Al, which leaves no anorthite component.";

std::map<std::string, std::string> AllModels(const std::string& text) {
  std::map<std::string, std::string> m;
  for (const std::string& name : kModels) m[name] = text;
  return m;
}

const std::vector<TOddMelt> kOddMelts = {
    {"no SiO2", {0, 1, 15, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1}, 0, AllModels("it holds no SiO2.")},
    {"no Al2O3", {50, 1, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1}, 0, AllModels("it holds no Al2O3.")},
    {"no CaO, no Na2O", {50, 1, 15, 9, 0.1, 10, 0, 0, 0.2, 0.1, 0.1}, 0, AllModels("it holds neither CaO nor Na2O.")},
    {"no CaO",
     {50, 1, 15, 9, 0.1, 10, 0, 2.5, 0.2, 0.1, 0.1},
     1,
     {{"Weaver & Langmuir 1990", kNoCaO}, {"Langmuir et al. 1992", kNoCaO}, {"Danyushevsky 2001", kNoCaO}}},
    {"no Na2O", {50, 1, 15, 9, 0.1, 10, 12, 0, 0.2, 0.1, 0.1}, 0, {}},
    {"no Na2O, no K2O",
     {50, 1, 15, 9, 0.1, 10, 12, 0, 0, 0.1, 0.1},
     0,
     {{"Ariskin et al. 1993", kNoAlkali}, {"Ariskin Barmina 1990", kNoAlkali}, {"Pletchov & Gerya 1998", kNoAlkali}}},
    {"peralkaline",
     {70, 0.3, 8, 5, 0.1, 0.5, 1, 7, 4, 0, 0},
     2,
     {{"Ariskin et al. 1993", "FatalError"},
      {"Ariskin Barmina 1990", "FatalError"},
      {"Pletchov & Gerya 1998", "FatalError"},
      {"Nielsen 1985", "FatalError"},
      {"Nielsen & Dungan 1983", "FatalError"},
      {"Weaver & Langmuir 1990", kNaOverAl},
      {"Langmuir et al. 1992", kNaOverAl},
      {"Danyushevsky 2001", kNaOverAl}}},
    {"no MgO, no FeO (a haplogranite)",
     {75, 0, 13, 0, 0, 0, 1, 4, 4, 0, 0},
     0,
     {{"Danyushevsky 2001", "the olivine liquidus its correction needs (Ford et al. 1983) cannot be found."}}},
    // The olivine liquidus of such a melt (Ford et al. 1983) is absurd.
    {"sulfide holding all the ferrous iron",
     {50, 1, 15, 0.05, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1},
     0,
     {{"Danyushevsky 2001", "Ford et al. 1983) leaves no temperature."}}},
};

// Every model either refuses the melt with its own clear message or gives a finite temperature and
// a plagioclase without a negative or undefined amount; never NaN, never a made-up number.
TEST_F(PlagioclaseModels, MeltsTheEquationsCannotTakeAreRefusedByName) {
  for (const TOddMelt& odd : kOddMelts)
    for (bool iron : {false, true})
      for (const std::string& name : kModels) {
        SCOPED_TRACE(std::string(odd.label) + " / " + name + (iron ? " / with iron" : ""));
        WithIron(iron);
        const TAssemblage melt =
            WithMelt(WorkingMelt(odd.ox, 0.1, odd.h2o, 0, std::string(odd.label).rfind("sulfide", 0) == 0 ? 5000 : 0),
                     1000);
        const auto expected = odd.refused.find(name);
        TModel& model = Model(name);
        model.SError_Message.clear();
        State().CalcErrorMessage.clear();
        TAssemblage a = melt;
        double T = 0, an = -1;
        if (expected == odd.refused.end()) {
          ASSERT_NO_THROW(model.Get_Temperature(a, "MLA", T));
          EXPECT_TRUE(std::isfinite(T) && T > 0) << T;
          ASSERT_NO_THROW(Writer(name, a).Get_Mineral_Composition(a, T, an));
          EXPECT_TRUE(an >= 0 && an <= 1) << an;
          for (double v : PhaseOf(a, "Plagioclase").Val) EXPECT_TRUE(std::isfinite(v) && v >= 0) << v;
          continue;
        }
        const std::string prefix = "Model " + name + " cannot be applied to this melt: ";
        if (expected->second == "FatalError") {
          EXPECT_THROW(model.Get_Temperature(a, "MLA", T), FatalError);
          EXPECT_NE(State().CalcErrorMessage.find("The chosen model " + name + " is not applicable"), std::string::npos);
        } else {
          const auto refusedWith = [&](const std::string& message) {
            return message.rfind(prefix, 0) == 0 && message.size() >= prefix.size() + expected->second.size() &&
                   message.compare(message.size() - expected->second.size(), std::string::npos, expected->second) == 0;
          };
          EXPECT_THROW(model.Get_Temperature(a, "MLA", T), EModelError_GetT);
          EXPECT_TRUE(refusedWith(model.SError_Message)) << model.SError_Message;
          model.SError_Message.clear();
          // Danyushevsky's plagioclase does not need the olivine liquidus.
          if (expected->second.find("Ford") == std::string::npos) {
            EXPECT_THROW(model.Get_Mineral_Composition(a, 1400, an), EModelError_GetComposition);
            EXPECT_TRUE(refusedWith(model.SError_Message)) << model.SError_Message;
          }
        }
        EXPECT_FALSE(model.Flag_FindSolution);
        EXPECT_EQ(a.Data.size(), 1u) << "no plagioclase is written";
        model.SError_Message.clear();
      }
}

// Where plagioclase comes long after olivine (a picrite, a komatiite) every model gives a plausible
// liquidus or says that it does not; Danyushevsky's olivine correction, a quadratic fitted near
// basaltic olivine liquidus temperatures, would put it some 400 degrees too low.
TEST_F(PlagioclaseModels, OlivineRichMeltsGetAPlausibleLiquidusOrAWarning) {
  for (const TOxides& ox : {kPicrite, kKomatiite}) {
    const TAssemblage melt = WithMelt(WorkingMelt(ox), 1);
    for (const std::string& name : kModels) {
      SCOPED_TRACE(name + (ox.MgO == kPicrite.MgO ? ", picrite" : ", komatiite"));
      TModel& model = Model(name);
      model.SError_Message.clear();
      double T = 0;
      model.Get_Temperature(melt, "MLA", T);
      const double tC = T - 273.15;
      if (name == "Danyushevsky 2001") {
        EXPECT_LT(tC, 900);
        EXPECT_NE(model.SError_Message.find("lies far outside the calibration of Danyushevsky 2001"), std::string::npos)
            << model.SError_Message;
      } else {
        EXPECT_EQ(model.SError_Message, "");
        EXPECT_GT(tC, 750);
        EXPECT_LT(tC, 1150);
      }
      model.SError_Message.clear();
    }
  }
  // The default melt lies inside the calibration: no warning.
  double T = 0;
  Model("Danyushevsky 2001").Get_Temperature(DefaultMelt(), "MLA", T);
  EXPECT_EQ(Model("Danyushevsky 2001").SError_Message, "");
}

// ---- Pletchov & Gerya 1998 ----

// An from plagioclase_reference.py for the default melt at its liquidus (1467.086632 K, 1 bar) and
// water activities 0, 0.5 and 1.
TEST_F(PlagioclaseModels, Pletchov1998AnorthiteFollowsTheWaterActivity) {
  const TAnalysis melt = WorkingMelt(kDefaultMelt);
  const double caNa = melt.Val[oxCaO] / melt.Val[oxNa2O];
  const double T = 1467.086632;
  EXPECT_NEAR(TModelPlagioclase_Pletchov1998::Anorthite(T, 1, caNa, 0), 0.7399863273, 1e-9);
  EXPECT_NEAR(TModelPlagioclase_Pletchov1998::Anorthite(T, 1, caNa, 0.5), 0.8436057451, 1e-9);
  EXPECT_NEAR(TModelPlagioclase_Pletchov1998::Anorthite(T, 1, caNa, 1), 0.9084950488, 1e-9);
  // Without Na the plagioclase is anorthite, without Ca albite, not undefined.
  EXPECT_EQ(TModelPlagioclase_Pletchov1998::Anorthite(T, 1, INFINITY, 0.5), 1);
  EXPECT_EQ(TModelPlagioclase_Pletchov1998::Anorthite(T, 1, 0, 0.5), 0);

  // A melt at or above its H2O solubility has c = 1; a dry melt c = 0 and needs no fluid model.
  TAssemblage wet = WithMelt(melt, 1);
  wet.Data[0].Volatiles[volH].value = 0.2;
  for (double ratio : {1.0, 0.7}) {
    TPletchovAtSolubility saturated(ctx->Registry(), ratio);
    TAssemblage a = wet;
    double an = 0;
    saturated.Get_Mineral_Composition(a, T, an);
    EXPECT_NEAR(an, TModelPlagioclase_Pletchov1998::Anorthite(T, 1, caNa, 1), 1e-12) << ratio;
  }
  TAssemblage dry = WithMelt(melt, 1);
  double an = 0;
  Model("Pletchov & Gerya 1998").Get_Mineral_Composition(dry, T, an);
  EXPECT_NEAR(an, 0.7399863273, 1e-9);

  // Through the fluid model: a water activity from the H2O solubility, or the model's own error.
  TAssemblage a = wet;
  try {
    Model("Pletchov & Gerya 1998").Get_Mineral_Composition(a, T, an);
    EXPECT_GT(an, 0.7399863273);
    EXPECT_LE(an, 0.99);
  } catch (const EModelError_GetComposition& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Model Pletchov & Gerya 1998 cannot be applied to this melt: ", 0), 0u)
        << e.what();
  }
}

// Pletchov & Gerya 1998 with the H2O solubility it finds through the pure-H2O fluid model open to
// the test.
class TPletchovSolubility : public TModelPlagioclase_Pletchov1998 {
 public:
  explicit TPletchovSolubility(TRegistry& owner) { Owner = &owner; }
  double Solubility(const TAssemblage& a, double T) { return SaturatedMeltH(a, T); }
};

// A high-alumina arc basalt, whose H2O solubility under Moore et al. 1998 tops out near 22 wt% at
// many kbar: the model used to refuse it at any H2O and pressure. Its H2O solubility is that of the
// published equation, worked out independently (Moore et al. 1998 at 1150 degrees C: 3.209, 4.639,
// 5.703 and 6.585 wt% at 1 to 4 kbar), and at 1 to 4 wt% H2O and 1 to 4 kbar the model gives a
// liquidus and a plagioclase, richer in An the wetter the melt.
TEST_F(PlagioclaseModels, Pletchov1998AnswersOnAWetArcBasalt) {
  constexpr TOxides kArcBasalt{50.5, 0.9, 18.5, 8.5, 0.17, 6.0, 10.5, 2.8, 0.7, 0.15, 0};
  TPletchovSolubility solubility(ctx->Registry());
  const double kSolubility[] = {3.209201, 4.639341, 5.702611, 6.584971};
  for (int kbar = 1; kbar <= 4; ++kbar) {
    SCOPED_TRACE(std::to_string(kbar) + " kbar");
    const TAssemblage a = WithMelt(WorkingMelt(kArcBasalt, 0.1, 2), kbar * 1000.0);
    EXPECT_NEAR(solubility.Solubility(a, 1423.15) * 9, kSolubility[kbar - 1], 2e-5);
    double previous = 0;
    for (int h2o = 1; h2o <= 4; ++h2o) {
      SCOPED_TRACE(std::to_string(h2o) + " wt% H2O");
      TAssemblage melt = WithMelt(WorkingMelt(kArcBasalt, 0.1, h2o), kbar * 1000.0);
      TModel& model = Model("Pletchov & Gerya 1998");
      double T = 0, an = 0;
      ASSERT_NO_THROW(model.Get_Temperature(melt, "test", T));
      EXPECT_GT(T, 1073.15);
      EXPECT_LT(T, 1673.15);
      TAssemblage at = melt;
      ASSERT_NO_THROW(model.Get_Mineral_Composition(at, T, an));
      EXPECT_GT(an, 0.5);
      EXPECT_LE(an, 0.99);
      // At one temperature the water activity, and with it An, rises with the melt's H2O.
      at = melt;
      ASSERT_NO_THROW(model.Get_Mineral_Composition(at, 1423.15, an));
      EXPECT_GT(an, previous);
      previous = an;
    }
  }
}

// An is capped at 0.99: a melt with little Na.
TEST_F(PlagioclaseModels, Pletchov1998NeverWritesMoreThanAn99) {
  TOxides ox = kDefaultMelt;
  ox.Na2O = 0.05;
  TAssemblage a = WithMelt(WorkingMelt(ox), 1);
  double T = 0, an = 0;
  Model("Pletchov & Gerya 1998").Get_Temperature(a, "MLA", T);
  Model("Pletchov & Gerya 1998").Get_Mineral_Composition(a, T, an);
  EXPECT_EQ(an, 0.99);
}

// ---- Danyushevsky 2001 ----

TEST_F(PlagioclaseModels, Danyushevsky2001DryTemperatureMovesByTheCotecticGap) {
  TModel& model = Model("Danyushevsky 2001");
  const TAssemblage dry = DefaultMelt(), wet = BasalticAndesite();
  double tDry = 0, tWet = 0;
  model.Get_Temperature(dry, "MLA", tDry);
  model.Get_Temperature(wet, "MLA", tWet);
  State().CotecticTGap = 12.5;
  double tDryGap = 0, tWetGap = 0;
  model.Get_Temperature(dry, "MLA", tDryGap);
  model.Get_Temperature(wet, "MLA", tWetGap);
  EXPECT_NEAR(tDryGap - tDry, 12.5, 1e-9);
  EXPECT_EQ(tWetGap, tWet);  // a hydrous melt takes the H2O terms instead
}

// The transformed An of Weaver & Langmuir is capped at 0.99 before the pressure term takes its
// share; far beyond the calibration that share would pass below An 0, where it stops.
TEST_F(PlagioclaseModels, Danyushevsky2001AnorthiteCapAndPressureTerm) {
  TOxides ox = kDefaultMelt;
  ox.Na2O = 0;  // Weaver & Langmuir: anorthite
  TModel& model = Model("Danyushevsky 2001");
  double tWL = 0, an = 0;
  Model("Weaver & Langmuir 1990").Get_Temperature(WithMelt(WorkingMelt(ox), 1), "not used", tWL);
  for (double P : {1.0, 5000.0}) {
    TAssemblage a = WithMelt(WorkingMelt(ox), P);
    model.Get_Mineral_Composition(a, 0, an);
    EXPECT_NEAR(an, 0.99 - (P - 1) * 2575.3 / 1000 / tWL / 100, 1e-9) << P;
  }
  TAssemblage deep = BasalticAndesite(100000);
  model.Get_Mineral_Composition(deep, 0, an);
  EXPECT_EQ(an, 0);
  EXPECT_EQ(PhaseOf(deep, "Plagioclase").Val[oxCaO], 0);
}

// ---- The olivine–plagioclase cotectic of the Danyushevsky 2001 models ----

// The melt H2O that brings the Danyushevsky plagioclase liquidus down to the Danyushevsky olivine
// one, with the melt's Fe2+/Fe3+ held at 9. Dry liquidus temperatures from plagioclase_reference.py.
class Cotectic : public PlagioclaseModels {
 protected:
  double MeltH2O(const TAssemblage& a) {
    TParameters p = ctx->Parameters;
    p.fugacity.buffer = false;
    p.fugacity.Fe3Fo = false;
    p.fugacity.Fe3_separate = false;
    p.fugacity.Fe_ratio = true;
    p.fugacity.Fe2_Fe3_const = 9;
    TOxidationState ox(ctx->Registry());
    TModelH2O_Danyushevsky2001 model(ox, p);
    double h = -1;
    model.getMeltH2O(a, 0, h);
    EXPECT_EQ(model.Error_Message1, "");
    error = model.SError_Message;
    return h;
  }
  double Liquidus(int mineral, const TAssemblage& a) {
    double T = 0;
    ctx->Registry().MineralSet(mineral).getByName("Danyushevsky 2001")->Get_Temperature(a, "MLA", T);
    return T;
  }
  std::string error;
};

TEST_F(Cotectic, TheEstimatedH2OPutsBothDanyushevskyLiquidiTogether) {
  // Dry: olivine 1391.760155 K, plagioclase 1475.666923 K; ((Tpl - Tol) / 47.3464)^(1/0.684861) / 9.
  TAssemblage a = BasalticAndesite();
  const double h = MeltH2O(a);
  EXPECT_NEAR(h, 0.2562238145, 2e-6);
  EXPECT_EQ(error, "");
  a.Data[0].Volatiles[volH].value = h;
  EXPECT_NEAR(Liquidus(phPlagioclase, a), Liquidus(phOlivine, a), 2e-3);
}

// A dry plagioclase liquidus 14 K under the olivine one: no H2O, and the gap the plagioclase model
// closes. A second estimate for the same melt finds the same gap.
TEST_F(Cotectic, ASmallGapIsClosedByThePlagioclaseModel) {
  TOxides ox = kDefaultMelt;
  ox.MgO = 8.5;
  const TAssemblage a = WithMelt(WorkingMelt(ox), 1);
  for (int estimate = 1; estimate <= 2; ++estimate) {
    SCOPED_TRACE(estimate);
    EXPECT_EQ(MeltH2O(a), 0);
    EXPECT_NEAR(State().CotecticTGap, 1484.016886 - 1470.033007, 2e-3);
    EXPECT_NEAR(Liquidus(phPlagioclase, a), Liquidus(phOlivine, a), 2e-3);
  }
}

}  // namespace
}  // namespace magmarin
