// The report writer: cell formats, column alignment, the run header and the step block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "models/registry.h"
#include "results/report.h"

namespace magmarin {
namespace {

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Report, CellFormats) {
  TAnalysis a = EmptyAnalysis();
  a.Val[oxSiO2] = 49.996;
  a.Und[oxTiO2] = true;
  EXPECT_EQ(OxideCell(a, oxSiO2), " 50.00");
  EXPECT_EQ(OxideCell(a, oxTiO2), "  n.d.");
  EXPECT_EQ(PpmCell(1234.56), "   1234.6");
  EXPECT_EQ(WtCell(0.5), "    0.500");
  EXPECT_EQ(TemperatureText(999.94), " 999.9");
  EXPECT_EQ(PercentAmountText(0.98995, false), "98.9950");
  EXPECT_EQ(PercentAmountText(0.0012345, true), " 0.12345");
  EXPECT_EQ(ParameterText(0.87768), "87.768");
  EXPECT_EQ(StepSeparator().size(), 139u);
  EXPECT_EQ(StepSeparator().substr(0, 4), "_ _ ");
}

TEST(Report, CompositionRowsLineUpWithTheirHeader) {
  TCompositionColumns c;
  c.Components = true;
  c.FeS = true;
  c.VolatileIndices = {volH + 1, volCplus + 1, volSminus + 1, volO + 1};
  c.TraceIndices = {TraceIndex("Li") + 1, TraceIndex(" U") + 1};
  TReportedComposition comp;
  comp.Components = EmptyAnalysis();
  comp.Components.Val[oxSiO2] = 50;
  comp.Components.Volatiles[volH].value = 0.25;
  comp.Components.Volatiles[volCplus].value = 1500;
  comp.Components.Volatiles[volSminus].value = 2750.04;  // FeS ppm in the component form
  comp.Components.Volatiles[volO].value = 0.1;
  comp.Components.Trace_elements[static_cast<size_t>(TraceIndex(" U"))].value = 0.75;

  std::string header = CompositionHeader(c);
  std::string row = CompositionRow("Melt", comp, c);
  EXPECT_EQ(header,
            "           SiO2  TiO2 Al2O3 Fe2O3   FeO   MnO   MgO   CaO  Na2O   K2O  P2O5 Cr2O3 FeS*_ppm  H2O_wt%  "
            "CO2_ppm    S_ppm    O_wt%   Li_ppm    U_ppm");
  EXPECT_EQ(row,
            "Melt      50.00  0.00  0.00  0.00  0.00  0.00  0.00  0.00  0.00  0.00  0.00  0.00   2750.0    0.250   "
            "1500.0             0.100      0.0      0.8");
  EXPECT_EQ(row.size(), header.size());
  // Without the FeS cell the S- cell stays blank all the same: it would show FeS under "S_ppm".
  c.FeS = false;
  EXPECT_NE(CompositionRow("Melt", comp, c).find("   1500.0             0.100"), std::string::npos);
  EXPECT_EQ(CompositionRow("Melt", comp, c).find("2750.0"), std::string::npos);

  // Element form: cations, every volatile in ppm but O.
  c.Components = false;
  c.FeS = false;
  comp.Elements = comp.Components;
  header = CompositionHeader(c);
  row = CompositionRow("Melt", comp, c);
  EXPECT_EQ(header.substr(9, 6), "    Si");
  EXPECT_EQ(row.size(), header.size());
  EXPECT_NE(row.find("      0.2   1500.0   2750.0    0.100"), std::string::npos) << row;
}

TEST(Report, PhaseRows) {
  TCompositionColumns c;
  TReportedPhase ol;
  ol.Mineral = phOlivine;
  ol.Composition.Components = EmptyAnalysis();
  ol.Composition.Components.Val[oxSiO2] = 40.48;
  ol.Composition.Components.Und[oxTiO2] = true;
  ol.Parameter = 0.87768;
  ol.Kd = 0.3077;
  ol.ModelShort = "Ford83  ";
  std::string row = PhaseRow(ol, c);
  EXPECT_EQ(row.substr(0, 21), "      Olv 40.48  n.d.");
  EXPECT_NE(row.find(" Fo= 87.768;  Kd(Olv-Melt)= 0.308; (Ford83)"), std::string::npos) << row;
  TReportedPhase slf;
  slf.Mineral = phSulfide;
  slf.Exists = false;
  EXPECT_EQ(PhaseRow(slf, c), "      Slf    this phase does not exist");
}

TEST(Report, RunHeaderOfTheDefaults) {
  auto ctx = CreateContext();
  ctx->SyncRunState();
  TReportWriter w(ctx->Registry());
  std::vector<std::string> h = w.RunHeader(TReportEngine::Forward, ctx->Parameters, ctx->StartAssemblage.Parameters);
  for (const char* line :
       {"****************** New calculation ********************", "Modelling Crystallisation",
        "Phases chosen for calculations are:", "   The model used for Olivine is: Ford et al. 1983",
        "Olivine fractionation is: 100 %", "Initial Pressure = 0.001 kbar",
        "   During calculations Pressure is kept constant", "Parameters to stop calculations at:",
        "   Final degree of fractionation: 0 %", "The amount of a mineral phase which will be extracted from",
        "   100% of melt on each step is:    0.01 %",
        "Melt density is calculated following the model of Lange & Carmichael 1987",
        "Melt viscosity is calculated following the model of Giordano & Dingwell 2003 (of Giordano, Russell "
        "& "
        "Dingwell 2008 for a melt holding H2O)"})
    EXPECT_TRUE(Has(h, line)) << line;
  // Nothing followed: no D table.
  EXPECT_FALSE(Has(h, "Ds for phases:"));

  // The reverse header keeps its own spelling and its exclusion limits; a pressure path by steps
  // lists every step.
  TParameters p = ctx->Parameters;
  p.H2Osaturated = true;
  ctx->Registry().State.MineralOptions[0].T_limit = true;
  TConditions cond = ctx->StartAssemblage.Parameters;
  cond.pressure.Pressure_step = true;
  cond.pressure.steps[1] = {2, 10};
  cond.pressure.steps[2] = {3, 20};
  h = w.RunHeader(TReportEngine::Reverse, p, cond);
  EXPECT_TRUE(Has(h, "Modelling reverse of fractional crystallisation"));
  EXPECT_TRUE(Has(h, "Calculations are perfromed assuming fluid saturation"));
  EXPECT_TRUE(Has(h, "Parameters for excluding Olivine from calculations:"));
  EXPECT_TRUE(Has(h, "   During calculations Pressure is increased at 10 % crystals added to 2 kbars"));
  EXPECT_TRUE(Has(h, std::string(43, ' ') + "at 20 % crystals added to 3 kbars"));
  EXPECT_FALSE(Has(h, "Olivine fractionation is: 100 %"));
}

// A liquidus correction is said where it is applied; a model that takes the quantity itself is
// named as left uncorrected, unless every model is corrected.
TEST(Report, CorrectionsNameTheModelsThatTakeTheQuantityThemselves) {
  auto ctx = CreateContext();
  TMineralOptions& ol = ctx->MineralOptions[0];
  ol.Pressure_correction = true;
  ol.Pressure_correction_coeff = 5;
  ol.H2O_correction = true;
  ol.ModForH2O_corr = TModelForH2O_Corrections::Falloon;
  const std::string applied =
      "    The correction for the effect of pressure on Olv liquidus temperature is: 5 deg / kbar";
  for (bool all : {false, true}) {
    SCOPED_TRACE(all);
    ctx->Options.ApplyCorrectionsToALLModels = all;
    ctx->SyncRunState();
    TReportWriter w(ctx->Registry());
    const std::vector<std::string> h =
        w.RunHeader(TReportEngine::Forward, ctx->Parameters, ctx->StartAssemblage.Parameters);
    // Ford et al. 1983, the default, takes pressure and no H2O.
    EXPECT_EQ(Has(h, applied), all);
    EXPECT_EQ(
        Has(h,
            "    The correction for the effect of pressure on Olv liquidus temperature is not applied: Ford "
            "et al. 1983 takes pressure into account itself"),
        !all);
    EXPECT_TRUE(
        Has(h,
            "    The correction for the effect of H2O on Olv liquidus temperature is calculated using the "
            "model of Falloon & Danyushevsky 2000"));
  }
  // Several models (the melt liquidus association): the line, then those it leaves out by name.
  ctx->SyncRunState();
  std::vector<const TModel*> models;
  std::string itself;
  size_t taking = 0;
  const TSetOfModels& set = ctx->Registry().MineralSet(phOlivine);
  for (int k = 0; k < set.Count(); ++k) {
    models.push_back(set.At(k));
    if (set.At(k)->pressure_allow) itself += (taking++ == 0 ? "" : ", ") + set.At(k)->SName;
  }
  ASSERT_GT(taking, 1u);
  ASSERT_LT(taking, models.size());
  const std::vector<std::string> lines = CorrectionLines(
      ol, models, false, "    When applicable, the correction for the effect of ", "Olv", "pseudo-liquidus");
  EXPECT_TRUE(Has(lines,
                  "    When applicable, the correction for the effect of pressure on Olv pseudo-liquidus "
                  "temperature is: 5 deg / kbar"));
  EXPECT_TRUE(
      Has(lines, "     It is not applied to " + itself + ", which take pressure into account themselves"));
}

// The redox lines of the crystallisation header and of the liquidus association, mode by mode.
TEST(Report, RedoxWordingOfEachMode) {
  auto ctx = CreateContext();
  ctx->SyncRunState();
  TReportWriter w(ctx->Registry());
  const TRegistry& reg = ctx->Registry();
  auto buffer = [&](const std::string& name) {
    for (int i = 0; i < reg.BufferModels.Getcount(); ++i)
      if (reg.BufferModels.KeyAt(i) == name) return TModelRef::In(TModelList::Buffer, i);
    ADD_FAILURE() << name;
    return TModelRef{};
  };
  TParameters base = ctx->Parameters;
  base.fugacity.Fe3Fo = base.fugacity.Fe_ratio = base.fugacity.Fe3_separate = base.fugacity.buffer = false;
  const std::string fe = w.ModelName(base.fugacity.ModFor_Fe_Oxidation);
  const std::string s = "Sulfur speciation in the melt is calculated using the model of " +
                        w.ModelName(base.fugacity.ModFor_S_Oxidation);
  struct TCase {
    std::function<void(TFugacity_control&)> set;
    std::vector<std::string> crystallisation, mla;
  };
  const std::vector<TCase> cases = {
      {[](TFugacity_control& f) { f.Fe3Fo = true, f.A_fe3Fo = 0.5, f.B_Fe3Fo = 2; },
       {"Fe2O3 in the melt is calculated using the equation (Fe2/Fe3)melt = 0.5 * Fo + 2", s},
       {"Fe2O3 in the melt is calculated using  the equation (Fe2/Fe3)melt = 0.5 * Fo + 2", s}},
      {[](TFugacity_control& f) { f.Fe_ratio = true, f.Fe2_Fe3_const = 4; },
       {"Fe2O3 in the melt is calculated using(Fe2/Fe3)melt = 4", s},
       {"Fe2O3 in the melt is calculated using (Fe2/Fe3)melt = 4", s}},
      {[](TFugacity_control& f) { f.Fe3_separate = true; },
       {"Fe2O3 in the melt is calculated using an assumption of closed system for oxygen", s},
       {"Fe2O3 in the melt is calculated using  an assumption of closed system for oxygen", s}},
      {[&](TFugacity_control& f) { f.buffer = true, f.NBuf = buffer("Ni-NiO"), f.BufShift = 0; },
       {"   f(O2) is calculated Ni-NiO buffer of oxygen fugacity", "following the model of " + fe,
        "    deviation from the buffer equals 0 log units", s},
       {"Fe2O3 in the melt is calculated using Ni-NiO buffer of oxygen fugacity", "  following the model of " + fe, s}},
      {[&](TFugacity_control& f) { f.buffer = true, f.NBuf = buffer("QFM"), f.BufShift = -1.5; },
       {"   f(O2) is calculated QFM buffer of oxygen fugacity", "following the model of " + fe,
        "    deviation from the buffer equals -1.5 log units", s},
       {"Fe2O3 in the melt is calculated using QFM buffer of oxygen fugacity", "  following the model of " + fe,
        "    deviation from the buffer equals -1.5 log units", s}},
      {[&](TFugacity_control& f) { f.buffer = true, f.NBuf = buffer("Fe3=0"), f.BufShift = 0; },
       {"   f(O2) is calculated Fe3=0", s},
       {"Fe2O3 in the melt is calculated using Fe3=0 buffer of oxygen fugacity", s}},
  };
  for (const TCase& c : cases) {
    TParameters p = base;
    c.set(p.fugacity);
    EXPECT_EQ(w.RedoxLines(p, TRedoxWording::Crystallisation), c.crystallisation) << c.crystallisation[0];
    EXPECT_EQ(w.RedoxLines(p, TRedoxWording::LiquidusAssociation), c.mla) << c.mla[0];
  }
}

// The Kd line of olivine only when compositions come from the exchange coefficient.
TEST(Report, OlivineKdLineOnlyWhenTheKdIsUsed) {
  auto ctx = CreateContext();
  ctx->SyncRunState();
  TReportWriter w(ctx->Registry());
  TParameters p = ctx->Parameters;
  p.OlivModels.KdToplis = true;
  p.OlivModels.use_Kd_olivine = false;
  const std::string line = "    Olivine composition is calculated using KD(Fe-Mg) after Toplis 2005;";
  EXPECT_FALSE(Has(w.RunHeader(TReportEngine::Forward, p, ctx->StartAssemblage.Parameters), line));
  p.OlivModels.use_Kd_olivine = true;
  EXPECT_TRUE(Has(w.RunHeader(TReportEngine::Forward, p, ctx->StartAssemblage.Parameters), line));
}

TEST(Report, DTableCells) {
  auto ctx = CreateContext();
  ctx->TraceIndices = {TraceIndex("Ni") + 1};
  ctx->VolatileIndices = {volH + 1};
  ctx->DValues[phOlivine - 1][static_cast<size_t>(TraceIndex("Ni"))] = 12.5;
  ctx->SyncRunState();
  TReportWriter w(ctx->Registry());
  std::vector<std::string> t = w.DTable({phOlivine});
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], "Ds for phases:");
  EXPECT_EQ(t[1], "     Phase         H       Ni");
  EXPECT_EQ(t[2], "   Olv             0     12.5");
  // An element the mineral model partitions: the crystallisation table says "Model", the liquidus
  // association names the model.
  ctx->Registry().State.MineralOptions[phOlivine - 1].TraceCalcMethod[static_cast<size_t>(TraceIndex("Ni"))] = "Model";
  EXPECT_EQ(w.DTable({phOlivine})[2], "   Olv             0    Model");
  EXPECT_EQ(DCell(ctx->Registry(), phOlivine, TraceIndex("Ni") + 1), "   Ford83");
}

}  // namespace
}  // namespace magmarin
