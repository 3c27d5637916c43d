// Composition conversions. Expected numbers were worked out separately in python from the atomic
// masses of the program's tables (noted at each case), not taken from the code's own output.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "chemistry/conversions.h"
#include "core/exceptions.h"

namespace magmarin {
namespace {

// Returns a reference so each test can set and read one volatile slot by its enum.
double& Vol(TAnalysis& a, TVolatile j) { return a.Volatiles[static_cast<size_t>(j)].value; }
// The trace slot is found by element symbol through TraceIndex.
double& Trace(TAnalysis& a, const char* symbol) {
  return a.Trace_elements[static_cast<size_t>(TraceIndex(symbol))].value;
}

// The default melt with volatiles and three traces, in components.
TAnalysis TestMelt() {
  TAnalysis a = EmptyAnalysis();
  a.Phase = "Melt";
  a.Name = "test";
  // Oxide weights in the order of the oxide indices.
  a.Val = {50, 1, 15, 0, 9, 0.1, 10, 12, 2.5, 0.2, 0.1, 0.1};
  Vol(a, volH) = 1.0;        // H2O wt%
  Vol(a, volCplus) = 500;    // CO2 ppm
  Vol(a, volSminus) = 1000;  // S ppm
  Vol(a, volSplus) = 200;    // SO3 ppm
  Vol(a, volCl) = 300;
  Vol(a, volCminus) = 40;    // C ppm
  Trace(a, "Ni") = 100;
  Trace(a, "La") = 5;
  Trace(a, "Th") = 2;
  return a;
}

// A melt in atoms with every cation present.
TAnalysis AtomMelt() {
  TMoleConversions conv;
  TAnalysis a = TestMelt();
  a.Val[oxFe2O3] = 1.5;
  // Converts the component weights to element weights, then wt_atom turns those into gram-atoms,
  // the starting point of the scheme tests.
  conv.Convert_to_Elements(a);
  conv.wt_atom(a);
  return a;
}

void ExpectSameAmounts(const TAnalysis& expected, const TAnalysis& actual, double tol) {
  // Each failure is labelled with the name of its slot, so a mismatch points at the element.
  for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(actual.Val[i], expected.Val[i], tol) << OxideNames[i];
  for (size_t j = 0; j < NVolatiles; ++j)
    EXPECT_NEAR(actual.Volatiles[j].value, expected.Volatiles[j].value, tol) << VolatileNames[j];
  for (size_t i = 0; i < NTraces; ++i)
    EXPECT_NEAR(actual.Trace_elements[i].value, expected.Trace_elements[i].value, tol) << TraceElementNames[i];
}

TEST(ConvertToElements, PureSilica) {
  TMoleConversions conv;
  TAnalysis a = EmptyAnalysis();
  a.Val[oxSiO2] = 100;
  // Any O value on input is thrown away, because O is recomputed as the total oxygen of the
  // oxides.
  Vol(a, volO) = 7;  // discarded: O becomes the total oxygen
  conv.Convert_to_Elements(a);
  // 28.09 / 60.09 * 100 and 32 / 60.09 * 100
  EXPECT_NEAR(a.Val[oxSiO2], 46.74654684639707, 1e-12);
  // Si and O together still weigh 100: 46.7465 + 53.2535.
  EXPECT_NEAR(Vol(a, volO), 53.253453153602926, 1e-12);
}

TEST(ConvertToElements, SulfideLowersTheOxygenOfFeO) {
  TMoleConversions conv;
  TAnalysis a = EmptyAnalysis();
  a.Val[oxFeO] = 10;
  Vol(a, volSminus) = 1000;
  conv.Convert_to_Elements(a);
  // Fe = 10 * 55.85 / 71.85; O = (Fe / 55.85 - 0.1 / 32.06) * 16, 16 * 0.1 / 32.06 below 2.22686...
  EXPECT_NEAR(a.Val[oxFeO], 7.773138482950592, 1e-12);
  EXPECT_NEAR(Vol(a, volO), 2.1769550915971316, 1e-12);
  // 1000 ppm S becomes 0.1 wt% as an element.
  EXPECT_NEAR(Vol(a, volSminus), 0.1, 1e-15);
}

TEST(ConvertToElements, WholeMelt) {
  TMoleConversions conv;
  TAnalysis a = TestMelt();
  conv.Convert_to_Elements(a);
  EXPECT_NEAR(Vol(a, volO), 45.16601830720481, 1e-11);   // all oxides, H2O, CO2, SO3 and traces
  EXPECT_NEAR(Vol(a, volH), 1.0 / 9, 1e-14);             // H of 1 wt% H2O
  EXPECT_NEAR(Vol(a, volCplus), 0.01364462622131334, 1e-14);  // C of 500 ppm CO2
  EXPECT_NEAR(Vol(a, volSplus), 0.008008993255058708, 1e-14); // S of 200 ppm SO3
  // The ppm volatiles and traces become wt% by dividing by 10000: 300 → 0.03, 40 → 0.004, 100 →
  // 0.01.
  EXPECT_NEAR(Vol(a, volCl), 0.03, 1e-15);
  EXPECT_NEAR(Vol(a, volCminus), 0.004, 1e-15);
  EXPECT_NEAR(Trace(a, "Ni"), 0.01, 1e-15);

  // Counting the oxygen again from the atoms gives the same total.
  conv.wt_atom(a);
  const double oxygen = Vol(a, volO);
  // Calculate_O_atomic recomputes O from the cation atoms, and it must match the oxygen total that
  // wt_atom produced.
  conv.Calculate_O_atomic(a);
  EXPECT_NEAR(Vol(a, volO), oxygen, 1e-13);
}

TEST(MoleConversions, ForwardAndInverseRestoreTheAnalysis) {
  const TAnalysis atoms = AtomMelt();
  TMoleConversions conv;

  TAnalysis a = atoms;
  conv.atom_wt(a);
  conv.wt_atom(a);
  ExpectSameAmounts(atoms, a, 1e-12);

  a = atoms;
  conv.at_fr_wl(a);
  // Checks that at_fr_wl really changes CaO, so the round trip below tests something.
  EXPECT_NE(a.Val[oxCaO], atoms.Val[oxCaO]);
  conv.fr_at_wl(a);
  ExpectSameAmounts(atoms, a, 1e-12);

  // at_fr_aris and at_fr_pl_Aris take a model name and a TRunState, which holds their error
  // message.
  TRunState state;
  a = atoms;
  conv.at_fr_aris(a, "Ariskin et al. 1993", state);
  conv.fr_at_aris(a);
  ExpectSameAmounts(atoms, a, 1e-12);

  a = atoms;
  conv.at_fr_pl_Aris(a, "Ariskin et al. 1993", state);
  conv.fr_at_pl_Aris(a);
  ExpectSameAmounts(atoms, a, 1e-12);

  a = atoms;
  conv.at_fr_p962_Aris(a.Val);
  conv.fr_at_p962_Aris(a.Val);
  ExpectSameAmounts(atoms, a, 1e-12);

  a = atoms;
  // Four conversions are chained here: two forward and two back.
  conv.at_fr_pl_Dr(a.Val);
  conv.fr_at_pl_Dr(a.Val);
  conv.atom_mol(a.Val);
  conv.mol_atom(a.Val);
  ExpectSameAmounts(atoms, a, 1e-12);

  a = atoms;
  conv.atom_frac(a);
  double sum = 0;
  for (double v : a.Val) sum += v;
  // atom_frac turns cation amounts into fractions that sum to 1.
  EXPECT_NEAR(sum, 1, 1e-14);
  conv.frac_atom(a);
  ExpectSameAmounts(atoms, a, 1e-12);

  a = atoms;
  conv.wt_ppm(a);
  conv.ppm_wt(a);
  ExpectSameAmounts(atoms, a, 1e-12);
}

// Each scheme forward from one melt in gram-atoms, against an independent python evaluation of
// the scheme's definition (tests/chemistry/conversions_reference.py).
TEST(MoleConversions, ForwardSchemesMatchAnIndependentEvaluation) {
  TAnalysis atoms = EmptyAnalysis();
  // Gram-atoms per cation, in the oxide index order; every scheme starts from a fresh copy.
  atoms.Val = {0.80, 0.012, 0.30, 0.02, 0.12, 0.0015, 0.24, 0.21, 0.08, 0.004, 0.0014, 0.0013};
  Vol(atoms, volSminus) = 0.003;
  using Values = std::array<double, NOxides>;
  struct Case {
    const char* scheme;
    std::function<void(TMoleConversions&, TAnalysis&, TRunState&)> apply;
    Values expected;
  };
  // Every scheme is wrapped in a std::function with one common signature, so a single loop runs
  // all of them; "m" only supplies the model name argument.
  const Case cases[] = {
      {"at_fr_aris", [](TMoleConversions& c, TAnalysis& a, TRunState& s) { c.at_fr_aris(a, "m", s); },
       {0.9049773755656109, 0.014648437500000002, 0.263671875, 0.024414062500000003, 0.142822265625,
        0.0018310546875000002, 0.29296875, 0.25634765625, 0.09049773755656108, 0.004524886877828055,
        0.0017089843750000002, 0.0015869140625}},
      {"at_fr_wl", [](TMoleConversions& c, TAnalysis& a, TRunState&) { c.at_fr_wl(a); },
       {0.8, 0.006745362563237773, 0.18549747048903872, 0.02, 0.0770095559302979, 0.0015, 0.13490725126475545,
        0.11242270938729622, 0.08993816750983698, 0.004, 0.0014, 0.0013}},
      {"at_fr_pl_Dr", [](TMoleConversions& c, TAnalysis& a, TRunState&) { c.at_fr_pl_Dr(a.Val); },
       {0.8064516129032259, 0.012, 0.3, 0.02, 0.12, 0.0015, 0.24, 0.21, 0.08064516129032258, 0.004, 0.0014, 0.0013}},
      {"at_fr_pl_Aris", [](TMoleConversions& c, TAnalysis& a, TRunState& s) { c.at_fr_pl_Aris(a, "m", s); },
       {0.7272727272727273, 0.012, 0.19636363636363632, 0.02, 0.12, 0.0015, 0.24, 0.3481432360742706,
        0.07272727272727272, 0.004, 0.0014, 0.0013}},
      {"at_fr_p962_Aris", [](TMoleConversions& c, TAnalysis& a, TRunState&) { c.at_fr_p962_Aris(a.Val); },
       {0.7272727272727273, 0.012, 0.19636363636363632, 0.02, 0.19795447047179152, 0.0015, 0.39590894094358303,
        0.34642032332563516, 0.07272727272727272, 0.004, 0.0014, 0.0013}},
      {"at_fr_ol_Gaet", [](TMoleConversions& c, TAnalysis& a, TRunState&) { c.at_fr_ol_Gaet(a); },
       {0.44841092211280215, 0.006714413607878245, 0.1812891674127126, 0.011190689346463742, 0.07665622202327661,
        0.0008393017009847806, 0.1342882721575649, 0.057072515666965085, 0.08952551477170993,
        0.004476275738585497, 0.0007833482542524619, 0.0007273948075201431}},
      {"atom_atomO", [](TMoleConversions& c, TAnalysis& a, TRunState&) { c.atom_atomO(a); },
       {1.6, 0.024, 0.45, 0.03, 0.117, 0.0015, 0.24, 0.21, 0.04, 0.002, 0.0035, 0.00195}},
      {"atom_frac", [](TMoleConversions& c, TAnalysis& a, TRunState&) { c.atom_frac(a); },
       {0.4476275738585496, 0.006714413607878244, 0.1678603401969561, 0.01119068934646374, 0.06546553267681288,
        0.0008393017009847805, 0.13428827215756486, 0.11750223813786927, 0.04476275738585496,
        0.002238137869292748, 0.0007833482542524618, 0.0007273948075201431}},
  };
  for (const Case& c : cases) {
    TMoleConversions conv;
    TRunState state;
    TAnalysis a = atoms;
    c.apply(conv, a, state);
    for (size_t i = 0; i < NOxides; ++i) EXPECT_NEAR(a.Val[i], c.expected[i], 1e-14) << c.scheme << " " << CationNames[i];
    // No scheme may touch reduced sulfur; exact equality is checked because the value must never
    // be rewritten.
    EXPECT_EQ(Vol(a, volSminus), 0.003) << c.scheme;
  }
}

TEST(MoleConversions, FractionsOverAllElements) {
  TMoleConversions conv;
  TAnalysis a = AtomMelt();
  const double oxygen = Vol(a, volO);
  conv.Atom_Frac_all(a);
  double sum = 0;
  for (double v : a.Val) sum += v;
  for (size_t j = 0; j < NVolatiles; ++j)
    if (j != volO) sum += a.Volatiles[j].value;
  for (const auto& t : a.Trace_elements) sum += t.value;
  EXPECT_NEAR(sum, 1, 1e-14);
  EXPECT_EQ(Vol(a, volO), oxygen);

  // Back to gram-atoms: the elements other than O then weigh 100 g.
  conv.Frac_Atom_all(a);
  double mass = 0;
  for (size_t i = 0; i < NOxides; ++i) mass += a.Val[i] * CationMasses[i];
  for (size_t j = 0; j < NVolatiles; ++j)
    if (j != volO) mass += a.Volatiles[j].value * VolatileMasses[j];
  for (size_t i = 0; i < NTraces; ++i) mass += a.Trace_elements[i].value * TraceMasses[i];
  // Each amount is multiplied by its element's mass, so the total weight of the elements other
  // than O must come out as 100 g.
  EXPECT_NEAR(mass, 100, 1e-11);
}

TEST(MoleConversions, PeralkalineMeltAbortsNamingTheModel) {
  TAnalysis peralkaline = AtomMelt();
  // Setting Na to Al makes Na + K exceed Al.
  peralkaline.Val[oxNa2O] = peralkaline.Val[oxAl2O3];  // Na + K > Al
  // A haplogranite melt: no modifier cation beyond the Al of its feldspar, so the modifier sums
  // of both schemes are zero.
  TAnalysis haplogranite = EmptyAnalysis();
  haplogranite.Val[oxSiO2] = 1.5;
  haplogranite.Val[oxAl2O3] = 0.25;
  haplogranite.Val[oxNa2O] = 0.125;
  haplogranite.Val[oxK2O] = 0.125;
  const std::string expected =
      "Negative X(Aluminium) in the melt.\rThe chosen model Ariskin et al. 1993 is not applicable for the current "
      "melt composition\rCalculation aborted";
  // One conversion object serves all four runs, while each run gets a fresh TRunState, so each
  // message comes only from that run.
  TMoleConversions conv;
  for (const TAnalysis& a : {peralkaline, haplogranite})
    for (int scheme = 0; scheme < 2; ++scheme) {
      TRunState state;
      TAnalysis b = a;
      if (scheme == 0)
        EXPECT_THROW(conv.at_fr_aris(b, "Ariskin et al. 1993", state), FatalError);
      else
        EXPECT_THROW(conv.at_fr_pl_Aris(b, "Ariskin et al. 1993", state), FatalError);
      // The message includes the model name that was passed in, with \r between its lines; both
      // compositions and both schemes must give the same text.
      EXPECT_EQ(state.CalcErrorMessage, expected);
    }
}

TEST(Sum100, NoneScalesEverythingAndReturnsTheOldSum) {
  TMoleConversions conv;
  TAnalysis a = EmptyAnalysis();
  a.Val[oxSiO2] = 20;
  a.Val[oxFeO] = 5;
  Vol(a, volO) = 24.99;
  Trace(a, "Ni") = 0.01;
  // 20 + 5 + 24.99 + 0.01 = 50, so every value is doubled and the old sum of 50 is returned.
  EXPECT_DOUBLE_EQ(conv.sum100(a, false, 0, "none"), 50);
  EXPECT_DOUBLE_EQ(a.Val[oxSiO2], 40);
  EXPECT_DOUBLE_EQ(a.Val[oxFeO], 10);
  EXPECT_DOUBLE_EQ(Vol(a, volO), 49.98);
  EXPECT_DOUBLE_EQ(Trace(a, "Ni"), 0.02);

  TAnalysis unchanged = a;
  // Any mode that is neither "none" nor a named phase leaves the analysis as it was and returns
  // 100.
  EXPECT_DOUBLE_EQ(conv.sum100(a, false, 0, "something else"), 100);
  EXPECT_EQ(a, unchanged);

  TAnalysis empty = EmptyAnalysis();
  // With a sum of zero there is nothing to scale; 0 is returned and the analysis stays empty.
  EXPECT_EQ(conv.sum100(empty, false, 0, "none"), 0);
  EXPECT_EQ(empty, EmptyAnalysis());
}

// The one-pass renormalisation the engines use must give every number exactly as atom_wt, sum100
// ("none") and wt_atom do one after the other, also where it passes over traces that are zero.
TEST(Sum100, RenormaliseAtomsGivesTheBitsOfTheThreeSteps) {
  // The values are compared as raw bits, because NaN never equals itself under EXPECT_EQ and -0.0
  // equals +0.0; only bit equality proves the results are identical.
  auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  auto withTraces = [](double ni, double la) {
    TAnalysis a = AtomMelt();
    for (TElement& t : a.Trace_elements) t.value = 0;
    Trace(a, "Ni") = ni;
    Trace(a, "La") = la;
    return a;
  };
  TAnalysis tiny = EmptyAnalysis();  // 100 / its weight is infinite: a zero trace becomes NaN
  // A subnormal weight, so that 100 divided by it overflows to infinity.
  tiny.Val[oxSiO2] = 1e-320;
  TAnalysis nan = withTraces(0, 0);
  nan.Val[oxMgO] = std::nan("");
  TAnalysis negative = EmptyAnalysis();  // a sum below zero scales nothing
  negative.Val[oxSiO2] = -1;
  Vol(negative, volO) = 0.5;
  const std::vector<std::pair<const char*, TAnalysis>> cases = {
      {"traces", AtomMelt()},
      {"no trace", withTraces(0, 0)},
      {"negative zero traces", withTraces(-0.0, -0.0)},
      {"one trace", withTraces(1e-6, 0)},
      {"empty", EmptyAnalysis()},
      {"tiny", tiny},
      {"NaN", nan},
      {"negative sum", negative},
  };
  TMoleConversions conv;
  for (const auto& [label, analysis] : cases) {
    TAnalysis expected = analysis, actual = analysis;
    // The reference result is built the long way, in three steps, on a copy of the same analysis.
    conv.atom_wt(expected);
    const double sum = conv.sum100(expected, false, 0, "none");
    conv.wt_atom(expected);
    EXPECT_EQ(bits(conv.RenormaliseAtoms(actual)), bits(sum)) << label;
    for (size_t i = 0; i < NOxides; ++i) EXPECT_EQ(bits(actual.Val[i]), bits(expected.Val[i])) << label;
    for (size_t j = 0; j < NVolatiles; ++j)
      EXPECT_EQ(bits(actual.Volatiles[j].value), bits(expected.Volatiles[j].value)) << label;
    for (size_t i = 0; i < NTraces; ++i)
      EXPECT_EQ(bits(actual.Trace_elements[i].value), bits(expected.Trace_elements[i].value))
          << label << " " << TraceElementNames[i];
  }
}

TEST(Sum100, FluidKeepsWaterAndCarbonDioxide) {
  TMoleConversions conv;
  TAnalysis a = EmptyAnalysis();
  a.Val[oxSiO2] = 20;
  a.Val[oxFeO] = 8;
  Vol(a, volO) = 40;
  Vol(a, volH) = 1;
  Vol(a, volCplus) = 0.1;
  Vol(a, volCminus) = 0.012;
  Vol(a, volCl) = 0.05;
  Vol(a, volSminus) = 0.1;
  Vol(a, volSplus) = 0.02;
  Trace(a, "Ni") = 0.01;
  // The sum of every slot: 20 + 8 + 40 + 1 + 0.1 + 0.012 + 0.05 + 0.1 + 0.02 + 0.01 = 69.292.
  EXPECT_NEAR(conv.sum100(a, false, 2, "fluid"), 69.292, 1e-12);
  // python: g = H - C-/12.01*4, h = 8 g, t = C+/12.01*32, f = (100 - 2 - h - t) / rest
  EXPECT_NEAR(a.Val[oxSiO2], 29.941042404766016, 1e-12);
  EXPECT_NEAR(Vol(a, volH), 1.001986553020103, 1e-12);
  EXPECT_NEAR(Vol(a, volO), 55.78912340377958, 1e-12);
  // CO2 carbon is held fixed, while S- scales like SiO2: 29.941 / 20 = 1.4971.
  EXPECT_EQ(Vol(a, volCplus), 0.1);
  EXPECT_NEAR(Vol(a, volSminus), 0.1 * 1.4970521202383007, 1e-12);
}

TEST(Sum100, SulfideKeepsTheIronOfFeSAndTheSulfur) {
  TMoleConversions conv;
  TAnalysis a = EmptyAnalysis();
  a.Val[oxSiO2] = 20;
  a.Val[oxFeO] = 10;
  Vol(a, volO) = 30;
  Vol(a, volH) = 0.5;
  Vol(a, volSminus) = 0.5;
  Vol(a, volSplus) = 0.1;
  Vol(a, volCl) = 0.05;
  Trace(a, "Ni") = 0.01;
  // 20 + 10 + 30 + 0.5 + 0.5 + 0.1 + 0.05 + 0.01 = 61.16; the other elements are scaled by 33.255
  // / 20 ≈ 1.663, so H goes from 0.5 to 0.831.
  EXPECT_NEAR(conv.sum100(a, false, 1, "sulfide"), 61.16, 1e-12);
  // python: b = S-/32.06*55.85, u = S+/32.06*48, f = 99 / (rest without b, u, S-, S+)
  EXPECT_NEAR(a.Val[oxSiO2], 33.25536928774014, 1e-12);
  // FeO grows less than that factor (16.05, not 16.63), because the iron bound to the sulfide is
  // held fixed.
  EXPECT_NEAR(a.Val[oxFeO], 16.050398013551693, 1e-12);
  EXPECT_NEAR(Vol(a, volO), 49.78382471673006, 1e-12);
  EXPECT_NEAR(Vol(a, volH), 0.8313842321935034, 1e-12);
  EXPECT_NEAR(Trace(a, "Ni"), 0.01662768464387007, 1e-14);
  EXPECT_EQ(Vol(a, volSminus), 0.5);
  EXPECT_EQ(Vol(a, volSplus), 0.1);
}

TEST(ConvertToComponents, MeltComesBackAsEntered) {
  TRunState state;
  state.DebugLogEnabled = true;
  TMoleConversions conv;
  const TAnalysis entered = TestMelt();
  TAnalysis a = entered;
  conv.Convert_to_Elements(a);
  conv.wt_atom(a);
  // An empty string means the conversion found no oxygen or sulfur mismatch.
  EXPECT_EQ(conv.Convert_to_Components(a, "Melt", state), "");

  // The melt writes its reduced sulfur as FeS, the iron of which leaves FeO:
  // S atoms = 0.1 / 32.06; FeO lower by S * 71.85, FeS = S * 87.91 * 10000 ppm.
  TAnalysis expected = entered;
  const double sAtoms = 0.1 / 32.06;
  expected.Val[oxFeO] -= sAtoms * 71.85;
  Vol(expected, volSminus) = sAtoms * 87.91 * 10000;
  // Once every atom is bound into a component, no oxygen should be left over.
  Vol(expected, volO) = 0;
  ExpectSameAmounts(expected, a, 1e-9);
}

TEST(ConvertToComponents, EachPhaseBindsItsSulfideToItsCarrier) {
  // Cation atoms of 0.1 each and 0.01 S- atoms; the carrier keeps (0.1 - k S) atoms for its oxide.
  struct Case {
    const char* phase;
    int carrier;
    double perS;
    double sulfideMass;  // of the compound per S atom
  };
  const Case cases[] = {
      {"Plagioclase", oxNa2O, 2, 32.06 + 2 * 22.99}, {"Nepheline", oxNa2O, 2, 32.06 + 2 * 22.99},
      {"Orthoclase", oxK2O, 2, 32.06 + 2 * 39.1},    {"Leucite", oxK2O, 2, 32.06 + 2 * 39.1},
      {"Quartz", oxSiO2, 2, 32.06 + 2 * 28.09},      {"Sulfate", oxCaO, 1, 32.06 + 40.08},
      {"Olivine", oxFeO, 1, 32.06 + 55.85},          {"Melt", oxFeO, 1, 32.06 + 55.85},
  };
  TRunState state;
  state.DebugLogEnabled = true;
  TMoleConversions conv;
  for (const Case& c : cases) {
    TAnalysis a = EmptyAnalysis();
    a.Name = "grain";
    a.Val.fill(0.1);
    Vol(a, volSminus) = 0.01;
    double oxygen = 0;
    for (size_t i = 0; i < NOxides; ++i)
      oxygen += (static_cast<int>(i) == c.carrier ? 0.1 - c.perS * 0.01 : 0.1) * OxygenPerCation[i];
    Vol(a, volO) = oxygen;
    EXPECT_EQ(conv.Convert_to_Components(a, c.phase, state), "") << c.phase;
    // The sulfide is written as ppm of the compound: S atoms × the compound's mass × 10000.
    EXPECT_NEAR(Vol(a, volSminus), 0.01 * c.sulfideMass * 10000, 1e-9) << c.phase;
    const size_t k = static_cast<size_t>(c.carrier);
    EXPECT_NEAR(a.Val[k], (0.1 - c.perS * 0.01) * (CationMasses[k] + 16 * OxygenPerCation[k]), 1e-12) << c.phase;
    // MgO is never a carrier here, so it always becomes its plain oxide weight.
    EXPECT_NEAR(a.Val[oxMgO], 0.1 * 40.31, 1e-12) << c.phase;
  }
}

TEST(ConvertToComponents, FluidSpecies) {
  TRunState state;
  state.DebugLogEnabled = true;
  TMoleConversions conv;
  TAnalysis a = EmptyAnalysis();
  a.Name = "bubble";
  Vol(a, volH) = 2;
  Vol(a, volSminus) = 0.1;
  Vol(a, volCplus) = 0.05;
  Vol(a, volSplus) = 0.02;
  Vol(a, volCminus) = 0.01;
  Vol(a, volCl) = 0.003;
  // O of H2O from the H left after H2S and CH4, of CO2 and of SO2: 0.5 * 1.76 + 2 * 0.05 + 2 * 0.02
  Vol(a, volO) = 1.02;
  EXPECT_EQ(conv.Convert_to_Components(a, "Fluid", state), "");
  EXPECT_NEAR(Vol(a, volH), 1.76 * 9, 1e-12);                   // H2O wt%
  EXPECT_NEAR(Vol(a, volSminus), 0.1 * 34.06 * 10000, 1e-8);    // H2S ppm
  EXPECT_NEAR(Vol(a, volCplus), 0.05 * 44.01 * 10000, 1e-8);    // CO2 ppm
  EXPECT_NEAR(Vol(a, volSplus), 0.02 * 64.06 * 10000, 1e-8);    // SO2 ppm
  EXPECT_NEAR(Vol(a, volCminus), 0.01 * 16.01 * 10000, 1e-8);   // CH4 ppm
  EXPECT_NEAR(Vol(a, volCl), 0.003 * 35.45 * 10000, 1e-8);
  // All the oxygen given is used by H2O, CO2 and SO2, so none is left.
  EXPECT_NEAR(Vol(a, volO), 0, 1e-12);
}

TEST(ConvertToComponents, SulfideIsWrittenAsSulfides) {
  TRunState state;
  state.DebugLogEnabled = true;
  TMoleConversions conv;
  TAnalysis a = EmptyAnalysis();
  a.Name = "bleb";
  a.Val[oxFeO] = 1.0;
  Vol(a, volO) = 0.1;  // 0.1 Fe bound as FeO
  Trace(a, "Ni") = 0.05;
  Trace(a, "Cu") = 0.02;
  // 0.9 S for FeS, 0.05 for NiS and 0.01 for the 0.02 Cu of Cu2S.
  Vol(a, volSminus) = 0.9 + 0.05 + 0.02 * 0.5;  // FeS, NiS, Cu2S
  EXPECT_EQ(conv.Convert_to_Components(a, "Sulfide", state), "");
  EXPECT_NEAR(a.Val[oxFeO], 0.9 * 87.91, 1e-12);
  // The leftover 0.1 Fe becomes FeO, reported in ppm in the O slot.
  EXPECT_NEAR(Vol(a, volO), 0.1 * 71.85 * 10000, 1e-8);  // FeO ppm
  EXPECT_NEAR(Trace(a, "Ni"), 0.05 * 58.69 * 10000, 1e-8);
  EXPECT_NEAR(Vol(a, volSminus), 0, 1e-9);

  // One sulfur atom too many is reported in developer mode only.
  TAnalysis b = EmptyAnalysis();
  b.Name = "bleb";
  b.Val[oxFeO] = 1.0;
  // 1.5 S against 1.0 Fe leaves 0.5 S with nothing to bind to.
  Vol(b, volSminus) = 1.5;
  EXPECT_EQ(conv.Convert_to_Components(b, "Sulfide", state),
            "Analysis: Mismatch in S contents for Sulfide in bleb\rUnassigned S = 0.5");
  state.DebugLogEnabled = false;
  // b is rebuilt, clearing its name, so only the debug flag differs from the run above.
  b = EmptyAnalysis();
  b.Val[oxFeO] = 1.0;
  Vol(b, volSminus) = 1.5;
  EXPECT_EQ(conv.Convert_to_Components(b, "Sulfide", state), "");
}

TEST(ConvertToComponents, AssemblageReportsTheLastOxygenMismatch) {
  TRunState state;
  state.DebugLogEnabled = true;
  TMoleConversions conv;
  TAssemblage s;
  for (const char* phase : {"Melt", "Olivine", "Clinopyroxene"}) {
    TAnalysis a = EmptyAnalysis();
    a.Phase = phase;
    a.Name = std::string("s_") + phase;
    a.Val[oxMgO] = 1;
    Vol(a, volO) = 1;
    s.Data.push_back(a);
  }
  // Each phase holds one MgO atom, which needs exactly one O atom; the melt is balanced, while
  // olivine and clinopyroxene are not.
  Vol(s.Data[1], volO) = 1.25;  // olivine: a quarter too much oxygen
  Vol(s.Data[2], volO) = 0.5;   // cpx: half too little
  // Both unbalanced phases are reported in turn, but only the last one's message is returned.
  EXPECT_EQ(conv.Convert_to_Components(s, state),
            "Analysis: Mismatch in O contents for Clinopyroxene in s_Clinopyroxene\rUnassigned O = -0.5");
  EXPECT_NEAR(s.Data[0].Val[oxMgO], 40.31, 1e-12);
  // The olivine's surplus of 0.25 O atoms is kept in the O slot as 0.25 × 16 = 4.
  EXPECT_NEAR(Vol(s.Data[1], volO), 0.25 * 16, 1e-12);
}

}  // namespace
}  // namespace magmarin
