// Calibration ranges: a melt or condition outside a model's calibration is flagged, with the
// variable, its value and the bounds; a model that does not read H2O is flagged for a wet melt
// without an H2O correction; ordinary uses inside every range carry nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "models/calibration.h"
#include "models/registry.h"
#include "tests/models/melt_fixture.h"

namespace magmarin {
namespace {

using test::TOxides;
using test::WorkingMelt;
using V = TCalibrationVariable;

// Published-type melts, oxide wt% with the total iron as FeO.
const TOxides kMorb{50, 1, 15, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};  // the program's default melt
const TOxides kKomatiite{45.5, 0.3, 6.5, 10.5, 0.18, 28, 6.5, 0.5, 0.05, 0.02, 0.35};
const TOxides kRhyolite{76, 0.1, 12.5, 1.0, 0.05, 0.1, 0.6, 3.8, 4.8, 0.02, 0};
const TOxides kArcBasalt{51, 0.9, 17, 9, 0.17, 6.5, 10.5, 2.8, 0.7, 0.2, 0.03};
const TOxides kSilicaPoor{38, 2, 14, 13, 0.2, 12, 14, 3.5, 1.5, 0.8, 0};

class Calibration : public ::testing::Test {
 protected:
  void SetUp() override { reg = BuildRegistry(); }
  TModel& Model(int list, const std::string& name) {
    const TSetOfModels& set = list < NMinerals ? reg->MineralSet(list + 1) : reg->SaturationModels;
    TModel* m = set.getByName(name);
    if (m == nullptr) throw std::runtime_error("no model " + name);
    return *m;
  }
  std::unique_ptr<TRegistry> reg;
};

constexpr int kSat = NMinerals;  // the saturation set in the cases below

struct TCase {
  const char* what;
  int list;  // mineral number - 1, or kSat
  const char* model;
  TOxides melt;
  double h2o, pBar, tC;
  bool h2oCorrection;
  std::vector<V> flagged;  // the variables out of range, in order
  bool ignoresH2O;
};

const std::vector<TCase> kCases = {
    // Gaetani & Watson 2002 gives this komatiite an olivine liquidus near 850 C (others near 1530 C).
    {"komatiite, Gaetani & Watson",
     phOlivine - 1,
     "Gaetani & Watson 2002",
     kKomatiite,
     0,
     1,
     1530,
     false,
     {V::MgO},
     false},
    // The default fluid model gives this rhyolite 9.66 kbar (Moore 1998 and VolatileCalc ~1.93).
    {"wet rhyolite, Iacono-Marziano (fluid)",
     phFluid - 1,
     "Iacono-Marziano et al 2012",
     kRhyolite,
     6,
     9660,
     800,
     false,
     {V::SiO2, V::MgO, V::T},
     false},
    {"wet rhyolite, Iacono-Marziano (saturation)",
     kSat,
     "Iacono-Marziano et al 2012",
     kRhyolite,
     6,
     9660,
     800,
     false,
     {V::SiO2, V::MgO, V::T},
     false},
    {"MORB, Gaetani & Watson", phOlivine - 1, "Gaetani & Watson 2002", kMorb, 0, 1, 1250, false, {}, false},
    {"38 wt% SiO2, VolatileCalc",
     kSat,
     "Newman & Lowenstern 2002",
     kSilicaPoor,
     2,
     1500,
     1200,
     false,
     {V::SiO2},
     false},
    {"MORB at 5 kbar, Roeder & Emslie",
     phOlivine - 1,
     "Roeder & Emslie 1970",
     kMorb,
     0,
     5000,
     1250,
     false,
     {V::P},
     false},
    {"MORB at 1 bar, 1100 C, Roeder & Emslie",
     phOlivine - 1,
     "Roeder & Emslie 1970",
     kMorb,
     0,
     1,
     1100,
     false,
     {V::T},
     false},
    // Moore et al. 1998 was fitted to liquids of up to 6.75 wt% MgO and from 2.83 wt% Na2O + K2O.
    {"MORB at 5 kbar, Moore",
     kSat,
     "Moore et al. 1998",
     kMorb,
     3,
     5000,
     1200,
     false,
     {V::MgO, V::Alkalis, V::P},
     false},
    // Pigeonite of Bolikhovskaya 1996 does not read H2O and has no recorded range (only the H2O-blind
    // check speaks); olivine of Danyushevsky 2001 reads H2O.
    {"arc basalt 4 wt% H2O, H2O-blind pigeonite",
     phPigeonite - 1,
     "Bolikhovskaya et al. 1996",
     kArcBasalt,
     4,
     2000,
     1100,
     false,
     {},
     true},
    {"the same with an H2O correction on",
     phPigeonite - 1,
     "Bolikhovskaya et al. 1996",
     kArcBasalt,
     4,
     2000,
     1100,
     true,
     {},
     false},
    {"arc basalt 4 wt% H2O, Danyushevsky olivine",
     phOlivine - 1,
     "Danyushevsky 2001",
     kArcBasalt,
     4,
     2000,
     1100,
     false,
     {},
     false},
    // The olivine-clinopyroxene cotectic pressure of this komatiite (36 kbar) stands on Danyushevsky
    // 2001 olivine and clinopyroxene, both for mid-ocean ridge and backarc basin basalts.
    {"komatiite, Danyushevsky clinopyroxene",
     phClinopyroxene - 1,
     "Danyushevsky 2001",
     kKomatiite,
     0,
     1,
     1300,
     false,
     {V::MgO},
     false},
    {"wet rhyolite, Langmuir plagioclase",
     phPlagioclase - 1,
     "Langmuir et al. 1992",
     kRhyolite,
     6,
     2000,
     800,
     false,
     {V::SiO2, V::Alkalis},
     true},
    {"MORB at 5 kbar, Ariskin & Barmina magnetite",
     phMagnetite - 1,
     "Ariskin & Barmina 1999",
     kMorb,
     0,
     5000,
     1100,
     false,
     {V::P},
     false},
    {"rhyolite at 1 bar, Ariskin & Nikolaev spinel",
     phSpinel - 1,
     "Ariskin & Nikolaev 1996",
     kRhyolite,
     0,
     1,
     900,
     false,
     {V::SiO2},
     false},
    {"0.3 wt% H2O counts as dry",
     phPigeonite - 1,
     "Bolikhovskaya et al. 1996",
     kArcBasalt,
     0.3,
     1,
     1200,
     false,
     {},
     false},
    // Bounded by the kind of melt (no calibration range read): a rhyolite is no basalt for the
    // sulfide of Kiseeva & Wood 2015, a basalt grows no quartz, a rhyolite no pigeonite.
    {"rhyolite, Kiseeva & Wood sulfide",
     phSulfide - 1,
     "Kiseeva & Wood 2015",
     kRhyolite,
     0,
     1,
     900,
     false,
     {V::SiO2, V::Alkalis},
     false},
    {"basalt, Plechov quartz",
     phQuartz - 1,
     "Plechov et al 2023",
     kArcBasalt,
     0,
     1,
     900,
     false,
     {V::SiO2},
     false},
    {"rhyolite, pigeonite",
     phPigeonite - 1,
     "Ariskin et al. 1993",
     kRhyolite,
     0,
     1,
     1000,
     false,
     {V::SiO2},
     false},
    {"silica-poor alkaline melt, nepheline",
     phNepheline - 1,
     "Nathan & VanKirk 1978",
     kSilicaPoor,
     0,
     1,
     1100,
     false,
     {},
     false},
};

TEST_F(Calibration, UsesOutsideTheCalibrationAreFlaggedWithTheirVariableAndOnlyThose) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const TModel& m = Model(c.list, c.model);
    const auto warnings =
        CheckCalibration(m, WorkingMelt(c.melt, 0.1, c.h2o), c.pBar, c.tC + 273.15, c.h2oCorrection);
    std::vector<V> flagged;
    bool ignores = false;
    for (const auto& w : warnings) {
      EXPECT_NE(w.Message.find(m.SName), std::string::npos) << w.Message;
      if (w.IgnoresH2O)
        ignores = true;
      else
        flagged.push_back(w.Variable);
    }
    EXPECT_EQ(flagged, c.flagged);
    EXPECT_EQ(ignores, c.ignoresH2O);
  }
}

