// The progress of a command over the samples of a data file: one line on standard error, redrawn in
// place ("sample 3 of 120 (B-7), 4 s elapsed, about 2 min left"), shown only when standard error is
// a terminal; and the line that counts the samples at the end.
#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

namespace magmarin::cli {

bool StandardErrorIsTerminal();

// Text for a terminal: a name read from a file may hold escape sequences that would move the
// cursor, recolour or retitle the terminal, or worse; every control character but the tab and
// the line end is shown in caret notation instead (ESC as ^[, DEL as ^?, a C1 control as its
// hexadecimal code).
std::string TerminalSafe(const std::string& text);

class TProgressLine {
 public:
  // shown: draw the line at all (a whole-file run on a terminal).
  TProgressLine(std::ostream& err, std::string command, int total, bool shown);
  ~TProgressLine() { Clear(); }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // Before sample k (1-based) of the total. Redrawn at most a few times a second.
  void Start(int k, const std::string& name);
  // Takes the line away, so that other output starts on a clean line.
  void Clear();

 private:
  std::ostream& err_;
  std::string command_;
  int total_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
  std::mutex mutex_;
};

// The samples of a whole-file command by how they ended, and its exit status.
struct TBatchCounts {
  int Calculated = 0, Failed = 0;
  // "magmarin redox: 12 samples: 11 calculated, 1 failed"; an interrupted run, given the samples
  // it was to calculate: "magmarin redox: 12 samples: 5 calculated, 0 failed, 7 not run (interrupted)".
  std::string Summary(const std::string& command, int interruptedOf = -1) const;
  // 1 when a sample failed, as magmarin run exits with its worst sample.
  int ExitStatus() const { return Failed > 0 ? 1 : 0; }
};

}  // namespace magmarin::cli
