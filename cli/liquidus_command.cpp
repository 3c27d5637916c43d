// magmarin liquidus: the liquidus temperature of every mineral under every model for one melt, or for
// every sample of a data file, and the composition of the mineral at that temperature. Each model
// gives its own answer for the melt as given: no pressure or H2O correction, no redox iteration.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <optional>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "cli/melt_option.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "cli/batch_run.h"
#include "engines/ordered_pool.h"
#include "results/data_file.h"

namespace magmarin::cli {

namespace {

struct TLiquidusOptions {
  std::string melt, data;
  double pKbar = 0;
  bool pGiven = false;  // else the starting assemblage's pressure
  double fe2fe3 = 0;    // atomic Fe2+/Fe3+ imposed on the melt
  bool fe2fe3Given = false;
  double fe3FeT = 0;    // or its atomic Fe3+/FeT
  bool fe3FeTGiven = false;
  bool decimalComma = false;
  std::vector<std::string> minerals, models;
  bool csv = false;
  std::string csvFile;  // empty or "-": standard output
};

struct TLiquidusRow {
  std::string sample, mineral, model;
  std::optional<double> tC;         // liquidus, degrees C
  std::optional<double> parameter;  // composition parameter of the mineral, %
  std::string parameterName;        // "Fo", "An", ...
  std::string note;                 // a failure, or "no solution"
};


// Forwards every line to the console and notes the temperature search's line that it found no root
// in its bracket (the temperature it then returns is a fallback for the engines, not a liquidus).
class TSearchWatch : public IUserChannel {
 public:
  explicit TSearchWatch(IUserChannel& out) : out_(out) {}
  void ReportLine(const std::string& line) override { out_.ReportLine(line); }
  void DebugLine(const std::string& line) override {
    if (line.rfind("No solution found for Temperature.", 0) == 0) NoSolution = true;
    out_.DebugLine(line);
  }
  void ShowMessage(const std::string& text, TMessageKind kind) override { out_.ShowMessage(text, kind); }
  TAbortIgnore AskAbortOrIgnore(const std::string&) override { return TAbortIgnore::Ignore; }
  bool NoSolution = false;

