// magmarin._core: the library's queries for the Python package (magmarin/__init__.py). Melts come
// in as columns of numbers (numpy arrays) and texts, answers go back as numpy columns at full
// double precision: no file, no text between the two. Every call releases the GIL for its whole
// batch, calculates its melts on `jobs` workers of the command line's pool (engines/ordered_pool.h)
// and, on the main thread, stops within a step when Ctrl-C arrives (KeyboardInterrupt). Nothing is
// written to the terminal: the program's messages come back as values for Python's warnings.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/library.h"
#include "engines/calc_thread.h"
#include "engines/ordered_pool.h"
#include "models/registry.h"
#include "query/liquidus.h"
#include "query/melt_properties.h"
#include "query/redox.h"
#include "query/run.h"
#include "query/saturation.h"
#include "query/shipped_data.h"
#include "results/data_file.h"
#include "results/param_file.h"
#include "results/workbook.h"
#include "run/jobs.h"
#include "run/model_list.h"
#include "run/run_driver.h"
#include "run/run_options.h"
#include "run/validation_run.h"
#include "settings/mineral_sets.h"

namespace py = pybind11;

namespace magmarin::python {

namespace {

using TArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The thread that imported the module: only there does Python take Ctrl-C.
unsigned long MainThread() {
  static const unsigned long ident = PyThread_get_thread_ident();
  return ident;
}

// A setting refused: (option without dashes, text), raised as _core.SettingError.
struct TSettingFault {
  std::string Option, Text;
};
// A cell of a table refused: (row from 0, column from 0 or -1 for the row, text), raised as _core.RowError.
struct TRowFault {
  std::size_t Row;
  long Column;
  std::string Text;
};

// The program's settings for calls that take no settings of their own: its defaults, and worker
// contexts (each with its registry of models) kept from call to call, since building a registry
// costs more than many melts. Shared by the threads that call the module: a worker is lent to one
// call at a time.
class TSession {
 public:
  TSession() : base_(CreateContext(nullptr)) { UseWorkingFolder(*base_); }
  static void UseWorkingFolder(TContext& ctx) {
    // A "folder of the program" means nothing to a module: the working folder stands for it.
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) return;
    ctx.ProgramDir = cwd;
    ctx.Options.Initial_Dir = cwd;
    ctx.Options.Saving_Dir = cwd;
  }
  const TContext& Base() const { return *base_; }

  // n worker contexts with the settings of the program's defaults; back with Return.
  std::vector<std::unique_ptr<TContext>> Borrow(std::size_t n) {
    std::vector<std::unique_ptr<TContext>> out;
    {
      std::lock_guard lock(mutex_);
      while (out.size() < n && !free_.empty()) {
        out.push_back(std::move(free_.back()));
        free_.pop_back();
      }
    }
    while (out.size() < n) out.push_back(query::WorkerContext(*base_, nullptr));
    for (auto& c : out) {
      query::TakeSettings(*c, *base_);
      c->SetUI(nullptr);
      // The run state's channel of the last call is gone with that call.
      c->SyncRunState();
    }
    return out;
  }
  void Return(std::vector<std::unique_ptr<TContext>>& contexts) {
    std::lock_guard lock(mutex_);
    for (auto& c : contexts) free_.push_back(std::move(c));
    contexts.clear();
  }

 private:
  std::unique_ptr<TContext> base_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TContext>> free_;
};

// Worker contexts lent for one call.
class TLent {
 public:
  TLent(TSession& s, std::size_t n) : s_(s), contexts_(s.Borrow(n)) {}
  ~TLent() { s_.Return(contexts_); }
  TContext& operator[](std::size_t i) { return *contexts_[i]; }

 private:
  TSession& s_;
  std::vector<std::unique_ptr<TContext>> contexts_;
};

// The melts of a DataFrame: its columns as numbers or texts, read row by row by the rules of data
// files on the threads that calculate them.
class TMelts {
 public:
  // The number columns are read where numpy holds them (a float64 column of a DataFrame is its
  // own array), and the text columns are taken over, not copied: a million rows would otherwise
  // cost their columns twice.
  TMelts(const std::vector<std::string>& labels, const std::vector<std::optional<TArray>>& numbers,
         std::vector<std::optional<std::vector<std::string>>> texts, std::size_t rows,
         const std::string& source)
      : rows_(rows) {
    std::string error;
    if (!table_.Open(labels, EmptyTemplate(), source, error)) throw TSettingFault{"", error};
    numbers_.resize(labels.size());
    texts_.resize(labels.size());
    numberPtrs_.assign(labels.size(), nullptr);
    textPtrs_.assign(labels.size(), nullptr);
    for (std::size_t c = 0; c < labels.size(); ++c) {
      if (table_.ColumnKind(c) == 1 && c < numbers.size() && numbers[c]) {
        const TArray& a = *numbers[c];
        if (static_cast<std::size_t>(a.size()) != rows)
          throw TSettingFault{"", "column " + labels[c] + ": wrong length"};
        numbers_[c] = a;
        numberPtrs_[c] = a.data();
      } else if (table_.ColumnKind(c) == 2 && c < texts.size() && texts[c]) {
        texts_[c] = std::move(*texts[c]);
        textPtrs_[c] = &texts_[c];
      }
    }
  }
  std::size_t Rows() const { return rows_; }
  std::vector<std::string> Warnings() const { return DataFileWarnings(table_.Info(), "the DataFrame"); }
  // Sample `row`; raises TRowFault for a cell the program refuses.
  void Read(std::size_t row, TAssemblage& sample) const {
    std::size_t column = 0;
    std::string fault;
    if (!table_.Read(row, numberPtrs_, textPtrs_, sample, column, fault))
      throw TRowFault{row, column == static_cast<std::size_t>(-1) ? -1L : static_cast<long>(column), fault};
  }
  // Every sample, for a run.
  std::vector<TAssemblage> All() const {
    std::vector<TAssemblage> out(rows_);
    for (std::size_t i = 0; i < rows_; ++i) Read(i, out[i]);
    return out;
  }

