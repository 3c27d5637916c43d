// Assemblage helpers, the root-search solvers, included elements and number parsing.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "core/exceptions.h"
#include "core/library.h"

namespace magmarin {
namespace {

TAnalysis Phase(const std::string& phase, const std::string& name, double sio2 = 0) {
  TAnalysis a = EmptyAnalysis();
  a.Phase = phase;
  a.Name = name;
  a.Val[oxSiO2] = sio2;
  return a;
}

// ---- Phase access ----

TEST(PhaseAccess, TwoOlivines) {
  TAssemblage s;
  s.Name = "S1";
  s.Data = {Phase("Melt", "m", 50), Phase("Olivine", "first", 40), Phase("Olivine", "second", 41)};

  TAnalysis a;
  GetPhase(s, a, "Olivine");
  EXPECT_EQ(a.Name, "first");
  int index = 7;
  FindPhase(s, "Olivine", index);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(FindPhase(s, "olivine"), -1);  // whole text, case counts

  SetPhase(s, Phase("", "new", 39), "Olivine");
  ASSERT_EQ(s.Data.size(), 3u);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(s.Data[i].Name, "new");
    EXPECT_EQ(s.Data[i].Phase, "Olivine");
    EXPECT_EQ(s.Data[i].Val[oxSiO2], 39);
  }

  // A missing phase: all zero, with the phase name and the assemblage name.
  GetPhase(s, a, "Spinel");
  TAnalysis expected = EmptyAnalysis();
  expected.Phase = "Spinel";
  expected.Name = "S1";
  EXPECT_EQ(a, expected);
}

TEST(PhaseAccess, SetPhaseNamesAnUnnamedAnalysis) {
  TAssemblage s;
  s.Name = "S1";
  SetPhase(s, EmptyAnalysis(), "Olivine");
  ASSERT_EQ(s.Data.size(), 1u);
  EXPECT_EQ(s.Data[0].Phase, "Olivine");
  EXPECT_EQ(s.Data[0].Name, "S1_Olivine");

  // The empty template names nothing, whichever spelling of its name it carries.
  for (const char* templateName : {"EmptyAssemblage", "EmptyAssembalge"}) {
    TAssemblage e = MakeEmptyAssemblage();
    e.Name = templateName;
    SetPhase(e, EmptyAnalysis(), "Melt");
    ASSERT_EQ(e.Data.size(), 1u);
    EXPECT_EQ(e.Data[0].Name, "") << templateName;
  }
}

TEST(PhaseAccess, ScaledSumsAndAveragesTouchOnlyIncludedElements) {
  TAnalysis a = Phase("Melt", "a", 50), b = Phase("Olivine", "b", 40);
  a.Volatiles[volH].value = 1;
  b.Volatiles[volH].value = 3;
  a.Volatiles[volCl].value = 1;
  b.Volatiles[volCl].value = 3;
  a.Trace_elements[6].value = 10;  // Ni, trace 7
  b.Trace_elements[6].value = 30;
  a.Trace_elements[0].value = 10;  // Li, not included
  b.Trace_elements[0].value = 30;
  const std::vector<int> volatiles = {1}, traces = {7};

  TAnalysis r = a;
  AddScaledAnalysis(r, r, b, -0.5, volatiles, traces);  // the result may be an argument
  EXPECT_DOUBLE_EQ(r.Val[oxSiO2], 30);
  EXPECT_DOUBLE_EQ(r.Volatiles[volH].value, -0.5);
  EXPECT_DOUBLE_EQ(r.Volatiles[volCl].value, 1);
  EXPECT_DOUBLE_EQ(r.Trace_elements[6].value, -5);
  EXPECT_DOUBLE_EQ(r.Trace_elements[0].value, 10);
  EXPECT_EQ(r.Name, "a");

  AverageAnalyses(r, a, b, volatiles, traces);
  EXPECT_DOUBLE_EQ(r.Val[oxSiO2], 45);
  EXPECT_DOUBLE_EQ(r.Volatiles[volH].value, 2);
  EXPECT_DOUBLE_EQ(r.Volatiles[volCl].value, 0);
  EXPECT_DOUBLE_EQ(r.Trace_elements[6].value, 20);
  EXPECT_DOUBLE_EQ(r.Trace_elements[0].value, 0);
  EXPECT_EQ(r.Name, "");
  EXPECT_EQ(r.Phase, "");
}

// ---- Solvers ----

// A model whose equilibrium condition is a plain function, following the root-search protocol.
class TResidualModel : public TModel {
 public:
  std::function<double(double)> Residual = [](double x) { return x - 1500.3; };
  double Tmin = 100, Tmax = 2500, Pmin = 1, Pmax = 10000;
  int Evaluations = 0;
  const TRootEstimate* Estimate = nullptr;