 private:
  IUserChannel& out_;
};

}  // namespace

std::string UnphysicalTemperature(const std::string& model, double T) {
  if (std::isfinite(T) && T > 0) return {};
  return model + " gave a temperature of " + (std::isfinite(T) ? FloatToStr(T - 273.15) + " °C" : std::string("NaN")) +
         ", not a liquidus";
}

std::string UnphysicalParameter(const std::string& model, double minal) {
  // An iteration may leave a fraction a rounding below 0 or above 1.
  constexpr double Rounding = 1e-9;
  if (std::isfinite(minal) && minal >= -Rounding && minal <= 1 + Rounding) return {};
  return model + " gave a composition parameter of " +
         (std::isfinite(minal) ? FloatToStr(minal * 100) + " %" : std::string("NaN")) + ", outside 0..100 %";
}

namespace {

// The redox setting of the models that follow the oxygen fugacity at every trial temperature
// (Bychkov et al. 2023): the melt's Fe2+/Fe3+ as every other model here sees it, imposed (a
// constant ratio) or as given (a closed system for oxygen). A melt given without Fe2O3 has no
// redox state of its own; it follows the setting of the program (by default the QFM buffer).
TParameters MeltRedox(const TParameters& settings, const TAssemblage& a, double fe2fe3) {
  TParameters redox = settings;
  TFugacity_control& f = redox.fugacity;
  const bool ferric = a.Data[0].Val[oxFe2O3] > 0;
  if (fe2fe3 <= 0 && !ferric) return redox;
  f.Fe3Fo = f.buffer = false;
  f.Fe_ratio = fe2fe3 > 0;
  f.Fe3_separate = !f.Fe_ratio;
  f.Fe2_Fe3_const = fe2fe3;
  return redox;
}

// One model's answer for the melt of `a`.
// work: the scratch copy of `a` the model may write its mineral into (kept from call to call, so
// that its strings and phases are not allocated again for every model).
TLiquidusRow Evaluate(TModel& model, int mineral, const TAssemblage& a, TAssemblage& work, TSearchWatch& watch,
                      TRunState& state) {
  TLiquidusRow row;
  row.sample = a.Name;
  row.mineral = PhaseNames[static_cast<size_t>(mineral)];
  row.model = model.SName;
  row.parameterName = Trim(MineralParameterNames[static_cast<size_t>(mineral - 1)]);
  auto failure = [&](const std::string& what) {
    std::string text = !model.SError_Message.empty() ? model.SError_Message
                       : !state.CalcErrorMessage.empty() ? state.CalcErrorMessage
                                                          : what;
    row.tC.reset();
    row.parameter.reset();
    row.note = OneLine(text.empty() ? "failed" : text);
  };
  try {
    work = a;
    double T = 0;
    watch.NoSolution = false;
    // No engine runs here: the melt's fO2 a model worked out before (spinel, ilmenite) belongs to
    // that model's answer, and left in the run state it would set the next model's mineral (and,
    // across samples, the next sample's), making every answer hang on the order of the table.
    state.CurrentLgfO2 = -1000;
    model.Get_Temperature(work, "MLA", T);
    // A temperature at or below absolute zero, or a composition parameter outside 0..1, is no
    // liquidus and no mineral: the model failed for this melt, whatever it said.
    if (watch.NoSolution) {
      row.note = "no solution";
    } else if (std::string bad = UnphysicalTemperature(model.SName, T); !bad.empty()) {
      row.note = bad;
    } else {
      double minal = 0;
      model.Get_Mineral_Composition(work, T, minal);
      if (std::string wrong = UnphysicalParameter(model.SName, minal); !wrong.empty()) {
        row.note = wrong;
      } else {
        row.tC = T - 273.15;
        row.parameter = std::clamp(minal, 0.0, 1.0) * 100;
      }
    }
    if (!model.SError_Message.empty())
      state.UI->ShowMessage(a.Name + ", " + model.SName + ": " + OneLine(model.SError_Message), TMessageKind::Warning);
  } catch (const ETTerminate&) {
    throw;
  } catch (const std::exception& e) {
    failure(e.what());
  }
  model.SError_Message.clear();
  state.CalcErrorMessage.clear();
  model.Flag_FindSolution = false;
  return row;
}

std::string CsvRow(const TLiquidusRow& r, const TCsvStyle& style) {
  const char d = style.Delimiter;
  auto number = [&style](double v, int decimals) {
    std::string s = FixedNumber(v, decimals);
    for (char& c : s)
      if (c == '.') c = style.Decimal;
    return s;
  };
  std::string line = CsvField(r.sample, style);
  line += d;
  line += CsvField(r.mineral, style);
  line += d;
  line += CsvField(r.model, style);
  line += d;
  if (r.tC) line += number(*r.tC, 2);
  line += d;
  line += r.parameter ? number(*r.parameter, 3) : CsvField(r.note, style);
  line += '\n';
  return line;
}

std::string CsvHeader(const TCsvStyle& style) {
  const char d = style.Delimiter;
  return std::string("Sample") + d + "Mineral" + d + "Model" + d + "T_C" + d + "Parameter\n";
}

// The column widths of the text table: sample, mineral and model names.
struct TTableWidths {
  size_t Sample = 6, Mineral = 7, Model = 5;
};

std::string PaddedLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}
std::string PaddedRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string TableHeader(double pKbar, double fe2fe3, const TTableWidths& w) {
  return "Liquidus temperatures at " + FloatToStr(pKbar) + " kbar, melt Fe2+/Fe3+ " +
         (fe2fe3 > 0 ? "= " + FloatToStr(fe2fe3) : std::string("as given")) + "; no corrections\n\n" +
         PaddedLeft("Sample", w.Sample + 2) + PaddedLeft("Mineral", w.Mineral + 2) + PaddedLeft("Model", w.Model + 2) +
         PaddedRight("T (°C)", 8) + "  Parameter\n";
}

std::string TableRow(const TLiquidusRow& r, const TTableWidths& w) {
  return PaddedLeft(r.sample, w.Sample + 2) + PaddedLeft(r.mineral, w.Mineral + 2) + PaddedLeft(r.model, w.Model + 2) +
         PaddedRight(r.tC ? FixedNumber(*r.tC, 1) : "", 7) + "  " +
         (r.parameter ? r.parameterName + " " + FixedNumber(*r.parameter, 2) : r.note) + "\n";
}

// A model chosen for the table: by its place in the registry, so that each worker finds its own
// copy; a model this version does not have answers every row with the same note, found once.
struct TChosenModel {
  int Mineral = 0, Index = 0;
  std::string Name;
  std::optional<std::string> NotAvailable;
};

// What a worker keeps from sample to sample: its own context and models.
struct TLiquidusWorker {
  TDeferredChannel Messages;
  std::unique_ptr<TContext> Context;
  std::unique_ptr<TSearchWatch> Watch;
  TParameters Redox;  // the redox setting the models read for the sample at hand
  std::vector<TModel*> Models;
  TAssemblage Scratch;  // the melt each model works on
};

void RunLiquidus(TCliEnvironment& env, const TLiquidusOptions& o, const TBatchSettings& batch) {
  TContext& ctx = *env.Context;
  TRegistry& reg = ctx.Registry();

  const double pKbar = o.pGiven ? o.pKbar : ctx.StartAssemblage.Parameters.pressure.value;
  if (!(pKbar > 0 && pKbar <= 100))
    throw CLI::ValidationError("--p-kbar", "the pressure must lie above 0 and at most 100 kbar");
  if (o.fe2fe3Given && o.fe3FeTGiven)
    throw CLI::ValidationError("--fe2-fe3 and --fe3-fet exclude each other: choose one.");
  if (o.fe2fe3Given && !(o.fe2fe3 >= 0.001 && o.fe2fe3 <= 100))
    throw CLI::ValidationError("--fe2-fe3", "the atomic Fe2+/Fe3+ of the melt must lie in 0.001..100");
  double fe2fe3 = o.fe2fe3Given ? o.fe2fe3 : 0;
  if (std::string error; o.fe3FeTGiven && !Fe2Fe3FromFe3FeT(o.fe3FeT, fe2fe3, error))
    throw CLI::ValidationError("--fe3-fet", error);

  // Which minerals and models: every mineral that has a liquidus, narrowed by --mineral and --model.
  std::vector<int> minerals;
  for (int m = 1; m <= NMinerals; ++m) {
    if (IsSaturationPhase(m)) continue;
    if (!o.minerals.empty()) {
      bool wanted = false;
      for (const std::string& n : o.minerals)
        wanted = wanted || SameLabel(n, PhaseNames[static_cast<size_t>(m)]) || SameLabel(n, PhaseShortNames[static_cast<size_t>(m)]);
      if (!wanted) continue;
    }
    minerals.push_back(m);
  }
  for (const std::string& n : o.minerals) {
    bool known = false;
    std::string names;
    for (int m = 1; m <= NMinerals; ++m) {
      if (IsSaturationPhase(m)) continue;
      known = known || SameLabel(n, PhaseNames[static_cast<size_t>(m)]) || SameLabel(n, PhaseShortNames[static_cast<size_t>(m)]);
      names += (names.empty() ? "" : ", ") + std::string(PhaseNames[static_cast<size_t>(m)]);
    }
    if (!known) throw CLI::ValidationError("--mineral", "no mineral \"" + n + "\" has a liquidus; minerals: " + names);
  }
  std::vector<TChosenModel> chosen;
  for (int m : minerals) {
    const TSetOfModels& set = reg.MineralSet(m);
    for (int i = 0; i < set.Count(); ++i) {
      TModel* model = set.At(i);
      bool wanted = o.models.empty();
      for (const std::string& n : o.models) wanted = wanted || SameLabel(n, model->SName) || SameLabel(n, model->SNameShort);
      if (!wanted) continue;
      TChosenModel c{m, i, model->SName, std::nullopt};
      // Its every row says so, as its search would raise it: found once, not once per row.
      if (const auto* stub = dynamic_cast<const TModelNotAvailable*>(model)) c.NotAvailable = OneLine(stub->NotAvailableText());
      chosen.push_back(std::move(c));
    }
  }
  if (chosen.empty())
    throw CLI::ValidationError("--model", "no model of the chosen minerals is named so; see magmarin models");

  if (o.decimalComma) ctx.Options.DecimalSeparator = ',';
  const bool wholeFile = !o.data.empty();
  TCommandSamples samples(ctx, o.melt, o.data, batch);

  ctx.SyncRunState();
  const TCsvStyle style = CsvStyle(o.decimalComma);
  TTableWidths widths;
  widths.Sample = std::max(widths.Sample, samples.LongestName());
  for (const TChosenModel& c : chosen) {
    widths.Mineral = std::max(widths.Mineral, std::string(PhaseNames[static_cast<size_t>(c.Mineral)]).size());
    widths.Model = std::max(widths.Model, c.Name.size());
  }

  // Each worker its own context, models and redox setting: nothing a model writes is shared.
  const int jobs = WorkersFor(batch, samples, wholeFile);
  std::vector<TLiquidusWorker> workers(static_cast<size_t>(jobs));
  for (TLiquidusWorker& w : workers) {
    w.Context = WorkerContext(ctx, &w.Messages);
    w.Context->SyncRunState();
    TRunState& state = w.Context->Registry().State;
    w.Watch = std::make_unique<TSearchWatch>(w.Messages);
    state.UI = w.Watch.get();
    state.WorkerParam = &w.Redox;
    state.DebugLogEnabled = false;  // no Abort-or-Ignore questions: every answer is reported
    for (const TChosenModel& c : chosen) w.Models.push_back(w.Context->Registry().MineralSet(c.Mineral).At(c.Index));
  }

  auto rowsOf = [&](const std::vector<TLiquidusRow>& rows) {
    std::string text;
    for (const TLiquidusRow& r : rows) text += o.csv ? CsvRow(r, style) : TableRow(r, widths);
    return text;
  };
  auto work = [&](int w, TSampleSlot& slot) {
    TLiquidusWorker& worker = workers[static_cast<size_t>(w)];
    TContext& wctx = *worker.Context;
    TRunState& state = wctx.Registry().State;
    const TAssemblage& sample = slot.Sample;
    TSampleText out;
    out.FileIndex = slot.FileIndex;
    out.Name = sample.Name;
    std::vector<TLiquidusRow> rows;
    rows.reserve(chosen.size());
    TAssemblage a;
    try {
      a = WorkingAssemblage(sample, pKbar, fe2fe3, wctx);
    } catch (const std::exception& e) {
      const std::string why = OneLine(state.CalcErrorMessage.empty() ? e.what() : state.CalcErrorMessage);
      state.CalcErrorMessage.clear();
      if (!wholeFile) {
        out.Refusal = "sample \"" + sample.Name + "\": " + why;
        return out;
      }
      // Every row of the sample says why it has no temperature; the other samples go on.
      for (const TChosenModel& c : chosen)
        rows.push_back({sample.Name, PhaseNames[static_cast<size_t>(c.Mineral)], c.Name, std::nullopt, std::nullopt,
                        Trim(MineralParameterNames[static_cast<size_t>(c.Mineral - 1)]), "sample not calculated: " + why});
      out.Failed = true;
      out.Text = rowsOf(rows);
      out.Messages = std::move(worker.Messages);
      worker.Messages = TDeferredChannel{};
      return out;
    }
    worker.Redox = MeltRedox(state.ThreadParameters, a, fe2fe3);
    for (size_t i = 0; i < chosen.size(); ++i) {
      const TChosenModel& c = chosen[i];
      if (c.NotAvailable) {
        rows.push_back({sample.Name, PhaseNames[static_cast<size_t>(c.Mineral)], c.Name, std::nullopt, std::nullopt,
                        Trim(MineralParameterNames[static_cast<size_t>(c.Mineral - 1)]), *c.NotAvailable});
        continue;
      }
      rows.push_back(Evaluate(*worker.Models[i], c.Mineral, a, worker.Scratch, *worker.Watch, state));
    }
    out.Text = rowsOf(rows);
    out.Messages = std::move(worker.Messages);
    worker.Messages = TDeferredChannel{};
    return out;
  };

  TWholeFileRun run = CsvCommandRun("magmarin liquidus", o.csv, o.csvFile, o.data);
  run.Header = o.csv ? CsvHeader(style) : TableHeader(pKbar, fe2fe3, widths);
  run.Jobs = jobs;
  run.Work = work;
  RunWholeFile(env, samples, batch, run);
}

}  // namespace