TEST_F(Calibration, AWarningNamesTheValueAndTheRange) {
  // The komatiite free of volatiles: 28 g MgO in 98.4 g of oxides, and the oxygen a tenth of its
  // iron gains as Fe2O3.
  const TAnalysis melt = WorkingMelt(kKomatiite, 0.1);
  const double ironGain = 0.1 * 10.5 * (159.69 / 2 / 71.85 - 1);
  const double mgo = 28 / (98.4 + ironGain) * 100;
  const auto w = CheckCalibration(Model(phOlivine - 1, "Gaetani & Watson 2002"), melt, 1, 1803.15);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_NEAR(w[0].Value, mgo, 0.02);
  EXPECT_TRUE(std::isnan(w[0].Min));
  EXPECT_EQ(w[0].Max, 18);
  EXPECT_NE(w[0].Message.find("MgO 28.4"), std::string::npos) << w[0].Message;
  EXPECT_NE(w[0].Message.find("up to 18.00 wt%"), std::string::npos) << w[0].Message;

  // Just past a bound, the value carries the digits that tell it from the bound.
  TCalibrationMelt edge;
  edge.SiO2 = 52.0031;
  const auto past = CheckCalibration(Model(phOlivine - 1, "Danyushevsky 2001"), edge, 1, 1473.15);
  ASSERT_EQ(past.size(), 1u);
  EXPECT_NE(past[0].Text.find("SiO2 52.003 wt% is outside its calibration (41.00 to 52.00 wt%)"),
            std::string::npos)
      << past[0].Text;

  const auto blind = CheckCalibration(Model(phPigeonite - 1, "Bolikhovskaya et al. 1996"),
                                      WorkingMelt(kArcBasalt, 0.1, 4), 1, 1373);
  ASSERT_EQ(blind.size(), 1u);
  // 4 g H2O beside 98.8 g of oxides (and the oxygen of the ferric iron): wt% of the whole melt.
  EXPECT_NEAR(blind[0].Value, 4 / (98.8 + 0.1 * 9 * (159.69 / 2 / 71.85 - 1) + 4) * 100, 1e-3);
  EXPECT_NE(blind[0].Message.find("does not read the melt's H2O (3.89 wt%)"), std::string::npos)
      << blind[0].Message;
}