 private:
  static const TAssemblage& EmptyTemplate() {
    static const TAssemblage templ = [] {
      const std::unique_ptr<TContext> ctx = CreateContext(nullptr);
      return ctx->EmptyAssemblage;
    }();
    return templ;
  }
  TColumnTable table_;
  std::size_t rows_;
  std::vector<TArray> numbers_;  // kept alive for numberPtrs_ (released with the GIL held, by Python)
  std::vector<std::vector<std::string>> texts_;
  std::vector<const double*> numberPtrs_;
  std::vector<const std::vector<std::string>*> textPtrs_;
};

int Workers(int jobs, std::size_t rows) {
  const int wanted = jobs > 0 ? jobs : DefaultJobs();
  return static_cast<int>(std::clamp<std::size_t>(rows, 1, static_cast<std::size_t>(wanted)));
}

// Runs body with the GIL released. On the main thread a batch of some size runs on a thread of its
// own while this one looks for Ctrl-C every 20 ms: then `stop` is set, the body ends after the melts
// under way and KeyboardInterrupt is raised.
void Interruptible(const std::function<void(const std::atomic<bool>&)>& body, bool large) {
  std::atomic<bool> stop{false};
  if (!large || PyThread_get_thread_ident() != MainThread()) {
    py::gil_scoped_release release;
    body(stop);
    return;
  }
  std::exception_ptr error;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread t([&] {
      try {
        body(stop);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(m);
      done = true;
      cv.notify_all();
    });
    std::unique_lock lock(m);
    while (!cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
      if (interrupted) continue;
      lock.unlock();
      {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
          PyErr_Clear();
          interrupted = true;
        }
      }
      if (interrupted) stop.store(true);
      lock.lock();
    }
    lock.unlock();
    t.join();
  }
  if (interrupted) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
  if (error) std::rethrow_exception(error);
}

// One melt's turn in the pool: its messages, and the fault that ends the call when its turn comes.
struct TTurn {
  std::vector<query::TMessage> Messages;
  std::optional<TRowFault> Fault;
};

// Every melt through calculate(worker, sample, row) on the workers, in order for the messages
// and the first fault; numbers are written by calculate straight into the arrays of the caller.
// Returns the messages (kind, text) in the order of the melts.
std::vector<std::pair<std::string, std::string>> Batch(
    const TMelts& melts, int jobs,
    const std::function<std::vector<query::TMessage>(int, const TAssemblage&, std::size_t)>& calculate) {
  const std::size_t n = melts.Rows();
  std::vector<std::pair<std::string, std::string>> messages;
  std::optional<TRowFault> fault;
  Interruptible(
      [&](const std::atomic<bool>& stop) {
        std::size_t next = 0;
        std::vector<TAssemblage> samples(static_cast<std::size_t>(jobs));
        auto source = [&](std::size_t& row) {
          if (stop.load() || next >= n) return false;
          row = next++;
          return true;
        };
        auto work = [&](int w, std::size_t& row) {
          TTurn t;
          try {
            TAssemblage& s = samples[static_cast<std::size_t>(w)];
            melts.Read(row, s);
            t.Messages = calculate(w, s, row);
          } catch (const TRowFault& f) {
            t.Fault = f;
          }
          return t;
        };
        auto emit = [&](TTurn& t) {
          if (t.Fault) {
            fault = t.Fault;
            throw std::runtime_error("fault");
          }
          for (const query::TMessage& m : t.Messages)
            messages.emplace_back(m.Kind == TMessageKind::Error     ? "error"
                                  : m.Kind == TMessageKind::Warning ? "warning"
                                                                    : "information",
                                  m.Text);
        };
        try {
          TOrderedPool<std::size_t, TTurn>::Run(jobs, BatchWindow(jobs), source, work, emit);
        } catch (const std::runtime_error&) {
          if (!fault) throw;
        }
      },
      n >= 256);
  if (fault) throw *fault;
  return messages;
}

// Texts of many rows as codes into a list of the different texts ("" first).
struct TCoded {
  std::vector<std::int32_t> Codes;
  std::vector<std::string> Texts{""};
  std::map<std::string, std::int32_t> Index{{"", 0}};
  // The code a place last took: a place (a model's quantity) tends to say the same for every melt,
  // and one comparison then spares the look-up.
  std::vector<std::int32_t> LastOfPlace;
  // The code of text (0 for none), numbered on its first coming.
  std::int32_t Code(const std::string& text, std::size_t place = 0) {
    if (text.empty()) return 0;
    if (place >= LastOfPlace.size()) LastOfPlace.resize(place + 1, 0);
    std::int32_t& last = LastOfPlace[place];
    if (last != 0 && Texts[static_cast<std::size_t>(last)] == text) return last;
    auto [it, added] = Index.try_emplace(text, static_cast<std::int32_t>(Texts.size()));
    if (added) Texts.push_back(text);
    return last = it->second;
  }
  void Set(std::size_t i, const std::string& text, std::size_t place = 0) {
    if (!text.empty()) Codes[i] = Code(text, place);
  }
};

