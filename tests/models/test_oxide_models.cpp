// The spinel, ilmenite and magnetite models against numbers worked out independently from the
// published equations (tests/models/oxide_reference.py, which shares no code with the models), the
// oxides they write, their melt redox, and their refusals of melts they cannot take.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chemistry/conversions.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_ilm.h"
#include "models/models_mt.h"
#include "models/models_spl.h"
#include "models/registry.h"
#include "tests/models/melt_fixture.h"

namespace magmarin {
namespace {

using test::TOxides;
using test::WorkingMelt;
using test::PhaseOf;

constexpr TOxides kDefaultMelt{50, 1, 15, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
constexpr TOxides kFerrobasalt{48.5, 2.5, 13.0, 13.0, 0.22, 6.0, 10.5, 2.8, 0.45, 0.3, 0.03};


TAssemblage WithMelt(const TOxides& ox, double fe3Share, double pBar) {
  TAssemblage a;
  a.Name = "test";
  a.Data.push_back(WorkingMelt(ox, fe3Share));
  a.Parameters.pressure.value = pBar;  // the engines hold bar while models run
  return a;
}


// The melts and redox settings of the reference: Fe3+ share of the melt iron, pressure, the Fe
// oxidation model and the shift of the QFM buffer.
struct TCase {
  const TOxides* melt;
  double fe3Share;
  double pBar;
  const char* feModel;
  double shift;
};

const TCase kCases[] = {
    {&kDefaultMelt, 0.10, 1, "Borisov et al 2018", 0},
    {&kDefaultMelt, 0.25, 5000, "Kress & Carmichael 1991", 1},
    {&kFerrobasalt, 0.10, 5000, "Borisov et al 2018", 0},
    {&kFerrobasalt, 0.25, 1, "Kress & Carmichael 1991", 1},
};

class OxideModels : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = CreateContext(&channel);
    ctx->SyncRunState();
  }
  TRegistry& Reg() { return ctx->Registry(); }
  TRunState& State() { return Reg().State; }
  TFugacity_control& Fugacity() { return State().ThreadParameters.fugacity; }
  TModel& Model(int phase, const std::string& name) {
    TModel* m = Reg().MineralSet(phase).getByName(name);
    if (m == nullptr) throw std::runtime_error("no model " + name);
    return *m;
  }
  // The redox setting of a case (the registry's defaults otherwise: QFM, Borisov et al 2018).
  TAssemblage Use(const TCase& c) {
    Fugacity().ModFor_Fe_Oxidation = Reg().RefOf(Reg().OxidationModels.getByName(c.feModel));
    Fugacity().BufShift = c.shift;
    State().CurrentLgfO2 = NoLgfO2;
    return WithMelt(*c.melt, c.fe3Share, c.pBar);
  }
  void UseBuffer(const char* name) { Fugacity().NBuf = Reg().RefOf(Reg().BufferModels.getItem(name)); }