void RegisterLiquidusCommand(CLI::App& app, TCliEnvironment& env) {
  auto o = std::make_shared<TLiquidusOptions>();
  auto* cmd = app.add_subcommand("liquidus", "Liquidus temperature and mineral composition of one melt under every "
                                             "mineral model, each model's own answer");
  cmd->footer(
      "The melt is normalised to 100 wt% and converted to element form as the calculations do; no pressure or H2O "
      "correction and no redox iteration are applied; models whose equations depend on the oxygen fugacity (Bychkov "
      "et al. 2023) take it at each temperature from the melt's Fe2+/Fe3+ as given or imposed, or, for a melt "
      "given without Fe2O3, from the program's oxygen buffer (QFM). A model whose search finds no liquidus in its temperature "
      "range shows \"no solution\"; a model that fails shows its message. Names of minerals and models are compared "
      "ignoring case; a model is named by its name or its short name (see magmarin models).");
  cmd->add_option("--melt", o->melt,
                  "The melt as NAME=VALUE pairs separated by commas, e.g. \"SiO2=50,TiO2=1,FeO=9,MgO=10,H2O=0.5\": "
                  "oxides and H2O and O in wt%, CO2, S, SO3, Cl, CH4 and traces in ppm; elements not named are 0 "
                  "(default: the program's default melt)");
  cmd->add_option("--data", o->data,
                  "Data file of samples (.csv or .dat; see docs/data-files.md): every sample; the rows of a sample "
                  "that cannot be calculated say why and the others are calculated");
  auto* p = cmd->add_option("--p-kbar", o->pKbar, "Pressure, kbar (default 0.001)");
  auto* fe = cmd->add_option("--fe2-fe3", o->fe2fe3, "Impose this atomic Fe2+/Fe3+ on the melt, keeping total iron "
                                           "(0.001..100; default: Fe2O3 and FeO as given)");
  auto* fe3 = cmd->add_option("--fe3-fet", o->fe3FeT,
                              "Impose this atomic Fe3+/FeT on the melt instead, keeping total iron (0.0099..0.999)");
  cmd->add_option("--mineral", o->minerals, "Only this mineral (name or short name, e.g. Olivine or Olv; repeatable)");
  cmd->add_option("--model", o->models, "Only this model (name or short name; repeatable)");
  auto* csv = cmd->add_option("--csv", o->csvFile,
                              "Write CSV (header Sample,Mineral,Model,T_C,Parameter) to FILE, or to standard "
                              "output without FILE or with -")
                  ->expected(0, 1);
  cmd->add_flag("--decimal-comma", o->decimalComma,
                "Numbers with decimal commas: the data file is read so, and the CSV is written with them and with "
                "semicolons between its cells");
  const std::shared_ptr<TBatchSettings> batch = AddBatchOptions(cmd);
  cmd->callback([&env, o, csv, p, fe, fe3, batch] {
    TLiquidusOptions given = *o;
    given.csv = csv->count() > 0;
    given.pGiven = p->count() > 0;
    given.fe2fe3Given = fe->count() > 0;
    given.fe3FeTGiven = fe3->count() > 0;
    RunLiquidus(env, given, *batch);
  });
}

}  // namespace magmarin::cli
