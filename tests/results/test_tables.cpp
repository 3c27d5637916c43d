// Result tables: names, header rows of every kind, data rows against the report, whole-row writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "core/exceptions.h"
#include "models/registry.h"
#include "results/report.h"
#include "results/tables.h"
#include "tests/temp_files.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::Snapshot;
using testing::TempFolder;

// The twelve oxide (or cation) labels of the name tables, each + suffix + ";".
std::string Group(const char* const (&labels)[12], const std::string& suffix) {
  std::string s;
  for (const char* l : labels) s += std::string(l) + suffix + ";";
  return s;
}
const char* const kOxides[12] = {" SiO2", " TiO2", "Al2O3", "Fe2O3", "  FeO", "  MnO",
                                 "  MgO", "  CaO", " Na2O", "  K2O", " P2O5", "Cr2O3"};
const char* const kCations[12] = {"   Si", "   Ti", "   Al", "  Fe3", "  Fe2", "   Mn",
                                  "   Mg", "   Ca", "   Na", "    K", "    P", "   Cr"};

std::string Line(const TTableHeader& h) { return TableLine(h.Cells, ';'); }

// Olivine and sulfide chosen; H and S- and boron followed; recharge on.
TStepTableLayout ForwardLayout(bool forward) {
  TStepTableLayout l;
  l.Forward = forward;
  l.Chosen = {phOlivine, phSulfide};
  l.Volatiles = {volH + 1, volSminus + 1};
  l.Traces = {TraceIndex(" B") + 1};
  l.FeS = true;
  l.Recharge = forward;
  l.ElementsTable = true;
  l.ReferenceBuffer = "NNO";
  return l;
}

TEST(ResultTables, ExportPrefixAndOldFiles) {
  TOptions o;
  o.Initial_Dir = "/prog";
  o.Default_prefix = "Mgm_Otpt";
  o.Saving_Dir = "/data/out/";
  EXPECT_EQ(ExportFilePrefix(o, "_FRAC"), "/prog/Mgm_Otpt_FRAC");
  o.User_prefix = "run1";
  EXPECT_EQ(ExportFilePrefix(o, "_REV"), "/data/out/run1_REV");

  fs::path dir = TempFolder("tables_delete");
  // Only the tables of the kind, by their exact names: the user's own files that start like them
  // (notes, a table revised by hand, a summary) are not the run's.
  for (const char* f : {"x_FRAC__.csv", "x_FRAC__EL.csv", "x_FRAC_notes.txt", "x_REV__.csv", "y_FRAC__.csv",
                        "x_FRAC_notes.csv", "x_FRACTIONATION_summary.csv", "x_FRAC__EL_revised.csv"})
    std::ofstream(dir / f) << "old\n";
  DeleteOldExports((dir / "x_FRAC").string());
  EXPECT_FALSE(fs::exists(dir / "x_FRAC__.csv"));
  EXPECT_FALSE(fs::exists(dir / "x_FRAC__EL.csv"));
  for (const char* f :
       {"x_FRAC_notes.txt", "x_FRAC_notes.csv", "x_FRACTIONATION_summary.csv", "x_FRAC__EL_revised.csv"})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
  EXPECT_TRUE(fs::exists(dir / "x_REV__.csv"));
  EXPECT_TRUE(fs::exists(dir / "y_FRAC__.csv"));
  DeleteOldExports((dir / "missing" / "x_FRAC").string());  // no folder: nothing to delete
  fs::remove_all(dir);
}

// A staged table is written in place (a run can be followed as it goes) while the table of the run
// before is kept under a hidden name: Commit forgets the old one, Discard (a refused or failed run)
// puts it back, and so does a table never settled; nothing is left behind either way.
TEST(ResultTables, AStagedTableReplacesTheOldOneOnlyWhenCommitted) {
  const fs::path dir = TempFolder("tables_staged");
  const fs::path file = dir / "x_FRAC__.csv";
  enum class TEnd { Commit, Discard, Forgotten };
  for (const TEnd end : {TEnd::Commit, TEnd::Discard, TEnd::Forgotten}) {
    std::ofstream(file) << "old table\n";
    {
      TResultTable t(file.string(), ',');
      t.Stage();
      t.Create({"A", "B"});
      t.Append(std::vector<std::string>{"1", "2"});
      EXPECT_EQ(ReadFile(file), "A,B,\n1,2,\n");
      EXPECT_EQ(Snapshot(dir).size(), 2u);  // the new table and the old one set aside
      std::string why;
      if (end == TEnd::Commit) {
        EXPECT_TRUE(t.Commit(why)) << why;
      }
      if (end == TEnd::Discard) t.Discard();
    }
    EXPECT_EQ(ReadFile(file), end == TEnd::Commit ? "A,B,\n1,2,\n" : "old table\n");
    EXPECT_EQ(Snapshot(dir).size(), 1u);
  }
  // With no table before, a discarded one leaves nothing.
  fs::remove(file);
  {
    TResultTable t(file.string(), ',');
    t.Stage();
    t.Create({"A"});
  }
  EXPECT_TRUE(Snapshot(dir).empty());
  fs::remove_all(dir);
}