  void Get_Temperature(const TAssemblage& a, const std::string& caller, double& T) override {
    if (Flag_FindSolution) {
      ++Evaluations;
      T = Residual(T);
      return;
    }
    Flag_FindSolution = true;
    FindTemperature(caller, *this, a, Taccur, T, Tmin, Tmax, Estimate);
    Flag_FindSolution = false;
  }
  void Get_Sat_Pressure(const TAssemblage& a, double T, double& P) override {
    if (Flag_FindSolution) {
      ++Evaluations;
      P = Residual(P);
      return;
    }
    Flag_FindSolution = true;
    FindSatPressure(*this, a, T, Pressure_Calc_Precision, Pmin, Pmax, P);
    Flag_FindSolution = false;
  }
};

class SolverTest : public ::testing::Test {
 protected:
  SolverTest() {
    model = static_cast<TResidualModel*>(reg.Add(reg.TraceModels, std::make_unique<TResidualModel>()));
    model->SName = "Test model";
    model->Pressure_Calc_Precision = 0.1;
    reg.State.UI = &ui;
    sample.Name = "S1";
  }
  double Temperature(const std::string& caller) {
    double T = 0;
    model->Get_Temperature(sample, caller, T);
    return T;
  }
  double Pressure() {
    double P = 0;
    model->Get_Sat_Pressure(sample, 1473.15, P);
    return P;
  }

