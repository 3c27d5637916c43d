// magmarin redox: the iron and sulfur redox state of one melt at an oxygen buffer, under every
// Fe and S oxidation model of the program.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "cli/melt_option.h"
#include "core/library.h"

namespace magmarin::cli {

namespace {

struct TRedoxOptions {
  std::string melt, data;
  double tC = 1200;
  double pKbar = 0;  // the starting assemblage's pressure unless given
  bool pGiven = false;
  std::string buffer;
  double shift = 0;
  bool shiftGiven = false;
  std::string feModel;
  bool csv = false;
  std::string csvFile;  // empty or "-": standard output
  bool decimalComma = false;
};

// Ratios span many orders of magnitude (the "Fe3=0" buffer leaves millions of Fe2+ per Fe3+).
std::string Ratio(double v) {
  if (!std::isfinite(v)) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5g", v);
  return buf;
}

// The answers for one melt: LgfO2 of the buffer, then Fe2_Fe3 and Fe3_FeT for every Fe model, then
// S6_ST for every S model. Raises std::runtime_error for a melt no command calculates.
std::vector<TModelValue> RedoxRows(TRegistry& reg, TAnalysis melt, const TParameters& param, const TModel& buffer,
                                   const TModel& qfm, double T, double P) {
  // The melt in gram-atoms per 100 g, as the engines hold it.
  TMoleConversions conversions;
  conversions.Convert_to_Elements(melt);
  conversions.wt_atom(melt);
  const std::string refusal = MeltRefusal(melt, true);
  if (!refusal.empty()) throw std::runtime_error(refusal);

  const TFugacity_control& f = param.fugacity;
  const double lgfO2 = buffer.getLgfO2FromBuffer(f.BufShift, T, P);
  const double dQFM = lgfO2 - qfm.getLgfO2FromBuffer(0, T, P);
  std::vector<TModelValue> rows;
  rows.push_back({buffer.SName, "LgfO2", lgfO2});

  TOxidationState ox(reg);
  ox.SetBufShift(buffer, f.BufShift);
  for (int i = 0; i < reg.OxidationModels.Count(); ++i) {
    const TModel* m = reg.OxidationModels.At(i);
    if (m->type_id != TModel_type::Fe_Oxidation) continue;
    TParameters p = param;
    p.fugacity.ModFor_Fe_Oxidation = TModelRef::In(TModelList::Oxidation, i);
    ox.FO2Init(p);
    ox.SumFO2Calc(melt, p);
    const double r = ox.FeRatCalc(T, p, P);
    rows.push_back({m->SName, "Fe2_Fe3", r});
    rows.push_back({m->SName, "Fe3_FeT", 1 / (1 + r)});
  }

  // The S models read the melt's iron: set it at the buffer with the chosen Fe model first.
  TAssemblage state;
  state.Name = melt.Name;
  state.Parameters.pressure.value = P;
  melt.Phase = "Melt";
  state.Data.push_back(melt);
  ox.FO2Init(param);
  Feratio_Calc(state, param, T, ox);
  const TAnalysis& equilibrated = state.Data[0];
  for (int i = 0; i < reg.OxidationModels.Count(); ++i) {
    const TModel* m = reg.OxidationModels.At(i);
    if (m->type_id != TModel_type::S_Oxidation) continue;
    TParameters p = param;
    p.fugacity.ModFor_S_Oxidation = TModelRef::In(TModelList::Oxidation, i);
    double x2 = 0;
    const double s6 = ox.SRatCalc(equilibrated, dQFM, T, P, p, x2);
    rows.push_back({m->SName, "S6_ST", s6 < 0 ? NAN : s6});
  }
  return rows;
}

void WriteText(const std::vector<TModelValue>& rows, const std::string& name, const TRedoxOptions& o, double pKbar,
               const TModel& buffer, double shift, const TModel& qfm, const TModel* feModel, std::ostream& out) {
  const double T = o.tC + 273.15, P = pKbar * 1000;
  const double lgfO2 = rows.front().value;
  const double dQFM = lgfO2 - qfm.getLgfO2FromBuffer(0, T, P);
  out << "Melt " << name << " at " << FixedNumber(o.tC, 1) << " °C, " << FixedNumber(pKbar, 3) << " kbar\n";
  out << "Buffer " << buffer.SName << (shift < 0 ? " - " : " + ") << FixedNumber(std::fabs(shift), 2)
      << ": log fO2 = " << FixedNumber(lgfO2, 4) << " (QFM " << (dQFM < 0 ? "- " : "+ ")
      << FixedNumber(std::fabs(dQFM), 4) << ")\n\n";
  out << std::left << std::setw(30) << "Fe oxidation model" << std::right << std::setw(12) << "Fe2+/Fe3+"
      << std::setw(12) << "Fe3+/FeT" << "\n";
  for (size_t i = 1; i + 1 < rows.size(); ++i)
    if (rows[i].quantity == "Fe2_Fe3")
      out << std::left << std::setw(30) << rows[i].model << std::right << std::setw(12) << Ratio(rows[i].value)
          << std::setw(12) << FixedOrNA(rows[i + 1].value, 4) << "\n";
  out << "\n" << std::left << std::setw(30) << "S oxidation model" << std::right << std::setw(12) << "S6+/ST"
      << "\n";
  for (const TModelValue& r : rows)
    if (r.quantity == "S6_ST")
      out << std::left << std::setw(30) << r.model << std::right << std::setw(12) << FixedOrNA(r.value, 4) << "\n";
  out << "(melt Fe3+/Fe2+ for the S models set at the buffer by " << (feModel ? feModel->SName : "none") << ")\n";
}

void RunRedox(TCliEnvironment& env, const TRedoxOptions& o, const TBatchSettings& batch) {
  TContext& ctx = *env.Context;
  TRegistry& reg = ctx.Registry();

  // Above 3000 °C no silicate melt is met and the outputs stop being numbers one can print.
  if (!(std::isfinite(o.tC) && o.tC > -273.15 && o.tC <= 3000))
    throw CLI::ValidationError("--t-c", "the temperature must be a number above -273.15 °C and at most 3000 °C");
  // A value given is checked as given: -inf is no pressure, not the default one.
  const double pKbar = o.pGiven ? o.pKbar : ctx.StartAssemblage.Parameters.pressure.value;
  if (!(pKbar > 0 && pKbar <= 100)) throw CLI::ValidationError("--p-kbar", "the pressure must lie in 0..100 kbar");
  if (o.shiftGiven && !(o.shift >= -10 && o.shift <= 10))
    throw CLI::ValidationError("--shift", "the buffer shift must lie between -10 and 10 log units");

  TParameters param = ctx.Parameters;
  TFugacity_control& f = param.fugacity;
  if (!o.buffer.empty()) {
    const TModel* b = nullptr;
    std::optional<double> spelledShift;
    if (!ParseBufferSpelling(reg, o.buffer, b, spelledShift))
      throw CLI::ValidationError("--buffer", "unknown buffer \"" + o.buffer + "\"; choose one of " + BufferNames(reg));
    if (spelledShift && o.shiftGiven)
      throw CLI::ValidationError("--buffer", "\"" + o.buffer + "\" carries a shift and --shift gives one too: give it once");
    if (spelledShift && !(*spelledShift >= -10 && *spelledShift <= 10))
      throw CLI::ValidationError("--buffer", "the buffer shift must lie between -10 and 10 log units");
    if (spelledShift) f.BufShift = *spelledShift;
    f.NBuf = reg.RefOf(b);
  }
  if (o.shiftGiven) f.BufShift = o.shift;
  if (!o.feModel.empty()) {
    const TModel* m = reg.OxidationModels.getByName(o.feModel);
    if (m == nullptr || m->type_id != TModel_type::Fe_Oxidation)
      throw CLI::ValidationError("--fe-model", "\"" + o.feModel + "\" is not an Fe oxidation model");
    f.ModFor_Fe_Oxidation = reg.RefOf(m);
  }
  f.buffer = true;
  f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
  const TModel* buffer = reg.Resolve(f.NBuf);
  const TModel* qfm = reg.BufferModels.getItem("QFM");
  if (buffer == nullptr || qfm == nullptr) throw CLI::ValidationError("--buffer", "no oxygen buffer is chosen");

  if (o.decimalComma) ctx.Options.DecimalSeparator = ',';
  const bool wholeFile = !o.data.empty();
  TCommandSamples samples(ctx, o.melt, o.data, batch);
  const double T = o.tC + 273.15, P = pKbar * 1000;
  const TModel* feModel = reg.Resolve(param.fugacity.ModFor_Fe_Oxidation);
  const TCsvStyle style = CsvStyle(o.decimalComma);

  // Each worker its own registry and models.
  struct TWorker {
    std::unique_ptr<TContext> Context;
    const TModel* Buffer = nullptr;
    const TModel* Qfm = nullptr;
  };
  const int jobs = WorkersFor(batch, samples, wholeFile);
  std::vector<TWorker> workers(static_cast<size_t>(jobs));
  for (TWorker& w : workers) {
    w.Context = WorkerContext(ctx, nullptr);
    w.Buffer = w.Context->Registry().Resolve(reg.RefOf(buffer));
    w.Qfm = w.Context->Registry().Resolve(reg.RefOf(qfm));
  }
  TWholeFileRun run = CsvCommandRun("magmarin redox", o.csv, o.csvFile, o.data);
  if (o.csv) run.Header = ModelValueCsvHeader(wholeFile, style);
  run.BetweenSamples = o.csv ? "" : "\n";
  run.Jobs = jobs;
  run.Work = [&](int w, TSampleSlot& slot) {
    TWorker& worker = workers[static_cast<size_t>(w)];
    const TAssemblage& sample = slot.Sample;
    TSampleText out;
    out.FileIndex = slot.FileIndex;
    out.Name = sample.Name;
    TAnalysis melt;
    GetPhase(sample, melt, "Melt");
    melt.Name = sample.Name == "CommandLine" ? "given melt" : sample.Name;
    std::vector<TModelValue> rows;
    std::string failure;
    double oxides = 0;
    for (size_t i = 0; i < NOxides; ++i)
      if (!melt.Und[i] && melt.Val[i] > 0) oxides += melt.Val[i];
    try {
      if (!(oxides > 0)) throw std::runtime_error("the melt holds no oxides");
      // Not determined: an oxide marked so, or a negative volatile or trace, counts as absent.
      for (size_t i = 0; i < NOxides; ++i)
        if (melt.Und[i] || melt.Val[i] < 0) melt.Val[i] = 0;
      melt.Und.fill(false);
      for (auto& v : melt.Volatiles) v.value = std::max(v.value, 0.0);
      for (auto& t : melt.Trace_elements) t.value = std::max(t.value, 0.0);
      rows = RedoxRows(worker.Context->Registry(), melt, param, *worker.Buffer, *worker.Qfm, T, P);
    } catch (const std::exception& e) {
      if (!wholeFile) {
        out.Refusal = "sample \"" + melt.Name + "\": " + OneLine(e.what());
        return out;
      }
      failure = OneLine(e.what());
      out.Failed = true;
    }
    std::ostringstream text;
    if (o.csv && !wholeFile) {
      const char d = style.Delimiter;
      for (const TModelValue& v : rows)
        text << CsvField(v.model, style) << d << CsvField(v.quantity, style) << d << CsvNumber(v.value, style) << '\n';
    } else if (o.csv) {
      if (!failure.empty()) WriteSampleCsvRow(text, style, sample.Name, "", "", NAN, failure);
      for (const TModelValue& v : rows) WriteSampleCsvRow(text, style, sample.Name, v.model, v.quantity, v.value, "");
    } else if (!failure.empty()) {
      text << "Melt " << sample.Name << ": not calculated: " << failure << "\n";
    } else {
      WriteText(rows, sample.Name == "CommandLine" ? "given melt" : sample.Name, o, pKbar, *worker.Buffer, f.BufShift,
                *worker.Qfm, feModel, text);
    }
    out.Text = text.str();
    return out;
  };
  RunWholeFile(env, samples, batch, run);
}

}  // namespace

void RegisterRedoxCommand(CLI::App& app, TCliEnvironment& env) {
  auto o = std::make_shared<TRedoxOptions>();
  auto* cmd = app.add_subcommand(
      "redox", "Melt Fe2+/Fe3+ and S6+/ST at an oxygen buffer under every Fe and S oxidation model");
  cmd->add_option("--melt", o->melt,
                  "Melt composition, wt%: \"SiO2=50,TiO2=1,...\" (oxide names without blanks); default: the "
                  "program's default melt");
  cmd->add_option("--data", o->data,
                  "Data file of samples (.csv or .dat; see docs/data-files.md): every sample; a sample that cannot "
                  "be calculated says why in its place and the others are calculated");
  cmd->add_option("--t-c", o->tC, "Temperature, °C, above -273.15 and at most 3000 (default 1200)");
  auto* p = cmd->add_option("--p-kbar", o->pKbar, "Pressure, kbar, above 0 and up to 100 (default 0.001)");
  cmd->add_option("--buffer", o->buffer,
                  "Oxygen buffer by name or label, any case: Ni-NiO (NNO), QFM (FMQ), WM (MW), Fe-W (FeW, IW), MH (HM), "
                  "Co-CoO (CC), Fe3=0 (Fe3), QFFe (QFF); a shift may follow, e.g. QFM+1 (default QFM)");
  auto* shift = cmd->add_option("--shift", o->shift, "Shift from the buffer, log units, -10..10 (default 0)");
  cmd->add_option("--fe-model", o->feModel,
                  "Fe model that sets the melt's Fe3+/Fe2+ read by the S models (default Borisov et al 2018)");
  auto* csv = cmd->add_option("--csv", o->csvFile,
                  "Write CSV (header Model,Quantity,Value; Quantity LgfO2, Fe2_Fe3, Fe3_FeT or S6_ST; an empty "
                  "Value where a model gives none; with --data Sample,Model,Quantity,Value,Note, Note saying why a "
                  "sample was not calculated) to FILE, or to standard output without FILE or with -")
                         ->expected(0, 1);
  cmd->add_flag("--decimal-comma", o->decimalComma,
                "Numbers with decimal commas: the data file is read so, and the CSV is written with them and with "
                "semicolons between its cells (a data file separated by semicolons whose numbers carry decimal "
                "commas is read so anyway)");
  const std::shared_ptr<TBatchSettings> batch = AddBatchOptions(cmd);
  cmd->callback([&env, o, shift, csv, p, batch] {
    TRedoxOptions given = *o;
    given.shiftGiven = shift->count() > 0;
    given.pGiven = p->count() > 0;
    given.csv = csv->count() > 0;
    RunRedox(env, given, *batch);
  });
}

}  // namespace magmarin::cli