TEST(ResultTables, ForwardHeadersWithSemicolons) {
  std::vector<TTableHeader> h = StepTableHeaders(ForwardLayout(true));
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].FileSuffix, "__EL.csv");
  EXPECT_EQ(h[1].FileSuffix, "__.csv");
  const std::string tail =
      "Temperature;Temperature_Olv;Fo_magma;Olv_Kd;Fe#Slf_magma;Fo_cumulate;Fe#Slf_cumulate;Pressure(kbar);Lg(fO2);"
      "dNNO;density;Ln(viscosity);Melt_%_magma;Olv_%_magma;Olv_Peritectic;Slf_%_magma;Olv_%_cumulate;"
      "Slf_%_cumulate;O2_exchanged_g;Recharge events;Current_system_g;Total_erupted_g;Total_recharge_g;"
      "Sample;Time;\n";
  EXPECT_EQ(Line(h[0]), Group(kCations, "_magma") + "  H_ppm_magma; S-_ppm_magma; B_ppm_magma;" +
                            Group(kCations, "_melt") + "  H_ppm_melt; S-_ppm_melt; B_ppm_melt;" +
                            Group(kCations, "_cumulate") + "  H_ppm_cumulate; S-_ppm_cumulate; B_ppm_cumulate;" +
                            Group(kCations, "_erupted") + "  H_ppm_erupted; S-_ppm_erupted; B_ppm_erupted;" +
                            Group(kCations, "_Slf") + "  H_ppm_Slf; S-_ppm_Slf; B_ppm_Slf;" + tail);
  // The main table never has an S- column; FeS stands for it.
  EXPECT_EQ(Line(h[1]), Group(kOxides, "_magma") + "FeS_ppm_Magma;H2O_wt%_magma; B_ppm_magma;" +
                            Group(kOxides, "_melt") + "FeS_ppm_Melt;H2O_wt%_melt; B_ppm_melt;" +
                            Group(kOxides, "_cumulate") + "FeS_ppm_Cumulate;H2O_wt%_cumulate; B_ppm_cumulate;" + tail);

  // No sulfide model: no FeS column, and still none for S-.
  TStepTableLayout noSulfide = ForwardLayout(true);
  noSulfide.FeS = false;
  noSulfide.Chosen = {phOlivine};
  const std::string magma = Group(kOxides, "_magma") + "H2O_wt%_magma; B_ppm_magma;";
  EXPECT_EQ(Line(StepTableHeaders(noSulfide)[1]).substr(0, magma.size()), magma);

  // Sulfide kept partly in the magma: magma and cumulate blocks in element form.
  TStepTableLayout partly = ForwardLayout(true);
  partly.MagmaInElements = true;
  partly.ElementsTable = false;
  h = StepTableHeaders(partly);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(Line(h[0]).substr(0, Group(kCations, "_magma").size()), Group(kCations, "_magma"));
}

