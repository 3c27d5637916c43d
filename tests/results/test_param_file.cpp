// Parameter files: every field of every record survives a save and a load, damaged and foreign
// files are refused whole with file, line and element, earlier layouts are read where they can be,
// and the program's Load / Save / default-set operations around them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <pugixml.hpp>
#include <sstream>

#include "core/library.h"
#include "models/registry.h"
#include "results/data_file.h"
#include "results/dset_file.h"
#include "results/param_fields.h"
#include "results/param_file.h"
#include "results/setting_ranges.h"
#include "tests/temp_files.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;
using param_fields::TKeyKind;
using testing::ReadFile;
using testing::TempFolder;

std::string Fixture(const std::string& name) {
  return std::string(MAGMARIN_TEST_DATA) + "/datafiles/" + name;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// ---- The number of members of an aggregate, counted by the compiler ----
// An initialiser list with one more element than the record has members does not compile; the
// largest list that does gives the count. A member of a record that the field lists forget makes
// its count differ from the number of fields visited.
struct TAnyValue {
  template <class T>
  operator T() const;
};

template <class T, class... A>
constexpr size_t MemberCount() {
  if constexpr (requires { T{A{}..., TAnyValue{}}; })
    return MemberCount<T, A..., TAnyValue>();
  else
    return sizeof...(A);
}

// Counts the visitor calls of one record (nested records count as one member, not descended).
struct TCounter {
  size_t Calls = 0;
  template <class T>
  void operator()(const char*, const T&) {
    ++Calls;
  }
  void Model(const char*, const TModelRef&, TModelList, std::optional<TModel_type>) { ++Calls; }
  template <class R, class F>
  void Record(const char*, const R&, F) {
    ++Calls;
  }
  template <class A>
  void Array(const char*, const A&) {
    ++Calls;
  }
  template <class T>
  void When(bool, const char*, const T&) {
    ++Calls;
  }
  template <class A>
  void Keyed(const char*, const char*, const A&, TKeyKind) {
    ++Calls;
  }
  template <class A>
  void Elements(const char*, const A&, TKeyKind) {
    ++Calls;
  }
  template <class L, class F>
  void List(const char*, const char*, const L&, F) {
    ++Calls;
  }
};

template <class R, class Visit>
size_t Visited(Visit visit) {
  R record{};
  TCounter c;
  visit(record, c);
  return c.Calls;
}

TEST(ParameterFields, EveryMemberOfEveryRecordIsListed) {
  using namespace param_fields;
  struct TCase {
    const char* Record;
    size_t Members;
    size_t Visited;
    size_t NotSettings;  // members that are not settings a file carries
  };
  const TCase cases[] = {
      {"TPressureSettings", MemberCount<TPressureSettings>(),
       Visited<TPressureSettings>([](auto& r, auto& v) { VisitPressure(r, v); }), 0},
      {"TConditions", MemberCount<TConditions>(),
       Visited<TConditions>([](auto& r, auto& v) { VisitConditions(r, v); }), 0},
      {"TStopConditions", MemberCount<TStopConditions>(),
       Visited<TStopConditions>([](auto& r, auto& v) { VisitStopConditions(r, v); }), 0},
      {"TMeltInclusions", MemberCount<TMeltInclusions>(),
       Visited<TMeltInclusions>([](auto& r, auto& v) { VisitMeltInclusions(r, v); }), 0},
      {"TAnalysis", MemberCount<TAnalysis>(),
       Visited<TAnalysis>([](auto& r, auto& v) { VisitAnalysis(r, v); }), 0},
      // FileConditions are a data-file sample's own conditions, read with the sample.
      {"TAssemblage", MemberCount<TAssemblage>(),
       Visited<TAssemblage>([](auto& r, auto& v) { VisitAssemblage(r, v); }), 1},
      {"TFugacity_control", MemberCount<TFugacity_control>(),
       Visited<TFugacity_control>([](auto& r, auto& v) { VisitFugacity(r, v); }), 0},
      {"TOutput_conditions", MemberCount<TOutput_conditions>(),
       Visited<TOutput_conditions>([](auto& r, auto& v) { VisitOutputConditions(r, v); }), 0},
      {"TProfileParameters", MemberCount<TProfileParameters>(),
       Visited<TProfileParameters>([](auto& r, auto& v) { VisitProfile(r, v); }), 0},
      {"TReplenishmentPrameters", MemberCount<TReplenishmentPrameters>(),
       Visited<TReplenishmentPrameters>([](auto& r, auto& v) { VisitReplenishment(r, v); }), 0},
      {"TAdditionalOlivineModel", MemberCount<TAdditionalOlivineModel>(),
       Visited<TAdditionalOlivineModel>([](auto& r, auto& v) { VisitOlivineModel(r, v); }), 0},
      {"TParameters", MemberCount<TParameters>(),
       Visited<TParameters>([](auto& r, auto& v) { VisitParameters(r, v); }), 0},
      // Mineral_Name names the mineral; it is fixed at start-up.
      {"TMineralOptions", MemberCount<TMineralOptions>(),
       Visited<TMineralOptions>([](auto& r, auto& v) { VisitMineralOptions(r, v); }), 1},
      // DataCO2Unit belongs to the data file at hand (--co2-unit).
      {"TOptions", MemberCount<TOptions>(), Visited<TOptions>([](auto& r, auto& v) { VisitOptions(r, v); }),
       1},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Visited + c.NotSettings, c.Members) << c.Record;
  EXPECT_EQ(MemberCount<TStopConditions>(), 16u);  // the counter itself counts
}

// ---- Changing every field ----

// Gives every field a value other than the one it had, each value different from the others, and
// awkward for a text round trip (17 significant digits, tiny and huge magnitudes, markup
// characters, line breaks).
class TChanger {
 public:
  explicit TChanger(const TRegistry& reg) : reg_(reg) {}

  void operator()(const char*, double& x) { x = NextNumber(x); }
  void operator()(const char*, bool& x) { x = !x; }
  void operator()(const char*, int& x) { x += 1 + static_cast<int>(count_++ % 3); }
  void operator()(const char*, std::string& x) {
    x = "v" + std::to_string(count_++) + " <&\"'> \t\n\r\xC3\xA9 " + x;
  }
  void operator()(const char*, char& x) {
    static const char chars[] = {';', '\t', '|', '#', ' ', '"', '<'};
    char next = chars[count_++ % sizeof chars];
    x = next == x ? '&' : next;
  }
  template <class E>
  requires std::is_enum_v<E>
  void operator()(const char*, E& x) {
    const size_t n = param_fields::TEnumNames<E>::Names.size();
    x = static_cast<E>((static_cast<size_t>(x) + 1) % n);
  }
  void Model(const char*, TModelRef& ref, TModelList list, std::optional<TModel_type> kind) {
    // The next model of the list (of the kind) after the current one.
    std::vector<TModelRef> candidates;
    for (int i = 0;; ++i) {
      TModelRef r{static_cast<int>(list), i};
      const TModel* m = reg_.Resolve(r);
      if (m == nullptr) break;
      if (!kind || m->type_id == *kind) candidates.push_back(r);
    }
    ASSERT_FALSE(candidates.empty()) << "list " << static_cast<int>(list);
    if (candidates.size() == 1) {
      ref = ref == candidates.front() ? TModelRef{} : candidates.front();
      return;
    }
    auto it = std::find(candidates.begin(), candidates.end(), ref);
    ref = it == candidates.end() || it + 1 == candidates.end() ? candidates.front() : *(it + 1);
  }
  template <class R, class F>
  void Record(const char*, R& r, F visit) {
    visit(r, *this);
  }
  template <size_t N, size_t M>
  void Array(const char*, std::array<std::array<double, M>, N>& a) {
    for (auto& row : a)
      for (double& x : row) x = NextNumber(x);
  }
  template <class T>
  void When(bool, const char* name, T& x) {
    (*this)(name, x);
  }
  template <size_t N>
  void Keyed(const char*, const char*, std::array<std::string, N>& a, TKeyKind) {
    // Methods must be ones the program knows.
    std::vector<std::string> methods = {"Model", "Kd"};
    for (int i = 0; i < reg_.TraceModels.Count(); ++i) methods.push_back(reg_.TraceModels.At(i)->SNameShort);
    for (size_t i = 0; i < N; ++i) a[i] = methods[(i + count_) % methods.size()];
    ++count_;
  }
  template <class T, size_t N>
  void Keyed(const char* tag, const char*, std::array<T, N>& a, TKeyKind) {
    for (T& x : a) (*this)(tag, x);
  }
  template <size_t N>
  void Elements(const char*, std::array<TElement, N>& a, TKeyKind) {
    for (TElement& e : a) e.value = NextNumber(e.value);
  }
  template <class T, class F>
  void List(const char*, const char*, std::vector<T>& list, F visit) {
    list.push_back(list.empty() ? T{} : list.back());
    for (T& item : list) visit(item, *this);
  }

  double NextNumber(double old) {
    static const double awkward[] = {0.1 + 0.2,
                                     1.0 / 3,
                                     std::numeric_limits<double>::denorm_min(),
                                     1e-300,
                                     -1.7976931348623157e308,
                                     123456.78901234567,
                                     -M_PI,
                                     2.5e-7};
    const double base = awkward[count_ % std::size(awkward)];
    const double scale = static_cast<double>(1 + count_ / std::size(awkward));
    double v = base * scale;
    if (!std::isfinite(v)) v = base / scale;
    ++count_;
    return v == old ? v * 3 : v;
  }

 private:
  const TRegistry& reg_;
  size_t count_ = 0;
};

// Every setting a file carries, changed from the program defaults.
TParameterSet ChangedSet(const TContext& ctx) {
  using namespace param_fields;
  const TRegistry& reg = ctx.Registry();
  TParameterSet set = ParameterSetOf(ctx);
  TChanger change(reg);
  VisitParameters(set.Parameters, change);
  VisitOptions(set.Options, change);
  VisitAssemblage(set.StartAssemblage, change);
  for (TMineralOptions& mo : set.MineralOptions) VisitMineralOptions(mo, change);
  for (auto& row : set.DValues)
    for (double& d : row) d = std::fabs(change.NextNumber(d));
  // A record that contradicts itself is refused on reading: one redox mode, one pressure path.
  TFugacity_control& f = set.Parameters.fugacity;
  f.Fe3Fo = f.buffer = f.Fe3_separate = false;
  f.Fe_ratio = true;
  TPressureSettings& p = set.StartAssemblage.Parameters.pressure;
  p.Pressure_Grad = true;
  p.Pressure_step = false;
  set.VolatileIndices = {1, 3, 7};
  set.TraceIndices = {2, 21, 43};
  for (int m = 1; m <= NMinerals; ++m) {
    const int n = reg.MineralSet(m).Count();
    set.SelectedMineralModels[static_cast<size_t>(m - 1)] =
        m % 4 == 0 ? TModelRef{} : TModelRef::Mineral(m, n - 1);
  }
  set.MLATicks = {TModelRef::Mineral(phOlivine, 1), TModelRef::Mineral(phLeucite, 0),
                  TModelRef::In(TModelList::Oxidation, 2)};
  set.OxidationMarks = {TModelRef::In(TModelList::Oxidation, 0), TModelRef::In(TModelList::Oxidation, 3)};
  // A value out of its range refuses the file: those settings keep awkward values within it.
  ClampSettings(set.Parameters, set.StartAssemblage, set.MineralOptions, set.Options, set.DValues, reg);
  return set;
}

class ParameterFile : public ::testing::Test {
 protected:
  void SetUp() override { InstallParameterFileLoader(*ctx); }

  bool Parse(const std::string& text, TParameterSet& out, std::string& error) {
    return ParseParameterFile(text, "test.MgmParam", ctx->Registry(), ctx->FileFormatVersionsCopy,
                              ParameterSetOf(*ctx), out, error);
  }

  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
};

TEST_F(ParameterFile, EveryFieldOfEveryRecordSurvivesSaveAndLoad) {
  const TParameterSet set = ChangedSet(*ctx);
  ASSERT_NE(set, ParameterSetOf(*ctx));
  const std::string text = FormatParameterFile(set, ctx->Registry());
  TParameterSet back;
  std::string error;
  ASSERT_TRUE(Parse(text, back, error)) << error;
  EXPECT_TRUE(back.Parameters == set.Parameters);
  EXPECT_TRUE(back.Options == set.Options);
  EXPECT_TRUE(back.StartAssemblage == set.StartAssemblage);
  EXPECT_TRUE(back.MineralOptions == set.MineralOptions);
  EXPECT_EQ(back.VolatileIndices, set.VolatileIndices);
  EXPECT_EQ(back.TraceIndices, set.TraceIndices);
  EXPECT_EQ(back.SelectedMineralModels, set.SelectedMineralModels);
  EXPECT_EQ(back.MLATicks, set.MLATicks);
  EXPECT_EQ(back.OxidationMarks, set.OxidationMarks);
  // Bit for bit, which == on doubles would not tell for signed zeros.
  EXPECT_EQ(std::memcmp(&back.DValues, &set.DValues, sizeof set.DValues), 0);
  EXPECT_TRUE(back == set);
  // Writing what was read gives the same text.
  EXPECT_EQ(FormatParameterFile(back, ctx->Registry()), text);
}

TEST_F(ParameterFile, SavedAndLoadedThroughAFileIntoAnotherContext) {
  const fs::path dir = TempFolder("param_file_context");
  // Settings as a session leaves them: a data file read, a D set loaded, both named in the file.
  ASSERT_TRUE(ReadDataFile(*ctx, Fixture("comma.csv")));
  TDSet dset = DSetOf(*ctx);
  dset.DValues[0][3] = 0.25;
  dset.TraceCalcMethod[1][5] = "Model";
  std::string reason;
  const std::string dsetFile = (dir / "set.MgmDSet").string();
  ASSERT_TRUE(SaveDSetFile(dsetFile, dset, reason)) << reason;
  ASSERT_TRUE(LoadContextDSet(*ctx, dsetFile));
  ctx->Options.SaveDataFileNameWithParams = ctx->Options.SaveDsFileNameWithParams = true;
  ctx->Parameters.CalcStep = 0.1 + 0.2;
  ctx->Registry().MineralSet(phOlivine).At(3)->BInCalculations_MLA = true;
  const std::string file = (dir / "session.MgmParam").string();
  ASSERT_TRUE(SaveParametersFile(*ctx, file, reason)) << reason;
  EXPECT_FALSE(fs::exists(file + ".part"));

  TRecordingChannel otherUi;
  auto other = CreateContext(&otherUi);
  bool dsetLoaded = false;
  std::string error;
  ASSERT_TRUE(LoadParametersFile(*other, file, dsetLoaded, error)) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(dsetLoaded);
  EXPECT_EQ(ParameterSetOf(*other), ParameterSetOf(*ctx));
  EXPECT_EQ(other->FileAssemblages, ctx->FileAssemblages);
  EXPECT_EQ(other->DataColumnCounts, ctx->DataColumnCounts);
  EXPECT_TRUE(other->Registry().MineralSet(phOlivine).At(3)->BInCalculations_MLA);

  // A D-set file that has gone refuses the whole load: nothing changes.
  fs::remove(dsetFile);
  auto third = CreateContext();
  const TParameterSet before = ParameterSetOf(*third);
  EXPECT_FALSE(LoadParametersFile(*third, file, dsetLoaded, error));
  EXPECT_NE(error.find("set.MgmDSet"), std::string::npos) << error;
  EXPECT_EQ(ParameterSetOf(*third), before);
  EXPECT_TRUE(third->FileAssemblages.empty());
  fs::remove_all(dir);
}

TEST_F(ParameterFile, WithoutTheirSwitchesTheDataAndDSetNamesStayOutOfTheFile) {
  ctx->Options.DatafileName = "/data/samples.csv";
  ctx->Options.DataFromFile = true;
  ctx->Options.FileWith_D_Values = "/data/basalt.MgmDSet";
  const std::string text = FormatParameterFile(ParameterSetOf(*ctx), ctx->Registry());
  EXPECT_EQ(text.find("samples.csv"), std::string::npos);
  EXPECT_EQ(text.find("basalt.MgmDSet"), std::string::npos);
  // Reading such a file keeps the names in use.
  auto other = CreateContext();
  other->Options.DatafileName = "mine.csv";
  TParameterSet read;
  std::string error;
  ASSERT_TRUE(ParseParameterFile(text, "t", other->Registry(), other->FileFormatVersionsCopy,
                                 ParameterSetOf(*other), read, error))
      << error;
  EXPECT_EQ(read.Options.DatafileName, "mine.csv");
}

// The line of the first occurrence of `needle` in `text`.
int LineOf(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  return at == std::string::npos ? -1
                                 : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(ParameterFile, DamagedAndForeignFilesAreRefusedWholeWithFileLineAndElement) {
  const fs::path dir = TempFolder("param_file_damaged");
  ctx->Parameters.CalcStep = 0.05;
  ctx->MineralOptions[2].Frac_Percent = 40;
  const std::string good = FormatParameterFile(ParameterSetOf(*ctx), ctx->Registry());
  const std::string cutAt = "<Mineral name=\"Spinel\"";
  struct TCase {
    std::string What, Text;
    int Line;             // 0: not checked
    std::string Element;  // as the message names it
    std::vector<std::string> Words;
  };
  const std::vector<TCase> cases = {
      {"truncated",
       good.substr(0, good.find(cutAt) + 40),
       LineOf(good, cutAt),
       "<Mineral name=\"Spinel\">",
       {"damaged or cut short"}},
      {"empty", "", 1, "", {"no XML element"}},
      {"a D set, not XML", FormatDSet(DSetOf(*ctx)), 1, "", {"not a Magmarin parameter file"}},
      {"wrong root element",
       Replaced(Replaced(good, "<MagmarinParameters", "<MagmarinDSet"), "</MagmarinParameters>",
                "</MagmarinDSet>"),
       LineOf(good, "<MagmarinParameters"),
       "<MagmarinDSet>",
       {"not a Magmarin parameter file", "<MagmarinParameters>"}},
      {"newer version",
       Replaced(good, "version=\"420\"", "version=\"430\""),
       LineOf(good, "<MagmarinParameters"),
       "<MagmarinParameters>",
       {"430", "newer version", "400, 401"}},
      {"unknown version",
       Replaced(good, "version=\"420\"", "version=\"399\""),
       LineOf(good, "<MagmarinParameters"),
       "<MagmarinParameters>",
       {"399", "unknown"}},
      {"counts of another layout",
       Replaced(good, "minerals=\"15\"", "minerals=\"14\""),
       LineOf(good, "<MagmarinParameters"),
       "<MagmarinParameters>",
       {"minerals", "does not match", "420"}},
      {"not a number",
       Replaced(good, "CalcStep=\"0.05\"", "CalcStep=\"0.0x5\""),
       LineOf(good, "CalcStep="),
       "<Parameters>",
       {"CalcStep=\"0.0x5\"", "not a number"}},
      {"not a finite number",
       Replaced(good, "BufShift=\"0\"", "BufShift=\"inf\""),
       LineOf(good, "BufShift="),
       "<fugacity>",
       {"BufShift", "not a number"}},
      {"unknown model name",
       Replaced(good, "NBuf=\"QFM\"", "NBuf=\"Q-F-M\""),
       LineOf(good, "NBuf="),
       "<fugacity>",
       {"NBuf", "unknown model name \"Q-F-M\""}},
      {"model of another kind",
       Replaced(good, "ModFor_Fe_Oxidation=\"", "ModFor_Fe_Oxidation=\"Jugo 2009\" x=\""),
       LineOf(good, "ModFor_Fe_Oxidation="),
       "<fugacity>",
       {"ModFor_Fe_Oxidation", "\"Jugo 2009\"", "kind"}},
      {"unknown selected model",
       Replaced(good, "SelectedModel=\"Ford et al. 1983\"", "SelectedModel=\"Ford 1983\""),
       LineOf(good, "SelectedModel=\"Ford"),
       "<Mineral name=\"Olivine\">",
       {"unknown model name \"Ford 1983\""}},
      {"unknown flagged model",
       Replaced(good, "<Model set=\"Olivine\" name=\"Ford et al. 1983\"",
                "<Model set=\"Olivine\" name=\"Nobody 2024\""),
       LineOf(good, "<Model set=\"Olivine\""),
       "<Model name=\"Nobody 2024\">",
       {"unknown model name"}},
      {"switch",
       Replaced(good, "H2OCotectic=\"false\"", "H2OCotectic=\"no\""),
       LineOf(good, "H2OCotectic="),
       "<Parameters>",
       {"H2OCotectic", "true or false"}},
      {"enumeration",
       Replaced(good, "ModForDens=\"Lange\"", "ModForDens=\"Heavy\""),
       LineOf(good, "ModForDens="),
       "<Parameters>",
       {"ModForDens", "Lange, Nelson"}},
      {"missing attribute",
       Replaced(good, " LastMgO=\"5\"", ""),
       LineOf(good, "<stop_conditions"),
       "<stop_conditions>",
       {"LastMgO", "missing"}},
      {"misspelt attribute",
       Replaced(good, "LastMgO=", "LastMg0="),
       LineOf(good, "<stop_conditions"),
       "<stop_conditions>",
       {"LastMgO", "missing"}},
      {"unknown element",
       Replaced(good, "<Followed", "<Extra />\n  <Followed"),
       LineOf(good, "<Followed"),
       "<Extra>",
       {"unknown element"}},
      {"unknown oxide",
       Replaced(good, "<Oxide name=\"SiO2\"", "<Oxide name=\"SiO3\""),
       LineOf(good, "<Analysis"),
       "<Analysis>",
       {"<Oxide name=\"SiO2\">", "missing"}},
      {"unknown method",
       Replaced(good, "TraceCalcMethod=\"Kd\"", "TraceCalcMethod=\"Guess\""),
       LineOf(good, "<Mineral name=\"Olivine\""),
       "<Mineral name=\"Olivine\">",
       {"\"Guess\""}},
      {"two redox modes",
       Replaced(good, "Fe3Fo=\"false\"", "Fe3Fo=\"true\""),
       LineOf(good, "<fugacity"),
       "<fugacity>",
       {"exactly one"}},
      {"unknown followed element",
       Replaced(good, "volatiles=\"\"", "volatiles=\"H Xe\""),
       LineOf(good, "<Followed"),
       "<Followed>",
       {"\"Xe\""}},
  };
  TParameterSet before = ParameterSetOf(*ctx);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_NE(c.Text, good);
    const fs::path file = dir / "damaged.MgmParam";
    WriteText(file, c.Text);
    bool dsetLoaded = true;
    std::string error;
    EXPECT_FALSE(LoadParametersFile(*ctx, file.string(), dsetLoaded, error));
    EXPECT_FALSE(dsetLoaded);
    EXPECT_EQ(error.rfind(file.string(), 0), 0u) << error;
    if (c.Line > 0) {
      const std::string line = ", line " + std::to_string(c.Line) + (c.Element.empty() ? ":" : ", element");
      EXPECT_NE(error.find(line), std::string::npos) << error;
    }
    if (!c.Element.empty()) {
      EXPECT_NE(error.find("element " + c.Element), std::string::npos) << error;
    }
    for (const std::string& w : c.Words) EXPECT_NE(error.find(w), std::string::npos) << w << "\n" << error;
    EXPECT_EQ(ParameterSetOf(*ctx), before);
  }
  fs::remove_all(dir);
}

// A file of an earlier layout: what that layout had is read, what it lacked keeps its value, and
// what it cannot have held is refused.
TEST_F(ParameterFile, EarlierLayoutsAreReadWhereTheyCanBe) {
  ctx->Parameters.CalcStep = 0.2;
  ctx->MineralOptions[0].Frac_Percent = 30;
  const std::string current = FormatParameterFile(ParameterSetOf(*ctx), ctx->Registry());

  // Layout 404: 10 minerals, 5 volatiles, a sulfur-saturation setting not yet there.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(current.c_str()));
  pugi::xml_node root = doc.child("MagmarinParameters");
  root.attribute("version").set_value(404);
  root.attribute("minerals").set_value(10);
  root.attribute("volatiles").set_value(5);
  root.attribute("traceModels").set_value(3);
  root.attribute("oxidationModels").set_value(6);
  root.attribute("saturationModels").set_value(4);
  root.attribute("modelsPerMineral").set_value("15 9 8 4 4 2 2 1 1 2");
  root.child("Parameters").remove_attribute("Sulfide_Dissolution_Threshold_Adjustment");
  for (const char* late : {"Sulfate", "Quartz", "Orthoclase", "Nepheline", "Leucite"})
    root.child("MineralOptions")
        .remove_child(root.child("MineralOptions").find_child_by_attribute("Mineral", "name", late));
  std::vector<pugi::xml_node> doomed;
  for (pugi::xpath_node n : doc.select_nodes("//*[@name='O' or @name='C-']")) doomed.push_back(n.node());
  for (pugi::xml_node n : doomed) n.parent().remove_child(n);
  std::ostringstream old;
  doc.save(old);

  auto other = CreateContext();
  other->Parameters.Sulfide_Dissolution_Threshold_Adjustment = 1.25;
  other->MineralOptions[phLeucite - 1].Frac_Percent = 55;
  TParameterSet read;
  std::string error;
  ASSERT_TRUE(ParseParameterFile(old.str(), "old.MgmParam", other->Registry(), other->FileFormatVersionsCopy,
                                 ParameterSetOf(*other), read, error))
      << error;
  EXPECT_DOUBLE_EQ(read.Parameters.CalcStep, 0.2);
  EXPECT_DOUBLE_EQ(read.MineralOptions[0].Frac_Percent, 30);
  EXPECT_DOUBLE_EQ(read.Parameters.Sulfide_Dissolution_Threshold_Adjustment, 1.25);
  EXPECT_DOUBLE_EQ(read.MineralOptions[phLeucite - 1].Frac_Percent, 55);

  // The same file still holding a volatile that layout 404 did not have.
  ASSERT_TRUE(doc.load_string(old.str().c_str()));
  pugi::xml_node v = doc.select_node("//Analysis").node().append_child("Volatile");
  v.append_attribute("name").set_value("O");
  v.append_attribute("value").set_value("0");
  std::ostringstream wrong;
  doc.save(wrong);
  TParameterSet untouched = read;
  EXPECT_FALSE(ParseParameterFile(wrong.str(), "old.MgmParam", other->Registry(),
                                  other->FileFormatVersionsCopy, ParameterSetOf(*other), untouched, error));
  EXPECT_NE(error.find("\"O\" is not part of parameter layout 404"), std::string::npos) << error;
  EXPECT_EQ(untouched, read);
}

// ---- The default set and the menu commands ----

// Runs a test in a folder of its own: the default set and the developer files live in the
// current folder.
class InFolder {
 public:
  explicit InFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST_F(ParameterFile, DefaultParametersLoadsTheDefaultSetOfTheCurrentFolder) {
  const fs::path dir = TempFolder("param_file_default");
  InFolder here(dir);
  ctx->Parameters.CalcStep = 0.5;
  ctx->Options.Initial_Dir = "/somewhere/else";
  ASSERT_TRUE(SaveParametersAsDefaultCommand(*ctx));
  EXPECT_EQ(ctx->ParametersStatus, "Parameters: last saved to Default.MgmParam");
  EXPECT_EQ(ui.Debug.back(), "Parameters file \"Default.MgmParam\" saved successfuly");

  auto other = CreateContext(&ui);
  InstallParameterFileLoader(*other);
  ui.Messages.clear();
  DefaultParameters(*other, true, "FormCreate");
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_DOUBLE_EQ(other->Parameters.CalcStep, 0.5);
  EXPECT_EQ(other->ParametersStatus, "Parameters: last loaded from Default.MgmParam");
  EXPECT_EQ(other->DValuesStatus, "D values: not set");
  EXPECT_EQ(other->Options.Saving_Dir, "/somewhere/else");
  EXPECT_EQ(ui.Debug.back(), "Parameters file \"Default.MgmParam\" loaded successfuly");

  // A damaged default set: the program defaults, no message box, the reason in the debug pane.
  WriteText("Default.MgmParam", "<MagmarinParameters version=\"420\">");
  DefaultParameters(*other, true, "FormCreate");
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_DOUBLE_EQ(other->Parameters.CalcStep, 0.01);
  EXPECT_EQ(other->ParametersStatus, "Parameters: Program Default Set");
  EXPECT_NE(ui.Debug.back().find("Default.MgmParam, line 1"), std::string::npos) << ui.Debug.back();

  // None at all: the warning at start-up only.
  fs::remove("Default.MgmParam");
  DefaultParameters(*other, true, " ");
  EXPECT_TRUE(ui.Messages.empty());
  DefaultParameters(*other, true, "FormCreate");
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0],
            "File Default.MgmParam could not be loaded.\rLoading Program Default Paramaters instead");
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
}