  TRegistry reg;
  TRecordingChannel ui;
  TResidualModel* model = nullptr;
  TAssemblage sample;
};

const std::string MinText = "No solution found for Temperature. Model Test model. T is set to the minimum allowed for "
                            "the model: -173.15 \xC2\xB0" "C";
const std::string MaxText = "No solution found for Temperature. Model Test model. T is set to the maximum allowed for "
                            "the model: 2226.85 \xC2\xB0" "C";

TEST_F(SolverTest, FindsTheRootWithinTheModelsTolerance) {
  EXPECT_NEAR(Temperature("Fr"), 1500.3, model->Taccur);
  EXPECT_FALSE(model->Flag_FindSolution);
  EXPECT_TRUE(ui.Debug.empty());
  EXPECT_EQ(model->SError_Message, "");
  EXPECT_LE(model->Evaluations, 102);
}

TEST_F(SolverTest, NoRootGivesTheBoundTheCallerExpects) {
  struct Case {
    const char* caller;
    double residual;
    double T;
    const std::string& line;
  };
  const Case cases[] = {{"Fr", 1, 100, MinText},   {"MLA", -1, 100, MinText},
                        {"rev", 1, 2500, MaxText}, {"IronLoss", -1, 2500, MaxText}};
  for (const Case& c : cases) {
    ui.Debug.clear();
    model->Residual = [&](double) { return c.residual; };
    EXPECT_EQ(Temperature(c.caller), c.T) << c.caller;
    ASSERT_EQ(ui.Debug.size(), 1u) << c.caller;
    EXPECT_EQ(ui.Debug[0], c.line);
  }
  EXPECT_TRUE(ui.Questions.empty());  // not in developer mode
}

TEST_F(SolverTest, ZeroResidualAtTheLowerBoundNeedsNoBisection) {
  model->Residual = [](double T) { return T - 100; };
  EXPECT_EQ(Temperature("Fr"), 100);
  EXPECT_EQ(model->Evaluations, 1);
  EXPECT_TRUE(ui.Debug.empty());
}

TEST_F(SolverTest, CycleLimitLeavesAWarning) {
  model->Taccur = -1;  // never reached
  model->SError_Message = "older warning";
  // A residual that is never exactly zero, so only the cycle count ends the search.
  model->Residual = [](double T) { return T > 1234.5678 ? 1.0 : -1.0; };
  EXPECT_NEAR(Temperature("Fr"), 1234.5678, 1e-9);
  EXPECT_EQ(model->Evaluations, 1 + 101);
  EXPECT_EQ(model->SError_Message,
            "Could not reach the target difference between the old and new T values for Test model in 100 cycles. T "
            "value is approximated during this step.");
}

// An estimate of the root of a monotone residual spares the bisection its evaluations but must
// not move its result by a bit: whatever the estimate (exact, close, far, on the wrong side of a
// midpoint, claiming the wrong trend), the root is the one the whole bisection finds, and a good
// estimate costs two evaluations.
TEST_F(SolverTest, AnEstimateGivesTheBisectionsRootBitForBit) {
  struct Residual {
    const char* name;
    std::function<double(double)> r;
    int trend;
  };
  const Residual residuals[] = {
      {"rising line", [](double T) { return T - 1234.56789; }, 1},
      {"falling exponential", [](double T) { return std::exp(8000 / T - 5.3) - 1; }, -1},
      {"rising, root on a midpoint of the bracket", [](double T) { return T - 1300; }, 1},
      {"rising, root near the lower end", [](double T) { return T - 100.00002; }, 1},
      {"rising, no root (below zero throughout)", [](double T) { return T - 3000; }, 1},
      {"falling, no root (above zero throughout)", [](double T) { return 5000 - T; }, -1},
      {"rising, gentle slope", [](double T) { return 1e-6 * (T - 1456.7891); }, 1},
  };
  for (const Residual& c : residuals) {
    SCOPED_TRACE(c.name);
    model->Residual = c.r;
    model->Estimate = nullptr;
    ui.Debug.clear();
    const double plain = Temperature("rev");
    const auto plainDebug = ui.Debug;
    // Estimates at and around the bisection's root, the root itself moved past bracket ends, far
    // off, and outside the bracket.
    for (double offset : {0.0, 1e-9, -1e-9, 2e-5, -2e-5, 3e-4, -3e-4, 40.0, -700.0, 1e4}) {
      for (int trend : {c.trend, -c.trend}) {
        SCOPED_TRACE(::testing::Message() << "offset " << offset << " trend " << trend);
        TBisectionCourse course;
        TRootEstimate estimate;
        estimate.T = plain + offset;
        estimate.Trend = trend;
        estimate.Margin = 1e-12;
        estimate.Course = &course;
        model->Estimate = &estimate;
        for (int repeat = 0; repeat < 2; ++repeat) {  // the second takes up the course kept by the first
          ui.Debug.clear();
          model->Evaluations = 0;
          EXPECT_EQ(Temperature("rev"), plain);
          EXPECT_EQ(ui.Debug, plainDebug);
          // (A root met exactly on a midpoint ends the bisection there; the proof, which wants
          // a residual clear of zero, leaves that case to it.)
          if (offset == 0 && trend == c.trend && c.r(plain) != 0) {
            EXPECT_LE(model->Evaluations, 2);
          }
        }
      }
    }
  }
}

// A course kept from one root and taken up for the next, over many roots in a row (as the melts of
// a run follow each other), leads to the same root as the whole bisection every time.
TEST_F(SolverTest, AKeptCourseLeadsToTheSameRootForEveryNextRoot) {
  TBisectionCourse course;
  TRootEstimate estimate;
  estimate.Trend = 1;
  estimate.Margin = 1e-12;
  estimate.Course = &course;
  double root = 1523.4567;
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % 100000) / 100000.0;
  };
  for (int i = 0; i < 3000; ++i) {
    // Mostly small moves, now and then a jump, and roots on exact midpoints.
    root += i % 97 == 0 ? 300 * (next() - 0.5) : i % 89 == 0 ? 0 : 0.05 * (next() - 0.5);
    if (i % 89 == 0) root = 100 + 2400.0 * static_cast<double>(1 + i % 7) / 8;
    model->Residual = [root](double T) { return T - root; };
    model->Estimate = nullptr;
    const double plain = Temperature("rev");
    estimate.T = root + 1e-8 * (next() - 0.5);
    model->Estimate = &estimate;
    ASSERT_EQ(Temperature("rev"), plain) << "root " << root << " at " << i;
  }
}