TEST(ResultTables, ReverseMLAAndInclusionHeadersWithSemicolons) {
  std::vector<TTableHeader> h = StepTableHeaders(ForwardLayout(false));
  ASSERT_EQ(h.size(), 2u);
  const std::string revTail =
      "Temperature;Temperature_Olv;Olv_Fo    ;Olv_Kd;Slf_Fe#Slf;Pressure(kbar);Lg(fO2);dNNO;density;Ln(viscosity);"
      "Starting_melt_%;Olv_%;Slf_%;Sample;\n";
  EXPECT_EQ(Line(h[0]), Group(kCations, "_melt") + "  H_ppm_melt; S-_ppm_melt; B_ppm_melt;" + revTail);
  EXPECT_EQ(Line(h[1]), Group(kOxides, "_melt") + "FeS_ppm_Melt;H2O_wt%_melt; B_ppm_melt;" + revTail);

  TMLATableLayout mla;
  mla.Pairs = {{phOlivine, "Ford83  "}, {phFluid, "H2O     "}};
  mla.FluidSaturationShort = {"Moore98 "};
  mla.Volatiles = {volH + 1, volSminus + 1};
  mla.Traces = {TraceIndex(" B") + 1};
  mla.FeS = true;
  mla.ElementsTable = true;
  h = MLATableHeaders(mla);
  ASSERT_EQ(h.size(), 2u);
  const std::string mlaTail =
      "P(kbar);log(fO2);Pcalc_Kbar;H2Ocalc;T Ford83  ;Fo Ford83  ;T H2O     ;CO2#Fl H2O     ;P_Sat_Moore98 _KBar;Sample;Note;Warning;\n";
  EXPECT_EQ(Line(h[0]), Group(kCations, "") + "  H_ppm; S-_ppm; B_ppm;" + mlaTail);
  EXPECT_EQ(Line(h[1]), Group(kOxides, "") + "FeS_ppm_Melt;  H_ppm; B_ppm;" + mlaTail);

  TIronLossTableLayout irl;
  irl.Volatiles = {volH + 1, volSminus + 1};
  irl.Traces = {TraceIndex(" B") + 1};
  irl.FeS = true;
  irl.ElementsTable = true;
  h = IronLossTableHeaders(irl);
  ASSERT_EQ(h.size(), 2u);
  const std::string irlTail = "T_CALC;T_RUN;FO_CALC;FO_Host;FEO*;FEO_Final;OL_PER;MELT_PER;CORR_COEF;Sample;Number;\n";
  EXPECT_EQ(Line(h[0]), Group(kCations, "") + "  H_ppm; S-_ppm; B_ppm;" + irlTail);
  EXPECT_EQ(Line(h[1]), Group(kOxides, "") + "FeS_ppm;H2O_wt%; B_ppm;" + irlTail);
}

