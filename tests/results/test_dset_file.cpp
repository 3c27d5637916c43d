// D-set files: exact round trip, refusal of damaged or foreign files, and what Load and Save do to
// the program's state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "models/registry.h"
#include "results/dset_file.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;

// A set whose values only survive a text round trip if every bit is kept.
// Each mineral takes the methods it can use: Kd, Model and the trace models of that mineral; the
// D values stay within their range (up to 1e8).
TDSet AwkwardSet() {
  static const std::unique_ptr<TContext> program = CreateContext(nullptr);
  const TRegistry& reg = program->Registry();
  TDSet set;
  const double values[] = {0.1 + 0.2, 1e-300, std::numeric_limits<double>::denorm_min(), 1e6, 0, M_PI,
                           2.5,       1.0 / 3};
  for (size_t m = 0; m < NMinerals; ++m) {
    std::vector<std::string> methods = {"Kd", "Model"};
    for (int i = 0; i < reg.TraceModels.Count(); ++i)
      if (reg.TraceModels.At(i)->Phases[m + 1]) methods.push_back(reg.TraceModels.At(i)->SNameShort);
    for (size_t p = 0; p < NDElements; ++p) {
      set.DValues[m][p] = values[(m * 7 + p) % 8] * static_cast<double>(p + 1);
      set.TraceCalcMethod[m][p] = methods[(m + p) % methods.size()];
    }
  }
  return set;
}