TEST_F(SolverTest, FlagIsClearedWhenTheModelThrows) {
  model->Residual = [](double T) -> double {
    if (T > 1200) throw EModelError_GetT();
    return T - 1500;
  };
  EXPECT_THROW(Temperature("Fr"), EModelError_GetT);
  EXPECT_FALSE(model->Flag_FindSolution);
}

TEST_F(SolverTest, DeveloperModeAsksAbortOrIgnore) {
  reg.State.DebugLogEnabled = true;
  model->Residual = [](double) { return 1.0; };
  ui.Answer = TAbortIgnore::Abort;
  try {
    Temperature("Fr");
    FAIL() << "Abort must end the calculation";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Error Message");
  }
  EXPECT_EQ(reg.State.CalcErrorMessage, "Aborted as requested");
  EXPECT_FALSE(model->Flag_FindSolution);
  ASSERT_EQ(ui.Questions.size(), 1u);
  EXPECT_EQ(ui.Questions[0],
            "No solution found for Temperature. Model: \"Test model\";\r. T is set to the minimum allowed for the "
            "model: -173.15 \xC2\xB0" "C\rAbort or Ignore?");

  // Ignore silences further questions of the kind, not the debug lines.
  ui.Answer = TAbortIgnore::Ignore;
  EXPECT_EQ(Temperature("Fr"), 100);
  EXPECT_TRUE(reg.State.IgnoreTemperatureWarnings);
  EXPECT_EQ(Temperature("Fr"), 100);
  EXPECT_EQ(ui.Questions.size(), 2u);
  EXPECT_EQ(ui.Debug.size(), 3u);
}

TEST_F(SolverTest, SaturationPressure) {
  model->Residual = [](double P) { return 2500.5 - P; };
  EXPECT_NEAR(Pressure(), 2500.5, 0.1);

  // Without a root the result is always the lower bound; both ends are evaluated first.
  model->Residual = [](double) { return 1.0; };
  model->Evaluations = 0;
  model->Pmin = 10;
  model->Pmax = 10;
  EXPECT_EQ(Pressure(), 10);
  EXPECT_EQ(model->Evaluations, 3);
  model->Pmax = 10000;
  EXPECT_EQ(Pressure(), 10);
  EXPECT_EQ(ui.Debug.back(),
            "No solution found for Pressure. Model Test model. Saturation Pressure is set to the minimum allowed for "
            "the model: 10 bar. Sample: S1");

  reg.State.DebugLogEnabled = true;
  ui.Answer = TAbortIgnore::Abort;
  try {
    Pressure();
    FAIL() << "Abort must end the calculation";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Aborted as requested");
  }
  EXPECT_FALSE(model->Flag_FindSolution);
  EXPECT_EQ(ui.Questions.back(),
            "No solution found for Pressure. Model: \"Test model\";\r. P is set to the minimum allowed for the model: "
            "10 bar\rAbort or Ignore?");
  EXPECT_FALSE(reg.State.IgnoreTemperatureWarnings);

  model->Pressure_Calc_Precision = -1;
  model->Residual = [](double P) { return P < 2500.5 ? 1.0 : -1.0; };
  Pressure();
  EXPECT_EQ(model->SError_Message,
            "Could not reach the target difference between the old and new P values for Test model in 100 cycles. P "
            "value is approximated during this step.");
}