// Every data row has one cell per header cell, for every calculation and both table forms, classic
// and tidy, with and without the optional columns (followed elements, FeS, the magma in elements,
// recharge).
TEST(ResultTables, EveryRowHasOneCellPerHeaderCell) {
  bool tidy = false;
  struct TOptional {
    const char* name;
    bool elements, fes, magmaInElements, recharge;
  };
  const TOptional variants[] = {{"bare", false, false, false, false},
                                {"followed elements and FeS", true, true, false, false},
                                {"magma as elements", true, true, true, false},
                                {"recharge", true, false, false, true},
                                {"everything", true, true, true, true}};
  auto follow = [&tidy](TMeltTableLayout& l, const TOptional& v) {
    if (v.elements) {
      l.Volatiles = {volH + 1, volSminus + 1, volCl + 1};
      l.Traces = {TraceIndex("Ni") + 1, TraceIndex("La") + 1};
    }
    l.FeS = v.fes;
    l.ElementsTable = true;
    l.Tidy = tidy;
  };
  // Rows of each calculation by the file suffix of their table.
  using TRows = std::map<std::string, std::vector<std::string>>;
  struct TCalc {
    const char* name;
    std::function<std::pair<std::vector<TTableHeader>, TRows>(const TOptional&)> build;
  };
  auto stepCalc = [&](bool forward) {
    return [&, forward](const TOptional& v) {
      TStepTableLayout l;
      l.Forward = forward;
      l.Chosen = {phOlivine, phPlagioclase, phSulfide, phFluid};
      if (v.elements) {
        l.Volatiles = {volH + 1, volSminus + 1, volCl + 1};
        l.Traces = {TraceIndex("Ni") + 1};
      }
      l.FeS = v.fes;
      l.MagmaInElements = forward && v.magmaInElements;
      l.Recharge = forward && v.recharge;
      l.Saturation = forward;
      l.ElementsTable = true;
      l.ReferenceBuffer = "QFM";
      l.Tidy = tidy;
      TStepRecord st;
      st.CurrentMineral = phOlivine;
      return std::make_pair(StepTableHeaders(l), TRows{{ElementsTableSuffix, StepElementsRow(l, st, "S", 1)},
                                                       {MainTableSuffix, StepMainRow(l, st, "S", 1)}});
    };
  };
  const TCalc calcs[] = {
      {"forward", stepCalc(true)},
      {"reverse", stepCalc(false)},
      {"liquidus association",
       [&](const TOptional& v) {
         TMLATableLayout l;
         follow(l, v);
         l.Pairs = {{phOlivine, "Ford83  "}, {phPlagioclase, "Arisk93 "}, {phClinopyroxene, "Arisk93 "}};
         l.FluidSaturationShort = {"Moore98 ", "Papale06"};
         TMLARecord r;
         r.Pairs.resize(1);  // a record shorter than the layout still fills every column
         return std::make_pair(MLATableHeaders(l), TRows{{ElementsTableSuffix, MLAElementsRow(l, r, "S")},
                                                         {MainTableSuffix, MLAMainRow(l, r, "S")}});
       }},
      {"inclusion reconstruction",
       [&](const TOptional& v) {
         TIronLossTableLayout l;
         follow(l, v);
         TIronLossRecord r;
         return std::make_pair(IronLossTableHeaders(l), TRows{{ElementsTableSuffix, IronLossElementsRow(l, r, "S")},
                                                              {MainTableSuffix, IronLossMainRow(l, r, "S")}});
       }},
  };
  for (const TCalc& c : calcs) {
    for (const TOptional& v : variants) {
      tidy = false;
      const auto [headers, rows] = c.build(v);
      ASSERT_EQ(headers.size(), 2u) << c.name;
      tidy = true;
      const auto [tidyHeaders, tidyRows] = c.build(v);
      ASSERT_EQ(tidyHeaders.size(), 2u) << c.name;
      for (const TTableHeader& h : tidyHeaders) {
        SCOPED_TRACE(std::string(c.name) + ", " + v.name + ", tidy " + h.FileSuffix);
        EXPECT_TRUE(h.Tidy);
        EXPECT_EQ(tidyRows.at(h.FileSuffix).size(), h.Cells.size());
        EXPECT_EQ(h.Cells.front(), "Sample");
        EXPECT_EQ(tidyRows.at(h.FileSuffix).front(), "S");
        for (size_t i = 0; i < h.Cells.size(); ++i) {
          EXPECT_FALSE(h.Cells[i].empty() || h.Cells[i].find(' ') != std::string::npos) << "\"" << h.Cells[i] << "\"";
          for (size_t j = 0; j < i; ++j) EXPECT_NE(h.Cells[i], h.Cells[j]);
        }
      }
      for (const TTableHeader& h : headers) {
        SCOPED_TRACE(std::string(c.name) + ", " + v.name + ", " + h.FileSuffix);
        EXPECT_FALSE(h.Tidy);
        EXPECT_EQ(rows.at(h.FileSuffix).size(), h.Cells.size());
        // The grid and the workbook show the classic table with a label of its own for every column.
        const std::vector<std::string> shown = ReadableLabels(h.Cells);
        ASSERT_EQ(shown.size(), h.Cells.size());
        for (size_t i = 0; i < shown.size(); ++i)
          for (size_t j = 0; j < i; ++j) EXPECT_NE(shown[i], shown[j]) << "column " << i;
        // The last column names the row: the liquidus association ends with the sample, its note and
        // its calibration warnings.
        const std::string name = c.name;
        EXPECT_EQ(h.Cells.back(), name == "inclusion reconstruction" ? "Number"
                                  : name == "forward"                ? "Time"
                                  : name == "liquidus association"   ? "Warning"
                                                                     : "Sample");
      }
    }
  }
}

// A model of one short name for two minerals: the classic header repeats "T Arisk93"; the labels
// shown name the mineral of each, and a label repeated otherwise is numbered.
TEST(ResultTables, ReadableLabelsNameTheMineralOfEachModelTemperature) {
  EXPECT_EQ(ReadableLabels({" SiO2", "T Arisk93 ", "An Arisk93 ", "T Arisk93 ", "Mg#Cpx Arisk93 ", "x", "x"}),
            (std::vector<std::string>{"SiO2", "T Plg Arisk93", "An Arisk93", "T Cpx Arisk93",
                                      "Mg#Cpx Arisk93", "x", "x (2)"}));
}