  TRecordingChannel channel;
  std::unique_ptr<TContext> ctx;
};

// ---- Every model for both melts, two pressures and two redox states ----

struct TReference {
  int phase;
  const char* model;
  int c;         // case of kCases
  double T;      // liquidus, K
  double lgfo2;  // melt log fO2 the composition is computed at (0: none used)
  double parameter;
  std::array<double, NOxides> val;  // the oxide at T, moles per 100 g
  double o;
};

// From oxide_reference.py. The Nielsen 1985 spinel has no liquidus in case 1 (below).
const std::vector<TReference> kReference = {
    {phSpinel, "Ariskin & Nikolaev 1996", 0, 1510.478185, -7.87980466, 0.5954186534, {0.0000000000, 0.0077746174, 0.4107500807, 0.0495576849, 0.2045665761, 0.0000000000, 0.3433851029, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.6044971226}, 2.1607082461},
    {phSpinel, "Ariskin & Nikolaev 1996", 1, 1565.795988, -5.94163361, 0.6009617016, {0.0000000000, 0.0075406797, 0.3819077893, 0.1041672317, 0.1870860662, 0.0000000000, 0.3586141660, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.5751627245}, 2.1526382099},
    {phSpinel, "Ariskin & Nikolaev 1996", 2, 1415.020491, -8.61203501, 0.5534214087, {0.0000000000, 0.0331236156, 0.3577451820, 0.1669005311, 0.3143851704, 0.0000000000, 0.2358523308, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.4433348271}, 2.0684555425},
    {phSpinel, "Ariskin & Nikolaev 1996", 3, 1413.045749, -8.02542992, 0.6050241945, {0.0000000000, 0.0269638782, 0.3173315454, 0.1643883085, 0.3145025216, 0.0000000000, 0.2233294950, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.4860886667}, 2.0434725539},
    {phSpinel, "Nielsen 1985", 0, 1670.000000, 0.00000000, 0.3229229192, {0.0000000000, 0.0031026905, 0.7742109117, 0.0377580038, 0.1628909979, 0.0003185615, 0.4336050839, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.3692496094}, 2.3748478116},
    {phSpinel, "Nielsen 1985", 2, 1456.500000, 0.00000000, 0.4278107008, {0.0000000000, 0.1119816639, 0.3972852465, 0.1178335856, 0.4236327151, 0.0019226504, 0.2044871777, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2970395985}, 2.0722435168},
    {phSpinel, "Nielsen 1985", 3, 1493.500000, 0.00000000, 0.3644682623, {0.0000000000, 0.0554612336, 0.4329807963, 0.2567824630, 0.3390540027, 0.0016001343, 0.2393040729, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.2483082262}, 2.0979879054},
    {phIlmenite, "Ariskin & Barmina 1999", 0, 1112.458527, -13.89096414, 0.4814436874, {0.0000000000, 0.8017129837, 0.0003642089, 0.0175194544, 0.3160984286, 0.0000000000, 0.2934755385, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.2398254296},
    {phIlmenite, "Ariskin & Barmina 1999", 1, 1123.501877, -12.44458449, 0.4779260302, {0.0000000000, 0.7430074286, 0.0005409752, 0.0508171186, 0.3362097478, 0.0000000000, 0.3077789727, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.2070407183},
    {phIlmenite, "Ariskin & Barmina 1999", 2, 1244.532794, -11.91955195, 0.2985541542, {0.0000000000, 0.7452237806, 0.0019414465, 0.0326647780, 0.4242841567, 0.0000000000, 0.1805867100, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.1472277647},
    {phIlmenite, "Ariskin & Barmina 1999", 3, 1275.690897, -9.83927229, 0.2968386981, {0.0000000000, 0.6121714536, 0.0037934592, 0.1322077359, 0.4540453560, 0.0000000000, 0.1916747010, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 2.0740647568},
    {phIlmenite, "Nielsen 1985", 0, 1021.299819, 0.00000000, 0.4875750177, {0.0000000000, 0.7315320179, 0.0000000000, 0.0000000000, 0.3681841608, 0.0000000000, 0.3503291310, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0130187261}, 2.2011054168},
    {phIlmenite, "Nielsen 1985", 1, 1000.484709, 0.00000000, 0.4875750177, {0.0000000000, 0.7315320179, 0.0000000000, 0.0000000000, 0.3681841608, 0.0000000000, 0.3503291310, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0130187261}, 2.2011054168},
    {phIlmenite, "Nielsen 1985", 2, 1194.947724, 0.00000000, 0.3306362618, {0.0000000000, 0.7072598636, 0.0000000000, 0.0000000000, 0.4705234661, 0.0000000000, 0.2324179083, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0043184891}, 2.1239388352},
    {phIlmenite, "Nielsen 1985", 3, 1166.551039, 0.00000000, 0.3306362618, {0.0000000000, 0.7072598636, 0.0000000000, 0.0000000000, 0.4705234661, 0.0000000000, 0.2324179083, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0043184891}, 2.1239388352},
    {phMagnetite, "Ariskin & Barmina 1999", 0, 1281.525439, -11.23655640, 0.3906966710, {0.0000000000, 0.2261459911, 0.0337585362, 0.1359626809, 0.7099241075, 0.0000000000, 0.4552165930, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 1.8720145083},
    {phMagnetite, "Ariskin & Barmina 1999", 1, 1336.949558, -8.41789304, 0.4744301618, {0.0000000000, 0.0646207969, 0.0611869481, 0.3959265378, 0.5552967565, 0.0000000000, 0.5012645530, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 1.8714731321},
    {phMagnetite, "Ariskin & Barmina 1999", 2, 1317.899329, -10.91833199, 0.2071683429, {0.0000000000, 0.3345313901, 0.0406468097, 0.1472719643, 0.7215777186, 0.0000000000, 0.1885495601, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 1.8610682200},
    {phMagnetite, "Ariskin & Barmina 1999", 3, 1360.487970, -8.46571948, 0.2585621042, {0.0000000000, 0.1268994723, 0.0632584923, 0.4093507925, 0.6280219671, 0.0000000000, 0.2190104960, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 1.8097453350},
    {phMagnetite, "Nathan & VanKirk 1978", 0, 1385.533515, 0.00000000, 0.0000000000, {0.0000000000, 0.4044270336, 0.0000000000, 0.0827311926, 0.8502196636, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 1.7831705197},
    {phMagnetite, "Nathan & VanKirk 1978", 1, 1442.309125, 0.00000000, 0.0000000000, {0.0000000000, 0.2492488654, 0.0000000000, 0.3824049983, 0.6897002299, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 1.7618054581},
    {phMagnetite, "Nathan & VanKirk 1978", 2, 1382.097655, 0.00000000, 0.0000000000, {0.0000000000, 0.4214719076, 0.0000000000, 0.0498148210, 0.8678512257, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 1.7855172724},
    {phMagnetite, "Nathan & VanKirk 1978", 3, 1444.433461, 0.00000000, 0.0000000000, {0.0000000000, 0.3065528457, 0.0000000000, 0.2717418679, 0.7489766254, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000}, 1.7696951186},
};

TEST_F(OxideModels, EveryModelMatchesThePublishedEquations) {
  for (const TReference& ref : kReference) {
    TModel& model = Model(ref.phase, ref.model);
    SCOPED_TRACE(std::string(PhaseNames[static_cast<size_t>(ref.phase)]) + " " + ref.model + ", case " +
                 std::to_string(ref.c));
    const TAssemblage melt = Use(kCases[ref.c]);
    TAssemblage a = melt;
    double T = 0;
    model.Get_Temperature(a, "MLA", T);
    // A bisection ends within its tolerance of the root; the two spinels follow their own
    // procedure step by step, as the reference does.
    EXPECT_NEAR(T, ref.T, ref.phase == phSpinel ? 1e-6 : std::max(model.Taccur, 1e-6));
    EXPECT_FALSE(model.Flag_FindSolution);
    EXPECT_EQ(model.SError_Message, "");
    const bool ariskin = std::string(ref.model).rfind("Ariskin", 0) == 0;
    // The Ariskin & Barmina models leave the log fO2 of their last trial temperature.
    if (ariskin && ref.phase != phSpinel) {
      EXPECT_NEAR(State().CurrentLgfO2, ref.lgfo2, 1e-4);
    }

    // At T the engines hold the melt's log fO2; Ariskin & Nikolaev 1996 derive their own.
    State().CurrentLgfO2 = ariskin ? ref.lgfo2 : NoLgfO2;
    double parameter = -1;
    model.Get_Mineral_Composition(a, ref.T, parameter);
    EXPECT_NEAR(parameter, ref.parameter, 1e-8);
    const TAnalysis& oxide = PhaseOf(a, ref.phase);
    for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(oxide.Val[i], ref.val[i], 1e-8) << OxideNames[i];
    EXPECT_NEAR(oxide.Volatiles[volO].value, ref.o, 1e-8);
    if (ariskin) {
      EXPECT_NEAR(State().CurrentLgfO2, ref.lgfo2, 1e-8);
    }
    EXPECT_EQ(PhaseOf(a, phMelt), PhaseOf(melt, phMelt));
  }
}

// ---- The oxides written ----

struct TWritten {
  int phase;
  const char* model;
  std::vector<int> oxides;  // predicted
};

const std::vector<TWritten> kWritten = {
    {phSpinel, "Ariskin & Nikolaev 1996", {oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMgO, oxCr2O3}},
    {phSpinel, "Nielsen 1985", {oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMnO, oxMgO, oxCr2O3}},
    {phIlmenite, "Ariskin & Barmina 1999", {oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMgO}},
    {phIlmenite, "Nielsen 1985", {oxTiO2, oxFeO, oxMgO, oxCr2O3}},
    {phMagnetite, "Ariskin & Barmina 1999", {oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMgO}},
    {phMagnetite, "Nathan & VanKirk 1978", {oxTiO2, oxFe2O3, oxFeO}},
};

// 100 g of oxide with the oxygen of its cations, Fe3+ in the Fe2O3 place and Fe2+ in the FeO place
// as its formula puts them, and the parameter it returns taken from what it wrote.
TEST_F(OxideModels, EveryOxideWrittenIsOneHundredGramsOfItsFormula) {
  for (const TWritten& w : kWritten) {
    SCOPED_TRACE(std::string(PhaseNames[static_cast<size_t>(w.phase)]) + " " + w.model);
    TModel& model = Model(w.phase, w.model);
    TAssemblage a = Use(kCases[2]);
    a.Data.push_back(a.Data[0]);
    a.Data[1].Phase = PhaseNames[static_cast<size_t>(w.phase)];  // replaced, not duplicated
    double T = 0, parameter = -1;
    model.Get_Temperature(a, "MLA", T);
    model.Get_Mineral_Composition(a, T, parameter);
    ASSERT_EQ(a.Data.size(), 2u);
    const TAnalysis& x = PhaseOf(a, w.phase);
    EXPECT_EQ(x.Name, std::string("test_") + PhaseNames[static_cast<size_t>(w.phase)]);

    test::ExpectWrittenMineral(x, test::PredictedOnly(w.oxides));
    double oxygen = 0, cations = 0;
    for (size_t i = 0; i < NOxides; ++i) {
      oxygen += x.Val[i] * OxygenPerCation[i];
      cations += x.Val[i];
    }

    const auto& v = x.Val;
    if (w.phase == phSpinel) {
      EXPECT_NEAR(parameter, v[oxCr2O3] / (v[oxCr2O3] + v[oxAl2O3]), 1e-12);
    } else if (std::string(w.model) != "Nathan & VanKirk 1978") {
      EXPECT_NEAR(parameter, v[oxMgO] / (v[oxMgO] + v[oxFeO]), 1e-12);
    } else {
      EXPECT_EQ(parameter, 0);
    }

    if (w.phase == phSpinel || std::string(w.model) == "Nathan & VanKirk 1978") {
      // A spinel: three cations to four oxygen, the trivalent ones twice the divalent ones less
      // the Ti (divalent 1 + Ti, trivalent 2 - 2 Ti, Ti per three cations).
      EXPECT_NEAR(oxygen / cations, 4.0 / 3, 1e-12);
      const double divalent = v[oxFeO] + v[oxMgO] + v[oxMnO], trivalent = v[oxAl2O3] + v[oxFe2O3] + v[oxCr2O3];
      EXPECT_NEAR(divalent / cations * 3, 1 + 3 * v[oxTiO2] / cations, 1e-12);
      EXPECT_NEAR(trivalent / cations * 3, 2 - 6 * v[oxTiO2] / cations, 1e-12);
    }
    if (std::string(w.model) == "Nielsen 1985" && w.phase == phIlmenite) {
      EXPECT_NEAR(v[oxTiO2], cations / 2, 1e-12);  // Ti is half the cations, the rest Fe2+, Mg, Cr
    }
  }
}

// Nielsen 1985 ilmenite and Nathan & Van Kirk 1978 magnetite give their oxide in closed form.
TEST_F(OxideModels, ClosedFormOxidesDoNotDependOnTheTemperaturePassed) {
  for (auto [phase, name] : {std::pair{phIlmenite, "Nielsen 1985"}, std::pair{phMagnetite, "Nathan & VanKirk 1978"}}) {
    SCOPED_TRACE(name);
    TAssemblage cold = Use(kCases[2]), hot = cold;
    double pCold = 0, pHot = 0;
    Model(phase, name).Get_Mineral_Composition(cold, 900, pCold);
    Model(phase, name).Get_Mineral_Composition(hot, 1700, pHot);
    EXPECT_EQ(pCold, pHot);
    EXPECT_EQ(PhaseOf(cold, phase), PhaseOf(hot, phase));
  }
}

// ---- Nielsen 1985 spinel: its own step search ----

// The residual crosses zero again above the liquidus (the Al term grows with T), and close to
// T = 895/0.89 K it falls without bound: a bracketing search could land on any of these roots. The
// model's step search from 1350 K reaches the lowest root above that point, within its step and
// its tolerance on the residual. From oxide_reference.py: every root on [700, 2500] K.
TEST_F(OxideModels, Nielsen1985SpinelFindsTheRootItsStepSearchReaches) {
  struct TRoots {
    int c;
    double reached, other;  // K
  };
  for (const TRoots& r : {TRoots{0, 1668.3692, 1840.4261}, TRoots{2, 1456.7042, 2188.5544},
                          TRoots{3, 1493.0359, 2155.2584}}) {
    SCOPED_TRACE(r.c);
    TAssemblage a = Use(kCases[r.c]);
    double T = 0;
    Model(phSpinel, "Nielsen 1985").Get_Temperature(a, "MLA", T);
    EXPECT_NEAR(T, r.reached, 2);
    EXPECT_GT(std::fabs(T - r.other), 150);
  }
}

// Default melt with a quarter of its iron ferric: the residual stays below zero from 1350 K up,
// and only flattens out; the search stops there on the change of the residual between steps, which
// is no root. Like every search without a root it falls back to its bound by caller and says so.
TEST_F(OxideModels, Nielsen1985SpinelWithoutARootFallsBackToItsBound) {
  TModel& model = Model(phSpinel, "Nielsen 1985");
  struct TCall {
    const char* caller;
    double T;
    const char* reported;
  };
  for (const TCall& c : {TCall{"MLA", 750, "minimum allowed for the model: 476.85"},
                         TCall{"Fr", 750, "minimum allowed for the model: 476.85"},
                         TCall{"Rev", 2500, "maximum allowed for the model: 2226.85"}}) {
    SCOPED_TRACE(c.caller);
    channel.Debug.clear();
    TAssemblage a = Use(kCases[1]);
    double T = 0;
    model.Get_Temperature(a, c.caller, T);
    EXPECT_EQ(T, c.T);
    ASSERT_EQ(channel.Debug.size(), 1u);
    EXPECT_NE(channel.Debug[0].find("No solution found for Temperature. Model Nielsen 1985"), std::string::npos);
    EXPECT_NE(channel.Debug[0].find(c.reported), std::string::npos) << channel.Debug[0];
    EXPECT_EQ(model.SError_Message, "");
  }
}

// A search that never meets its tolerance runs its 300 cycles, keeps its last T and warns; the
// step keeps halving about the root, so that T is the root (oxide_reference.py, tolerance 0).
TEST_F(OxideModels, Nielsen1985SpinelOutOfCyclesKeepsItsLastTemperatureWithAWarning) {
  TModel& model = Model(phSpinel, "Nielsen 1985");
  model.Taccur = 0;
  TAssemblage a = Use(kCases[0]);
  double T = 0;
  model.Get_Temperature(a, "MLA", T);
  EXPECT_NEAR(T, 1668.369201063, 1e-6);
  EXPECT_EQ(model.SError_Message,
            "Could not reach the target difference between the old and new T values for Spinel in 300 cycles (for the "
            "Nielsen 1985 model. The T value is approximated during this step.");
}

// ---- The melt redox of the Ariskin models ----

// The Fe3Fo relation Fe2+/Fe3+ = A Fo(%) + B takes the olivine's forsterite in per cent once:
// ThreadParameters keep A as given (the engines scale only their private copy). Scaled twice,
// Fe2+/Fe3+ would be 9 - 500 Fo, below zero. Reference: Ford et al. 1983 olivine of the melt,
// Fo 87.83 %, so Fe2+/Fe3+ = 4.608.
TEST_F(OxideModels, AriskinNikolaev1996TakesTheFe3FoRelationInForsteritePerCent) {
  const TReference ref = {phSpinel, "Ariskin & Nikolaev 1996", 0, 1528.972015, -7.00571024, 0.6120418692, {0.0000000000, 0.0071880382, 0.3861390080, 0.0647504245, 0.2006347256, 0.0000000000, 0.3437720797, 0.0000000000, 0.0000000000, 0.0000000000, 0.0000000000, 0.6091720252}, 2.1488750683};
  TModel& model = Model(phSpinel, ref.model);
  TAssemblage a = Use(kCases[0]);
  Fugacity().Fe3Fo = true;
  Fugacity().A_fe3Fo = -0.05;
  Fugacity().B_Fe3Fo = 9;
  double T = 0, crn = 0;
  model.Get_Temperature(a, "MLA", T);
  EXPECT_NEAR(T, ref.T, 1e-6);
  model.Get_Mineral_Composition(a, ref.T, crn);
  EXPECT_NEAR(crn, ref.parameter, 1e-8);
  EXPECT_NEAR(PhaseOf(a, phSpinel).Val[oxFe2O3], ref.val[oxFe2O3], 1e-8);
  EXPECT_NEAR(State().CurrentLgfO2, ref.lgfo2, 1e-8);
  ASSERT_EQ(a.Data.size(), 2u) << "the olivine is worked out on a copy";
}

// Under the "Fe3=0" buffer without Fe3Fo the iron stays ferrous: the spinel takes no Fe3+ and the
// model uses the log fO2 the engine holds without changing it; with none held yet, the buffer's
// own at each trial temperature (oxide_reference.py).
TEST_F(OxideModels, AriskinNikolaev1996UnderTheFe3BufferKeepsIronFerrous) {
  TModel& model = Model(phSpinel, "Ariskin & Nikolaev 1996");
  struct TRun {
    double held, T, crn, al;
  };
  for (const TRun& r : {TRun{-32.6, 1133.524103, 0.2052594270, 0.9182969332},
                        TRun{NoLgfO2, 1019.714257, 0.0809373880, 1.0340906342}}) {
    SCOPED_TRACE(r.held);
    TAssemblage a = Use(kCases[0]);
    UseBuffer("Fe3=0");
    State().CurrentLgfO2 = r.held;
    double T = 0, crn = 0;
    model.Get_Temperature(a, "MLA", T);
    EXPECT_NEAR(T, r.T, 1e-6);
    EXPECT_EQ(State().CurrentLgfO2, r.held);
    model.Get_Mineral_Composition(a, r.T, crn);
    EXPECT_NEAR(crn, r.crn, 1e-8);
    EXPECT_EQ(PhaseOf(a, phSpinel).Val[oxFe2O3], 0);
    EXPECT_NEAR(PhaseOf(a, phSpinel).Val[oxAl2O3], r.al, 1e-8);
    EXPECT_EQ(State().CurrentLgfO2, r.held);
  }
  // A melt without Fe3+: only the default of the model sets the log fO2.
  TAssemblage a = Use(kCases[0]);
  a.Data[0].Val[oxFeO] += a.Data[0].Val[oxFe2O3];
  a.Data[0].Val[oxFe2O3] = 0;
  UseBuffer("Fe3=0");
  double T = 0;
  model.Get_Temperature(a, "MLA", T);
  EXPECT_EQ(State().CurrentLgfO2, -20);
}

// A melt with one iron species has no Fe3+/Fe2+ to derive a log fO2 from: Ariskin & Barmina take
// -30 without Fe3+ (reference: ilmenite 1054.534813 K, magnetite 1321.802524 K for the default
// melt) and -0.7 without Fe2+, in the search and in the composition alike.
TEST_F(OxideModels, AriskinBarmina1999TakeTheirDefaultsForAMeltWithOneIronSpecies) {
  for (auto [phase, T0] : {std::pair{phIlmenite, 1054.534813}, std::pair{phMagnetite, 1321.802524}}) {
    SCOPED_TRACE(PhaseNames[static_cast<size_t>(phase)]);
    TModel& model = Model(phase, "Ariskin & Barmina 1999");
    TAssemblage a = Use(kCases[0]);
    a = WithMelt(kDefaultMelt, 0, 1);
    double T = 0, mgn = 0;
    model.Get_Temperature(a, "MLA", T);
    EXPECT_NEAR(T, T0, model.Taccur);
    EXPECT_EQ(State().CurrentLgfO2, -30);
    State().CurrentLgfO2 = -10;
    model.Get_Mineral_Composition(a, T, mgn);
    EXPECT_EQ(State().CurrentLgfO2, -30);
    EXPECT_EQ(PhaseOf(a, phase).Val[oxFe2O3] > 0, true);

    TAssemblage ferric = WithMelt(kDefaultMelt, 1, 1);
    State().CurrentLgfO2 = -10;
    model.Get_Mineral_Composition(ferric, T, mgn);
    EXPECT_EQ(State().CurrentLgfO2, -0.7);
  }
}

// Outside the engines no melt log fO2 is held (-1000): the composition takes the melt's own at T,
// as the search does, and gives the oxide of the reference.
TEST_F(OxideModels, AriskinBarmina1999WithoutAHeldLogFO2UseTheMeltsOwn) {
  for (const TReference& ref : kReference) {
    if (std::string(ref.model) != "Ariskin & Barmina 1999" || ref.c != 3) continue;
    SCOPED_TRACE(PhaseNames[static_cast<size_t>(ref.phase)]);
    TAssemblage a = Use(kCases[ref.c]);
    double mgn = 0;
    Model(ref.phase, ref.model).Get_Mineral_Composition(a, ref.T, mgn);
    EXPECT_NEAR(mgn, ref.parameter, 1e-8);
    EXPECT_NEAR(PhaseOf(a, ref.phase).Val[oxFe2O3], ref.val[oxFe2O3], 1e-8);
    EXPECT_EQ(State().CurrentLgfO2, NoLgfO2);
  }
}

// ---- Melts the models cannot take ----

struct TMissing {
  int phase;
  const char* model;
  TOxides melt;
  bool temperature, composition;  // which operations refuse it
  const char* message;
};

const std::string kCannot = " cannot be applied to this melt: a component its equations need is missing.";

TOxides Without(double TOxides::*oxide) {
  TOxides ox = kFerrobasalt;
  ox.*oxide = 0;
  return ox;
}

// No NaN and no made-up number: the model error with the model's message, nothing written.
TEST_F(OxideModels, AMeltWithoutWhatTheEquationsNeedGivesTheModelError) {
  const std::vector<TMissing> cases = {
      {phIlmenite, "Ariskin & Barmina 1999", Without(&TOxides::TiO2), true, true, nullptr},
      {phIlmenite, "Nielsen 1985", Without(&TOxides::TiO2), true, true, nullptr},
      {phMagnetite, "Ariskin & Barmina 1999", Without(&TOxides::FeOtotal), true, true, nullptr},
      {phMagnetite, "Nathan & VanKirk 1978", Without(&TOxides::TiO2), true, true, nullptr},
      {phMagnetite, "Nathan & VanKirk 1978", Without(&TOxides::FeOtotal), true, true, nullptr},
      {phSpinel, "Nielsen 1985", Without(&TOxides::MgO), true, true, nullptr},
      // Ariskin & Nikolaev 1996 need Cr (the thermometer divides by Cr^2) and Si (ln of Si/(Si + Al)):
      // the first is an invalid step, the second the logarithm of zero, each with its text.
      {phSpinel, "Ariskin & Nikolaev 1996", Without(&TOxides::Cr2O3), true, false,
       "Unrealistic spinel composition in the Ariskin & Nikolaev 1996 model. Spinel is excluded from calculations."},
      {phSpinel, "Ariskin & Nikolaev 1996", Without(&TOxides::SiO2), true, true,
       "Unrealistic spinel composition in the Ariskin & Nikolaev 1996 model. Spinel is excluded from calculations"},
  };
  for (const TMissing& c : cases) {
    TModel& model = Model(c.phase, c.model);
    SCOPED_TRACE(std::string(PhaseNames[static_cast<size_t>(c.phase)]) + " " + c.model);
    const std::string message = c.message != nullptr ? c.message : "Model " + model.SName + kCannot;
    State().CurrentLgfO2 = NoLgfO2;
    TAssemblage a = WithMelt(c.melt, 0.1, 1);
    double T = 1234, parameter = -1;
    if (c.temperature) {
      EXPECT_THROW(model.Get_Temperature(a, "MLA", T), EModelError_GetT);
      EXPECT_EQ(model.SError_Message, message);
      EXPECT_EQ(T, 1234);
      EXPECT_FALSE(model.Flag_FindSolution);
      model.SError_Message.clear();
    }
    if (c.composition) {
      EXPECT_THROW(model.Get_Mineral_Composition(a, 1300, parameter), EModelError_GetComposition);
      EXPECT_EQ(a.Data.size(), 1u) << "nothing is written";
      model.SError_Message.clear();
    }
  }
}

// Na + K > Al: the two-lattice melt of the Nielsen models and of the Ariskin & Nikolaev thermometer
// cannot be formed; the calculation stops with a message naming the model.
TEST_F(OxideModels, APeralkalineMeltStopsTheTwoLatticeModels) {
  TOxides ox = kFerrobasalt;
  ox.Al2O3 = 3;
  ox.Na2O = 9;
  for (auto [phase, name] : {std::pair{phSpinel, "Ariskin & Nikolaev 1996"}, std::pair{phSpinel, "Nielsen 1985"},
                             std::pair{phIlmenite, "Nielsen 1985"}}) {
    SCOPED_TRACE(name);
    State().CalcErrorMessage.clear();
    const TAssemblage a = WithMelt(ox, 0.1, 1);
    double T = 0;
    EXPECT_THROW(Model(phase, name).Get_Temperature(a, "Fr", T), FatalError);
    EXPECT_NE(State().CalcErrorMessage.find(std::string("The chosen model ") + name), std::string::npos);
    EXPECT_FALSE(Model(phase, name).Flag_FindSolution);
  }
}

// A melt whose Mg and Cr leave the Nielsen 1985 ilmenite no room for Fe2+ gives no ilmenite.
TEST_F(OxideModels, Nielsen1985IlmeniteWithoutRoomForFe2IsUnrealistic) {
  TOxides ox = kDefaultMelt;
  ox.Cr2O3 = 5;
  TAssemblage a = WithMelt(ox, 0.1, 1);
  TModel& model = Model(phIlmenite, "Nielsen 1985");
  double mgn = 0;
  EXPECT_THROW(model.Get_Mineral_Composition(a, 1300, mgn), EModelError_GetComposition);
  EXPECT_EQ(model.SError_Message,
            "Unrealistic ilmenite composition in the Nielsen 1985 model. Ilmenite is excluded from calculations");
  EXPECT_EQ(a.Data.size(), 1u);
}

}  // namespace
}  // namespace magmarin