py::array_t<double> NumpyOf(std::vector<double>&& v) {
  auto* owned = new std::vector<double>(std::move(v));
  py::capsule free(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
  return py::array_t<double>(static_cast<py::ssize_t>(owned->size()), owned->data(), free);
}
py::array_t<std::int32_t> NumpyOf(std::vector<std::int32_t>&& v) {
  auto* owned = new std::vector<std::int32_t>(std::move(v));
  py::capsule free(owned, [](void* p) { delete static_cast<std::vector<std::int32_t>*>(p); });
  return py::array_t<std::int32_t>(static_cast<py::ssize_t>(owned->size()), owned->data(), free);
}

template <class TQuery>
std::optional<TQuery> MakeQuery(const std::function<TQuery()>& make) {
  try {
    return make();
  } catch (const query::TSettingError& e) {
    throw TSettingFault{e.Option, e.what()};
  }
}

// The workers of one call of a query: a context lent by the session for each, and on it the
// query's own worker (a query that needs none, as the melt properties, calculates on the context).
template <class TQuery>
class TQueryWorkers {
 public:
  TQueryWorkers(TSession& session, const TQuery& query, int n)
      : query_(query), lent_(session, static_cast<std::size_t>(n)) {
    if constexpr (kOwnWorker)
      for (int i = 0; i < n; ++i) workers_.push_back(query.NewWorker(lent_[static_cast<std::size_t>(i)]));
    if constexpr (kInto) results_.resize(static_cast<std::size_t>(n));
  }
  // A query that writes into a result the caller keeps answers into worker i's own, which the
  // caller reads before the worker's next melt.
  decltype(auto) Calculate(std::size_t i, const TAssemblage& sample) {
    if constexpr (kInto) {
      query_.CalculateInto(*workers_[i], sample, results_[i]);
      return (results_[i]);
    } else if constexpr (kOwnWorker) {
      return query_.Calculate(*workers_[i], sample);
    } else {
      return query_.Calculate(lent_[i], sample);
    }
  }

 private:
  static constexpr bool kOwnWorker = requires(const TQuery& q, TContext& c) { q.NewWorker(c); };
  // A query that names its TResult writes into one its caller keeps (CalculateInto).
  static constexpr bool kInto = requires { typename TQuery::TResult; };
  template <class Q, bool into>
  struct TResultsOf {
    using type = std::vector<typename Q::TResult>;
  };
  template <class Q>
  struct TResultsOf<Q, false> {
    using type = std::nullptr_t;
  };
  template <class Q, bool own>
  struct TWorkerOf {
    using type = std::unique_ptr<typename Q::TWorker>;
  };
  template <class Q>
  struct TWorkerOf<Q, false> {
    using type = std::nullptr_t;
  };
  const TQuery& query_;
  TLent lent_;
  std::vector<typename TWorkerOf<TQuery, kOwnWorker>::type> workers_;
  typename TResultsOf<TQuery, kInto>::type results_{};
};

// Of one model of a call: the first melt whose answer under it carries calibration warnings, their
// text there, and how many melts carry some.
struct TWarnedModel {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t FirstRow = kNone;
  std::string Text;
  std::size_t Melts = 0;
  // Takes in what another worker found for the same model.
  void Merge(const TWarnedModel& o) {
    if (o.FirstRow < FirstRow) {
      FirstRow = o.FirstRow;
      Text = o.Text;
    }
    Melts += o.Melts;
  }
};

// Calibration warnings as Python warnings, once per model of a call (as a run's report names them
// once per model): the first melt's in full, and how many of the melts carry one; the Warning column
// holds each. models: the models in order, each with what its n melts said; nameOf(row): a melt's name.
template <class TNameOf>
void AddCalibrationMessages(const std::vector<std::pair<std::string, TWarnedModel>>& models, std::size_t n,
                            TNameOf&& nameOf, std::vector<std::pair<std::string, std::string>>& messages) {
  for (const auto& [model, w] : models) {
    if (w.FirstRow == TWarnedModel::kNone) continue;
    std::string text = CalibrationWarningLine(model, w.Text) + " (sample " + nameOf(w.FirstRow);
    if (n > 1) text += "; " + std::to_string(w.Melts) + " of " + std::to_string(n) + " melts carry warnings";
    messages.emplace_back("warning", text + "; the Warning column holds each)");
  }
}

// The same from the cells of the call: per melt and place the cell's text; labels: the model of
// each place.
template <class TCellText>
void AddCalibrationMessages(TCellText&& cells, const std::vector<std::string>& labels,
                            const std::vector<std::string>& samples,
                            std::vector<std::pair<std::string, std::string>>& messages) {
  const std::size_t k = labels.size(), n = samples.size();
  std::vector<std::pair<std::string, TWarnedModel>> models;  // in the order of their places
  std::vector<std::size_t> modelOf(k);                       // place -> its model
  for (std::size_t j = 0; j < k; ++j) {
    const auto it =
        std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.first == labels[j]; });
    modelOf[j] = static_cast<std::size_t>(it - models.begin());
    if (it == models.end()) models.emplace_back(labels[j], TWarnedModel{});
  }
  constexpr std::size_t kNone = TWarnedModel::kNone;
  std::vector<std::size_t> countedIn(models.size(), kNone);  // the row it last counted
  for (std::size_t row = 0; row < n; ++row)
    for (std::size_t j = 0; j < k; ++j) {
      const std::size_t model = modelOf[j];
      const std::string& text = cells(row * k + j);
      if (text.empty() || countedIn[model] == row) continue;
      countedIn[model] = row;
      TWarnedModel& w = models[model].second;
      if (w.FirstRow == kNone) {
        w.FirstRow = row;
        w.Text = text;
      }
      ++w.Melts;
    }
  AddCalibrationMessages(
      models, n, [&](std::size_t row) -> const std::string& { return samples[row]; }, messages);
}

// The codes of the cells among the texts of the call, numbered on their first coming in the order
// of the cells: cells holds each cell's code among the texts `of` its melt's worker (workerOf, per
// melt of k cells).
TCoded RenumberedCodes(const std::vector<std::int32_t>& cells, const std::vector<TCoded>& of,
                       const std::vector<std::uint16_t>& workerOf, std::size_t k) {
  k = std::max<std::size_t>(k, 1);
  TCoded out;
  out.Codes.assign(cells.size(), 0);
  std::vector<std::vector<std::int32_t>> global(of.size());
  for (std::size_t w = 0; w < of.size(); ++w) global[w].assign(of[w].Texts.size(), -1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::int32_t c = cells[i];
    if (c == 0) continue;
    const std::size_t w = workerOf[i / k];
    std::int32_t& g = global[w][static_cast<std::size_t>(c)];
    if (g < 0) g = out.Code(of[w].Texts[static_cast<std::size_t>(c)], i % k);
    out.Codes[i] = g;
  }
  return out;
}

// ---- the queries ----

