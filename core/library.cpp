#include "core/library.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string_view>

#include "core/escaped.h"
#include "core/exceptions.h"
#include "core/memo.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <unistd.h>
#endif

namespace magmarin {

namespace {

constexpr double ZeroCelsius = 273.15;
constexpr int MaxCycles = 100;
const char* const Degree = "\xC2\xB0";  // UTF-8 degree sign

bool InRange(int position, int count) {
  return position >= 1 && position <= count;
}

// The run state a model reports to; nullptr for a model outside any registry.
TRunState* StateOf(const TModel& Model) {
  return Model.Owner != nullptr ? &Model.Owner->State : nullptr;
}

// Clears the model's search flag however the solver is left.
struct SearchFlag {
  TModel& model;
  explicit SearchFlag(TModel& m) : model(m) { model.Flag_FindSolution = true; }
  ~SearchFlag() { model.Flag_FindSolution = false; }
  SearchFlag(const SearchFlag&) = delete;
  SearchFlag& operator=(const SearchFlag&) = delete;
};

// Bisection shared by both solvers. r_lo is the residual at lo on entry.
struct BisectionResult {
  double root;
  bool cycleLimit;
};

template <typename Residual>
BisectionResult Bisect(Residual&& residual, double lo, double hi, double r_lo, double Tol) {
  if (r_lo == 0) return {lo, false};
  int count = 0;
  while (true) {
    const double mid = (lo + hi) / 2;
    const double r_mid = residual(mid);
    if (r_mid == 0) return {mid, false};
    // Keep the root between the ends: lo moves while the residual keeps the sign it has at lo.
    const bool sameSide = r_lo <= 0 ? r_mid < 0 : r_mid >= 0;
    if (sameSide) {
      lo = mid;
      r_lo = r_mid;
    } else {
      hi = mid;
    }
    ++count;
    if (hi - lo <= Tol) return {(lo + hi) / 2, false};
    if (count > MaxCycles) return {(lo + hi) / 2, true};
  }
}

// The bisection's course decided by where the root lies: each midpoint below `root` moves the lower
// end, any other the upper end. The ends of its last bracket are returned in lo and hi. A course
// kept from an earlier root is taken up where it stood when the root lies strictly inside the
// bracket it had then (every midpoint before lies outside it, on the same side for both roots);
// the stages of the course to this root are kept on the way.
constexpr double kCourseWidths[3] = {1024, 64, 4};

[[gnu::noinline]] BisectionResult BisectTowards(double root, double& lo, double& hi, double Tol,
                                                TBisectionCourse* course) {
  // The ends are kept in locals: through the references they would go to memory at every midpoint.
  const double Tmin = lo, Tmax = hi;
  double l = lo, h = hi;
  int count = 0;
  int stage = 0;  // the next stage to keep
  if (course != nullptr) {
    if (course->Tmin == Tmin && course->Tmax == Tmax && course->Tol == Tol) {
      for (int k = 2; k >= 0; --k) {
        const TBisectionCourse::TStage& s = course->Stages[k];
        if (s.Count >= 0 && s.Lo < root && root < s.Hi) {
          l = s.Lo;
          h = s.Hi;
          count = s.Count;
          stage = k + 1;
          break;
        }
      }
    } else {
      *course = {Tmin, Tmax, Tol, {}};
    }
  } else {
    stage = 3;
  }
  BisectionResult result{};
  while (true) {
    const double mid = (l + h) / 2;
    if (mid < root)
      l = mid;
    else
      h = mid;
    ++count;
    if (h - l <= Tol) {
      result = {(l + h) / 2, false};
      break;
    }
    if (count > MaxCycles) {
      result = {(l + h) / 2, true};
      break;
    }
    if (stage < 3 && h - l <= kCourseWidths[stage] * Tol) course->Stages[stage++] = {l, h, count};
  }
  lo = l;
  hi = h;
  return result;
}

// Replays the bisection of a residual that rises or falls with T over the whole bracket
// (estimate.Trend) from a close estimate of its root: every choice the bisection makes follows
// from the root's position, so only the two ends of its last bracket are proven. The lower end must
// lie on the side of Tmin and the upper end on the other, each by more than estimate.Margin; by
// monotony every earlier midpoint then lies beyond one of them, on the same side, and the bisection
// would have taken the same course and found the same midpoint, bit for bit. An end is proven by
// its residual, or by a residual the model already had at a point beyond it on the same side.
// False (nothing proven) sends the caller to the whole bisection.
template <typename Residual>
bool ReplayBisection(Residual&& residual, const TRootEstimate& estimate, double Tmin, double Tmax, double Tol,
                     BisectionResult& result) {
  if (estimate.Trend == 0 || !std::isfinite(estimate.T)) return false;
  double lo = Tmin, hi = Tmax;
  const BisectionResult replayed = BisectTowards(estimate.T, lo, hi, Tol, estimate.Course);
  // The residual at Tmin has the sign of a rising residual below its root.
  auto belowRoot = [&](double r) { return estimate.Trend > 0 ? r < -estimate.Margin : r > estimate.Margin; };
  auto aboveRoot = [&](double r) { return estimate.Trend > 0 ? r > estimate.Margin : r < -estimate.Margin; };
  auto provenBelow = [&](double end) {
    for (int k = 0; k < estimate.Known; ++k)
      if (estimate.KnownT[k] >= end && belowRoot(estimate.KnownR[k])) return true;
    return belowRoot(residual(end));
  };
  auto provenAbove = [&](double end) {
    for (int k = 0; k < estimate.Known; ++k)
      if (estimate.KnownT[k] <= end && aboveRoot(estimate.KnownR[k])) return true;
    return aboveRoot(residual(end));
  };
  if (!provenBelow(lo)) return false;
  if (hi < Tmax) {
    if (!provenAbove(hi)) return false;
  } else if (lo > Tmin && !belowRoot(residual(Tmin))) {
    // Every midpoint moved the lower end (no root in the bracket): the sign at Tmin, which decides
    // what the bisection takes for "below", is proven too rather than taken from the trend.
    return false;
  }
  result = replayed;
  return true;
}

// Matches [sign] digits [separator digits] [exponent] at the start of s, with at least one
// mantissa digit; returns the length matched (0 for none) and the text in C syntax.
size_t ScanNumber(std::string_view s, char separator, std::string& normalised) {
  size_t i = 0;
  normalised.clear();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) normalised += s[i++];
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') normalised += s[i++], ++digits;
  if (i < s.size() && s[i] == separator) {
    normalised += '.';
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') normalised += s[i++], ++digits;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
    size_t expDigits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') exponent += s[j++], ++expDigits;
    if (expDigits == 0) return i;  // "12e" is the number 12 followed by text
    normalised += exponent;
    i = j;
  }
  return i;
}

// Reads a whole trimmed text as a number; false for anything else or a value beyond double range.
bool ParseWhole(const std::string& text, char separator, double& value) {
  const std::string t = Trim(text);
  std::string normalised;
  if (t.empty() || ScanNumber(t, separator, normalised) != t.size()) return false;
  const char* first = normalised.data();
  if (*first == '+') ++first;  // from_chars does not take a plus sign
  double v = 0;
  const auto [end, ec] = std::from_chars(first, normalised.data() + normalised.size(), v);
  if (end != normalised.data() + normalised.size()) return false;
  // Below the smallest double is 0, not "not a number"; beyond the largest is no value.
  if (ec == std::errc::result_out_of_range && DecimalUnderflows(normalised))
    v = 0;
  else if (ec != std::errc() || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

}  // namespace

bool DecimalUnderflows(std::string_view number) {
  size_t i = 0;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  // The decimal magnitude of the first significant digit, before the exponent.
  long magnitude = 0;
  bool significant = false;
  size_t integerDigits = 0;
  while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
    if (number[i] != '0') significant = true;
    if (significant) ++integerDigits;
    ++i;
  }
  if (significant) {
    magnitude = static_cast<long>(integerDigits) - 1;
  } else if (i < number.size() && (number[i] == '.' || number[i] == ',')) {
    ++i;
    long zeros = 0;
    while (i < number.size() && number[i] == '0') ++zeros, ++i;
    magnitude = -(zeros + 1);
  }
  while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
  long exponent = 0;
  if (i < number.size()) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i)
      exponent = std::min(exponent * 10 + (number[i] - '0'), 100000L);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

namespace {

void ClampInto(double& v, double Min, double Max, bool& clamped) {
  clamped = false;
  if (v < Min) v = Min, clamped = true;
  if (v > Max) v = Max, clamped = true;
}

double ReadLeadingNumber(const std::string& Text, double Min, char separator) {
  std::string t = Text;
  double v = 0;
  while (!t.empty()) {
    if (ParseWhole(t, separator, v)) return v;
    t.pop_back();
  }
  return Min - 1;
}

// 1-based position of the last entry of a table equal to `text`, from index `from` on; 0 when absent.
template <size_t N>
int LastPosition(const std::array<const char*, N>& table, const std::string& text, size_t from = 0) {
  int found = 0;
  for (size_t i = from; i < N; ++i)
    if (text == table[i]) found = static_cast<int>(i) + 1;
  return found;
}

#if defined(__GLIBC__)
// Reads one size="..." attribute that follows `tag` after `from` in malloc_info's report.
bool SizeAfter(const std::string& xml, const std::string& tag, size_t from, size_t& size) {
  const size_t p = xml.find(tag, from);
  if (p == std::string::npos) return false;
  const size_t q = xml.find("size=\"", p);
  if (q == std::string::npos) return false;
  size = std::strtoull(xml.c_str() + q + 6, nullptr, 10);
  return true;
}

// Heap in use over every arena: the memory taken from the system less the free chunks (the top
// chunk counts as free), plus the blocks mapped on their own. mallinfo2 alone sees only the main
// arena, not the arenas of the calculation threads.
bool HeapInUseAllArenas(size_t& bytes) {
  char* buffer = nullptr;
  size_t length = 0;
  FILE* stream = open_memstream(&buffer, &length);
  if (stream == nullptr) return false;
  const int rc = malloc_info(0, stream);
  std::fclose(stream);
  const std::string xml(buffer != nullptr ? buffer : "", length);
  std::free(buffer);
  if (rc != 0) return false;
  const size_t totals = xml.rfind("</heap>");
  const size_t from = totals == std::string::npos ? 0 : totals;
  size_t fast = 0, rest = 0, mapped = 0, current = 0;
  if (!SizeAfter(xml, "<total type=\"fast\"", from, fast) ||
      !SizeAfter(xml, "<total type=\"rest\"", from, rest) ||
      !SizeAfter(xml, "<total type=\"mmap\"", from, mapped) ||
      !SizeAfter(xml, "<system type=\"current\"", from, current))
    return false;
  bytes = (current > fast + rest ? current - fast - rest : 0) + mapped;
  return true;
}
#endif

}  // namespace

// ---- Phase access ----

void GetPhase(const TAssemblage& Assemblage, TAnalysis& Analysis, std::string_view PhaseName) {
  for (const TAnalysis& a : Assemblage.Data)
    if (a.Phase == PhaseName) {
      Analysis = a;
      return;
    }
  Analysis = EmptyAnalysis();
  Analysis.Phase = PhaseName;
  Analysis.Name = Assemblage.Name;
}

void SetPhase(TAssemblage& Assemblage, TAnalysis Analysis, const std::string& PhaseName) {
  if (Analysis.Phase.empty()) Analysis.Phase = PhaseName;
  // The empty template's name has always been spelt both ways; neither names an analysis.
  if (Analysis.Name.empty() && Assemblage.Name != "EmptyAssemblage" && Assemblage.Name != "EmptyAssembalge")
    Analysis.Name = Assemblage.Name + "_" + PhaseName;
  // Every analysis of the phase takes a copy but the last, which takes the analysis itself.
  TAnalysis* last = nullptr;
  for (TAnalysis& a : Assemblage.Data)
    if (a.Phase == PhaseName) {
      if (last != nullptr) *last = Analysis;
      last = &a;
    }
  if (last != nullptr)
    *last = std::move(Analysis);
  else
    Assemblage.Data.push_back(std::move(Analysis));
}

void FindPhase(const TAssemblage& Assemblage, std::string_view PhaseName, int& Index) {
  Index = FindPhase(Assemblage, PhaseName);
}

int FindPhase(const TAssemblage& Assemblage, std::string_view PhaseName) {
  for (size_t i = Assemblage.Data.size(); i-- > 0;)
    if (Assemblage.Data[i].Phase == PhaseName) return static_cast<int>(i);
  return -1;
}

void CopyAssemblage(TAssemblage& Dest, const TAssemblage& Source) {
  // std::vector copies its elements: the copy shares nothing with the source.
  if (&Dest != &Source) Dest = Source;
}

void ClearAnalysis(TAnalysis& Analysis, const std::string& Phase, const std::string& Name) {
  Analysis = EmptyAnalysis();
  Analysis.Name = Name;
  Analysis.Phase = Phase;
}

void AddScaledAnalysis(TAnalysis& Result, const TAnalysis& A, const TAnalysis& B, double Factor,
                       const std::vector<int>& VolatileIndices, const std::vector<int>& TraceIndices) {
  // Result may be A or B itself. Each amount is read before it is written, so only a Result that
  // is B (and not A) needs a copy to work on.
  if (&Result == &B && &Result != &A) {
    TAnalysis r = A;
    AddScaledAnalysis(r, A, B, Factor, VolatileIndices, TraceIndices);
    Result = std::move(r);
    return;
  }
  if (&Result != &A) Result = A;
  TAnalysis& r = Result;
  for (size_t i = 0; i < NOxides; ++i) r.Val[i] = A.Val[i] + Factor * B.Val[i];
  for (int p : VolatileIndices)
    if (InRange(p, NVolatiles)) {
      const size_t j = static_cast<size_t>(p - 1);
      r.Volatiles[j].value = A.Volatiles[j].value + Factor * B.Volatiles[j].value;
    }
  for (int p : TraceIndices)
    if (InRange(p, NTraces)) {
      const size_t j = static_cast<size_t>(p - 1);
      r.Trace_elements[j].value = A.Trace_elements[j].value + Factor * B.Trace_elements[j].value;
    }
}

void AddScaledAnalysis(TAnalysis& Result, const TAnalysis& A, const TAnalysis& B, double Factor,
                       const TRunState& State) {
  AddScaledAnalysis(Result, A, B, Factor, State.VolatileIndices, State.TraceIndices);
}

void AverageAnalyses(TAnalysis& Result, const TAnalysis& A, const TAnalysis& B,
                     const std::vector<int>& VolatileIndices, const std::vector<int>& TraceIndices) {
  TAnalysis r = EmptyAnalysis();
  for (size_t i = 0; i < NOxides; ++i) r.Val[i] = (A.Val[i] + B.Val[i]) / 2;
  for (int p : VolatileIndices)
    if (InRange(p, NVolatiles)) {
      const size_t j = static_cast<size_t>(p - 1);
      r.Volatiles[j].value = (A.Volatiles[j].value + B.Volatiles[j].value) / 2;
    }
  for (int p : TraceIndices)
    if (InRange(p, NTraces)) {
      const size_t j = static_cast<size_t>(p - 1);
      r.Trace_elements[j].value = (A.Trace_elements[j].value + B.Trace_elements[j].value) / 2;
    }
  Result = std::move(r);
}

void AverageAnalyses(TAnalysis& Result, const TAnalysis& A, const TAnalysis& B, const TRunState& State) {
  AverageAnalyses(Result, A, B, State.VolatileIndices, State.TraceIndices);
}

// ---- Solvers ----

namespace {

// A solver that found no root in its bracket tells the debug pane and, in developer mode, asks
// whether to go on unless the user already chose Ignore for this kind of solver.
void ReportNoSolution(const TModel& Model, const std::string& line, const std::string& question,
                      bool TRunState::*ignored, const std::string& abortMessage) {
  TRunState* state = StateOf(Model);
  if (state == nullptr || state->UI == nullptr) return;
  state->UI->DebugLine(line);
  if (!state->DebugLogEnabled || state->*ignored) return;
  if (state->UI->AskAbortOrIgnore(question + "\rAbort or Ignore?") == TAbortIgnore::Abort) {
    state->CalcErrorMessage = "Aborted as requested";
    throw FatalError(abortMessage);
  }
  state->*ignored = true;
}

// The warning a search that used up its cycles leaves; quantity is "T" or "P".
std::string CycleLimitText(const TModel& Model, const char* quantity) {
  return std::string("Could not reach the target difference between the old and new ") + quantity +
         " values for " + Model.SName + " in 100 cycles. " + quantity +
         " value is approximated during this step.";
}

}  // namespace

void FindTemperature(const std::string& caller, TModel& Model, const TAssemblage& Assemblage, double Tol,
                     double& T, double Tmin, double Tmax, const TRootEstimate* estimate) {
  SearchFlag flag(Model);
  auto residual = [&](double trial) {
    double x = trial;
    Model.Get_Temperature(Assemblage, caller, x);
    return x;
  };
  BisectionResult result{};
  if (estimate == nullptr || !ReplayBisection(residual, *estimate, Tmin, Tmax, Tol, result)) {
    if (estimate != nullptr && estimate->BeforeBisection) estimate->BeforeBisection();
    result = Bisect(residual, Tmin, Tmax, residual(Tmin), Tol);
  } else if (TRunState* state = StateOf(Model))
    ++state->MemoHits[memoBisectionCourse];
  T = result.root;

  if (Tmax - T <= Tol) NoTemperatureSolution(caller, Model, T, Tmin, Tmax);  // ran into the upper bound
  if (result.cycleLimit) Model.SError_Message = CycleLimitText(Model, "T");
}

void NoTemperatureSolution(const std::string& caller, TModel& Model, double& T, double Tmin, double Tmax) {
  const bool toMinimum = caller == "Fr" || caller == "MLA";
  T = toMinimum ? Tmin : Tmax;
  if (TRunState* state = StateOf(Model)) ++state->TemperatureNoRoots;
  const std::string setTo = std::string(". T is set to the ") + (toMinimum ? "minimum" : "maximum") +
                            " allowed for the model: " + FloatToStr(T - ZeroCelsius) + " " + Degree + "C";
  ReportNoSolution(Model, "No solution found for Temperature. Model " + Model.SName + setTo,
                   "No solution found for Temperature. Model: \"" + Model.SName + "\";\r" + setTo,
                   &TRunState::IgnoreTemperatureWarnings, "Error Message");
}

void FindSatPressure(TModel& Model, const TAssemblage& Assemblage, double T, double Tol, double Pmin,
                     double Pmax, double& P) {
  SearchFlag flag(Model);
  auto residual = [&](double trial) {
    double x = trial;
    Model.Get_Sat_Pressure(Assemblage, T, x);
    return x;
  };
  const double r_lo = residual(Pmin);
  residual(Pmax);  // evaluated as ever, though the bisection needs only the lower end
  const BisectionResult result = Bisect(residual, Pmin, Pmax, r_lo, Tol);
  P = result.root;

  if (Pmax - P <= Tol) {
    P = Pmin;
    const std::string value = FloatToStr(Pmin) + " bar";
    ReportNoSolution(Model,
                     "No solution found for Pressure. Model " + Model.SName +
                         ". Saturation Pressure is set to the minimum allowed for the model: " + value +
                         ". Sample: " + Assemblage.Name,
                     "No solution found for Pressure. Model: \"" + Model.SName +
                         "\";\r. P is set to the minimum allowed for the model: " + value,
                     &TRunState::IgnorePressureWarnings, "Aborted as requested");
  }
  if (result.cycleLimit) Model.SError_Message = CycleLimitText(Model, "P");
}

// ---- Included elements ----

void SetVolatileIncluded(const std::string& Symbol, bool Include, std::vector<int>& VolatileIndices) {
  auto matches = [&](int position) {
    if (!InRange(position, NVolatiles)) return false;
    const std::string stored = VolatileNames[static_cast<size_t>(position - 1)];
    return stored == Symbol || Trim(stored) == Symbol;
  };
  int found = -1;
  for (size_t i = 0; i < VolatileIndices.size(); ++i)
    if (matches(VolatileIndices[i])) found = static_cast<int>(i);
  if (Include && found < 0) {
    int position = 0;
    for (int p = 1; p <= NVolatiles; ++p)
      if (matches(p)) position = p;
    if (position == 0) return;  // not a volatile symbol
    VolatileIndices.push_back(position);
    SortIndices(VolatileIndices, static_cast<int>(VolatileIndices.size()) - 1);
  } else if (!Include && found >= 0) {
    VolatileIndices.erase(VolatileIndices.begin() + found);
  }
}

bool IsVolatileIncluded(const std::string& Symbol, const std::vector<int>& VolatileIndices) {
  for (int p : VolatileIndices)
    if (InRange(p, NVolatiles) && Symbol == VolatileNames[static_cast<size_t>(p - 1)]) return true;
  return false;
}

void SortIndices(std::vector<int>& List, int High) {
  const int last = std::min(High, static_cast<int>(List.size()) - 1);
  if (last < 1) return;
  std::stable_sort(List.begin(), List.begin() + last + 1);
}

double GetDValue(const std::string& Element, const std::string& PhaseName, const TDValues& DValues) {
  const int mineral = LastPosition(PhaseNames, PhaseName, 1) - 1;  // PhaseNames[m] is mineral m
  if (mineral < 1) return 0;
  int position = LastPosition(TraceElementNames, Element);
  if (position == 0) {
    const int volatilePosition = LastPosition(VolatileNames, Element);
    if (volatilePosition == 0) return 0;
    position = NTraces + volatilePosition;
  }
  return DValues[static_cast<size_t>(mineral - 1)][static_cast<size_t>(position - 1)];
}

double GetDValue(const std::string& Element, const std::string& PhaseName, const TRunState& State) {
  return GetDValue(Element, PhaseName, State.DValues);
}

void CheckTanalysis_NegVal(const TAnalysis& Analysis, TRunState& State) {
  std::string list;
  for (int p : State.TraceIndices)
    if (InRange(p, NTraces) && Analysis.Trace_elements[static_cast<size_t>(p - 1)].value < 0)
      list += std::string(TraceElementNames[static_cast<size_t>(p - 1)]) + " content < 0 wt%, ";
  for (int p : State.VolatileIndices)
    if (InRange(p, NVolatiles) && Analysis.Volatiles[static_cast<size_t>(p - 1)].value < 0)
      list += std::string(VolatileNames[static_cast<size_t>(p - 1)]) + " content < 0 wt%, ";
  for (size_t i = 0; i < NOxides; ++i)
    if (Analysis.Val[i] < 0) list += std::string(CationNames[i]) + " content < 0 wt% ,";
  if (list.empty()) return;
  State.CalcErrorMessage = "Analysis " + Analysis.Name + ". Assessed in CheckTanalysis_NegVal: " + list;
  throw FatalError(list);
}

// ---- Numbers and text ----

double StrToFloatInRange(const std::string& Text, double Min, double Max, char DecimalSeparator) {
  double v = ReadLeadingNumber(Text, Min, DecimalSeparator);
  bool clamped = false;
  ClampInto(v, Min, Max, clamped);
  return v;
}

double StrToFloatChecked(const std::string& Text, double Min, double Max, std::string& Status,
                         char DecimalSeparator) {
  double v = ReadLeadingNumber(Text, Min, DecimalSeparator);
  bool clamped = false;
  ClampInto(v, Min, Max, clamped);
  Status = clamped ? "bad" : "good";
  return v;
}

double StrToFloatChecked(const std::string& Text, std::string& Status) {
  return StrToFloatChecked(Text, 0, 100, Status);
}

bool TryStrToFloatSep(char Separator, const std::string& Text, double& Value) {
  Value = 0;
  return ParseWhole(Text, Separator, Value);
}

std::string FormatResultNumber(char Separator, double Value) {
  if (!std::isfinite(Value)) return std::isnan(Value) ? "NAN" : (Value > 0 ? "INF" : "-INF");
  // The shortest decimal that reads back as the same double, so that 1234.5678 is not written
  // with the noise digits of its binary form; only when that needs more than 16 decimals is the
  // value rounded to 16. to_chars never looks at the locale. Built in one buffer: every cell of a
  // table comes through here.
  char buf[400];
  const double magnitude = std::fabs(Value);
  auto fixed = [&](int decimals) {
    const std::to_chars_result r =
        decimals < 0 ? std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed)
                     : std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? r.ptr : buf;
  };
  char* end = fixed(-1);
  char* dot = std::find(buf, end, '.');
  if (dot != end && end - dot - 1 > 16) {
    end = fixed(16);
    dot = std::find(buf, end, '.');
  }
  char* fractionEnd = end;
  if (dot != end)
    while (fractionEnd > dot + 1 && fractionEnd[-1] == '0') --fractionEnd;
  const bool fraction = dot != end && fractionEnd > dot + 1;
  const bool zero = dot - buf == 1 && buf[0] == '0' && !fraction;
  std::string out;
  out.reserve(static_cast<size_t>(fractionEnd - buf) + 1);
  if (Value < 0 && !zero) out += '-';
  out.append(buf, dot);
  if (fraction) {
    out += Separator;
    out.append(dot + 1, fractionEnd);
  }
  return out;
}