TEST_F(ParameterFile, SaveAndLoadCommandsKeepABackupAndUseTheDeveloperFileInDeveloperMode) {
  const fs::path dir = TempFolder("param_file_menu");
  InFolder here(dir);
  // A cancelled dialog does nothing.
  EXPECT_FALSE(SaveParametersCommand(*ctx, ""));
  EXPECT_FALSE(LoadParametersCommand(*ctx, ""));

  ctx->Parameters.CalcStep = 0.3;
  ASSERT_TRUE(SaveParametersCommand(*ctx, (dir / "mine.MgmParam").string()));
  EXPECT_EQ(ctx->ParametersStatus, "Parameters: last saved to mine.MgmParam");
  EXPECT_EQ(ui.Debug.back(),
            "Parameters file \"" + (dir / "mine.MgmParam").string() + "\" saved successfuly");

  ctx->Parameters.CalcStep = 0.4;
  ASSERT_TRUE(LoadParametersCommand(*ctx, (dir / "mine.MgmParam").string()));
  EXPECT_DOUBLE_EQ(ctx->Parameters.CalcStep, 0.3);
  EXPECT_EQ(ctx->ParametersStatus, "Parameters: last loaded from mine.MgmParam");
  // The settings before the load were kept in the backup.
  EXPECT_NE(ReadFile("Paramtemp.xml").find("CalcStep=\"0.4\""), std::string::npos);

  // A failed load changes nothing and says why.
  WriteText("bad.MgmParam", "not xml");
  ui.Messages.clear();
  EXPECT_FALSE(LoadParametersCommand(*ctx, "bad.MgmParam"));
  EXPECT_DOUBLE_EQ(ctx->Parameters.CalcStep, 0.3);
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_NE(ui.Messages[0].find("bad.MgmParam"), std::string::npos);

  // Developer mode: "CalcParams.xml" whatever name the dialog gave.
  ctx->DebugLogEnabled = true;
  ctx->Parameters.CalcStep = 0.6;
  ASSERT_TRUE(SaveParametersCommand(*ctx, "ignored.MgmParam"));
  EXPECT_TRUE(fs::exists("CalcParams.xml"));
  EXPECT_FALSE(fs::exists("ignored.MgmParam"));
  ctx->Parameters.CalcStep = 0.7;
  ASSERT_TRUE(LoadParametersCommand(*ctx, "ignored.MgmParam"));
  EXPECT_DOUBLE_EQ(ctx->Parameters.CalcStep, 0.6);
  EXPECT_EQ(ctx->ParametersStatus, "Parameters: last loaded from CalcParams.xml");
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
}

