// magmarin merge: the tables of the slices of a sharded batch (--shard K/N) joined into the tables
// of one run, their samples back in file order, byte for byte the tables of the run unsharded.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/batch.h"
#include "cli/commands.h"
#include "engines/calc_thread.h"
#include "results/file_io.h"
#include "results/provenance.h"
#include "results/tables.h"

namespace magmarin::cli {

namespace {

struct TMergeError {
  std::string Text;
};

// One shard: its record, read as far as its tables, and its tables open for reading.
struct TShardInput {
  std::string Prefix;
  int K = 0, N = 0;
  std::string Run;
  std::vector<std::size_t> HeaderBytes;
  std::vector<std::string> Suffixes;
  std::size_t FileSamples = 0;
  std::ifstream Record;
  std::vector<std::ifstream> Tables;
};

std::string ShardName(const TShardInput& s) { return std::to_string(s.K) + "/" + std::to_string(s.N); }

// The record's last line, "end SAMPLES", written only when the shard ran to its end.
bool ReadEnd(const std::string& file, std::size_t& samples) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size <= 0) return false;
  const std::streamoff from = size > 64 ? size - 64 : 0;
  in.seekg(from);
  std::string tail(static_cast<size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  if (tail.empty() || tail.back() != '\n') return false;
  tail.pop_back();
  const size_t start = tail.rfind('\n');
  std::istringstream last(tail.substr(start == std::string::npos ? 0 : start + 1));
  std::string word;
  return last >> word >> samples && word == "end";
}

void OpenShard(const std::string& prefix, const std::string& kind, TShardInput& s) {
  s.Prefix = prefix;
  const std::string file = TShardRecord::FileOf(prefix, kind);
  s.Record.open(file, std::ios::binary);
  if (!s.Record) throw TMergeError{"no shard record " + file + ": is " + prefix + " the output of a run with --shard?"};
  std::string line, word;
  std::getline(s.Record, line);
  char slash = 0;
  std::istringstream first(line);
  if (!(first >> word && word == "magmarin" && first >> word && word == "shard" && first >> s.K >> slash >> s.N) ||
      slash != '/')
    throw TMergeError{file + " is not a shard record of magmarin."};
  std::getline(s.Record, line);
  if (line.rfind("run ", 0) != 0) throw TMergeError{file + " is damaged (no run line)."};
  s.Run = line.substr(4);
  while (s.Record.peek() == 't' && std::getline(s.Record, line)) {
    std::istringstream t(line);
    std::size_t bytes = 0;
    t >> word >> bytes;
    std::string suffix;
    std::getline(t, suffix);
    s.HeaderBytes.push_back(bytes);
    s.Suffixes.push_back(suffix.empty() ? suffix : suffix.substr(1));
  }
  if (!ReadEnd(file, s.FileSamples))
    throw TMergeError{"shard " + ShardName(s) + " (" + prefix + ") did not run to its end (interrupted or failed): "
                      "run it again before merging."};
}

void Copy(std::ifstream& in, TOutputFile& out, std::size_t bytes, const std::string& what,
          const std::atomic<bool>& stop) {
  char buf[1 << 16];
  while (bytes > 0) {
    if (stop.load(std::memory_order_relaxed)) throw TMergeError{"interrupted: nothing is written."};
    const std::size_t n = bytes < sizeof buf ? bytes : sizeof buf;
    in.read(buf, static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(in.gcount()) != n) throw TMergeError{what + " is shorter than its shard record says."};
    out.Write(std::string_view(buf, n));
    bytes -= n;
  }
}

// The calculation kinds whose shard records the prefix has: "" for the record of a command over a
// data file (PREFIX.shard), else the kinds of magmarin run ("_FRAC" for PREFIX_FRAC.shard, ...).
std::vector<std::string> RecordKinds(const std::string& prefix) {
  std::error_code ec;
  if (std::filesystem::exists(TShardRecord::FileOf(prefix), ec)) return {""};
  std::vector<std::string> kinds;
  for (const TCalculationKind& k : CalculationKinds())
    if (std::filesystem::exists(TShardRecord::FileOf(prefix, k.ExportKind), ec))
      kinds.push_back(k.ExportKind);
  return kinds;
}

// The merged tables' PREFIX_run.txt: the shards it was made of, and the record of the run of the
// first of them.
void WriteMergeRecord(const TCliEnvironment& env, const std::vector<std::unique_ptr<TShardInput>>& shards,
                      const std::string& outPrefix, const std::string& kind) {
  std::string text = "Program: " + std::string(ApplicationTitle) + " (" + ProgramDate + ")\n";
  text += "Command line: " + env.CommandLine + "\n";
  text += "Merged from the shards:";
  for (const auto& s : shards) text += " " + s->Prefix + kind + " (" + ShardName(*s) + ")";
  text += "\n";
  const std::string first = shards.front()->Prefix + kind + RunFileSuffix;
  std::string own, why;
  if (ReadWholeFile(first, MaxSettingsFileBytes, own, why) == TFileReadFault::None && !own.empty()) {
    text += "The record of shard " + ShardName(*shards.front()) + " (" + first + "):\n";
    std::istringstream lines(own);
    for (std::string line; std::getline(lines, line);) text += "   " + line + "\n";
  }
  const std::string file = outPrefix + kind + RunFileSuffix;
  if (std::string reason; !WriteWholeFile(file, text, reason))
    throw TMergeError{"cannot write " + file + ": " + reason + "."};
}

int Merge(const TCliEnvironment& env, const std::vector<std::string>& prefixes, const std::string& outPrefix,
          const std::string& kind, const std::atomic<bool>& stop) {
  // The merged tables are held as a run holds its tables: a run still writing them (or another
  // merge) refuses this one, and this one refuses them.
  TExportLock lock;
  if (std::string reason; !lock.Acquire(outPrefix + kind, reason)) throw TMergeError{reason};
  std::vector<std::unique_ptr<TShardInput>> shards;
  for (const std::string& p : prefixes) {
    shards.push_back(std::make_unique<TShardInput>());
    OpenShard(p, kind, *shards.back());
  }
  const TShardInput& one = *shards.front();
  std::map<int, const TShardInput*> byK;
  for (const auto& s : shards) {
    if (s->Run != one.Run || s->N != one.N || s->Suffixes != one.Suffixes || s->FileSamples != one.FileSamples)
      throw TMergeError{"the shards " + one.Prefix + " and " + s->Prefix +
                        " come from different runs (other settings, data file or number of slices)."};
    if (auto [it, added] = byK.emplace(s->K, s.get()); !added)
      throw TMergeError{"shard " + ShardName(*s) + " is given twice (" + it->second->Prefix + " and " + s->Prefix + ")."};
  }
  for (int k = 1; k <= one.N; ++k)
    if (byK.count(k) == 0) throw TMergeError{"shard " + std::to_string(k) + "/" + std::to_string(one.N) + " is missing."};

  // Every table of every shard, open; its header must be the first shard's.
  std::vector<std::string> header(one.Suffixes.size());
  for (auto& s : shards) {
    for (size_t t = 0; t < s->Suffixes.size(); ++t) {
      const std::string path = s->Prefix + s->Suffixes[t];
      s->Tables.emplace_back(path, std::ios::binary);
      if (!s->Tables.back()) throw TMergeError{"cannot read the table " + path + "."};
      std::string h(s->HeaderBytes[t], '\0');
      s->Tables.back().read(h.data(), static_cast<std::streamsize>(h.size()));
      if (s.get() == shards.front().get()) header[t] = h;
      else if (h != header[t])
        throw TMergeError{"the tables " + one.Prefix + one.Suffixes[t] + " and " + path +
                          " have different columns: the shards come from different runs."};
    }
  }
  // Every file of every shard is an input: the merged tables replace none of them.
  std::vector<TInputFile> inputs;
  for (const auto& s : shards) {
    inputs.push_back({"the shard record", TShardRecord::FileOf(s->Prefix, kind)});
    for (const std::string& suffix : s->Suffixes) inputs.push_back({"the shard table", s->Prefix + suffix});
  }
  std::vector<std::string> outPaths;
  std::vector<std::unique_ptr<TOutputFile>> outs;
  if (!kind.empty())
    if (std::string clash = OutputIsInput(outPrefix + kind + RunFileSuffix, inputs); !clash.empty())
      throw TMergeError{"--out: " + clash + "."};
  for (size_t t = 0; t < one.Suffixes.size(); ++t) {
    outPaths.push_back(outPrefix + one.Suffixes[t]);
    if (std::string clash = OutputIsInput(outPaths.back(), inputs); !clash.empty())
      throw TMergeError{"--out: " + clash + "."};
    outs.push_back(std::make_unique<TOutputFile>());
    if (std::string why; !outs.back()->Open(outPaths.back(), why))
      throw TMergeError{"cannot write " + outPaths.back() + ": " + why + "."};
    outs.back()->Write(header[t]);
  }
  std::vector<TShardInput*> inOrder(static_cast<size_t>(one.N));
  for (const auto& [k, s] : byK) inOrder[static_cast<size_t>(k - 1)] = const_cast<TShardInput*>(s);
  std::string line, word;
  for (std::size_t i = 0; i < one.FileSamples; ++i) {
    TShardInput& s = *inOrder[i % static_cast<size_t>(one.N)];
    std::size_t index = 0;
    if (!std::getline(s.Record, line) || !(std::istringstream(line) >> word >> index) || word != "sample" || index != i)
      throw TMergeError{"the record of shard " + ShardName(s) + " (" + s.Prefix + ") lacks sample " +
                        std::to_string(i + 1) + " of the file: is it damaged?"};
    std::istringstream fields(line);
    fields >> word >> index;
    for (size_t t = 0; t < outs.size(); ++t) {
      std::size_t bytes = 0;
      if (!(fields >> bytes)) throw TMergeError{"the record of shard " + ShardName(s) + " is damaged."};
      Copy(s.Tables[t], *outs[t], bytes, s.Prefix + s.Suffixes[t], stop);
    }
  }
  for (auto& s : shards)
    for (size_t t = 0; t < s->Tables.size(); ++t)
      if (s->Tables[t].peek() != std::char_traits<char>::eof())
        throw TMergeError{s->Prefix + s->Suffixes[t] + " holds more rows than its shard record names."};
  // Written whole or not at all: the tables are renamed into place only once every one is complete.
  for (size_t t = 0; t < outs.size(); ++t)
    if (!outs[t]->Flush()) {
      std::string why;
      outs[t]->Commit(why);
      throw TMergeError{"cannot write " + outPaths[t] + ": " + why + "."};
    }
  for (size_t t = 0; t < outs.size(); ++t)
    if (std::string why; !outs[t]->Commit(why))
      throw TMergeError{"cannot write " + outPaths[t] + ": " + why + "."};
  if (!kind.empty()) WriteMergeRecord(env, shards, outPrefix, kind);
  std::cerr << "magmarin merge: " << one.FileSamples << " samples from " << one.N << " shards into "
            << (outs.size() == 1 ? outPaths.front() : outPrefix + "*") << '\n';
  return 0;
}

}  // namespace

