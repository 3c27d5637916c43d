// magmarin saturation: fluid saturation pressures and sulfur solubilities of a melt under every
// saturation model, and the melt volatiles and fluid left at the given pressure under every fluid model.
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "chemistry/fo2.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "cli/melt_option.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/models_fluid.h"

namespace magmarin::cli {

namespace {

struct TSaturationOptions {
  std::string melt, data;
  double tC = 0, pKbar = 0;
  double fe2fe3 = 0;  // atomic Fe2+/Fe3+ imposed on the melt
  bool fe2fe3Given = false;
  std::string buffer;
  double shift = 0;
  bool shiftGiven = false;
  double fe3FeT = 0;
  bool fe3FeTGiven = false;
  std::string feModel, sulfide;
  bool csv = false;
  std::string csvFile;  // empty or "-": standard output
  bool decimalComma = false;
};

struct TSaturationRow {
  std::string sample, model, quantity;
  std::optional<double> value;
  int decimals = 2;
  std::string text;  // in place of a value: the model's message, or "no fluid"
};

// The melt's log fO2 as the sulfur models read it, and how it was found.
struct TRedox {
  double lgfO2 = -1000;
  std::string how;
};

std::string ValueText(const TSaturationRow& r, char decimal = '.') {
  if (!r.value) return r.text;
  std::string s = FixedNumber(*r.value, r.decimals);
  for (char& c : s)
    if (c == '.') c = decimal;
  return s;
}

std::string CsvRows(const std::vector<TSaturationRow>& rows, const TCsvStyle& style) {
  const char d = style.Delimiter;
  std::ostringstream out;
  for (const TSaturationRow& r : rows)
    out << CsvField(r.sample, style) << d << CsvField(r.model, style) << d << CsvField(r.quantity, style) << d
        << CsvField(ValueText(r, style.Decimal), style) << '\n';
  return out.str();
}

// The column widths of the text table, from the models (known before any sample runs).
struct TTableWidths {
  size_t Model = 5, Quantity = 8;
};

// One sample's block of the text table: its header line, then its rows.
std::string TableBlock(const std::vector<TSaturationRow>& rows, const std::string& header, const TTableWidths& w) {
  std::ostringstream out;
  out << header << "\n";
  for (const TSaturationRow& r : rows)
    out << "  " << std::left << std::setw(static_cast<int>(w.Model + 2)) << r.model
        << std::setw(static_cast<int>(w.Quantity + 2)) << r.quantity << std::right << std::setw(12) << ValueText(r)
        << "\n";
  return out.str();
}

// Sets the melt's iron as asked and returns its log fO2: the buffer's when a buffer is given (the
// iron then follows it by the Fe model), else the one the Fe model gives for the melt's own Fe3+/Fe2+,
// unknown when the melt holds only one of them.
TRedox MeltRedox(TAssemblage& a, const TSaturationOptions& o, const TModel* buffer, TParameters param, double T,
                 TRegistry& reg) {
  TRedox r;
  const double P = a.Parameters.pressure.value;
  const TModel* feModel = reg.Resolve(param.fugacity.ModFor_Fe_Oxidation);
  const std::string by = feModel != nullptr ? feModel->SName : "the Fe model";
  TOxidationState ox(reg);
  if (buffer != nullptr) {
    TFugacity_control& f = param.fugacity;
    f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
    f.buffer = true;
    f.NBuf = reg.RefOf(buffer);
    f.BufShift = o.shift;
    ox.FO2Init(param);
    ox.SetBufShift(*buffer, o.shift);
    Feratio_Calc(a, param, T, ox);
    r.lgfO2 = buffer->getLgfO2FromBuffer(o.shift, T, P);
    r.how = buffer->SName + (o.shift < 0 ? " - " : " + ") + FixedNumber(std::fabs(o.shift), 2) + ", Fe2+/Fe3+ by " + by;
    return r;
  }
  const TAnalysis& melt = a.Data[0];
  if (melt.Val[oxFe2O3] > 0 && melt.Val[oxFeO] > 0) {
    ox.FO2Init(param);
    ox.SumFO2Calc(melt, param);
    r.lgfO2 = ox.FO2Calc(melt.Val, T, param, P);
    r.how = "from the melt's Fe2+/Fe3+ by " + by;
  } else {
    r.how = "not known: the melt holds no " + std::string(melt.Val[oxFe2O3] > 0 ? "FeO" : "Fe2O3");
  }
  return r;
}

void RunSaturation(TCliEnvironment& env, const TSaturationOptions& o, const TBatchSettings& batch) {
  TContext& ctx = *env.Context;
  TRegistry& reg = ctx.Registry();

  // Above 3000 degrees C no silicate melt is met and the outputs stop being numbers one can print.
  if (!(std::isfinite(o.tC) && o.tC > -273.15 && o.tC <= 3000))
    throw CLI::ValidationError("--t-c", "the temperature must be a number above -273.15 °C and at most 3000 °C");
  if (!(o.pKbar > 0 && o.pKbar <= 100))
    throw CLI::ValidationError("--p-kbar", "the pressure must lie above 0 and at most 100 kbar");
  if ((o.fe2fe3Given || o.fe3FeTGiven) && (!o.buffer.empty() || o.shiftGiven))
    throw CLI::ValidationError(std::string(o.fe2fe3Given ? "--fe2-fe3" : "--fe3-fet") +
                               " and --buffer/--shift exclude each other: choose one.");
  if (o.fe2fe3Given && o.fe3FeTGiven)
    throw CLI::ValidationError("--fe2-fe3 and --fe3-fet exclude each other: choose one.");
  if (o.fe2fe3Given && !(o.fe2fe3 >= 0.001 && o.fe2fe3 <= 100))
    throw CLI::ValidationError("--fe2-fe3", "the atomic Fe2+/Fe3+ of the melt must lie in 0.001..100");
  if (o.shiftGiven && !(o.shift >= -10 && o.shift <= 10))
    throw CLI::ValidationError("--shift", "the buffer shift must lie between -10 and 10 log units");
  TSaturationOptions given = o;
  if (o.fe3FeTGiven) {
    std::string error;
    if (!Fe2Fe3FromFe3FeT(o.fe3FeT, given.fe2fe3, error)) throw CLI::ValidationError("--fe3-fet", error);
    given.fe2fe3Given = true;
  }

  TParameters param = ctx.Parameters;
  const TModel* buffer = nullptr;
  if (!o.buffer.empty() || o.shiftGiven) {
    std::optional<double> spelledShift;
    if (o.buffer.empty()) buffer = reg.Resolve(param.fugacity.NBuf);
    else if (!ParseBufferSpelling(reg, o.buffer, buffer, spelledShift)) buffer = nullptr;
    if (buffer == nullptr)
      throw CLI::ValidationError("--buffer", "unknown buffer \"" + o.buffer + "\"; choose one of " + BufferNames(reg));
    if (spelledShift && o.shiftGiven)
      throw CLI::ValidationError("--buffer", "\"" + o.buffer + "\" carries a shift and --shift gives one too: give it once");
    if (spelledShift && !(*spelledShift >= -10 && *spelledShift <= 10))
      throw CLI::ValidationError("--buffer", "the buffer shift must lie between -10 and 10 log units");
    if (spelledShift) given.shift = *spelledShift;
  }
  if (!o.feModel.empty()) {
    const TModel* m = nullptr;
    for (int i = 0; i < reg.OxidationModels.Count() && m == nullptr; ++i) {
      const TModel* x = reg.OxidationModels.At(i);
      if (x->type_id == TModel_type::Fe_Oxidation && (SameLabel(o.feModel, x->SName) || SameLabel(o.feModel, x->SNameShort)))
        m = x;
    }
    if (m == nullptr) throw CLI::ValidationError("--fe-model", "\"" + o.feModel + "\" is not an Fe oxidation model");
    param.fugacity.ModFor_Fe_Oxidation = reg.RefOf(m);
  }
  const TSetOfModels& sulfides = reg.MineralSet(phSulfide);
  TModelRef sulfide = reg.RefOf(sulfides.getDefaultModel());
  if (!o.sulfide.empty()) {
    const TModel* m = nullptr;
    for (int i = 0; i < sulfides.Count() && m == nullptr; ++i)
      if (SameLabel(o.sulfide, sulfides.At(i)->SName) || SameLabel(o.sulfide, sulfides.At(i)->SNameShort))
        m = sulfides.At(i);
    if (m == nullptr) {
      std::string names;
      for (int i = 0; i < sulfides.Count(); ++i) names += (i ? ", " : "") + sulfides.At(i)->SName;
      throw CLI::ValidationError("--sulfide", "no sulfide model \"" + o.sulfide + "\"; choose one of " + names);
    }
    sulfide = reg.RefOf(m);
  }

  if (o.decimalComma) ctx.Options.DecimalSeparator = ',';
  const bool wholeFile = !o.data.empty();
  TCommandSamples samples(ctx, o.melt, o.data, batch);
  ctx.SyncRunState();
  const double T = o.tC + 273.15, P = o.pKbar * 1000;
  const TCsvStyle style = CsvStyle(o.decimalComma);

  // The text table's columns fit every model's label and quantity.
  TTableWidths widths;
  auto widen = [&widths](const std::string& model, std::initializer_list<const char*> quantities) {
    widths.Model = std::max(widths.Model, model.size());
    for (const char* q : quantities) widths.Quantity = std::max(widths.Quantity, std::string(q).size());
  };
  for (int i = 0; i < reg.SaturationModels.Count(); ++i) {
    const TModel& m = *reg.SaturationModels.At(i);
    if (m.type_id == TModel_type::S_Saturation) widen(m.SName, {"SCSS_ppm_S"});
    else if (m.type_id == TModel_type::SO3_Saturation) widen(m.SName, {"SCAS_ppm_S"});
    else if (m.type_id == TModel_type::Fluid_Saturation) widen(m.SName, {"Psat_bar"});
  }
  for (int i = 0; i < reg.MineralSet(phFluid).Count(); ++i)
    widen(reg.MineralSet(phFluid).At(i)->SName + " (fluid)", {"Psat_bar", "H2O_melt_wt", "CO2_melt_ppm", "XH2O_fluid"});

  // Each worker its own context, models and run state.
  struct TWorker {
    TDeferredChannel Messages;
    std::unique_ptr<TContext> Context;
    const TModel* Buffer = nullptr;
  };
  const int jobs = WorkersFor(batch, samples, wholeFile);
  std::vector<TWorker> workers(static_cast<size_t>(jobs));
  for (TWorker& w : workers) {
    w.Context = WorkerContext(ctx, &w.Messages);
    w.Context->SyncRunState();
    w.Context->Registry().State.DebugLogEnabled = false;  // no Abort-or-Ignore questions: every answer is reported
    w.Buffer = buffer != nullptr ? w.Context->Registry().Resolve(reg.RefOf(buffer)) : nullptr;
  }

  auto work = [&](int w, TSampleSlot& slot) {
    TWorker& worker = workers[static_cast<size_t>(w)];
    TContext& wctx = *worker.Context;
    TRegistry& wreg = wctx.Registry();
    TRunState& state = wreg.State;
    const TAssemblage& sample = slot.Sample;
    TSampleText result;
    result.FileIndex = slot.FileIndex;
    result.Name = sample.Name;
    std::vector<TSaturationRow> rows;
    std::string header;
    auto finish = [&] {
      result.Text = o.csv ? CsvRows(rows, style) : TableBlock(rows, header, widths);
      result.Messages = std::move(worker.Messages);
      worker.Messages = TDeferredChannel{};
      return std::move(result);
    };
    TAssemblage a;
    TRedox redox;
    try {
      a = WorkingAssemblage(sample, o.pKbar, given.fe2fe3Given ? given.fe2fe3 : 0, wctx);
      redox = MeltRedox(a, given, worker.Buffer, param, T, wreg);
    } catch (const std::exception& e) {
      const std::string why = OneLine(state.CalcErrorMessage.empty() ? e.what() : state.CalcErrorMessage);
      state.CalcErrorMessage.clear();
      if (!wholeFile) {
        result.Refusal = "sample \"" + sample.Name + "\": " + why;
        return result;
      }
      // The sample's place in the table says why it has no values; the others go on.
      header = sample.Name + ": not calculated";
      rows.push_back({sample.Name, "(sample)", "not calculated", std::nullopt, 0, why});
      result.Failed = true;
      return finish();
    }
    state.CurrentLgfO2 = redox.lgfO2;
    state.SelectedMineralModels[phSulfide - 1] = sulfide;
    const TModel* sulfideModel = wreg.Resolve(sulfide);
    header = sample.Name + " at " + FixedNumber(o.tC, 1) + " °C, " + FloatToStr(o.pKbar) + " kbar; log fO2 " +
             (redox.lgfO2 > -999 ? FixedNumber(redox.lgfO2, 3) + " (" + redox.how + ")" : redox.how) + "; sulfide " +
             (sulfideModel ? sulfideModel->SName : "none");
    // One model's answers: its message in place of every value it could not give.
    auto evaluate = [&](TModel& model, const std::string& label, const std::vector<std::pair<std::string, int>>& quantities,
                        const std::function<std::vector<std::optional<double>>()>& compute,
                        const std::string& emptyText) {
      std::vector<TSaturationRow> out;
      try {
        const std::vector<std::optional<double>> values = compute();
        for (size_t i = 0; i < quantities.size(); ++i)
          out.push_back({sample.Name, label, quantities[i].first, values[i], quantities[i].second, emptyText});
        if (!model.SError_Message.empty())
          state.UI->ShowMessage(sample.Name + ", " + label + ": " + OneLine(model.SError_Message), TMessageKind::Warning);
      } catch (const ETTerminate&) {
        throw;
      } catch (const std::exception& e) {
        const std::string text = !model.SError_Message.empty()    ? model.SError_Message
                                 : !state.CalcErrorMessage.empty() ? state.CalcErrorMessage
                                                                   : e.what();
        out.clear();
        for (const auto& q : quantities) out.push_back({sample.Name, label, q.first, std::nullopt, 0, OneLine(text)});
      }
      model.SError_Message.clear();
      state.CalcErrorMessage.clear();
      model.Flag_FindSolution = false;
      rows.insert(rows.end(), out.begin(), out.end());
    };

    for (int i = 0; i < wreg.SaturationModels.Count(); ++i) {
      TModel& m = *wreg.SaturationModels.At(i);
      if (m.type_id == TModel_type::S_Saturation || m.type_id == TModel_type::SO3_Saturation) {
        const char* quantity = m.type_id == TModel_type::S_Saturation ? "SCSS_ppm_S" : "SCAS_ppm_S";
        evaluate(m, m.SName, {{quantity, 2}}, [&] {
          double S = 0;
          m.getMeltS(a, T, o.pKbar, S);
          return std::vector<std::optional<double>>{S * 32.06 * 10000};
        }, "");
      } else if (m.type_id == TModel_type::Fluid_Saturation) {
        evaluate(m, m.SName, {{"Psat_bar", 2}}, [&] {
          double Psat = 0;
          m.Get_Sat_Pressure(a, T, Psat);
          return std::vector<std::optional<double>>{Psat};
        }, "");
      }
    }
    const TSetOfModels& fluids = wreg.MineralSet(phFluid);
    for (int i = 0; i < fluids.Count(); ++i) {
      TModel& m = *fluids.At(i);
      // Fluid-phase models share names with saturation models: the label says which set.
      evaluate(m, m.SName + " (fluid)",
               {{"Psat_bar", 2}, {"H2O_melt_wt", 4}, {"CO2_melt_ppm", 2}, {"XH2O_fluid", 5}}, [&] {
                 double Psat = 0;
                 m.Get_Sat_Pressure(a, T, Psat);
                 TAssemblage work = a;
                 work.Parameters.pressure.value = P;
                 double per_melt = 1, per_fluid = 0;
                 m.get_Melt_Volatiles_at_Sat(work, T, per_melt, per_fluid, 0);
                 TAnalysis melt, fluid;
                 GetPhase(work, melt, PhaseNames[phMelt]);
                 GetPhase(work, fluid, PhaseNames[phFluid]);
                 std::optional<double> x;
                 if (per_fluid > 0) x = 1 - FluidCO2Number(fluid);
                 return std::vector<std::optional<double>>{Psat, melt.Volatiles[volH].value * MassH2O / 2,
                                                           melt.Volatiles[volCplus].value * MassCO2 * 10000, x};
               },
               "no fluid");
    }
    return finish();
  };

  TWholeFileRun run = CsvCommandRun("magmarin saturation", o.csv, o.csvFile, o.data);
  const char d = style.Delimiter;
  run.Header = o.csv ? std::string("Sample") + d + "Model" + d + "Quantity" + d + "Value\n" : std::string();
  run.BetweenSamples = o.csv ? "" : "\n";
  run.Jobs = jobs;
  run.Work = work;
  RunWholeFile(env, samples, batch, run);
}

}  // namespace

void RegisterSaturationCommand(CLI::App& app, TCliEnvironment& env) {
  auto o = std::make_shared<TSaturationOptions>();
  auto* cmd = app.add_subcommand(
      "saturation", "Fluid saturation pressure and sulfur at sulfide and sulfate saturation of one melt under every "
                    "saturation model; melt volatiles and fluid at the pressure under every fluid model");
  cmd->footer(
      "The melt is normalised to 100 wt% with its volatiles and converted to element form as the calculations do. "
      "Rows: SCSS_ppm_S for each sulfide saturation model, SCAS_ppm_S for the sulfate saturation model, Psat_bar "
      "for each fluid saturation and fluid model, and for the fluid models (marked \"(fluid)\") the melt H2O (wt%) "
      "and CO2 (ppm) left at the pressure and the H2O mole fraction of the fluid (\"no fluid\" below saturation). "
      "A model that cannot answer shows its message in place of the value. Wallace & Carmichael 1992 reads the "
      "melt's log fO2: the buffer's with --buffer, else the Fe model's for the melt's Fe2+/Fe3+.");
  cmd->add_option("--melt", o->melt,
                  "The melt as NAME=VALUE pairs separated by commas, e.g. \"SiO2=50,FeO=9,MgO=10,H2O=3,CO2=1000,S=1200\": "
                  "oxides and H2O in wt%, CO2, S, SO3 and traces in ppm (default: the program's default melt)");
  cmd->add_option("--data", o->data,
                  "Data file of samples (.csv or .dat; see docs/data-files.md): every sample; a sample that cannot "
                  "be calculated has one row saying why (Model \"(sample)\", Quantity \"not calculated\") and the "
                  "others are calculated");
  cmd->add_option("--t-c", o->tC, "Temperature, °C, above -273.15 and at most 3000")->required();
  cmd->add_option("--p-kbar", o->pKbar, "Pressure, kbar, above 0 and at most 100")->required();
  auto* fe = cmd->add_option("--fe2-fe3", o->fe2fe3,
                             "Impose this atomic Fe2+/Fe3+ on the melt, keeping total iron (0.001..100; default: "
                             "Fe2O3 and FeO as given)");
  auto* fe3 = cmd->add_option("--fe3-fet", o->fe3FeT,
                              "Impose this atomic Fe3+/FeT on the melt instead, keeping total iron (0.0099..0.999)");
  cmd->add_option("--buffer", o->buffer,
                  "Set the melt's Fe2+/Fe3+ and log fO2 at this oxygen buffer, by name or label, any case: Ni-NiO "
                  "(NNO), QFM (FMQ), WM (MW), Fe-W (FeW, IW), MH (HM), Co-CoO (CC), Fe3=0 (Fe3), QFFe (QFF); a shift "
                  "may follow, e.g. QFM+1");
  auto* shift = cmd->add_option("--shift", o->shift, "Shift from the buffer, log units, -10..10 (default 0)");
  cmd->add_option("--fe-model", o->feModel,
                  "Fe oxidation model that relates the melt's Fe2+/Fe3+ and log fO2, by name or short name "
                  "(default Borisov et al 2018)");
  cmd->add_option("--sulfide", o->sulfide,
                  "Sulfide model whose sulfide the SCSS models use, by name or short name: O'Neill 2021, Kiseeva & "
                  "Wood 2015, Fe Sulfide (default O'Neill 2021)");
  auto* csv = cmd->add_option("--csv", o->csvFile,
                              "Write CSV (header Sample,Model,Quantity,Value) to FILE, or to standard output without "
                              "FILE or with -")
                  ->expected(0, 1);
  cmd->add_flag("--decimal-comma", o->decimalComma,
                "Numbers with decimal commas: the data file is read so, and the CSV is written with them and with "
                "semicolons between its cells");
  const std::shared_ptr<TBatchSettings> batch = AddBatchOptions(cmd);
  cmd->callback([&env, o, fe, fe3, shift, csv, batch] {
    TSaturationOptions given = *o;
    given.fe2fe3Given = fe->count() > 0;
    given.fe3FeTGiven = fe3->count() > 0;
    given.shiftGiven = shift->count() > 0;
    given.csv = csv->count() > 0;
    RunSaturation(env, given, *batch);
  });
}

}  // namespace magmarin::cli