void DetectDelimiter(const std::string& Line, TOptions& Options) {
  Options.Delimiter = '\0';
  for (char c : Trim(Line))
    if (c == '\t' || c == ' ' || c == '|' || c == Options.CSV_Delimiter) {
      Options.Delimiter = c;
      return;
    }
}

bool SplitFields(const std::string& Line, char Delimiter, std::vector<std::string>& Fields) {
  Fields.clear();
  if (Line.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t cut = Delimiter == '\0' ? std::string::npos : Line.find(Delimiter, start);
    if (cut == std::string::npos) {
      Fields.push_back(Line.substr(start));
      break;
    }
    std::string field;
    for (char c : Trim(std::string_view(Line).substr(start, cut - start)))
      if ((c >= ' ' && c <= ':') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') field += c;
    Fields.push_back(std::move(field));
    start = cut + 1;
  }
  return !Fields.empty();
}

int Sign(double x) {
  return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

// Power series near zero, continued fraction for the tail (Abramowitz and Stegun 1964, 7.1.5 and
// 7.1.14).
double Erf(double x) {
  if (std::isnan(x)) return x;  // the term counts below are taken from |x| and need a number
  const double ax = std::fabs(x);
  double e;
  if (ax <= 1.5) {
    const int n = static_cast<int>(9 * ax) + 3;
    double c = 1;
    for (int k = n; k >= 1; --k) c = 1 + c * ax * ax * (0.5 - k) / k / (k + 0.5);
    e = 2 * ax * c / std::sqrt(std::numbers::pi);
  } else {
    const int n = static_cast<int>(32 / ax) + 3;
    double c = 0;
    for (int k = n; k >= 1; --k) c = 1 / (c * k + ax * std::numbers::sqrt2);
    e = 1 - 2 * c * std::exp(-x * x) / std::sqrt(2 * std::numbers::pi);
  }
  return x < 0 ? -e : e;
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  // Digits and decimal exponent of the value rounded to 15 significant digits.
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  const std::string_view text(buf, static_cast<size_t>((ec == std::errc() ? end : buf) - buf));
  const size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  if (exponent >= 15 || exponent < -4) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits)
      out += digits + std::string(intDigits - digits.size(), '0');
    else
      out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
  }
  return out;
}