// The program's default melt, dry, at 1 bar and 1200 C under the default model of every set, the
// default redox models and the default saturation models: inside every published range but those
// that say why. Ariskin & Barmina 1999 were fitted at 1040-1150 C (their own liquidus of this melt is
// lower); the two saturation models calibrated from some pressure and H2O up extrapolate to 1 atm and
// a dry melt; and the shipped plagioclase, clinopyroxene and orthopyroxene experiments, which the
// default models of those minerals are tested on, hold no liquid as rich in MgO (their minerals join
// a basalt later), no clinopyroxene one as poor in alkalis and no orthopyroxene one at 1 atm. The
// felsic and foid minerals' default models are bounded by the melts those minerals crystallise from
// (dacites and rhyolites; silica-undersaturated alkaline melts): a basalt is none of them.
TEST_F(Calibration, TheDefaultMorbUnderTheDefaultModelsCarriesNoWarning) {
  const TAnalysis melt = WorkingMelt(kMorb, 0.1);
  std::vector<std::pair<int, const TModel*>> defaults;
  for (int mineral = 1; mineral <= NMinerals; ++mineral)
    if (const TModel* m = reg->MineralSet(mineral).getDefaultModel()) defaults.emplace_back(mineral, m);
  for (int i = 0; i < reg->SaturationModels.Count(); ++i)
    if (reg->SaturationModels.At(i)->BinUseDefault) defaults.emplace_back(0, reg->SaturationModels.At(i));
  for (int i = 0; i < reg->OxidationModels.Count(); ++i)
    if (reg->OxidationModels.At(i)->BInCalculations_M_Oxidation)
      defaults.emplace_back(0, reg->OxidationModels.At(i));
  ASSERT_GE(defaults.size(), 17u);
  const std::map<std::pair<int, std::string>, std::vector<V>> said = {
      {{phIlmenite, "Ariskin & Barmina 1999"}, {V::T}},
      {{phMagnetite, "Ariskin & Barmina 1999"}, {V::T}},
      {{phPlagioclase, "Ariskin et al. 1993"}, {V::MgO}},
      {{phClinopyroxene, "Ariskin et al. 1993"}, {V::MgO, V::Alkalis}},
      {{phOrthopyroxene, "Bolikhovskaya et al. 1996"}, {V::SiO2, V::MgO, V::P}},
      {{phFluid, "Iacono-Marziano et al 2012"}, {V::P, V::H2O}},
      {{0, "Iacono-Marziano et al 2012"}, {V::P, V::H2O}},
      {{0, "Zajacz & Tsay 2019"}, {V::P, V::H2O}},
      {{phQuartz, "Plechov et al 2023"}, {V::SiO2}},
      {{phOrthoclase, "Nathan & VanKirk 1978"}, {V::SiO2}},
      {{phNepheline, "Nathan & VanKirk 1978"}, {V::Alkalis}},
      {{phLeucite, "Nathan & VanKirk 1978"}, {V::Alkalis}},
  };
  for (const auto& [mineral, m] : defaults) {
    SCOPED_TRACE(m->SName);
    std::vector<V> flagged;
    for (const TCalibrationWarning& w : CheckCalibration(*m, melt, 1, 1473.15)) {
      flagged.push_back(w.Variable);
      // Below a lower bound of P or H2O of a published range: an extrapolation.
      if (m->CalibrationRange().Basis != TCalibrationRange::TBasis::Tested &&
          (w.Variable == V::P || w.Variable == V::H2O)) {
        EXPECT_TRUE(w.Extrapolation) << w.Message;
      }
    }
    const auto it = said.find({mineral, m->SName});
    EXPECT_EQ(flagged, it == said.end() ? std::vector<V>{} : it->second);
  }
}