// wide: the answers only, one row a melt of (T_C, Parameter) a model (NaN for none); no cell's note or
// warning is kept (each model's warnings are counted as the melts come).
py::dict Liquidus(TSession& session, const TMelts& melts, std::optional<double> pKbar, double fe2fe3,
                  const std::vector<std::string>& minerals, const std::vector<std::string>& models, int jobs,
                  bool wide) {
  query::TLiquidusSettings s;
  s.PKbar = pKbar;
  s.Fe2Fe3 = fe2fe3;
  s.Minerals = minerals;
  s.Models = models;
  const std::optional<query::TLiquidusQuery> q =
      MakeQuery<query::TLiquidusQuery>([&] { return query::TLiquidusQuery(session.Base(), s); });
  const std::size_t n = melts.Rows(), m = q->Models().size();
  const int workers = Workers(jobs, n);
  const std::size_t nWorkers = static_cast<std::size_t>(workers);
  // Per melt and model: T_C and Parameter side by side, a melt's answers in a row.
  std::vector<double> values(n * m * 2, NAN);
  // Per cell (long form), the code of its note and of its warnings among the texts of the worker
  // that calculated its melt: a text is kept once per worker, not once per cell.
  std::vector<std::int32_t> noteCells, warningCells;
  std::vector<std::uint16_t> workerOf;
  if (!wide) {
    noteCells.assign(n * m, 0);
    warningCells.assign(n * m, 0);
    workerOf.assign(n, 0);
  }
  std::vector<TCoded> notesOf(nWorkers), warningsOf(nWorkers);
  std::vector<std::vector<TWarnedModel>> warnedOf(nWorkers, std::vector<TWarnedModel>(m));  // wide
  // The melts' names (long form; the wide form reads the few its warnings name again).
  std::vector<std::string> samples(wide ? 0 : n);
  TQueryWorkers<query::TLiquidusQuery> w(session, *q, workers);
  auto messages = Batch(melts, workers, [&](int k, const TAssemblage& sample, std::size_t row) {
    query::TLiquidusResult r = w.Calculate(static_cast<std::size_t>(k), sample);
    const std::size_t x = static_cast<std::size_t>(k);
    if (!wide) samples[row] = sample.Name;
    if (!wide) workerOf[row] = static_cast<std::uint16_t>(k);
    if (!r.NotCalculated.empty()) {
      if (!wide) {
        const std::string note = "sample not calculated: " + r.NotCalculated;
        for (std::size_t j = 0; j < m; ++j) noteCells[row * m + j] = notesOf[x].Code(note, j);
      }
      return std::move(r.Messages);
    }
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t at = row * m + j;
      const query::TLiquidusAnswer& a = r.Answers[j];
      if (a.TC) values[2 * at] = *a.TC;
      if (a.Parameter) values[2 * at + 1] = *a.Parameter;
      if (a.Warnings.empty() && (wide || a.Note.empty())) continue;
      const std::string caution = CalibrationWarningsText(a.Warnings);
      if (wide) {
        if (caution.empty()) continue;
        TWarnedModel& said = warnedOf[x][j];
        if (said.FirstRow == TWarnedModel::kNone || row < said.FirstRow) {
          said.FirstRow = row;
          said.Text = caution;
        }
        ++said.Melts;
        continue;
      }
      if (!a.Note.empty()) noteCells[at] = notesOf[x].Code(a.Note, j);
      if (!caution.empty()) warningCells[at] = warningsOf[x].Code(caution, j);
    }
    return std::move(r.Messages);
  });
  std::vector<std::string> mineralNames, modelNames, labels;
  for (const query::TLiquidusModel& x : q->Models()) {
    mineralNames.push_back(PhaseNames[static_cast<std::size_t>(x.Mineral)]);
    modelNames.push_back(x.Name);
    // A name several minerals' sets share ("Nathan & VanKirk 1978") needs its mineral.
    labels.push_back(x.Name + " (" + mineralNames.back() + ")");
  }
  py::dict out;
  out["minerals"] = mineralNames;
  out["models"] = modelNames;
  if (wide) {
    std::vector<std::pair<std::string, TWarnedModel>> warned;
    for (std::size_t j = 0; j < m; ++j) {
      warned.emplace_back(labels[j], TWarnedModel{});
      for (std::size_t x = 0; x < nWorkers; ++x) warned.back().second.Merge(warnedOf[x][j]);
    }
    AddCalibrationMessages(
        warned, n,
        [&](std::size_t row) {
          TAssemblage sample;
          melts.Read(row, sample);
          return sample.Name;
        },
        messages);
    out["values"] = NumpyOf(std::move(values));
    out["messages"] = messages;
    return out;
  }
  TCoded coded = RenumberedCodes(noteCells, notesOf, workerOf, m);
  TCoded warnedCodes = RenumberedCodes(warningCells, warningsOf, workerOf, m);
  noteCells = {};
  warningCells = {};
  AddCalibrationMessages(
      [&](std::size_t i) -> const std::string& {
        return warnedCodes.Texts[static_cast<std::size_t>(warnedCodes.Codes[i])];
      },
      labels, samples, messages);
  std::vector<double> tC(n * m), parameter(n * m);
  for (std::size_t i = 0; i < n * m; ++i) {
    tC[i] = values[2 * i];
    parameter[i] = values[2 * i + 1];
  }
  values = {};
  out["T_C"] = NumpyOf(std::move(tC));
  out["Parameter"] = NumpyOf(std::move(parameter));
  out["note_codes"] = NumpyOf(std::move(coded.Codes));
  out["notes"] = coded.Texts;
  out["warning_codes"] = NumpyOf(std::move(warnedCodes.Codes));
  out["warnings"] = warnedCodes.Texts;
  out["messages"] = messages;
  return out;
}

// The answers of a query whose melts all get the same models and quantities (redox, melt
// properties, saturation): per melt and place, the value and its note; a melt not calculated
// gets its reason instead.
struct TGrid {
  std::vector<std::string> Models, Quantities;  // per place
  std::vector<double> Values;                   // melt * places + place
  // Per cell, the code of its note and of its calibration warnings among the texts of the worker
  // that calculated its melt (0: none): a worker codes its own cells, and the call's codes are
  // given once all melts are in, in the order of the cells.
  std::vector<std::int32_t> NoteCells, WarningCells;
  std::vector<TCoded> NotesOf, WarningsOf;  // per worker
  std::vector<std::uint16_t> WorkerOf;      // per melt
  std::vector<std::string> NotCalculated;   // per melt
  std::vector<std::string> Samples;         // per melt, its name
  // Places and values for n melts of `workers` workers, every cell empty.
  void Size(std::size_t n, int workers) {
    const std::size_t k = Models.size();
    Values.assign(n * k, NAN);
    NoteCells.assign(n * k, 0);
    WarningCells.assign(n * k, 0);
    NotesOf.assign(static_cast<std::size_t>(workers), TCoded{});
    WarningsOf.assign(static_cast<std::size_t>(workers), TCoded{});
    WorkerOf.assign(n, 0);
    NotCalculated.assign(n, "");
    Samples.assign(n, "");
  }
  void Note(int worker, std::size_t at, const std::string& text) {
    if (!text.empty())
      NoteCells[at] = NotesOf[static_cast<std::size_t>(worker)].Code(text, at % Models.size());
  }
  void Warning(int worker, std::size_t at, const std::string& text) {
    if (!text.empty())
      WarningCells[at] = WarningsOf[static_cast<std::size_t>(worker)].Code(text, at % Models.size());
  }
  TCoded Renumbered(const std::vector<std::int32_t>& cells, const std::vector<TCoded>& of) const {
    return RenumberedCodes(cells, of, WorkerOf, Models.size());
  }
  py::dict Dict(std::vector<std::pair<std::string, std::string>> messages) {
    TCoded coded = Renumbered(NoteCells, NotesOf), warned = Renumbered(WarningCells, WarningsOf);
    AddCalibrationMessages(
        [&](std::size_t i) -> const std::string& {
          return warned.Texts[static_cast<std::size_t>(warned.Codes[i])];
        },
        Models, Samples, messages);
    TCoded failed;
    failed.Codes.assign(NotCalculated.size(), 0);
    for (std::size_t i = 0; i < NotCalculated.size(); ++i) failed.Set(i, NotCalculated[i]);
    py::dict out;
    out["models"] = Models;
    out["quantities"] = Quantities;
    out["values"] = NumpyOf(std::move(Values));
    out["note_codes"] = NumpyOf(std::move(coded.Codes));
    out["notes"] = coded.Texts;
    out["warning_codes"] = NumpyOf(std::move(warned.Codes));
    out["warnings"] = warned.Texts;
    out["failed_codes"] = NumpyOf(std::move(failed.Codes));
    out["failed"] = failed.Texts;
    out["messages"] = messages;
    return out;
  }
};