// ---- Included elements ----

TEST(IncludedElements, VolatileListKeepsPositionsSorted) {
  std::vector<int> list;
  SetVolatileIncluded("O", true, list);   // stored " O"
  SetVolatileIncluded("H", true, list);
  SetVolatileIncluded(" H", true, list);  // already there
  SetVolatileIncluded("S-", true, list);
  SetVolatileIncluded("Xx", true, list);  // no such volatile
  EXPECT_EQ(list, (std::vector<int>{1, 3, 6}));
  EXPECT_FALSE(IsVolatileIncluded("O", list));
  EXPECT_TRUE(IsVolatileIncluded(" O", list));
  SetVolatileIncluded(" H", false, list);
  SetVolatileIncluded("Cl", false, list);  // not there
  EXPECT_EQ(list, (std::vector<int>{3, 6}));

  std::vector<int> partly = {5, 3, 9, 1};
  SortIndices(partly, 2);
  EXPECT_EQ(partly, (std::vector<int>{3, 5, 9, 1}));
}

TEST(IncludedElements, DValueLookupComparesSymbolsAsStored) {
  TDValues d{};
  d[phOlivine - 1][1] = 0.5;                    // B, trace 2
  d[phSulfide - 1][NTraces + volSminus] = 700;  // S-, position 46
  EXPECT_EQ(GetDValue(" B", "Olivine", d), 0.5);
  EXPECT_EQ(GetDValue("B", "Olivine", d), 0);
  EXPECT_EQ(GetDValue("S-", "Sulfide", d), 700);
  EXPECT_EQ(GetDValue(" B", "Melt", d), 0);
  // By position: the same cells.
  EXPECT_EQ(TraceDValue(phOlivine, 1, d), 0.5);
  EXPECT_EQ(TraceDValue(phSulfide, 1, d), 0);
  EXPECT_EQ(VolatileDValue(phSulfide, volSminus, d), 700);
  EXPECT_EQ(VolatileDValue(phOlivine, volSminus, d), 0);
  EXPECT_EQ(TraceDValue(phMelt, 1, d), 0);
}

TEST(IncludedElements, NegativeContentsEndTheCalculation) {
  TRunState state;
  state.TraceIndices = {2};     // B
  state.VolatileIndices = {3};  // S-
  TAnalysis a = Phase("Melt", "MORB", 50);
  a.Trace_elements[0].value = -1;  // Li, not included: ignored
  EXPECT_NO_THROW(CheckTanalysis_NegVal(a, state));
  a.Trace_elements[1].value = -1;
  a.Volatiles[volSminus].value = -1;
  a.Val[oxSiO2] = -1;
  a.Val[oxAl2O3] = -0.1;
  const std::string list = " B content < 0 wt%, S- content < 0 wt%,    Si content < 0 wt% ,   Al content < 0 wt% ,";
  try {
    CheckTanalysis_NegVal(a, state);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.what(), list);
  }
  EXPECT_EQ(state.CalcErrorMessage, "Analysis MORB. Assessed in CheckTanalysis_NegVal: " + list);
}

// ---- Numbers and text ----

