// One range per setting, whichever way it arrives: a parameter file edited by hand is refused whole
// with its file, line, element and the allowed range, and the same value given as an option is
// refused in the same words. Before, these files ran for ever (a step of 1e-12 %), overflowed (a
// step of 0) or wrote negative amounts with exit status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/cli/run_magmarin.h"
#include "tests/temp_files.h"

namespace fs = std::filesystem;
using magmarin::testing::ReadFile;
using magmarin::testing::RunMagmarin;
using magmarin::testing::TempFolder;
using magmarin::testing::TRun;

namespace {

struct TCase {
  const char* Element;    // the start of the element's tag as the file writes it
  const char* Attribute;  // the attribute edited
  const char* Value;
  const char* Options;  // the same value as options of magmarin run
};

const TCase Cases[] = {
    {"<Parameters ", "CalcStep", "1e-12", "--step 1e-12"},
    {"<Parameters ", "CalcStep", "0", "--step 0"},
    {"<replenishment ", "Eruption_fraction", "200", "--recharge crystals=2 --eruption-amount 200"},
    {"<Mineral name=\"Olivine\"", "Frac_Percent", "200", "--frac olivine=200"},
    {"<replenishment ", "Recharge_fraction", "-50", "--recharge crystals=2 --recharge-amount -50"},
    {"<pressure ", "value", "-5", "--p-kbar -5"},
    {"<fugacity ", "BufShift", "1e308", "--shift 1e308"},
    {"<Trace name=\"La\"", "value", "1e6", "--melt SiO2=50,FeO=9,MgO=10,La=1e6"},
    {"<Oxide name=\"SiO2\"", "value", "-5", "--melt SiO2=-5,FeO=9,MgO=10"},
    // The liquidus corrections: the run went on at 2.8E307 °C.
    {"<Mineral name=\"Olivine\"", "H2O_correction_A", "1e308", "--h2o-correction olivine=power:1e308,0.5"},
    {"<Mineral name=\"Olivine\"", "H2O_correction_B", "-7", "--h2o-correction olivine=power:50,-7"},
    {"<Mineral name=\"Olivine\"", "H2O_corr_C_poly", "-1e308",
     "--h2o-correction olivine=polynomial:0.1,-2,-1e308"},
};

// The text with one attribute of the first element starting with `element` set to value; the line
// of that element (from 1), 0 when it is not there.
int Edited(std::string& text, const std::string& element, const std::string& attribute,
           const std::string& value) {
  const size_t at = text.find(element);
  if (at == std::string::npos) return 0;
  const size_t end = text.find('>', at);
  const size_t a = text.find(" " + attribute + "=\"", at);
  if (a == std::string::npos || a > end) return 0;
  const size_t from = a + attribute.size() + 3;
  text.replace(from, text.find('"', from) - from, value);
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

TEST(SettingRanges, EditedParameterFilesAndTheSameOptionsAreRefusedInTheSameWords) {
  const fs::path dir = TempFolder("setting_ranges");
  const std::string saved = (dir / "saved.MgmParam").string();
  ASSERT_EQ(RunMagmarin("params save '" + saved + "'").status, 0);
  const std::string original = ReadFile(saved);
  for (const TCase& c : Cases) {
    SCOPED_TRACE(std::string(c.Attribute) + "=" + c.Value);
    std::string text = original;
    const int line = Edited(text, c.Element, c.Attribute, c.Value);
    ASSERT_GT(line, 0) << c.Element;
    const std::string file = (dir / "edited.MgmParam").string();
    std::ofstream(file, std::ios::binary) << text;
    const std::string out = (dir / "x").string();

    const TRun fromFile = RunMagmarin("run --calc fractional --params '" + file + "' --out '" + out + "'");
    EXPECT_EQ(fromFile.status, 1) << fromFile.out;
    const std::string where = file + ", line " + std::to_string(line) + ", element ";
    ASSERT_NE(fromFile.out.find(where), std::string::npos) << fromFile.out;
    // What follows "ATTRIBUTE=": the value, the allowed range and what the setting is.
    const size_t said = fromFile.out.find(std::string(c.Attribute) + "=", fromFile.out.find(where));
    ASSERT_NE(said, std::string::npos) << fromFile.out;
    const std::string words =
        fromFile.out.substr(said + std::string(c.Attribute).size() + 1,
                            fromFile.out.find('\n', said) - said - std::string(c.Attribute).size() - 1);
    EXPECT_TRUE(words.find("outside") != std::string::npos || words.find("negative") != std::string::npos ||
                words.find("above") != std::string::npos)
        << words;
    EXPECT_FALSE(fs::exists(out + "_FRAC__.csv")) << "a refused file runs nothing";

    const TRun fromOptions =
        RunMagmarin("run --calc fractional " + std::string(c.Options) + " --out '" + out + "'");
    EXPECT_EQ(fromOptions.status, 1) << fromOptions.out;
    EXPECT_NE(fromOptions.out.find(words), std::string::npos)
        << "file: " << words << "\noptions: " << fromOptions.out;
  }
  fs::remove_all(dir);
}

// Settings a parameter file or a D set gave past the checks of the options: separators that
// wrote unreadable tables (SiO2 as 4909322424983852), a D value of 1e308, a trace model of another
// mineral for olivine Ni. Each is refused whole, naming the file, line and element.
TEST(SettingRanges, SeparatorsDValuesAndTraceMethodsOfFilesAreCheckedAsOptionsAre) {
  const fs::path dir = TempFolder("setting_ranges_more");
  const std::string saved = (dir / "saved.MgmParam").string();
  ASSERT_EQ(RunMagmarin("params save '" + saved + "'").status, 0);
  const std::string original = ReadFile(saved);
  struct TFileCase {
    const char* Element;
    const char* Attribute;
    const char* Value;
    const char* Says;
  };
  const TFileCase cases[] = {
      {"<Options ", "DecimalSeparator", "0", "is not a decimal separator"},
      {"<Options ", "DecimalSeparator", "e", "is not a decimal separator"},
      {"<Options ", "DecimalSeparator", "-", "is not a decimal separator"},
      {"<Options ", "DecimalSeparator", "", "is not a decimal separator"},
      {"<Options ", "CSV_Delimiter", "5", "cannot separate the cells"},
      {"<Options ", "CSV_Delimiter", ".", "cannot separate the cells"},
      {"<Options ", "CSV_Delimiter", "e", "cannot separate the cells"},
      {"<Element name=\"Ni\"", "D", "1e308", "is outside 0..100000000"},
      {"<Element name=\"Ni\"", "TraceCalcMethod", "Wo_Bl97 ", "not Olivine"},
  };
  for (const TFileCase& c : cases) {
    SCOPED_TRACE(std::string(c.Attribute) + "=" + c.Value);
    std::string text = original;
    const int line = Edited(text, c.Element, c.Attribute, c.Value);
    ASSERT_GT(line, 0) << c.Element;
    const std::string file = (dir / "edited.MgmParam").string();
    std::ofstream(file, std::ios::binary) << text;
    for (const std::string& command :
         {"params show '" + file + "'",
          "run --calc fractional --params '" + file + "' --out '" + (dir / "x").string() + "'"}) {
      const TRun r = RunMagmarin(command);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find(file + ", line "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.Says), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists((dir / "x_FRAC__.csv")));
  }
  // The same D and method from a D set, and as options.
  const std::string dset = std::string(MAGMARIN_TEST_DATA) + "/../../data/dsets/basalt.MgmDSet";
  for (const auto& [from, to, says] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Olivine\tNi\t", "Olivine\tNi\t1e308\t\"Kd\"\n#", "is outside 0..100000000"},
           {"Olivine\tNi\t", "Olivine\tNi\t1\t\"Wo_Bl97 \"\n#", "not Olivine"}}) {
    SCOPED_TRACE(to);
    std::string text = ReadFile(dset);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, to);
    const std::string file = (dir / "edited.MgmDSet").string();
    std::ofstream(file, std::ios::binary) << text;
    const TRun check = RunMagmarin("dset check '" + file + "'");
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find(says), std::string::npos) << check.out;
  }
  const TRun option =
      RunMagmarin("run --calc fractional --d olivine:Ni=1e308 --out '" + (dir / "x").string() + "'");
  EXPECT_EQ(option.status, 1) << option.out;
  fs::remove_all(dir);
}

}  // namespace
