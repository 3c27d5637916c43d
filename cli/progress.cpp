#include "cli/progress.h"

#include <unistd.h>

#include <cmath>

namespace magmarin::cli {

namespace {

std::string Duration(double seconds) {
  if (seconds < 90) return std::to_string(static_cast<long>(std::lround(seconds))) + " s";
  if (seconds < 5400) return std::to_string(static_cast<long>(std::lround(seconds / 60))) + " min";
  return std::to_string(static_cast<long>(std::lround(seconds / 3600))) + " h";
}

}  // namespace

std::string TerminalSafe(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || c == '\n') {
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080..U+009F, the C1 controls (CSI among them) written in UTF-8.
      static const char hex[] = "0123456789ABCDEF";
      const auto d = static_cast<unsigned char>(text[++i]);
      out += "<U+00";
      out += hex[d >> 4];
      out += hex[d & 15];
      out += '>';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

TProgressLine::TProgressLine(std::ostream& err, std::string command, int total, bool shown)
    : err_(err), command_(std::move(command)), total_(total), shown_(shown) {}

void TProgressLine::Start(int k, const std::string& name) {
  if (!shown_) return;
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Thousands of quick samples need no thousands of redraws.
  if (drawn_ && k < total_ && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  std::string line = command_ + ": sample " + std::to_string(k) + " of " + std::to_string(total_) + " (" +
                     TerminalSafe(name) + "), " + Duration(elapsed) + " elapsed";
  if (k > 1) line += ", about " + Duration(elapsed / (k - 1) * (total_ - k + 1)) + " left";
  err_ << '\r' << line << "\x1b[K" << std::flush;
  drawn_ = true;
  lastDrawn_ = now;
}

void TProgressLine::Clear() {
  if (!shown_) return;
  std::lock_guard lock(mutex_);
  if (!drawn_) return;
  err_ << "\r\x1b[K" << std::flush;
  drawn_ = false;
}

std::string TBatchCounts::Summary(const std::string& command, int interruptedOf) const {
  const int n = interruptedOf >= 0 ? interruptedOf : Calculated + Failed;
  const int notRun = n - Calculated - Failed;
  return command + ": " + std::to_string(n) + (n == 1 ? " sample: " : " samples: ") +
         std::to_string(Calculated) + " calculated, " + std::to_string(Failed) + " failed" +
         (interruptedOf >= 0 ? ", " + std::to_string(notRun) + " not run (interrupted)" : std::string());
}

}  // namespace magmarin::cli