void RegisterMergeCommand(CLI::App& app, TCliEnvironment& env) {
  auto prefixes = std::make_shared<std::vector<std::string>>();
  auto out = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("merge", "Join the tables of the shards of a batch (--shard K/N) in file order");
  cmd->footer(
      "Each PREFIX is the output of one shard: the --out of magmarin run, or the --csv FILE of liquidus, redox, melt "
      "and saturation; its record PREFIX.shard says which shard it is. Every shard of the run must be given, once, and "
      "must have run to its end.");
  cmd->add_option("prefixes", *prefixes, "The output of every shard")->required();
  cmd->add_option("--out", *out, "The merged output: the --out (or --csv FILE) the run would have had unsharded")
      ->required();
  cmd->callback([&env, prefixes, out] {
    try {
      // Each calculation kind the first shard has a record of is merged: the shards of a run
      // with --out PREFIX may hold the tables of more than one calculation.
      const std::vector<std::string> kinds = RecordKinds(prefixes->front());
      if (kinds.empty())
        throw TMergeError{"no shard record " + TShardRecord::FileOf(prefixes->front()) + " (nor " +
                          TShardRecord::FileOf(prefixes->front(), "_FRAC") + ", ...): is " +
                          prefixes->front() + " the output of a run with --shard?"};
      // Ctrl-C (SIGTERM, SIGHUP) gives the merge up: the temporary files go, the tables stay as
      // they were.
      std::atomic<bool> stop{false};
      TInterruptWatcher watcher([&stop](int sig) {
        SayInterrupting(sig, "the merged tables are given up");
        stop.store(true);
      });
      try {
        for (const std::string& kind : kinds) env.ExitCode = Merge(env, *prefixes, *out, kind, stop);
      } catch (const TMergeError&) {
        if (watcher.Signal() != 0) {
          std::cerr << "magmarin merge: interrupted; nothing is written\n";
          env.ExitCode = 128 + watcher.Signal();
          return;
        }
        throw;
      }
    } catch (const TMergeError& e) {
      std::cerr << "magmarin merge: " << e.Text << '\n';
      env.ExitCode = 1;
    }
  });
}

}  // namespace magmarin::cli