// The tidy form: labels with units, the sample first, no wall clock, no delimiter after the last
// cell, empty cells for missing values, and the melt's Mg#, Fe3+/FeT and the crystallised share.
// Mg# and Fe3+/FeT by hand from MgO 8, FeO 9, Fe2O3 1.5 wt% with MgO 40.31, FeO 71.85 and FeO1.5
// 79.85 g/mol: Mg 0.198462, Fe2+ 0.125261, Fe3+ 0.018785 mol per 100 g, so Mg# = 61.3061 and
// Fe3+/FeT = 0.130411.
TEST(ResultTables, TidyForm) {
  TStepTableLayout l = ForwardLayout(true);
  l.Tidy = true;
  const std::vector<TTableHeader> h = StepTableHeaders(l);
  ASSERT_EQ(h.size(), 2u);
  const std::vector<std::string>& main = h[1].Cells;
  auto column = [&](const std::string& label) {
    auto it = std::find(main.begin(), main.end(), label);
    EXPECT_NE(it, main.end()) << label;
    return static_cast<size_t>(it - main.begin());
  };
  for (const char* label : {"SiO2_magma_wt_pct", "S_melt_ppm", "H2O_cumulate_wt_pct", "B_melt_ppm", "T_C", "T_Olv_C",
                            "Fo_magma_pct", "Olv_Kd", "Fe#Slf_cumulate_pct", "P_kbar", "log_fO2", "dNNO",
                            "density_g_cm3", "ln_viscosity_poise", "Mg#_melt", "Fe3_FeT_melt", "F_pct",
                            "Melt_magma_g", "Olv_peritectic", "Olv_cumulate_g", "O2_exchanged_g", "Recharge_events",
                            "Total_recharge_g"})
    column(label);
  EXPECT_EQ(main.front(), "Sample");
  EXPECT_EQ(std::find(main.begin(), main.end(), "Time"), main.end());
  EXPECT_EQ(h[0].Cells[1], "Si_magma_wt_pct");
  EXPECT_NE(std::find(h[0].Cells.begin(), h[0].Cells.end(), "S-_erupted_ppm"), h[0].Cells.end());

  TStepRecord st;
  st.CurrentMineral = phOlivine;
  TAnalysis& melt = st.Melt.Components;
  melt.Val[oxMgO] = 8;
  melt.Val[oxFeO] = 9;
  melt.Val[oxFe2O3] = 1.5;
  st.Magma.Components.Und[oxCr2O3] = true;
  st.MeltFraction = 0.6;
  st.CurrentSystem = 0.8;
  const std::vector<std::string> row = StepMainRow(l, st, "B-1", 12.5);
  ASSERT_EQ(row.size(), main.size());
  EXPECT_EQ(row[0], "B-1");
  EXPECT_NEAR(std::stod(row[column("Mg#_melt")]), 61.3061, 1e-4);
  EXPECT_NEAR(std::stod(row[column("Fe3_FeT_melt")]), 0.130411, 1e-6);
  EXPECT_NEAR(std::stod(row[column("F_pct")]), 25, 1e-12);  // (0.8 - 0.6) / 0.8
  EXPECT_EQ(row[column("Cr2O3_magma_wt_pct")], "");           // "n.d." in the classic form
  EXPECT_EQ(std::find(row.begin(), row.end(), "12.5"), row.end());

  // A melt without iron has no Mg#: an empty cell, never a number.
  TStepRecord dry = st;
  dry.Melt.Components.Val[oxFeO] = dry.Melt.Components.Val[oxFe2O3] = dry.Melt.Components.Val[oxMgO] = 0;
  EXPECT_EQ(StepMainRow(l, dry, "B-2", 0)[column("Mg#_melt")], "");
  EXPECT_EQ(StepMainRow(l, dry, "B-2", 0)[column("Fe3_FeT_melt")], "");

  // Cells between delimiters, none after the last; a cell holding the delimiter is quoted.
  EXPECT_EQ(TableLine({"a", "b;c", "1"}, ';', true), "a;\"b;c\";1\n");
  // Empty cells keep their places, the first one too.
  EXPECT_EQ(TableLine({"", "", "1"}, ';', true), ";;1\n");
  EXPECT_EQ(TableLine({"a", "b;c", "1"}, ';'), "a;\"b;c\";1;\n");

  // Models of two minerals with one short name keep their columns apart.
  TMLATableLayout mla;
  mla.Tidy = true;
  mla.Pairs = {{phOlivine, "Dan01   "}, {phPlagioclase, "Dan01   "}};
  mla.FluidSaturationShort = {"Moore98 "};
  const std::vector<std::string> m = MLATableHeaders(mla).back().Cells;
  for (const char* label : {"T_Olv_Dan01_C", "Fo_Olv_Dan01_pct", "T_Plg_Dan01_C", "An_Plg_Dan01_pct",
                            "Psat_Moore98_kbar", "Mg#", "Fe3_FeT", "Note"})
    EXPECT_NE(std::find(m.begin(), m.end(), label), m.end()) << label;
  // The models outside their calibration close the row.
  EXPECT_EQ(m.back(), "Warning");
}

