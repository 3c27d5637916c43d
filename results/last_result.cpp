#include "results/last_result.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/library.h"
#include "results/file_io.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;

std::string ShortestText(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The numbers of the file in order, read the way the program always read them: separated by
// blanks or line ends, "." as the decimal separator. Each is a content or a size: a finite number
// of at least 0. A damaged file is refused with the line and the field where the damage is.
class TNumberReader {
 public:
  TNumberReader(const std::string& text, const std::string& fileName, std::string& reason)
      : text_(text), fileName_(fileName), reason_(reason) {}

  // The next number, for `field`; false with the reason when there is none or it is no content.
  bool Next(const std::string& field, double& value, bool mayBeNegative = false) {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    const size_t start = pos_;
    while (pos_ < text_.size() && !IsBlank(text_[pos_])) ++pos_;
    if (start == pos_) return Refuse(": the file ends before " + field);
    const std::string word = text_.substr(start, pos_ - start);
    double v = 0;
    auto res = std::from_chars(text_.data() + start, text_.data() + pos_, v);
    if (res.ec != std::errc() || res.ptr != text_.data() + pos_ || !std::isfinite(v))
      return Refuse(", " + field + ": \"" + Shown(word) + "\" is not a finite number");
    // A negative content would run as a melt that holds less than nothing.
    if (v < 0 && !mayBeNegative) return Refuse(", " + field + ": " + Shown(word) + " is negative");
    value = v;
    return true;
  }

  // One separator character after the last number, then the rest of that line.
  std::string RestOfLine() {
    if (pos_ >= text_.size()) return {};
    const char separator = text_[pos_++];
    if (separator == '\r' || separator == '\n') return {};
    const size_t end = text_.find('\n', pos_);
    std::string rest = text_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    return rest;
  }

 private:
  bool Refuse(const std::string& what) {
    reason_ = fileName_ + ", line " + std::to_string(line_) + what;
    return false;
  }
  // A word of a damaged file, short enough for a message.
  static std::string Shown(const std::string& word) {
    return word.size() <= 40 ? word : word.substr(0, 40) + "...";
  }

  const std::string& text_;
  const std::string& fileName_;
  std::string& reason_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

bool WriteLastResult(const std::string& fileName, double radius, const TAnalysis& melt,
                     const std::string& name, const std::vector<int>& volatileIndices,
                     const std::vector<int>& traceIndices, std::string& error) {
  // One group of numbers per line; the name follows the last number after one blank, as the
  // reader expects it on that line.
  std::vector<std::string> lines;
  lines.push_back(ShortestText(radius) + " 0");
  std::string oxides;
  for (double v : melt.Val) oxides += (oxides.empty() ? "" : " ") + ShortestText(v);
  lines.push_back(oxides);
  std::string volatiles;
  for (int i : volatileIndices)
    volatiles +=
        (volatiles.empty() ? "" : " ") + ShortestText(melt.Volatiles.at(static_cast<size_t>(i - 1)).value);
  if (!volatiles.empty()) lines.push_back(volatiles);
  std::string traces;
  for (int i : traceIndices)
    traces +=
        (traces.empty() ? "" : " ") + ShortestText(melt.Trace_elements.at(static_cast<size_t>(i - 1)).value);
  if (!traces.empty()) lines.push_back(traces);
  std::string oneLineName = name;
  for (char& c : oneLineName)
    if (c == '\r' || c == '\n') c = ' ';
  lines.back() += " " + oneLineName;
  std::string text;
  for (const std::string& l : lines) text += l + "\n";

  std::string systemReason;
  if (WriteWholeFile(fileName, text, systemReason)) return true;
  error = "The result of the calculation cannot be written to " + fileName + " (" + systemReason + ").";
  return false;
}

TLastResultRead ReadLastResult(const std::string& fileName, const std::vector<int>& volatileIndices,
                               const std::vector<int>& traceIndices, TLastResult& out, std::string& reason) {
  std::error_code ec;
  if (fs::is_directory(fileName, ec)) {
    reason = fileName + " is a folder";
    return TLastResultRead::NotOpened;
  }
  std::string text, systemReason;
  const TFileReadFault fault = ReadWholeFile(fileName, MaxSettingsFileBytes, text, systemReason);
  if (fault != TFileReadFault::None) {
    reason = fileName + ": the file " + FileReadFaultText(fault, MaxSettingsFileBytes, systemReason);
    const bool opened = fault != TFileReadFault::Missing && fault != TFileReadFault::CannotOpen;
    return opened ? TLastResultRead::Damaged : TLastResultRead::NotOpened;
  }

  TNumberReader numbers(text, fileName, reason);
  TLastResult read;
  read.Melt = EmptyAnalysis();
  read.Melt.Phase = "Melt";
  double ignored = 0;
  if (!numbers.Next("the radius", read.Radius) || !numbers.Next("the second number", ignored, true))
    return TLastResultRead::Damaged;
  for (size_t i = 0; i < NOxides; ++i)
    if (!numbers.Next(Trim(OxideNames[i]), read.Melt.Val[i])) return TLastResultRead::Damaged;
  for (int i : volatileIndices) {
    if (i < 1 || i > NVolatiles) {
      reason = fileName + ": no volatile is followed at position " + std::to_string(i);
      return TLastResultRead::Damaged;
    }
    const size_t k = static_cast<size_t>(i - 1);
    if (!numbers.Next(Trim(VolatileSpeciesNames[k]), read.Melt.Volatiles[k].value)) return TLastResultRead::Damaged;
  }
  for (int i : traceIndices) {
    if (i < 1 || i > NTraces) {
      reason = fileName + ": no trace element is followed at position " + std::to_string(i);
      return TLastResultRead::Damaged;
    }
    const size_t k = static_cast<size_t>(i - 1);
    if (!numbers.Next(Trim(TraceElementNames[k]), read.Melt.Trace_elements[k].value)) return TLastResultRead::Damaged;
  }
  read.Name = numbers.RestOfLine();
  out = read;
  reason.clear();
  return TLastResultRead::Read;
}

TLastResultRead ReadLastResult(const std::string& fileName, const std::vector<int>& volatileIndices,
                               const std::vector<int>& traceIndices, TLastResult& out) {
  std::string reason;
  return ReadLastResult(fileName, volatileIndices, traceIndices, out, reason);
}

bool UseLastResult(TContext& ctx, bool checked, const std::string& fileName) {
  TProfileParameters& profile = ctx.Parameters.profile_conditions;
  if (!checked) {
    profile.PreviousResult = false;
    return false;
  }
  const std::string path =
      fileName.empty() ? (fs::path(ctx.Options.Initial_Dir) / LastResultFileName).string() : fileName;
  const std::string shown = fileName.empty() ? std::string(LastResultFileName) : fileName;
  TLastResult result;
  std::string reason;
  switch (ReadLastResult(path, ctx.VolatileIndices, ctx.TraceIndices, result, reason)) {
    case TLastResultRead::Read:
      profile.size = result.Radius;
      ctx.LastResultAssemblage.Data.assign(1, result.Melt);
      ctx.LastResultAssemblage.Name = result.Name;
      profile.PreviousResult = true;
      return true;
    case TLastResultRead::NotOpened:
      ctx.UI().ShowMessage(
          "File " + shown +
              " with the results of the previous calculation does not exist. You must perform "
              "calculations at least once to use this option.",
          TMessageKind::Information);
      break;
    case TLastResultRead::Damaged:
      // Where the file is damaged, on the next line: the user can mend a file written by hand. A
      // damaged file is the file's fault, not the program's: support is not named.
      ctx.UI().ShowMessage("Cannot retrieve the results of the previous calculation from file " + shown +
                               ": the file is damaged.\r" + reason,
                           TMessageKind::Information);
      break;
  }
  profile.PreviousResult = false;
  if (ctx.LastResultAssemblage.Data.empty()) ctx.LastResultAssemblage.Data.resize(1);
  ClearAnalysis(ctx.LastResultAssemblage.Data.front(), "", "");
  return false;
}

}  // namespace magmarin