// Named after this process: other test programs, and other builds' test runs, use the same folder.
std::string TempPath(const std::string& name) {
  return (fs::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class DSetFile : public ::testing::Test {
 protected:
  TRecordingChannel ui;
  std::unique_ptr<TContext> ctx = CreateContext(&ui);
  const TRegistry& reg = ctx->Registry();
};

TEST_F(DSetFile, RoundTripsEveryBitAndEveryMethod) {
  const TDSet set = AwkwardSet();
  const std::string path = TempPath("magmarin_roundtrip.MgmDSet");
  std::string reason;
  ASSERT_TRUE(SaveDSetFile(path, set, reason)) << reason;
  TDSet back;
  ASSERT_TRUE(LoadDSetFile(path, reg, back, reason)) << reason;
  for (size_t m = 0; m < NMinerals; ++m)
    for (size_t p = 0; p < NDElements; ++p) {
      EXPECT_EQ(std::memcmp(&back.DValues[m][p], &set.DValues[m][p], sizeof(double)), 0) << m << " " << p;
      EXPECT_EQ(back.TraceCalcMethod[m][p], set.TraceCalcMethod[m][p]);
    }
  // Line endings written by other editors do not matter.
  std::string text = FormatDSet(set), crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(ParseDSet(crlf, "crlf", reg, back, reason)) << reason;
  EXPECT_EQ(back, set);
  // Nor does the byte order mark that Windows editors put before UTF-8 text.
  back = TDSet{};
  ASSERT_TRUE(ParseDSet("\xEF\xBB\xBF" + crlf, "bom", reg, back, reason)) << reason;
  EXPECT_EQ(back, set);
  std::remove(path.c_str());
}

// A D below the smallest double is 0, as every reader of numbers takes it; one above the largest
// is refused as no D value.
TEST_F(DSetFile, ADBeyondTheRangeOfNumbers) {
  std::string text = FormatDSet(AwkwardSet());
  const size_t line = text.find("\nOlivine\t") + 1;
  const size_t d = text.find('\t', text.find('\t', line) + 1) + 1;
  const size_t end = text.find('\t', d);
  TDSet back;
  std::string reason;
  ASSERT_TRUE(ParseDSet(text.substr(0, d) + "1e-400" + text.substr(end), "tiny", reg, back, reason)) << reason;
  EXPECT_EQ(back.DValues[0][0], 0.0);
  EXPECT_FALSE(ParseDSet(text.substr(0, d) + "1e400" + text.substr(end), "huge", reg, back, reason));
  EXPECT_NE(reason.find("1e400 is not a D value (finite, 0 or more)"), std::string::npos) << reason;
}

TEST_F(DSetFile, LinesInAnyOrderWithCommentsAreAccepted) {
  const TDSet set = AwkwardSet();
  std::string text = FormatDSet(set);
  // Move the first data line (Olivine Li) just before "end", with a comment in between.
  const size_t header = text.find("MagmarinDSet\t1\n") + 15;
  const size_t firstData = text.find("\nOlivine", header) + 1;
  const size_t lineEnd = text.find('\n', firstData) + 1;
  const std::string line = text.substr(firstData, lineEnd - firstData);
  text.erase(firstData, line.size());
  text.insert(text.rfind("end\n"), "# moved\n\n" + line);
  TDSet back;
  std::string reason;
  ASSERT_TRUE(ParseDSet(text, "moved", reg, back, reason)) << reason;
  EXPECT_EQ(back, set);
}

// Each damaged text is refused with a reason naming the line and the field, and the set passed
// in is left as it was.
TEST_F(DSetFile, DamagedOrForeignTextsAreRefused) {
  const std::string good = FormatDSet(AwkwardSet());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  const size_t olivineNi = good.find("Olivine\tNi\t");
  const std::string niLine = good.substr(olivineNi, good.find('\n', olivineNi) - olivineNi + 1);
  struct Case {
    const char* what;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"empty file", "", "no \"MagmarinDSet\" header"},
      {"foreign file", "SiO2,TiO2\n50,1\n", "no \"MagmarinDSet\" header"},
      {"newer version", replaced("MagmarinDSet\t1", "MagmarinDSet\t2"), "field \"version\""},
      {"cut short", good.substr(0, good.size() / 2), ""},
      {"no end line", replaced("end\n", ""), "\"end\" line"},
      {"text after end", good + "Olivine\tLi\t0\t\"Kd\"\n", "after \"end\""},
      {"comma as separator", replaced("Olivine\tNi\t", "Olivine\tNi\t1,5\t\"Kd\"\n#"), "field \"D\""},
      {"not a number", replaced("Olivine\tNi\t", "Olivine\tNi\tabc\t\"Kd\"\n#"), "field \"D\""},
      {"negative D", replaced("Olivine\tNi\t", "Olivine\tNi\t-1\t\"Kd\"\n#"), "field \"D\""},
      {"infinite D", replaced("Olivine\tNi\t", "Olivine\tNi\tinf\t\"Kd\"\n#"), "field \"D\""},
      {"NaN D", replaced("Olivine\tNi\t", "Olivine\tNi\tnan\t\"Kd\"\n#"), "field \"D\""},
      {"unknown mineral", replaced("Olivine\tNi\t", "Garnet\tNi\t"), "field \"mineral\""},
      {"unknown element", replaced("Olivine\tNi\t", "Olivine\tXx\t"), "field \"element\""},
      {"unknown method", replaced("Olivine\tNi\t", "Olivine\tNi\t1\t\"Magic\"\n#"), "field \"method\""},
      {"method without its blank", replaced("\"Beatt91 \"", "\"Beatt91\""), "field \"method\""},
      {"unquoted method", replaced("Olivine\tNi\t", "Olivine\tNi\t1\tKd\n#"), "field \"method\""},
      {"three fields", replaced("Olivine\tNi\t", "Olivine\tNi\t1\n#"), "4 tab-separated fields"},
      {"pair twice", replaced("end\n", niLine + "end\n"), "appears twice"},
      {"pair missing", replaced(niLine, ""), "no line for Olivine / Ni"},
  };
  for (const Case& c : cases) {
    TDSet set = AwkwardSet();
    const TDSet before = set;
    std::string reason;
    EXPECT_FALSE(ParseDSet(c.text, "test.MgmDSet", reg, set, reason)) << c.what;
    EXPECT_EQ(set, before) << c.what;
    EXPECT_NE(reason.find("test.MgmDSet"), std::string::npos) << c.what << ": " << reason;
    EXPECT_NE(reason.find(c.expected), std::string::npos) << c.what << ": " << reason;
  }
  // A reason names the line of the fault.
  TDSet set;
  std::string reason;
  // A damaged line megabytes long is quoted by its start only.
  EXPECT_FALSE(ParseDSet(replaced("Olivine\tNi\t", "Olivine\tNi\t1\t\"Kd\"" + std::string(1000000, 'x') + "\n#"),
                         "f", reg, set, reason));
  EXPECT_LT(reason.size(), 200u) << reason.substr(0, 300);
  EXPECT_NE(reason.find("field \"method\""), std::string::npos) << reason.substr(0, 300);
  ParseDSet(replaced("Olivine\tNi\t", "Olivine\tNi\tabc\t\"Kd\"\n#"), "f", reg, set, reason);
  const int niLineNo = 1 + static_cast<int>(std::count(good.begin(), good.begin() + static_cast<long>(olivineNi), '\n'));
  EXPECT_NE(reason.find("line " + std::to_string(niLineNo) + ":"), std::string::npos) << reason;
}

TEST_F(DSetFile, LoadIntoTheProgramChangesNothingOnFailure) {
  const std::string bad = TempPath("magmarin_damaged.MgmDSet");
  WriteText(bad, FormatDSet(AwkwardSet()).substr(0, 2000));
  ctx->DValues[0][6] = 3.5;
  const TDValues before = ctx->DValues;
  const auto methodsBefore = ctx->MineralOptions[0].TraceCalcMethod;
  const std::string status = ctx->DValuesStatus;
  EXPECT_FALSE(LoadContextDSet(*ctx, bad));
  EXPECT_EQ(ctx->DValues, before);
  EXPECT_EQ(ctx->MineralOptions[0].TraceCalcMethod, methodsBefore);
  EXPECT_EQ(ctx->DValuesStatus, status);
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0].rfind("Could not load a D set from file " + bad + "\r", 0), 0u) << ui.Messages[0];

  EXPECT_FALSE(LoadContextDSet(*ctx, TempPath("magmarin_no_such_file.MgmDSet")));
  EXPECT_EQ(ui.Messages.size(), 2u);
  EXPECT_EQ(ctx->DValues, before);
  // A folder is named as such, not as a text without a header.
  const std::string folder = TempPath("magmarin_folder.MgmDSet");
  fs::create_directory(folder);
  EXPECT_FALSE(LoadContextDSet(*ctx, folder));
  ASSERT_EQ(ui.Messages.size(), 3u);
  EXPECT_NE(ui.Messages[2].find(folder + " is a folder"), std::string::npos) << ui.Messages[2];
  EXPECT_EQ(ctx->DValues, before);
  fs::remove(folder);
  std::remove(bad.c_str());
}

TEST_F(DSetFile, SaveAndLoadThroughTheProgram) {
  const std::string path = TempPath("magmarin_context.MgmDSet");
  ApplyDSet(*ctx, AwkwardSet());
  ASSERT_TRUE(SaveContextDSet(*ctx, path));
  EXPECT_EQ(ctx->DValuesStatus, "D values: saved to " + path);
  EXPECT_EQ(ctx->Options.FileWith_D_Values, path);

  auto other = CreateContext(&ui);
  ASSERT_TRUE(LoadContextDSet(*other, path));
  EXPECT_EQ(other->DValuesStatus, "D values: loaded from " + path);
  EXPECT_EQ(other->Options.FileWith_D_Values, path);
  EXPECT_EQ(DSetOf(*other), AwkwardSet());

  EXPECT_FALSE(SaveContextDSet(*ctx, TempPath("magmarin_no_such_dir/x.MgmDSet")));
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0].rfind("Could not save this D set to file ", 0), 0u);
  EXPECT_EQ(ctx->Options.FileWith_D_Values, path);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace magmarin
