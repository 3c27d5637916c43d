#include "core/context.h"

#include <cstdlib>
#include <filesystem>

#include "core/library.h"

namespace magmarin {

namespace {

constexpr const char* DefaultParamFile = "Default.MgmParam";

TAnalysis ClearedMelt(const std::string& name) {
  TAnalysis a = EmptyAnalysis();
  a.Phase = "Melt";
  a.Name = name;
  return a;
}

void WriteProgramDefaults(TContext& ctx) {
  TRegistry& reg = ctx.Registry();
  ctx.ParametersStatus = "Parameters: Program Default Set";
  ctx.DValuesStatus = "D values: not set";
  ctx.FileAssemblages.clear();
  ctx.DataColumnCounts.fill(0);

  TOptions& o = ctx.Options;
  o.Initial_Dir = ctx.ProgramDir;
  o.Saving_Dir = o.Initial_Dir;
  o.Default_prefix = DefaultOutputPrefix;
  o.User_prefix.clear();
  o.DatafileName.clear();
  o.ExportFilePrefix.clear();
  o.FileWith_D_Values.clear();
  o.Delimiter = '\0';
  o.CSV_Delimiter = ',';
  o.DecimalSeparator = '.';
  o.DataFromFile = o.ParamsFromFile = o.WholeFile = false;
  o.SaveDataFileNameWithParams = o.SaveDsFileNameWithParams = false;
  o.ExportFile = true;
  o.ReferenceBuffer = "QFM";
  o.ApplyCorrectionsToALLModels = false;
  o.UseComponentsOnScreen = o.OutputElementsToFiles = o.OutputCumulateToFiles = true;

  TConditions& c = ctx.StartAssemblage.Parameters;
  c = TConditions{};
  c.pressure.value = 0.001;
  TMeltInclusions& mi = ctx.StartAssemblage.MI_param;
  mi.Host_mineral = "Olivine";
  mi.Host_comp = 90.31;
  mi.Final_Fe = 9.0;

  for (int m = 1; m <= NMinerals; ++m) {
    TMineralOptions& mo = ctx.MineralOptions[static_cast<size_t>(m - 1)];
    mo.Pressure_correction = false;
    mo.Pressure_correction_coeff = 0;
    mo.H2O_correction = false;
    mo.ModForH2O_corr = TModelForH2O_Corrections::Power_f;
    mo.H2O_correction_A = mo.H2O_correction_B = 0;
    mo.H2O_corr_A_poly = mo.H2O_corr_B_poly = mo.H2O_corr_C_poly = 0;
    mo.Trace_correction = false;
    mo.LastFo_lim = 90;
    mo.LastComp_lim = 90;
    mo.T_limit = mo.Mg_limit = mo.Fo_limit = mo.Comp_limit = false;
    mo.Frac_Percent = 100;
    mo.TraceCalcMethod.fill("Kd");
    if (m == phIlmenite || m == phMagnetite || m == phLeucite) {
      mo.LastT_lim = 1100;
      mo.LastMg_lim = 6.0;
    } else if (m == phQuartz || m == phOrthoclase || m == phNepheline) {
      mo.LastT_lim = 1050;
      mo.LastMg_lim = 3.0;
    } else {
      mo.LastT_lim = 1200;
      mo.LastMg_lim = 9.0;
    }
    ctx.DValues[static_cast<size_t>(m - 1)].fill(0);
    ctx.SelectedMineralModels[static_cast<size_t>(m - 1)] = TModelRef{};
  }
  if (reg.MineralSet(phOlivine).Count() > 0) ctx.SelectedMineralModels[0] = TModelRef::Mineral(phOlivine, 0);

  TParameters& p = ctx.Parameters;
  p.CalcStep = 0.01;
  p.Taccuracy = 0.0001;
  p.Fe3accuracy = 1e-7;
  p.LgfO2_accuracy = 0.01;
  p.MinCompParam_Accuracy = 1e-7;
  p.Large_T_Error_Threshold = 30000;
  p.DissolveTrigger_Threshhold = 2000;
  p.DissolveStepScaleFactor = 20;
  p.OxideCalcStepScaleFactor = 0.05;
  p.MinCompParamError_Threshold = 5e-6;
  p.DeltaPeritectic_CalcStepScaleFactor = 100;
  p.DeltaPeritectic_CalcStep_Threshold = 1e-6;
  p.Fluid_Melt_Equilibration_Step = 1e-7;
  p.S_Fe_Exchange_step = 1e-8;
  p.Sulfide_Dissolution_Threshold_Adjustment = 1.0;
  p.H2OCotectic = p.H2Osaturated = p.Sulfide_saturated = false;
  p.use_LT2004_forFe_in_Plag = true;
  p.ModForDens = TModelForDensity::Lange;
  p.ModForVisc = TModelForViscosity::Giordano;
  p.ModFor_Olivine_FeMg_D = TModelForFeMg_Olivine_Diffusion::Chakraborty_1997;
  p.ModFor_Fluid_Saturation =
      reg.DefaultOfType(reg.SaturationModels, TModelList::Saturation, TModel_type::Fluid_Saturation);
  p.ModFor_S_Saturation = reg.DefaultOfType(reg.SaturationModels, TModelList::Saturation, TModel_type::S_Saturation);
  p.ModFor_SO3_Saturation =
      reg.DefaultOfType(reg.SaturationModels, TModelList::Saturation, TModel_type::SO3_Saturation);

  TFugacity_control& f = p.fugacity;
  f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
  f.buffer = true;
  f.A_fe3Fo = 0;
  f.B_Fe3Fo = 9.0;
  f.BufShift = 0;
  f.Fe2_Fe3_const = 9.0;
  f.ModFor_Fe_Oxidation = reg.DefaultOfType(reg.OxidationModels, TModelList::Oxidation, TModel_type::Fe_Oxidation);
  f.ModFor_S_Oxidation = reg.DefaultOfType(reg.OxidationModels, TModelList::Oxidation, TModel_type::S_Oxidation);
  f.NBuf = reg.DefaultBuffer();

  TReplenishmentPrameters& r = p.replenishment;
  r.Recharge_fraction = 1.8;
  r.Recharge_trigger_MgO = 6.5;
  r.Recharge_trigger_percent = 1.65;
  r.Recharge_trigger_melt_percent = 50;
  r.Eruption_fraction = 1.8;
  r.Use_Recharge_trigger_percent = r.Use_Recharge_trigger_MgO = r.Use_Recharge_trigger_melt_percent = false;
  r.Do_Recharge = false;

  TOutput_conditions& out = p.output_conditions;
  out.IntofFrac = 1.0;
  out.IntOfTemp = 10.0;
  out.IntofFo = out.IntOfPig = out.IntofCpx = out.IntOfAn = out.IntOfOpx = 1.0;
  out.OutputFrac = true;
  out.OutputFo = out.OutputAn = out.OutputCpx = out.OutputOpx = out.OutputPig = out.OutputTemp = false;

  TStopConditions& s = p.stop_conditions;
  s = MakeEmptyAssemblage().Stop_conditions;
  s.StopFrac = true;

  TAdditionalOlivineModel& ol = p.OlivModels;  // KdToplis and use_Kd_olivine keep their values
  ol.Kd = 0.3;
  ol.AForKd = 0;
  ol.BForKd = 0;
  ol.CForKd = -1.204;
  ol.KdConst = ol.KdSD94 = ol.KdFunct = false;

  TProfileParameters& pr = p.profile_conditions;
  pr.Cool_int = 100;
  pr.size = 150;
  pr.step = 0.0003;
  pr.Reeq_Perc = 50;
  pr.Cool_Rate = 240;
  pr.T_reheat = 1250;
  pr.InstantCooling = true;
  pr.DoReheating = pr.PreviousResult = false;
  pr.traces_choice = 0;
  pr.AnName = "Default";
}

}  // namespace

TContext::TContext(std::unique_ptr<TRegistry> registry) : registry_(std::move(registry)) {
  for (int m = 1; m <= NMinerals; ++m)
    MineralOptions[static_cast<size_t>(m - 1)].Mineral_Name = registry_->MineralSet(m).SName;
  EmptyAssemblage = MakeEmptyAssemblage();
}

void TContext::SetUI(IUserChannel* ui) {
  ui_ = ui != nullptr ? ui : &silent_;
  registry_->State.UI = ui_;
}

TModel* TContext::SelectedModel(int mineral) const {
  return registry_->Resolve(SelectedMineralModels.at(static_cast<size_t>(mineral - 1)));
}

void TContext::FillRunState(TRunState& s) const {
  s.ThreadParameters = Parameters;
  s.ThreadOptions = Options;
  s.MineralOptions = MineralOptions;
  s.SelectedMineralModels = SelectedMineralModels;
  s.DValues = DValues;
  s.TraceIndices = TraceIndices;
  s.VolatileIndices = VolatileIndices;
  s.DebugLogEnabled = DebugLogEnabled;
  s.IgnoreTemperatureWarnings = IgnoreTemperatureWarnings;
  s.IgnorePressureWarnings = IgnorePressureWarnings;
  s.UI = ui_;
}

void DefaultParameters(TContext& ctx, bool readFromFile, const std::string& sender) {
  // 1. Run-time lists and the working copy of the file layouts.
  ctx.TraceIndices.clear();
  ctx.VolatileIndices.clear();
  ctx.FileFormatVersionsCopy = FileFormatVersions;

  // 2. Run-time switches of the main window.
  ctx.AnalysisDialogPlain = true;
  ctx.UseNewSubtract = false;
  ctx.UseCombinedSubtract = true;
  ctx.IgnoreTemperatureWarnings = false;
  ctx.IgnorePressureWarnings = false;
  ctx.DebugMenuCaption = ctx.DebugOutputOn ? "&DebugOutput On" : "&DebugOutput Off";
  ctx.OutputFollowsNew = true;

  // 3. The previous result: one cleared melt.
  ctx.LastResultAssemblage.Data.assign(1, ClearedMelt(""));

  // 4. The starting melt.
  TAssemblage& start = ctx.StartAssemblage;
  start.Name = "MagmarinDefault";
  start.current_analysis = 1;
  TAnalysis melt = ClearedMelt("MagmarinDefault");
  // Read with "." whatever the locale.
  for (size_t i = 0; i < NOxides; ++i) TryStrToFloatSep('.', DefaultComposition[i], melt.Val[i]);
  start.Data.assign(1, melt);
  start.Stop_conditions = MakeEmptyAssemblage().Stop_conditions;
  start.Stop_conditions.StopFrac = true;

  // 5. The default parameter file.
  if (readFromFile) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(DefaultParamFile, ec)) {
      if (ctx.ParameterFileLoader) {
        bool dsetLoaded = false;
        std::string error;
        if (ctx.ParameterFileLoader(ctx, DefaultParamFile, dsetLoaded, error) && error.empty()) {
          ctx.ParametersStatus = std::string("Parameters: last loaded from ") + DefaultParamFile;
          ctx.DValuesStatus =
              dsetLoaded ? "D values: loaded from " + fs::path(ctx.Options.FileWith_D_Values).filename().string()
                         : "D values: not set";
          ctx.Options.Saving_Dir = ctx.Options.Initial_Dir;
          ctx.UI().DebugLine("Parameters file \"Default.MgmParam\" loaded successfuly");
          return;
        }
        // The program defaults follow without a message box; why the file was refused goes to the
        // debug pane.
        if (!error.empty()) ctx.UI().DebugLine(error);
      } else {
        ctx.UI().ShowMessage(std::string("Parameter files cannot be read by this version of Magmarin yet; ") +
                                 DefaultParamFile + " was not loaded and the program defaults are used.",
                             TMessageKind::Warning);
      }
    } else if (sender == "FormCreate") {
      ctx.UI().ShowMessage("File Default.MgmParam could not be loaded.\rLoading Program Default Paramaters instead",
                           TMessageKind::Warning);
    }
  }

  // 6. Program defaults.
  WriteProgramDefaults(ctx);
}

}  // namespace magmarin