TEST(ResultTables, LayoutsFollowTheRunState) {
  auto registry = BuildRegistry();
  TRunState& s = registry->State;
  s.SelectedMineralModels[phOlivine - 1] = TModelRef::Mineral(phOlivine, 0);
  s.SelectedMineralModels[phSulfide - 1] = TModelRef::Mineral(phSulfide, 0);
  for (auto& mo : s.MineralOptions) mo.Frac_Percent = 100;
  s.VolatileIndices = {volSminus + 1};
  s.ThreadOptions.ReferenceBuffer = "QFM";
  TStepTableLayout l = StepTableLayout(s, true);
  EXPECT_EQ(l.Chosen, (std::vector<int>{phOlivine, phSulfide}));
  EXPECT_TRUE(l.FeS);
  EXPECT_FALSE(l.MagmaInElements);
  s.MineralOptions[phSulfide - 1].Frac_Percent = 50;
  EXPECT_TRUE(StepTableLayout(s, true).MagmaInElements);
  EXPECT_FALSE(StepTableLayout(s, false).MagmaInElements);

  // The liquidus association lists the ticked models in registry order and every fluid
  // saturation model.
  registry->MineralSet(phOlivine).At(2)->BInCalculations_MLA = true;
  registry->MineralSet(phOlivine).At(0)->BInCalculations_MLA = true;
  TMLATableLayout mla = MLATableLayout(*registry);
  int ticked = 0;
  registry->ForEachModel([&](int list, int, const TModel* m) {
    if (list < NMinerals && m->BInCalculations_MLA) ++ticked;
  });
  ASSERT_EQ(static_cast<int>(mla.Pairs.size()), ticked);
  size_t first = 0;
  while (first < mla.Pairs.size() && mla.Pairs[first].Mineral != phOlivine) ++first;
  ASSERT_LT(first + 1, mla.Pairs.size());
  EXPECT_EQ(mla.Pairs[first].ModelShort, registry->MineralSet(phOlivine).At(0)->SNameShort);
  EXPECT_EQ(mla.Pairs[first + 1].ModelShort, registry->MineralSet(phOlivine).At(2)->SNameShort);
  int fluidModels = 0;
  for (int i = 0; i < registry->SaturationModels.Count(); ++i)
    if (registry->SaturationModels.At(i)->type_id == TModel_type::Fluid_Saturation) ++fluidModels;
  EXPECT_EQ(static_cast<int>(mla.FluidSaturationShort.size()), fluidModels);
  EXPECT_TRUE(mla.FeS);
}

// Splits a fixed-width report row (9-character label, then oxide cells of 6).
std::vector<double> OxideCells(const std::string& row) {
  std::vector<double> v;
  for (int i = 0; i < NOxides; ++i) v.push_back(std::stod(row.substr(9 + 6 * static_cast<size_t>(i), 6)));
  return v;
}

double Cell(const std::string& cell) {
  std::string s = cell;
  for (char& c : s)
    if (c == ',') c = '.';
  return std::stod(s);
}