// A query whose melts all get the same places, over the melts: the places are those of the
// program's default melt; cell(value, grid, worker, at) keeps one answer of a melt.
template <class TQuery, class Cell>
py::dict GridQuery(TSession& session, const TMelts& melts, int jobs, const TQuery& q, Cell&& cell) {
  const std::size_t n = melts.Rows();
  const int workers = Workers(jobs, n);
  TQueryWorkers<TQuery> w(session, q, workers);
  TGrid g;
  {
    // The probe only names the places, which no condition changes: a query that takes each melt's
    // own temperature and pressure may have none of its own to give it.
    TAssemblage probe = session.Base().StartAssemblage;
    if (!probe.FileConditions.TC) probe.FileConditions.TC = 1200;
    if (!probe.FileConditions.PKbar) probe.FileConditions.PKbar = 1;
    for (const auto& v : w.Calculate(0, probe).Values) {
      g.Models.push_back(v.Model);
      g.Quantities.push_back(v.Quantity);
    }
  }
  const std::size_t k = g.Models.size();
  g.Size(n, workers);
  auto messages = Batch(melts, workers, [&](int x, const TAssemblage& sample, std::size_t row) {
    auto&& r = w.Calculate(static_cast<std::size_t>(x), sample);
    g.NotCalculated[row] = r.NotCalculated;
    g.Samples[row] = sample.Name;
    g.WorkerOf[row] = static_cast<std::uint16_t>(x);
    for (std::size_t j = 0; j < r.Values.size() && j < k; ++j) cell(r.Values[j], g, x, row * k + j);
    if constexpr (requires { r.Messages; })
      return std::move(r.Messages);
    else
      return std::vector<query::TMessage>{};
  });
  return g.Dict(std::move(messages));
}

py::dict Redox(TSession& session, const TMelts& melts, std::optional<double> tC, std::optional<double> pKbar,
               const std::string& buffer, std::optional<double> shift, const std::string& feModel,
               const std::vector<std::string>& models, int jobs) {
  query::TRedoxSettings s;
  if (tC) s.TC = *tC;
  s.PKbar = pKbar;
  s.Buffer = buffer;
  s.Shift = shift;
  s.FeModel = feModel;
  s.Models = models;
  const std::optional<query::TRedoxQuery> q =
      MakeQuery<query::TRedoxQuery>([&] { return query::TRedoxQuery(session.Base(), s); });
  return GridQuery(session, melts, jobs, *q,
                   [](const query::TRedoxValue& v, TGrid& g, int x, std::size_t at) {
                     g.Values[at] = v.Value;
                     if (!v.Warnings.empty()) g.Warning(x, at, CalibrationWarningsText(v.Warnings));
                   });
}

py::dict MeltProperties(TSession& session, const TMelts& melts, std::optional<double> tC,
                        const std::vector<std::string>& models, int jobs) {
  query::TMeltPropertiesSettings s;
  if (tC) s.TC = *tC;
  s.Models = models;
  const std::optional<query::TMeltPropertiesQuery> q =
      MakeQuery<query::TMeltPropertiesQuery>([&] { return query::TMeltPropertiesQuery(s); });
  return GridQuery(session, melts, jobs, *q, [](query::TMeltProperty& v, TGrid& g, int x, std::size_t at) {
    g.Values[at] = v.Value;
    g.Warning(x, at, v.Warning);
  });
}

py::dict Saturation(TSession& session, const TMelts& melts, std::optional<double> tC,
                    std::optional<double> pKbar, double fe2fe3, const std::string& buffer,
                    std::optional<double> shift, const std::string& feModel, const std::string& sulfide,
                    const std::vector<std::string>& models, int jobs) {
  query::TSaturationSettings s;
  s.TC = tC;
  s.PKbar = pKbar;
  s.Fe2Fe3 = fe2fe3;
  s.Buffer = buffer;
  s.Shift = shift;
  s.FeModel = feModel;
  s.Sulfide = sulfide;
  s.Models = models;
  const std::optional<query::TSaturationQuery> q =
      MakeQuery<query::TSaturationQuery>([&] { return query::TSaturationQuery(session.Base(), s); });
  return GridQuery(session, melts, jobs, *q, [](query::TSaturationValue& v, TGrid& g, int x, std::size_t at) {
    if (!v.Warnings.empty()) g.Warning(x, at, CalibrationWarningsText(v.Warnings));
    // The text stands in place of a value the model could not give.
    if (v.Value)
      g.Values[at] = *v.Value;
    else
      g.Note(x, at, v.Text);
  });
}

// ---- a run ----

const char* StatusName(TSampleStatus s) {
  switch (s) {
    case TSampleStatus::Completed:
      return "completed";
    case TSampleStatus::EndedEarly:
      return "ended early";
    case TSampleStatus::Failed:
      return "failed";
    case TSampleStatus::Interrupted:
      return "interrupted";
  }
  return "?";
}

const char* OutcomeName(TRunOutcome o) {
  switch (o) {
    case TRunOutcome::Completed:
      return "completed";
    case TRunOutcome::EndedEarly:
      return "ended early";
    case TRunOutcome::Failed:
      return "failed";
    case TRunOutcome::Interrupted:
      return "interrupted";
  }
  return "?";
}