std::size_t MemoryInUse() {
#if defined(__GLIBC__)
  size_t bytes = 0;
  if (HeapInUseAllArenas(bytes)) return bytes;
#if __GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33)
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
#endif
#if defined(__linux__)
  // Fallback: the data segment of the process (heap and anonymous mappings).
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    const int n = std::fscanf(f, "%lu %lu %lu %lu %lu %lu", &size, &resident, &shared, &text, &lib, &data);
    std::fclose(f);
    if (n == 6) return static_cast<size_t>(data) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  }
#endif
  return 0;
}

TSulfideMetalComparison CompareSulfideMetals(const TAnalysis& First, const TAnalysis& Second,
                                             const TAnalysis& Target, double Tolerance) {
  const size_t ni = static_cast<size_t>(TraceIndex("Ni")), cu = static_cast<size_t>(TraceIndex("Cu"));
  auto metals = [&](const TAnalysis& a) {
    return std::array<double, 3>{a.Val[oxFeO], a.Trace_elements[ni].value, a.Trace_elements[cu].value};
  };
  const std::array<const char*, 3> names = {"Fe", "Ni", "Cu"};
  const auto target = metals(Target);
  TSulfideMetalComparison worst;
  double largest = -1;
  for (int trial = 0; trial < 2; ++trial) {
    const auto values = metals(trial == 0 ? First : Second);
    for (size_t m = 0; m < 3; ++m) {
      const double difference = std::fabs(values[m] - target[m]);
      // Relative to the target so that Fe (wt%) and Ni, Cu (ppm) weigh alike; absolute when absent.
      const double deviation = target[m] != 0 ? difference / std::fabs(target[m]) : difference;
      if (deviation > largest) {
        largest = deviation;
        worst.Trial = trial == 0 ? "first" : "second";
        worst.Metal = names[m];
      }
    }
  }
  worst.Deviation = largest;
  if (largest <= Tolerance) worst.Trial = worst.Metal = "None";
  return worst;
}

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string EscapedControls(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
      continue;
    }
    switch (c) {
      case 0:
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  return out;
}