TEST(ResultTables, DataRowHoldsTheNumbersTheReportPrints) {
  auto ctx = CreateContext();
  TRecordingChannel ui;
  ctx->SetUI(&ui);
  ctx->Options.DecimalSeparator = ',';
  ctx->Options.CSV_Delimiter = ';';
  ctx->SyncRunState();
  const TRunState& s = ctx->Registry().State;

  TStepRecord st;
  const double melt[NOxides] = {49.93456, 1.00812, 14.98031, 1.35123, 7.76649, 0.10002,
                                9.98731, 11.97651, 2.49945, 0.20003, 0.10001, 0.09995};
  for (int i = 0; i < NOxides; ++i) {
    st.Melt.Components.Val[static_cast<size_t>(i)] = melt[i];
    st.Magma.Components.Val[static_cast<size_t>(i)] = melt[i] * 0.99;
  }
  st.CurrentMineral = phOlivine;
  st.TemperatureC[phOlivine] = 1236.4608;
  st.Chosen[phOlivine] = true;
  st.LgfO2 = -7.889351;
  st.dReference = 0.004;
  st.MeltFraction = 0.9899503;
  st.MagmaParameter[phOlivine] = 0.8776779;
  st.OlivineKd = 0.30766;
  st.CumulateFraction[phOlivine] = 0.0100497;
  st.PressureKbar = 0.001;
  st.Density = 2.6824725;
  st.LnViscosity = 6.5637153;
  st.O2Exchanged = -0.000452;
  st.VolatilesReset = 0.0012346;

  TReportWriter writer(ctx->Registry());
  std::vector<std::string> block = writer.StepBlock(TReportEngine::Forward, st);
  TStepTableLayout layout = StepTableLayout(s, true);
  layout.Saturation = true;  // as with a fluid, sulfide or sulfate model
  std::vector<std::string> row = StepMainRow(layout, st, "MagmarinDefault", 1.25);
  std::vector<std::string> header = StepTableHeaders(layout).back().Cells;
  ASSERT_EQ(row.size(), header.size());
  auto column = [&](const std::string& label) {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == label) return row[i];
    ADD_FAILURE() << "no column " << label;
    return std::string("0");
  };

  std::string meltRow, tLine, amounts, pressure, oxygen, reset;
  for (const std::string& l : block) {
    if (l.rfind("Oxygen exchanged by the melt: ", 0) == 0) oxygen = l;
    if (l.rfind("H2O, CO2 and S taken out of the starting melt", 0) == 0) reset = l;
    if (l.rfind("Melt     ", 0) == 0) meltRow = l;
    if (l.rfind("T=", 0) == 0) tLine = l;
    if (l.rfind("Amounts (wt%) of phases", 0) == 0) amounts = l;
    if (l.rfind("Pressure: ", 0) == 0) pressure = l;
  }
  ASSERT_FALSE(meltRow.empty());
  std::vector<double> printed = OxideCells(meltRow);
  for (int i = 0; i < NOxides; ++i) {
    std::string cell = column(std::string(kOxides[i]) + "_melt");
    EXPECT_NE(cell.find(','), std::string::npos) << cell;  // the decimal separator of the options
    EXPECT_EQ(FormatFixed(Cell(cell), 6, 2), FormatFixed(printed[static_cast<size_t>(i)], 6, 2)) << kOxides[i];
  }
  EXPECT_EQ("T=" + TemperatureText(Cell(column("Temperature"))), tLine.substr(0, 8));
  EXPECT_NE(tLine.find(" Lg(fO2)=" + FormatFixed(Cell(column("Lg(fO2)")), 0, 2)), std::string::npos) << tLine;
  EXPECT_NE(amounts.find("Melt " + FormatFixed(Cell(column("Melt_%_magma")), 7, 4) + ";"), std::string::npos) << amounts;
  EXPECT_NE(oxygen.find(": " + FormatFixed(Cell(column("O2_exchanged_g")), 0, 4) + " g O2"), std::string::npos) << oxygen;
  EXPECT_NE(reset.find(": " + FormatFixed(Cell(column("Volatiles_reset_g")), 0, 4) + " g"), std::string::npos) << reset;
  EXPECT_NE(pressure.find("Density: " + FormatFixed(Cell(column("density")), 0, 4)), std::string::npos) << pressure;
  EXPECT_NE(pressure.find("ln(v)=" + FormatFixed(Cell(column("Ln(viscosity)")), 0, 4)), std::string::npos);
  EXPECT_DOUBLE_EQ(Cell(column("Fo_magma")), 87.76779);
  EXPECT_EQ(column("Sample"), "MagmarinDefault");
  EXPECT_EQ(column("Time"), "1,25");
  EXPECT_DOUBLE_EQ(Cell(column("Temperature_Olv")), 1236.4608);

  // A mineral excluded after its model failed keeps its column, with no temperature in it.
  st.Chosen[phOlivine] = false;
  st.TemperatureC[phOlivine] = -273.15;
  row = StepMainRow(layout, st, "MagmarinDefault", 1.25);
  EXPECT_EQ(column("Temperature_Olv"), "");
}

TEST(ResultTables, RowsAreAppendedWholeAndKept) {
  fs::path dir = TempFolder("tables_rows");
  TResultTable t((dir / "r__.csv").string(), ';');
  t.Create({"A", "B"});
  t.Append({"1", "2"});
  t.Append({"3", "4"});
  EXPECT_EQ(ReadFile(dir / "r__.csv"), "A;B;\n1;2;\n3;4;\n");
  EXPECT_EQ(t.RowsWritten(), 2);
  // A sample name holding the delimiter or a quote stays one cell.
  EXPECT_EQ(TableLine({"MI 3; rim", "say \"x\"", "1,5"}, ';'), "\"MI 3; rim\";\"say \"\"x\"\"\";1,5;\n");

  // A folder that does not exist cannot take a table.
  TResultTable missing((dir / "nope" / "r__.csv").string(), ';');
  EXPECT_THROW(missing.Create({"A"}), EInOutError);
  // A table whose file was taken away refuses rows instead of starting a headless file.
  fs::remove(dir / "r__.csv");
  EXPECT_THROW(t.Append({"5", "6"}), EInOutError);
  EXPECT_FALSE(fs::exists(dir / "r__.csv"));
  fs::remove_all(dir);
}