// A range recorded under a name the registry spells otherwise would leave its model silent: each
// of these carries one.
TEST_F(Calibration, EveryRecordedRangeReachesItsModel) {
  const std::vector<std::pair<int, const char*>> ranged = {{phOlivine - 1, "Gaetani & Watson 2002"},
                                                           {phOlivine - 1, "Danyushevsky 2001"},
                                                           {phPlagioclase - 1, "Danyushevsky 2001"},
                                                           {phClinopyroxene - 1, "Danyushevsky 2001"},
                                                           {phOlivine - 1, "Langmuir et al. 1992"},
                                                           {phPlagioclase - 1, "Langmuir et al. 1992"},
                                                           {phClinopyroxene - 1, "Langmuir et al. 1992"},
                                                           {phOlivine - 1, "Roeder & Emslie 1970"},
                                                           {phOlivine - 1, "Weaver & Langmuir 1990"},
                                                           {phSpinel - 1, "Ariskin & Nikolaev 1996"},
                                                           {phIlmenite - 1, "Ariskin & Barmina 1999"},
                                                           {phMagnetite - 1, "Ariskin & Barmina 1999"},
                                                           {phFluid - 1, "Iacono-Marziano et al 2012"},
                                                           {kSat, "Iacono-Marziano et al 2012"},
                                                           {kSat, "Moore et al. 1998"},
                                                           {kSat, "Newman & Lowenstern 2002"},
                                                           {kSat, "Wallace & Carmichael 1992"},
                                                           {kSat, "Li & Ripley 2005"},
                                                           {phPlagioclase - 1, "Nielsen & Dungan 1983"},
                                                           {kSat, "Smythe et al. 2017"},
                                                           {kSat, "Fortin et al. 2015"},
                                                           {kSat, "Zajacz & Tsay 2019"},
                                                           {kSat, "O'Neill 2021"},
                                                           {phSulfide - 1, "O'Neill 2021"},
                                                           {phOlivine - 1, "Herzberg & O'Hara 2002"},
                                                           {phSpinel - 1, "Nielsen 1985"},
                                                           {phIlmenite - 1, "Nielsen 1985"}};
  for (const auto& [list, name] : ranged) {
    SCOPED_TRACE(name);
    EXPECT_NE(Model(list, name).CalibrationRange().Basis, TCalibrationRange::TBasis::NotStated);
  }
  for (const char* name : {"Sack et al. 1980", "Kilinc et al. 1983", "Borisov et al 2018"}) {
    SCOPED_TRACE(name);
    const TModel* m = reg->OxidationModels.getByName(name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->CalibrationRange()[V::P].max, 0.00101325);
  }
  for (const char* name : {"Kress & Carmichael 1988", "Kress & Carmichael 1991", "O'Neill & Mavrogenes 2022",
                           "Boulliung & Wood 2023"}) {
    SCOPED_TRACE(name);
    const TModel* m = reg->OxidationModels.getByName(name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->CalibrationRange().Basis, TCalibrationRange::TBasis::Data);
  }
}