// A table as columns: numbers where every cell is a number or empty, else the cells' texts.
py::dict TableColumns(const query::TRunTable& t) {
  py::list labels, columns;
  const std::size_t rows = t.Rows.size();
  for (std::size_t c = 0; c < t.Header.size(); ++c) {
    bool numeric = true;
    std::vector<double> v(rows, NAN);
    for (std::size_t r = 0; r < rows && numeric; ++r) {
      const TTableRow& row = t.Rows[r];
      if (c >= row.Cells.size()) continue;
      const std::string& cell = row.Cells[c];
      if (c < row.Numbers.size() && std::isfinite(row.Numbers[c])) {
        v[r] = row.Numbers[c];
      } else if (cell.empty() || cell == "N/A" || cell == "n.d.") {
      } else {
        // A flag written as text ("1" for a resorbed mineral) is a number all the same.
        double x = 0;
        if (TryStrToFloatSep('.', cell, x))
          v[r] = x;
        else
          numeric = false;
      }
    }
    labels.append(Trim(t.Header[c]));
    // A column of empty cells is text (a Note column of a run without notes), not numbers.
    bool anyCell = false;
    for (const TTableRow& row : t.Rows) anyCell = anyCell || (c < row.Cells.size() && !row.Cells[c].empty());
    if (numeric && (anyCell || rows == 0)) {
      columns.append(NumpyOf(std::move(v)));
    } else {
      py::list cells;
      for (const TTableRow& row : t.Rows) cells.append(c < row.Cells.size() ? row.Cells[c] : std::string());
      columns.append(cells);
    }
  }
  py::dict out;
  out["labels"] = labels;
  out["columns"] = columns;
  return out;
}

py::dict RunCalculation(const std::string& calc, const std::vector<std::string>& options, const TMelts* melts,
                        bool frame, bool fileStops, bool allowMissingModels, bool tidy,
                        const std::string& out, bool xlsx, int jobs, const std::string& packageDir) {
  const TCalculationKind* kind = FindCalculationKindByCliName(calc);
  if (kind == nullptr) {
    std::string names;
    for (const TCalculationKind& k : CalculationKinds())
      if (*k.CliName != '\0') names += (names.empty() ? "" : ", ") + std::string(k.CliName);
    throw TSettingFault{"calc", "unknown calculation \"" + calc + "\"; calculations: " + names};
  }
  TRecordingChannel settingsChannel;
  const std::unique_ptr<TContext> ctx = CreateContext(&settingsChannel);
  InstallParameterFileLoader(*ctx);
  TSession::UseWorkingFolder(*ctx);
  ApplyDefaultMinerals(*ctx);
  TRunRequest request;
  TRunSettings& settings = request.Settings;
  if (std::string error; !ParseRunOptions(options, settings, error)) throw TSettingFault{"", error};
  settings.Calc = calc;
  settings.Out = out;
  settings.Tidy = tidy;
  settings.Xlsx = xlsx && !out.empty();
  settings.AllowMissingModels = allowMissingModels;
  // A D set named without a path: one of the package's own.
  if (!packageDir.empty()) {
    settings.DataInstalled = query::PackageDataInstalled(packageDir);
    settings.DataSourceTree = query::PackageDataSourceTree(packageDir);
  }
  // A frame is a data file's every sample: its samples' stops with file_stops.
  settings.FileStops = frame && fileStops;
  if (melts != nullptr) {
    request.SamplesGiven = true;
    request.SamplesAsFile = frame;
    request.Samples = melts->All();
  }
  request.TablesInMemory = out.empty();
  request.CaptureReport = true;
  request.Jobs = Workers(jobs, std::max<std::size_t>(request.Samples.size(), 1));
  request.CommandLine = "magmarin.run(\"" + calc + "\")";
  // Only the main thread sees signals; elsewhere this returns 0 at once.
  const bool main = PyThread_get_thread_ident() == MainThread();
  request.Hooks.Interrupted = [main] {
    if (!main) return false;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return false;
    PyErr_Clear();
    return true;
  };
  std::vector<std::string> said;
  request.Hooks.Say = [&said](const std::string& line) { said.push_back(line); };
  TRunEnd end;
  {
    py::gil_scoped_release release;
    end = ::magmarin::Run(*ctx, std::move(request));
  }
  if (end.Refused) {
    std::string shown;
    for (const std::string& m : settingsChannel.Messages) shown = m;
    throw TSettingFault{"", !end.Refusal.empty() ? end.Refusal
                            : !shown.empty()     ? shown
                                                 : "the settings were refused"};
  }
  // The workbook of the tables written, as the command line makes it; its fault is the run's.
  if (!end.WorkbookFault.empty()) throw TSettingFault{"xlsx", end.WorkbookFault};
  query::TRunResult& r = end.Result;
  for (const std::string& line : said) settingsChannel.Messages.push_back(line);
  py::dict result;
  result["outcome"] = OutcomeName(r.Outcome);
  result["report"] = r.Report;
  std::vector<std::pair<std::string, std::string>> messages;
  for (const std::string& m : settingsChannel.Messages) messages.emplace_back("warning", m);
  for (const query::TMessage& m : r.Messages)
    messages.emplace_back(m.Kind == TMessageKind::Error     ? "error"
                          : m.Kind == TMessageKind::Warning ? "warning"
                                                            : "information",
                          m.Text);
  result["messages"] = messages;
  py::list sampleRows;
  for (const query::TRunSample& s : r.Samples)
    sampleRows.append(py::make_tuple(s.Name, StatusName(s.Status), s.Reason, s.LeftOut));
  result["samples"] = sampleRows;
  py::dict tables;
  for (const query::TRunTable& t : r.Tables) tables[py::str(t.Name)] = TableColumns(t);
  result["tables"] = tables;
  // Forward: the minerals of every reported step.
  std::vector<std::int32_t> sample, step;
  std::vector<std::string> phase, model;
  std::vector<double> tC, parameter, amount;
  std::vector<std::vector<double>> oxides(NOxides);
  for (const query::TMineralRow& m : r.Minerals) {
    sample.push_back(static_cast<std::int32_t>(m.Sample));
    step.push_back(m.Step);
    phase.push_back(PhaseNames[static_cast<std::size_t>(m.Phase)]);
    model.push_back(m.Model);
    tC.push_back(m.TC);
    parameter.push_back(m.Parameter);
    amount.push_back(m.MagmaAmount);
    for (std::size_t i = 0; i < NOxides; ++i) oxides[i].push_back(m.Oxides[i]);
  }
  py::dict minerals;
  minerals["sample"] = NumpyOf(std::move(sample));
  minerals["step"] = NumpyOf(std::move(step));
  minerals["phase"] = phase;
  minerals["model"] = model;
  minerals["T_C"] = NumpyOf(std::move(tC));
  minerals["parameter"] = NumpyOf(std::move(parameter));
  minerals["amount"] = NumpyOf(std::move(amount));
  py::list oxideColumns;
  for (std::size_t i = 0; i < NOxides; ++i)
    oxideColumns.append(py::make_tuple(Trim(OxideNames[i]), NumpyOf(std::move(oxides[i]))));
  minerals["oxides"] = oxideColumns;
  result["minerals"] = minerals;
  result["table_prefix"] = r.TablePrefix;
  return result;
}

