// The window's run, asked of the one driver as the window's Start asks it (its settings set by the
// rules of its dialogs), writes the same tables byte for byte as the command line given the same
// settings as words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/library.h"
#include "core/user_channel.h"
#include "engines/calc_thread.h"
#include "models/registry.h"
#include "results/data_file.h"
#include "results/param_file.h"
#include "tests/temp_files.h"
#include "ui/forms/buffer_dialog.h"
#include "ui/forms/stop_conditions_dialog.h"
#include "ui/forms/window_request.h"
#include "ui/forms/window_start.h"

namespace magmarin::ui {
namespace {

namespace fs = std::filesystem;
using magmarin::testing::TempFolder;

// Oxides only: no volatile asks for a fluid model.
const char* const DataFile =
    "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,P_kbar\n"
    "A,50.5,1.5,15,9.5,0.17,7.5,11.5,2.7,0.15,0.15,\n"
    "B,49.0,1.2,15.5,9.0,0.16,9.0,11.8,2.4,0.10,0.12,2\n"
    "C,51.0,1.6,14.8,10.2,0.18,6.8,11.0,2.9,0.20,0.18,\n";

// A table with the cells of its Time column emptied: the time each step took, which no two runs
// share. (The fixtures' cells hold no quoted delimiter.)
std::string WithoutTime(const std::string& table) {
  std::string out;
  std::size_t column = std::string::npos;
  std::size_t begin = 0;
  bool header = true;
  while (begin < table.size()) {
    std::size_t end = table.find('\n', begin);
    if (end == std::string::npos) end = table.size();
    std::string line = table.substr(begin, end - begin);
    std::vector<std::string> cells(1);
    for (char c : line)
      if (c == ',')
        cells.emplace_back();
      else
        cells.back() += c;
    if (header) {
      for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i] == "Time") column = i;
      header = false;
    } else if (column < cells.size()) {
      cells[column].clear();
    }
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i == 0 ? "" : ",") + cells[i];
    out += '\n';
    begin = end + 1;
  }
  return out;
}

// The tables under a prefix by their names after it (the record of the run, which names the face
// that asked, left out).
std::map<std::string, std::string> Tables(const fs::path& folder, const std::string& stem) {
  std::map<std::string, std::string> tables;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(stem, 0) != 0 || e.path().extension() != ".csv") continue;
    std::ifstream in(e.path(), std::ios::binary);
    tables[name.substr(stem.size())] = WithoutTime(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return tables;
}

// The first line where two tables differ, both versions cut short; "" when they are the same.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return {};
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()) && a[i] == b[i]; ++i)
    if (a[i] == '\n') ++line, start = i + 1;
  auto cut = [start](const std::string& s) {
    return s.substr(start, std::min<std::size_t>(300, s.size() - start));
  };
  return "line " + std::to_string(line) + ":\n  " + cut(a) + "\n  " + cut(b);
}

struct TCase {
  const char* Name;
  // The window's settings, set as its dialogs set them, over those it starts with.
  std::function<void(TContext&, const fs::path& folder)> Window;
  // The same settings as the command line's words ({data}: the data file).
  std::vector<std::string> Words;
  const char* Calculation = "Fractional";  // the page's
  // The stops of a page that keeps its own (the reverse page), set over the forward page's.
  std::function<void(TStopConditions&)> PageStops = {};
};

void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.Name;
}

class WindowRequest : public ::testing::TestWithParam<TCase> {};