TEST(Numbers, StrToFloatInRangeNeverFails) {
  struct Case {
    const char* text;
    double min, max;
    char separator;
    double value;
    const char* status;
  };
  const Case cases[] = {
      {"12.5abc", 0, 100, '.', 12.5, "good"}, {"", 0, 100, '.', 0, "bad"},     {"", 5, 100, '.', 5, "bad"},
      {"1e9", 0, 100, '.', 100, "bad"},       {"-5", 0, 100, '.', 0, "bad"},   {"abc", 10, 20, '.', 10, "bad"},
      {"3,5", 0, 100, ',', 3.5, "good"},      {"3,5", 0, 100, '.', 3, "good"}, {" 7 ", 0, 100, '.', 7, "good"},
      {"12e", 0, 100, '.', 12, "good"},       {"-0.5", -10, 10, '.', -0.5, "good"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToFloatInRange(c.text, c.min, c.max, c.separator), c.value) << c.text;
    std::string status;
    EXPECT_EQ(StrToFloatChecked(c.text, c.min, c.max, status, c.separator), c.value) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
  EXPECT_EQ(StrToFloatInRange("250"), 100);
}

TEST(Numbers, TryStrToFloatSepIsStrict) {
  struct Case {
    char separator;
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {'.', "-1.5E-2", true, -0.015}, {'.', "1.2.3", false, 0},  {'.', "1,5", false, 0}, {',', "1,5", true, 1.5},
      {'.', "+2e3", true, 2000},      {'.', "  4.25 ", true, 4.25}, {'.', "1e", false, 0}, {'.', "", false, 0},
      {'.', "1-2", false, 0},         {'.', "e5", false, 0},      {'.', "50.00", true, 50}, {'.', "0.1", true, 0.1},
      // Below the smallest double is 0, as the C library reads it; beyond the largest is no number.
      {'.', "1e-400", true, 0},       {'.', "-0.001e-330", true, 0}, {'.', "1e400", false, 0},
      {'.', "1000e-310", true, 1e-307}, {'.', "0.01e312", false, 0},
  };
  for (const Case& c : cases) {
    double v = 99;
    EXPECT_EQ(TryStrToFloatSep(c.separator, c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(Numbers, ParsingAndFormattingIgnoreTheMachineLocale) {
  const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  bool switched = false;
  for (const char* l : commaLocales)
    if (std::setlocale(LC_ALL, l) != nullptr) {
      switched = true;
      break;
    }
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
  double v = 0;
  const bool ok = TryStrToFloatSep('.', "50.25", v);
  const std::string text = FormatResultNumber('.', 2.5);
  const std::string message = FloatToStr(2.5);
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_TRUE(ok);
  EXPECT_EQ(v, 50.25);
  EXPECT_EQ(text, "2.5");
  EXPECT_EQ(message, "2.5");
}

TEST(Numbers, FormatResultNumberNeverUsesAnExponent) {
  EXPECT_EQ(FormatResultNumber(',', -2.25), "-2,25");
  EXPECT_EQ(FormatResultNumber('.', 3), "3");
  EXPECT_EQ(FormatResultNumber('.', 0.05), "0.05");
  EXPECT_EQ(FormatResultNumber('.', 0.1), "0.1");
  EXPECT_EQ(FormatResultNumber('.', 1e20), "100000000000000000000");
  EXPECT_EQ(FormatResultNumber('.', 1e-20), "0");
  EXPECT_EQ(FormatResultNumber('.', -1e-20), "0");
  EXPECT_EQ(FormatResultNumber('.', 1234.5678), "1234.5678");  // no digits beyond the double's
  EXPECT_EQ(FormatResultNumber('.', 0.1 + 0.2), "0.3");          // 0.30000000000000004 to 16 decimals
  EXPECT_EQ(FormatResultNumber('.', 1.25e-10), "0.000000000125");
}

TEST(Numbers, DefaultMessageFormat) {
  EXPECT_EQ(FloatToStr(373.15 - 273.15), "100");
  EXPECT_EQ(FloatToStr(-173.15), "-173.15");
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(0.0001), "0.0001");
  EXPECT_EQ(FloatToStr(1.5e-6), "1.5E-6");
  EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
  EXPECT_EQ(FloatToStr(1e15), "1E15");
  EXPECT_EQ(FloatToStr(0), "0");
}

TEST(Numbers, DelimitersAndFields) {
  TOptions o;
  o.CSV_Delimiter = ';';
  struct Case {
    const char* line;
    char delimiter;
  };
  for (const Case& c : {Case{"  1.0;2.0", ';'}, Case{"1\t2 3", '\t'}, Case{"50", '\0'}, Case{"a|b", '|'},
                        Case{" 1 2", ' '}, Case{"1,2", '\0'}}) {
    DetectDelimiter(c.line, o);
    EXPECT_EQ(o.Delimiter, c.delimiter) << c.line;
  }

  std::vector<std::string> fields;
  ASSERT_TRUE(SplitFields("1.5; 2.5 ;x@y\x01; rest ", ';', fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"1.5", "2.5", "xy", " rest "}));
  ASSERT_TRUE(SplitFields("42", '\0', fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"42"}));
  EXPECT_FALSE(SplitFields("", ';', fields));
}

TEST(Numbers, SignAndErf) {
  EXPECT_EQ(Sign(-0.1), -1);
  EXPECT_EQ(Sign(0), 0);
  EXPECT_EQ(Sign(3), 1);
  // Both branches and their seam, against the C library's erf. The fixed term counts of the
  // series and the continued fraction give about 1e-9 near the seam at |x| = 1.5.
  for (double x : {-4.0, -1.6, -0.3, 0.0, 0.5, 1.0, 1.5, 1.5000001, 2.5, 6.0})
    EXPECT_NEAR(Erf(x), std::erf(x), 2e-9) << x;
  EXPECT_NEAR(Erf(0.3), std::erf(0.3), 1e-10);
  EXPECT_TRUE(std::isnan(Erf(std::nan(""))));
  EXPECT_EQ(Erf(INFINITY), 1);
  EXPECT_EQ(Erf(-INFINITY), -1);
}

TEST(Numbers, TheFe3FeTBoundsSaidAreAccepted) {
  // The refusal quotes the range; a user who types its ends back must not be refused again.
  double ratio = 0;
  std::string error;
  ASSERT_FALSE(Fe2Fe3FromFe3FeT(0, ratio, error));
  const size_t at = error.find(" lie in ");
  ASSERT_NE(at, std::string::npos) << error;
  const std::string range = error.substr(at + 8, error.find(' ', at + 8) - at - 8);
  const size_t dots = range.find("..");
  ASSERT_NE(dots, std::string::npos) << range;
  for (const std::string& bound : {range.substr(0, dots), range.substr(dots + 2)}) {
    std::string why;
    EXPECT_TRUE(Fe2Fe3FromFe3FeT(std::stod(bound), ratio, why)) << bound << ": " << why;
    EXPECT_TRUE(ratio >= 0.001 && ratio <= 100) << bound;
  }
}

TEST(Memory, HeapOfOtherThreadsIsCounted) {
  const std::size_t before = MemoryInUse();
  if (before == 0) GTEST_SKIP() << "heap statistics not available here";
  std::size_t during = 0;
  std::thread worker([&] {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 200000; ++i) blocks.push_back(std::make_unique<char[]>(64));  // below the mmap threshold
    during = MemoryInUse();
  });
  worker.join();
  EXPECT_GT(during, before + 10'000'000);
}

TEST(SulfideMetals, NamesTheWorstTrialAndMetal) {
  TAnalysis target = EmptyAnalysis(), first, second;
  const size_t ni = static_cast<size_t>(TraceIndex("Ni")), cu = static_cast<size_t>(TraceIndex("Cu"));
  target.Val[oxFeO] = 60;
  target.Trace_elements[ni].value = 1000;
  target.Trace_elements[cu].value = 500;
  first = second = target;
  first.Val[oxFeO] = 60.6;              // 1 %
  second.Trace_elements[ni].value = 1050;  // 5 %
  second.Trace_elements[cu].value = 510;   // 2 %
  TSulfideMetalComparison r = CompareSulfideMetals(first, second, target, 0.01);
  EXPECT_EQ(r.Trial, "second");
  EXPECT_EQ(r.Metal, "Ni");
  EXPECT_NEAR(r.Deviation, 0.05, 1e-12);
  r = CompareSulfideMetals(first, second, target, 0.1);
  EXPECT_EQ(r.Trial, "None");
  EXPECT_EQ(r.Metal, "None");
}

}  // namespace
}  // namespace magmarin