// The uses a petrologist meets: the wrong magma under a model says so, the right one does not.
// Melts in wt%, total iron as FeO; H2O in wt% of the melt.
TEST_F(Calibration, TheWrongMagmaUnderAModelSaysSoAndTheRightOneDoesNot) {
  const TOxides basanite{32, 4, 12, 17, 0.25, 8, 14, 5, 2.5, 1.2, 0.05};  // SiO2 33 wt% free of volatiles
  const TOxides basalticAndesite{57.5, 0.9, 17, 7.5, 0.15, 4.2, 7.8, 3.4, 1.2, 0.2, 0};
  struct TUse {
    const char* what;
    int list;
    const char* model;
    TOxides melt;
    double h2o, pBar, tC;
    std::vector<V> flagged;     // among the warnings
    std::vector<V> notFlagged;  // never among them
    const char* text;           // a part of the first warning's text
  };
  const std::vector<TUse> uses = {
      {"a dry rhyolite, Ford et al. 1983 (Fo 60, 1100 C)",
       phOlivine - 1,
       "Ford et al. 1983",
       kRhyolite,
       0,
       1,
       1100,
       {V::SiO2},
       {},
       "outside the experiments it was tested on"},
      {"a basanite of SiO2 33 wt%, Ariskin et al. 1993 plagioclase",
       phPlagioclase - 1,
       "Ariskin et al. 1993",
       basanite,
       0,
       1,
       1150,
       {V::SiO2},
       {},
       "outside the experiments it was tested on"},
      {"a komatiite, Putirka 2005 (C-D) at its 1742 C",
       phOlivine - 1,
       "Putirka 2005 (C-D)",
       kKomatiite,
       0,
       1,
       1742,
       {V::MgO, V::T},
       {},
       "outside the experiments it was tested on"},
      {"a rhyolite, Putirka 2005 (C-D) at its 489 C",
       phOlivine - 1,
       "Putirka 2005 (C-D)",
       kRhyolite,
       0,
       1,
       489,
       {V::SiO2, V::T},
       {},
       "outside the experiments it was tested on"},
      {"a basaltic andesite with 3 wt% H2O, Iacono-Marziano et al. 2012",
       kSat,
       "Iacono-Marziano et al 2012",
       basalticAndesite,
       3,
       1000,
       1100,
       {},
       {V::SiO2},
       ""},
      {"a dry MORB at 1 atm, Zajacz & Tsay 2019: an extrapolation",
       kSat,
       "Zajacz & Tsay 2019",
       kMorb,
       0,
       1,
       1200,
       {V::P, V::H2O},
       {V::SiO2},
       "P 0.001 kbar is below its calibration (0.300 to 30.000 kbar): an extrapolation"},
      {"a MORB at 2 kbar, Herzberg & O'Hara 2002",
       phOlivine - 1,
       "Herzberg & O'Hara 2002",
       kMorb,
       0,
       2000,
       1250,
       {},
       {V::P},
       ""},
  };
  for (const TUse& u : uses) {
    SCOPED_TRACE(u.what);
    const auto warnings =
        CheckCalibration(Model(u.list, u.model), WorkingMelt(u.melt, 0.1, u.h2o), u.pBar, u.tC + 273.15);
    auto has = [&](V v) {
      for (const auto& w : warnings)
        if (!w.IgnoresH2O && w.Variable == v) return true;
      return false;
    };
    for (V v : u.flagged) EXPECT_TRUE(has(v)) << CalibrationVariableName(v);
    for (V v : u.notFlagged) EXPECT_FALSE(has(v)) << CalibrationVariableName(v);
    if (u.flagged.empty() && u.notFlagged.empty()) {
      EXPECT_TRUE(warnings.empty());
    }
    if (*u.text != '\0') {
      ASSERT_FALSE(warnings.empty());
      EXPECT_NE(warnings[0].Text.find(u.text), std::string::npos) << warnings[0].Text;
    }
  }
}

// A tested range is the model's and says how far it was tested: the number of experiments and the
// RMSE there, and a text that is not mistaken for a published calibration.
TEST_F(Calibration, ATestedRangeSaysItIsNotAPublishedCalibration) {
  const TCalibrationRange& r = Model(phOlivine - 1, "Ford et al. 1983").CalibrationRange();
  ASSERT_EQ(r.Basis, TCalibrationRange::TBasis::Tested);
  EXPECT_GE(r.TestedN, 100);
  EXPECT_GT(r.TestedRMSE_C, 0);
  for (const auto& b : r.Bounds) EXPECT_LT(b.min, b.max);
  const std::string text = CalibrationRangeText(r);
  EXPECT_NE(text.find("[tested]"), std::string::npos) << text;
  EXPECT_NE(text.find("not a published calibration"), std::string::npos) << text;
}

// Every stated range names its source; a model with none stated says so.
TEST_F(Calibration, EveryStatedRangeNamesItsSource) {
  int stated = 0;
  reg->ForEachModel([&](int, int, const TModel* m) {
    const TCalibrationRange& r = m->CalibrationRange();
    bool any = false;
    for (const auto& b : r.Bounds) any = any || b.Stated();
    SCOPED_TRACE(m->SName);
    EXPECT_EQ(any, r.Basis != TCalibrationRange::TBasis::NotStated);
    if (any) {
      EXPECT_FALSE(r.Source.empty());
      ++stated;
    }
  });
  EXPECT_GE(stated, 10);
}

}  // namespace
}  // namespace magmarin