// A value that is no result of its kind is written N/A (empty in the tidy form), with its reason:
// in the Note of the liquidus association, on the run's channel for the other tables, in the
// report. The engines' mark of a parameter not worked out yet (-0.01) is N/A without a word, and a
// parameter a rounding above 100 % is 100 %.
TEST(ResultTables, ValuesThatAreNoResultsAreWrittenNotApplicableWithTheirReason) {
  TMLATableLayout mla;
  mla.Pairs = {{phOlivine, "Herzb02 "}, {phOlivine, "Ford83  "}, {phOlivine, "Beatt93 "}};
  TMLARecord r;
  r.Note = "saturation: none";
  r.Pairs = {{true, 1250, 136.849032861962}, {true, -173.15, 88}, {true, 1200, 100.00000001}};
  for (bool tidy : {false, true}) {
    SCOPED_TRACE(tidy);
    mla.Tidy = tidy;
    const std::vector<std::string> header = MLATableHeaders(mla).back().Cells;
    const std::vector<std::string> row = MLAMainRow(mla, r, "S");
    ASSERT_EQ(row.size(), header.size());
    const std::string na = tidy ? "" : "N/A";
    const size_t first = static_cast<size_t>(
        std::find(header.begin(), header.end(), tidy ? "T_Olv_Herzb02_C" : "T Herzb02 ") - header.begin());
    ASSERT_LT(first + 5, row.size());
    EXPECT_EQ(row[first], na);  // its temperature goes with its parameter
    EXPECT_EQ(row[first + 1], na);
    EXPECT_EQ(row[first + 2], na);  // a search bound is no liquidus
    EXPECT_EQ(row[first + 3], na);
    EXPECT_EQ(row[first + 4], "1200");
    EXPECT_EQ(row[first + 5], "100");
    EXPECT_EQ(row.back(), "");  // the Warning: no model is outside its calibration
    EXPECT_EQ(row[row.size() - 2],
              "saturation: none; no result (N/A): Fo Olv Herzb02: 136.849032861962 % is outside 0..100 %; "
              "T Olv Ford83: -173.15 °C is outside the temperatures a model searches (-173.15..2500 °C): its "
              "search found no liquidus");
  }

  TRecordingChannel ui;
  TStepTableLayout l = ForwardLayout(true);
  l.Warnings = &ui;
  TStepRecord st;
  st.CurrentMineral = phOlivine;
  st.TemperatureC[phOlivine] = 1150;
  st.Chosen[phOlivine] = true;
  st.MagmaParameter[phOlivine] = 37674.49;  // Fo 3767449 %
  st.MagmaParameter[phSulfide] = -0.01;     // not worked out yet
  st.MeltFraction = -0.9635;
  const std::vector<std::string> header = StepTableHeaders(l).back().Cells;
  const std::vector<std::string> row = StepMainRow(l, st, "S", 1);
  auto cell = [&](const std::string& label) {
    return row.at(static_cast<size_t>(std::find(header.begin(), header.end(), label) - header.begin()));
  };
  EXPECT_EQ(cell("Fo_magma"), "N/A");
  EXPECT_EQ(cell("Fe#Slf_magma"), "N/A");
  EXPECT_EQ(cell("Melt_%_magma"), "N/A");
  EXPECT_EQ(cell("Temperature"), "1150");
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0],
            "Sample \"S\", forward table: N/A written for values that are no results (Fo_magma: "
            "3767449 % is outside 0..100 %; Melt_%_magma: -96.35 g is a negative amount)");
  StepElementsRow(l, st, "S", 1);
  EXPECT_EQ(ui.Messages.size(), 1u);  // said once per row

  auto ctx = CreateContext();
  ctx->SyncRunState();
  TReportWriter w(ctx->Registry());
  TReportedPhase olivine;
  olivine.Mineral = phOlivine;
  olivine.Parameter = 37674.49;
  st.Phases = {olivine};
  const std::vector<std::string> block = w.StepBlock(TReportEngine::Forward, st);
  auto has = [&](const std::string& part) {
    return std::any_of(block.begin(), block.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("Fo=    N/A (no result: 3767449 % is outside 0..100 %);"));
  EXPECT_TRUE(has("Amounts (wt%) of phases in magma: Melt     N/A;"));
  EXPECT_TRUE(has("Warning: N/A stands for values that are no results: Melt: -96.35 g is a negative amount"));
}

}  // namespace
}  // namespace magmarin
