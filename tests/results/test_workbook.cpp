// The workbook export's own pieces: reading result tables as spreadsheet programs do, the names of
// sheets and stems, which cells are numbers, and the refusal of a stem without tables. The content
// of written workbooks is checked by another reader (workbook_openpyxl.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "results/workbook.h"
#include "tests/temp_files.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using TRows = std::vector<std::vector<std::string>>;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Workbook, TablesAreReadCellByCell) {
  const fs::path dir = TempFolder("workbook_tables");
  struct TCase {
    const char* What;
    std::string Text;
    TRows Rows;
  };
  const TCase cases[] = {
      {"every row ends with the delimiter", " SiO2,Name,\n50.1,A-1,\n", {{" SiO2", "Name"}, {"50.1", "A-1"}}},
      {"quoted cells",
       "a,b,\n\"x, y\",\"say \"\"hi\"\"\",\n\"two\nlines\",,\n",
       {{"a", "b"}, {"x, y", "say \"hi\""}, {"two\nlines", ""}}},
      {"semicolons, line ends of Windows", "a;b;\r\n1,5;N/A;\r\n", {{"a", "b"}, {"1,5", "N/A"}}},
      {"a table of another program", "a,b\n1,\n", {{"a", "b"}, {"1", ""}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteText(dir / "t.csv", c.Text);
    TRows rows;
    std::string error;
    ASSERT_TRUE(ReadResultTable((dir / "t.csv").string(), rows, error)) << error;
    EXPECT_EQ(rows, c.Rows);
  }
  WriteText(dir / "t.csv", "a,\n\"open,\n");
  TRows rows;
  std::string error;
  EXPECT_FALSE(ReadResultTable((dir / "t.csv").string(), rows, error));
  EXPECT_NE(error.find("quoted"), std::string::npos) << error;
  fs::remove_all(dir);
}

TEST(Workbook, SheetNamesStemsAndNumbers) {
  std::vector<std::string> used;
  EXPECT_EQ(SheetName("out/run1_FRAC__.csv", used), "run1_FRAC__");
  EXPECT_EQ(SheetName("out/run1_FRAC__EL.csv", used), "run1_FRAC__EL");
  EXPECT_EQ(SheetName("a[1]:b*c?d.csv", used), "a_1__b_c_d");
  // Longer than 31 characters: the end, which tells the tables of a run apart, is kept.
  const std::string longName = SheetName("a_very_long_experiment_name_2025_FRAC__EL.csv", used);
  EXPECT_EQ(longName, "~_experiment_name_2025_FRAC__EL");
  EXPECT_EQ(longName.size(), 31u);
  // Unique, letter case ignored.
  EXPECT_EQ(SheetName("RUN1_frac__.csv", used), "RUN1_frac__(2)");

  EXPECT_EQ(StemOfTable("out/run1_FRAC__.csv"), "out/run1_FRAC");
  EXPECT_EQ(StemOfTable("out/run1_FRAC__EL.csv"), "out/run1_FRAC");
  EXPECT_EQ(StemOfTable("run1_FRAC__EL.csv"), "run1_FRAC");
  EXPECT_EQ(StemOfTable("ab.csv"), "");
  EXPECT_EQ(StemOfTable("out/run1_FRAC_notes.csv"), "");

  struct TNumber {
    const char* Cell;
    char Separator;
    bool Numeric;
    double Value;
  };
  const TNumber numbers[] = {{"50.1", '.', true, 50.1}, {"-0.000123", '.', true, -0.000123},
                             {"1e-7", '.', true, 1e-7}, {"7", '.', true, 7},
                             {"1,5", ',', true, 1.5},   {"1.5", ',', false, 0},
                             {"N/A", '.', false, 0},    {"NAN", '.', false, 0},
                             {"INF", '.', false, 0},    {" 5", '.', false, 0},
                             {"5 ", '.', false, 0},     {"", '.', false, 0},
                             {"+5", '.', false, 0},     {" SiO2", '.', false, 0}};
  for (const TNumber& n : numbers) {
    double v = 0;
    EXPECT_EQ(NumericCell(n.Cell, n.Separator, v), n.Numeric) << n.Cell;
    if (n.Numeric) {
      EXPECT_DOUBLE_EQ(v, n.Value) << n.Cell;
    }
  }
}

TEST(Workbook, TheTablesOfAStemAndNoneAtAll) {
  const fs::path dir = TempFolder("workbook_stem");
  for (const char* name :
       {"run1_FRAC__EL.csv", "run1_FRAC__.csv", "run10_FRAC__.csv", "run1_FRAC.txt", "run2_FRAC__.csv",
        "run1_FRAC_notes.csv", "run1_FRACTIONATION_summary.csv", "run1_FRAC__EL_old.csv"})
    WriteText(dir / name, "a,\n1,\n");
  const std::string stem = (dir / "run1_FRAC").string();
  EXPECT_EQ(FindResultTables(stem), (std::vector<std::string>{(dir / "run1_FRAC__.csv").string(),
                                                              (dir / "run1_FRAC__EL.csv").string()}));
  std::vector<std::string> sheets;
  std::string error;
  ASSERT_TRUE(ExportTablesToWorkbook(stem, stem + ".xlsx", '.', sheets, error)) << error;
  EXPECT_EQ(sheets.size(), 2u);
  EXPECT_EQ(ReadFile(stem + ".xlsx").substr(0, 2), "PK");  // a zip container
  EXPECT_FALSE(fs::exists(stem + ".xlsx.part"));

  const std::string none = (dir / "run3_FRAC").string();
  EXPECT_FALSE(ExportTablesToWorkbook(none, none + ".xlsx", '.', sheets, error));
  EXPECT_NE(error.find("No result tables found for " + none), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(none + ".xlsx"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace magmarin