// ---- validation ----

// `magmarin validate` with the program's defaults and the settings given; the experiments from a
// file, the columns of a DataFrame (labels, each column's numbers or texts, rows; named dataName),
// or the shipped ones, found from the package's folder as the command line finds them from its own.
// A cell of the DataFrame refused raises RowError (row, column or -1, text).
py::dict Validate(const std::string& mineral, const std::vector<std::string>& models,
                  const std::vector<std::string>& groups, const std::string& dataFile,
                  const std::vector<std::string>& labels, const std::vector<std::optional<TArray>>& numbers,
                  const std::vector<std::optional<std::vector<std::string>>>& texts,
                  std::optional<std::size_t> rows, const std::string& dataName,
                  const std::vector<std::string>& h2oCorrection, const std::vector<std::string>& pCorrection,
                  bool allModels, const std::string& feModel, const std::string& packageDir, int jobs) {
  TValidateArgs args;
  args.Mineral = mineral;
  args.Models = models;
  args.Groups = groups;
  args.Data = dataFile;
  args.FeModel = feModel;
  args.Corrections.H2O = h2oCorrection;
  args.Corrections.Pressure = pCorrection;
  args.Corrections.AllModels = allModels;
  args.Jobs = jobs > 0 ? jobs : DefaultJobs();
  const std::unique_ptr<TContext> ctx = CreateContext(nullptr);
  TSession::UseWorkingFolder(*ctx);
  const TDataPlaces places{query::PackageDataInstalled(packageDir), query::PackageDataSourceTree(packageDir)};
  TExperimentTable given;
  if (rows) {
    given.Rows = *rows;
    given.Name = dataName;
    for (std::size_t c = 0; c < labels.size(); ++c) {
      query::TExperimentColumn& column = given.Columns.emplace_back();
      column.Label = labels[c];
      if (c < numbers.size() && numbers[c]) {
        if (static_cast<std::size_t>(numbers[c]->size()) != *rows)
          throw TSettingFault{"", "column " + labels[c] + ": wrong length"};
        column.Numbers = numbers[c]->data();
      } else if (c < texts.size() && texts[c]) {
        if (texts[c]->size() != *rows) throw TSettingFault{"", "column " + labels[c] + ": wrong length"};
        column.Texts = &*texts[c];
      }
    }
  }
  TValidationRun run;
  {
    py::gil_scoped_release release;
    try {
      run = RunValidation(*ctx, args, places, rows ? &given : nullptr);
    } catch (const TExperimentTableError& e) {
      if (e.Fault.Row >= 0)
        throw TRowFault{static_cast<std::size_t>(e.Fault.Row), e.Fault.Column, e.Fault.Text};
      throw TSettingFault{"", e.what()};
    } catch (const std::exception& e) {
      throw TSettingFault{"", e.what()};
    }
  }
  const query::TValidationResult& r = run.Result;
  py::dict table;
  {
    std::vector<std::string> mineralNames, modelNames, groupNames;
    std::vector<std::int32_t> n, noAnswer, warned;
    std::vector<double> bias, rmse, mae;
    for (const query::TValidationRow& row : r.Table) {
      mineralNames.push_back(row.Mineral);
      modelNames.push_back(row.Model);
      groupNames.push_back(row.Group);
      n.push_back(row.N);
      noAnswer.push_back(row.No_answer);
      bias.push_back(row.Bias_T_C);
      rmse.push_back(row.RMSE_T_C);
      mae.push_back(row.MAE_param_molpct);
      warned.push_back(row.Warned);
    }
    table["Mineral"] = mineralNames;
    table["Model"] = modelNames;
    table["Group"] = groupNames;
    table["N"] = NumpyOf(std::move(n));
    table["No_answer"] = NumpyOf(std::move(noAnswer));
    table["Bias_T_C"] = NumpyOf(std::move(bias));
    table["RMSE_T_C"] = NumpyOf(std::move(rmse));
    table["MAE_param_molpct"] = NumpyOf(std::move(mae));
    table["Warned"] = NumpyOf(std::move(warned));
  }
  py::dict residuals;
  {
    std::vector<std::string> sample, citation, model, warning;
    std::vector<double> tExp, tModel, pExp, pModel;
    for (const query::TValidationResidual& x : r.Residuals) {
      const query::TExperiment& e = run.Experiments[x.Experiment];
      sample.push_back(e.Sample);
      citation.push_back(e.Citation);
      model.push_back(x.Model);
      tExp.push_back(x.T_exp_C);
      tModel.push_back(x.T_model_C);
      pExp.push_back(x.Param_exp);
      pModel.push_back(x.Param_model);
      warning.push_back(x.Warning);
    }
    residuals["Sample"] = sample;
    residuals["Citation"] = citation;
    residuals["Model"] = model;
    residuals["T_exp_C"] = NumpyOf(std::move(tExp));
    residuals["T_model_C"] = NumpyOf(std::move(tModel));
    residuals["Param_exp"] = NumpyOf(std::move(pExp));
    residuals["Param_model"] = NumpyOf(std::move(pModel));
    residuals["Warning"] = warning;
  }
  py::dict out;
  out["table"] = table;
  out["residuals"] = residuals;
  out["source"] = run.Source;
  out["conditions"] = ValidationConditions(*ctx, run.Mineral);
  out["parameter"] = Trim(MineralParameterNames[static_cast<std::size_t>(run.Mineral - 1)]);
  return out;
}