TEST_P(WindowRequest, WritesTheCommandLinesTables) {
  const TCase& c = GetParam();
  const fs::path folder = TempFolder(std::string("window_request_") + c.Name);
  { std::ofstream(folder / "data.csv", std::ios::binary) << DataFile; }
  TRecordingChannel quiet;
  std::unique_ptr<TContext> window = CreateContext(&quiet);
  ResetToStartSettings(*window);
  c.Window(*window, folder);
  window->Options.Saving_Dir = folder.string();
  window->Options.User_prefix = "win";
  window->Options.ExportFile = true;
  std::unique_ptr<TContext> ctx = CreateContext(&quiet);
  TStopConditions pageStops = window->Parameters.stop_conditions;
  if (c.PageStops) c.PageStops(pageStops);
  TRunRequest request = WindowRunRequest(*window, c.Calculation, pageStops);
  request.CaptureReport = true;  // the report is not the test's
  const TRunEnd end = magmarin::Run(*ctx, std::move(request));
  ASSERT_FALSE(end.Refused) << end.Refusal;

  // The window's run as its Start button started it before it went through the driver (a controller
  // on the window's own context): the same tables (the request changed nothing of the window's
  // results).
  window->Options.User_prefix = "old";
  {
    const TEngineSet engines = BuildEngineSet();
    PrepareCalculationStart(*window);
    window->Parameters.stop_conditions = pageStops;
    TCalcController(std::make_unique<TCalculation>(*window, c.Calculation), engines).Execute();
  }

  std::string command = std::string("\"") + MAGMARIN_BINARY + "\" run --calc " + LowerCase(c.Calculation) +
                        " --out \"" + (folder / "cli").string() + "\"";
  for (std::string w : c.Words) {
    if (w == "{data}") w = (folder / "data.csv").string();
    if (w == "{params}") w = (folder / "p.MgmParam").string();
    command += " \"" + w + "\"";
  }
  command += " >\"" + (folder / "cli.out").string() + "\" 2>\"" + (folder / "cli.err").string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const auto cli = Tables(folder, "cli");
  ASSERT_FALSE(cli.empty());
  for (const char* face : {"win", "old"}) {
    const auto tables = Tables(folder, face);
    ASSERT_EQ(cli.size(), tables.size()) << face;
    for (const auto& [name, bytes] : cli) {
      ASSERT_TRUE(tables.contains(name)) << face << name;
      EXPECT_EQ(FirstDifference(tables.at(name), bytes), "") << face << name;
    }
  }
}

// The window starts with the program's default minerals, output every 5 % crystallised and a stop
// at 50 % (ui/forms/window_start.h); the command line says those two.
const std::vector<std::string> WindowStart = {"--stop", "frac=50", "--output", "frac=5"};

std::vector<std::string> With(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowRequest,
    ::testing::Values(
        TCase{"default", [](TContext&, const fs::path&) {}, WindowStart},
        TCase{"stop",
              [](TContext& ctx, const fs::path&) {
                TStopConditionsDialog d(ctx.Parameters.stop_conditions);
                d.Check(TStopConditionsDialog::TStop::Temp);
                d.ValueText = "1150";
                ctx.Parameters.stop_conditions = d.Ok();
              },
              {"--stop", "temp=1150", "--output", "frac=5"}},
        TCase{"buffer",
              [](TContext& ctx, const fs::path&) {
                TBufferDialogRules d(ctx.Registry(), ctx.Parameters.fugacity);
                const auto& items = d.Items();
                for (std::size_t i = 0; i < items.size(); ++i)
                  if (items[i] == "Ni-NiO" || items[i] == "NNO") d.SetChecked(static_cast<int>(i), true);
                d.ShiftText = "-1";
                ctx.Parameters.fugacity = d.Ok();
              },
              With(WindowStart, {"--buffer", "NNO", "--shift", "-1"})},
        // The reverse page with its own stop.
        TCase{"reverse",
              [](TContext&, const fs::path&) {},
              {"--stop", "frac=10", "--output", "frac=5"},
              "Reverse",
              [](TStopConditions& stops) {
                TStopConditionsDialog d(stops);
                d.Check(TStopConditionsDialog::TStop::Frac);
                d.ValueText = "10";
                stops = d.Ok();
              }},
        TCase{"mla", [](TContext&, const fs::path&) {}, {}, "MLA"},
        // Settings kept in a parameter file, loaded as File > Load Parameters loads it.
        TCase{"parameter_file",
              [](TContext& ctx, const fs::path& folder) {
                std::unique_ptr<TContext> other = CreateContext();
                ResetToStartSettings(*other);
                other->StartAssemblage.Parameters.pressure.value = 3;
                other->Parameters.CalcStep = 0.05;
                ASSERT_TRUE(SaveParametersFile(*other, (folder / "p.MgmParam").string()));
                bool dset = false;
                std::string error;
                ASSERT_TRUE(LoadParametersFile(ctx, (folder / "p.MgmParam").string(), dset, error)) << error;
              },
              {"--params", "{params}"}},
        TCase{"data_file",
              [](TContext& ctx, const fs::path& folder) {
                ASSERT_TRUE(ReadDataFile(ctx, (folder / "data.csv").string()));
                ctx.Options.DataFromFile = true;
                ctx.Options.DatafileName = (folder / "data.csv").string();
                ctx.Options.WholeFile = true;
              },
              With(WindowStart, {"--data", "{data}", "--all"})}),
    [](const ::testing::TestParamInfo<TCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace magmarin::ui