bool SameLabel(std::string_view a, std::string_view b) {
  // Compared in place: a query matches every model's names against those given, call after call.
  auto trimmed = [](std::string_view s) {
    size_t first = 0, end = s.size();
    while (first < end && IsBlank(s[first])) ++first;
    while (end > first && IsBlank(s[end - 1])) --end;
    return s.substr(first, end - first);
  };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  a = trimmed(a);
  b = trimmed(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool Fe2Fe3FromFe3FeT(double fe3FeT, double& fe2Fe3, std::string& error) {
  // Fe2+/Fe3+ = (1 - X) / X; the range of --fe2-fe3, 0.001..100, is X from 1/101 to 1/1.001.
  constexpr double Lowest = 1 / 101.0, Highest = 1 / 1.001;
  if (!(fe3FeT >= Lowest - 1e-12 && fe3FeT <= Highest + 1e-12)) {
    error =
        "the Fe3+/FeT of the melt must lie in 0.00991..0.999 (atomic, a fraction; Fe2+/Fe3+ 100..0.001), "
        "not " +
        FloatToStr(fe3FeT);
    return false;
  }
  // Twelve digits: 0.1 gives 9, not the 9.000000000000002 of the division in binary.
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", (1 - fe3FeT) / fe3FeT);
  fe2Fe3 = std::clamp(std::strtod(text, nullptr), 0.001, 100.0);
  return true;
}

void SetModelTraceMethods(TMineralOptions& options, const TModel& model) {
  // The model's own partitioning replaces the D values only for the elements it computes.
  for (std::string& method : options.TraceCalcMethod)
    if (method == "Model") method = "Kd";
  for (int i = 0; i < NDElements; ++i)
    if (model.Traces_Set[static_cast<size_t>(i)]) options.TraceCalcMethod[static_cast<size_t>(i)] = "Model";
}

}  // namespace magmarin