// The ranges every front end holds a setting to never refuse what the program itself starts with,
// nor the defaults every mineral of the registry brings; and a setting out of range is found where
// the file holds it.
TEST_F(ParameterFile, TheProgramsOwnSettingsLieInTheirRangesAndAFaultIsPlaced) {
  EXPECT_TRUE(CheckSettings(ctx->Parameters, ctx->StartAssemblage, ctx->MineralOptions).empty());
  ctx->Parameters.replenishment.Eruption_fraction = 200;
  ctx->MineralOptions[phLeucite - 1].Frac_Percent = -1;
  const auto faults = CheckSettings(ctx->Parameters, ctx->StartAssemblage, ctx->MineralOptions);
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].Element, (std::vector<std::string>{"Parameters", "replenishment"}));
  EXPECT_EQ(faults[0].Text, "Eruption_fraction=200 is outside 0..100 (the eruption amount, % of the melt)");
  EXPECT_EQ(faults[1].Element, (std::vector<std::string>{"MineralOptions", "Mineral name=\"Leucite\""}));
  TParameterSet read;
  std::string error;
  EXPECT_FALSE(Parse(FormatParameterFile(ParameterSetOf(*ctx), ctx->Registry()), read, error));
  EXPECT_EQ(error.substr(0, error.find(':')), "test.MgmParam, line 9, element <replenishment>") << error;
}

}  // namespace
}  // namespace magmarin