// `magmarin validate --series`: the series of a folder (or the shipped ones, found from the
// package's folder), each run under each set (its name and its options of `magmarin run`, after the
// common ones); the tables as the command writes them, and the path of every run.
py::dict ValidateSeries(const std::string& folder, const std::vector<std::string>& common,
                        const std::vector<std::pair<std::string, std::vector<std::string>>>& sets,
                        const std::string& packageDir, int jobs) {
  TSeriesArgs args;
  args.Folder = folder;
  args.Common = common;
  for (const auto& [name, options] : sets) args.Sets.push_back({name, options});
  args.Jobs = jobs > 0 ? jobs : DefaultJobs();
  const TDataPlaces places{query::PackageDataInstalled(packageDir), query::PackageDataSourceTree(packageDir)};
  TSeriesValidationRun run;
  // Only the main thread sees signals; elsewhere this returns false at once.
  const bool main = PyThread_get_thread_ident() == MainThread();
  const auto interrupted = [main] {
    if (!main) return false;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return false;
    PyErr_Clear();
    return true;
  };
  {
    py::gil_scoped_release release;
    try {
      run = RunSeriesValidation(args, places, interrupted);
    } catch (const std::exception& e) {
      throw TSettingFault{"", e.what()};
    }
  }
  py::dict out;
  out["table"] = SeriesCsvTable(run);
  out["residuals"] = SeriesResidualsTable(run);
  out["phases"] = SeriesPhasesTable(run);
  out["text"] = SeriesTextTable(run);
  out["source"] = run.Source;
  py::list paths;
  for (std::size_t k = 0; k < run.Result.Paths.size(); ++k) {
    const query::TSeriesPath& p = run.Result.Paths[k];
    py::dict path;
    path["Set"] = run.Result.Table[k].Set;
    path["Series"] = run.Result.Table[k].Series;
    path["T_C"] = NumpyOf(std::vector<double>(p.T_C));
    path["Melt_pct"] = NumpyOf(std::vector<double>(p.MeltPct));
    for (std::size_t i = 0; i < query::NSeriesOxides; ++i) {
      std::vector<double> v;
      for (const auto& m : p.Melt) v.push_back(m[i]);
      path[py::str(std::string(query::SeriesOxideNames()[i]) + "_melt_wt_pct")] = NumpyOf(std::move(v));
    }
    std::vector<std::string> phases;
    for (const auto& ph : p.Phases) {
      std::string joined = "liq";
      for (const std::string& x : ph) joined += "+" + x;
      phases.push_back(joined);
    }
    path["Phases"] = phases;
    paths.append(path);
  }
  out["paths"] = paths;
  return out;
}

// The option names of `magmarin run` that settings take (without "--"), and whether each is a flag.
std::vector<std::pair<std::string, bool>> RunOptionNames() {
  std::vector<std::pair<std::string, bool>> names;
  for (const TRunOption& o : RunOptions()) names.emplace_back(o.Name, o.Kind == TRunOption::TKind::Flag);
  return names;
}

std::string ModelsJson() {
  const std::unique_ptr<TContext> ctx = CreateContext(nullptr);
  std::ostringstream out;
  WriteModelsJson(ctx->Registry(), out);
  return out.str();
}

}  // namespace

}  // namespace magmarin::python

PYBIND11_MODULE(_core, m) {
  using namespace magmarin;
  using namespace magmarin::python;
  m.doc() = "Magmarin's library queries (use the functions of the magmarin package).";
  (void)MainThread();
  m.attr("version") = std::string(ApplicationTitle);

  static py::exception<TSettingFault> settingError(m, "SettingError", PyExc_ValueError);
  static py::exception<TRowFault> rowError(m, "RowError", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const TSettingFault& e) {
      py::object cls = settingError;
      PyErr_SetObject(cls.ptr(), py::make_tuple(e.Option, e.Text).ptr());
    } catch (const TRowFault& e) {
      py::object cls = rowError;
      PyErr_SetObject(cls.ptr(), py::make_tuple(e.Row, e.Column, e.Text).ptr());
    }
  });

  py::class_<TSession>(m, "Session", "The program's defaults and worker contexts kept from call to call.")
      .def(py::init<>());
  py::class_<TMelts>(m, "Melts", "The melts of a DataFrame: its columns as numbers (float64) or texts.")
      .def(py::init<const std::vector<std::string>&, const std::vector<std::optional<TArray>>&,
                    const std::vector<std::optional<std::vector<std::string>>>&, std::size_t,
                    const std::string&>(),
           py::arg("labels"), py::arg("numbers"), py::arg("texts"), py::arg("rows"),
           py::arg("source") = "The DataFrame")
      .def_property_readonly("rows", &TMelts::Rows)
      .def("warnings", &TMelts::Warnings);
  m.def("column_kind", [](const std::string& label) {
    switch (DataLabelKind(label)) {
      case TDataLabelKind::MeltComponent:
        return "melt";
      case TDataLabelKind::Number:
        return "number";
      case TDataLabelKind::SampleName:
        return "sample";
      case TDataLabelKind::Text:
        return "text";
      case TDataLabelKind::Unknown:
        break;
    }
    return "";
  });
  m.def("liquidus", &Liquidus, py::arg("session"), py::arg("melts"), py::arg("p_kbar"), py::arg("fe2_fe3"),
        py::arg("minerals"), py::arg("models"), py::arg("jobs"), py::arg("wide") = false);
  m.def("redox", &Redox, py::arg("session"), py::arg("melts"), py::arg("t_c"), py::arg("p_kbar"),
        py::arg("buffer"), py::arg("shift"), py::arg("fe_model"), py::arg("models"), py::arg("jobs"));
  m.def("melt_properties", &MeltProperties, py::arg("session"), py::arg("melts"), py::arg("t_c"),
        py::arg("models"), py::arg("jobs"));
  m.def("saturation", &Saturation, py::arg("session"), py::arg("melts"), py::arg("t_c"), py::arg("p_kbar"),
        py::arg("fe2_fe3"), py::arg("buffer"), py::arg("shift"), py::arg("fe_model"), py::arg("sulfide"),
        py::arg("models"), py::arg("jobs"));
  m.def("run", &RunCalculation, py::arg("calc"), py::arg("options"), py::arg("melts"), py::arg("frame"),
        py::arg("file_stops"), py::arg("allow_missing_models"), py::arg("tidy"), py::arg("out"),
        py::arg("xlsx"), py::arg("jobs"), py::arg("package_dir") = std::string());
  m.def("validate", &Validate, py::arg("mineral"), py::arg("models"), py::arg("groups"), py::arg("data_file"),
        py::arg("labels"), py::arg("numbers"), py::arg("texts"), py::arg("rows"), py::arg("data_name"),
        py::arg("h2o_correction"), py::arg("p_correction"), py::arg("corrections_for_all_models"),
        py::arg("fe_model"), py::arg("package_dir"), py::arg("jobs"));
  m.def("validate_series", &ValidateSeries, py::arg("folder"), py::arg("common"), py::arg("sets"),
        py::arg("package_dir"), py::arg("jobs"));
  m.def("run_options", &RunOptionNames,
        "The settings options of `magmarin run`: (name without \"--\", is a flag).");
  m.def(
      "mineral_preset",
      [](const std::string& preset) {
        std::vector<std::string> models;
        std::string error;
        if (!MineralPresetModels(preset, models, error)) throw TSettingFault{"", error};
        return models;
      },
      "The MINERAL=MODEL entries of a --minerals preset.");
  m.def("models_json", &ModelsJson, "The list of `magmarin models --json`.");
  m.def("default_jobs", &DefaultJobs);
}
