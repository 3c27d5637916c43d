// Shared helpers: phase access on assemblages, the bisection solvers models use for liquidus
// temperatures and saturation pressures, the lists of included elements, and number parsing and
// formatting that never depends on the machine's locale.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/declarations.h"
#include "core/model.h"

namespace magmarin {

// ---- Phase access (phases are matched by the whole Phase text, case and blanks included) ----

// Analysis := the first analysis of the phase, or an all-zero analysis carrying the phase name and
// the assemblage name when the phase is absent.
void GetPhase(const TAssemblage& Assemblage, TAnalysis& Analysis, std::string_view PhaseName);
// Replaces every analysis of the phase by Analysis (named after the assemblage and the phase when
// unnamed), or appends it when the phase is absent.
void SetPhase(TAssemblage& Assemblage, TAnalysis Analysis, const std::string& PhaseName);
// Index := position of the last analysis of the phase, or -1.
void FindPhase(const TAssemblage& Assemblage, std::string_view PhaseName, int& Index);
int FindPhase(const TAssemblage& Assemblage, std::string_view PhaseName);
// Dest := Source; Dest's phases are its own.
void CopyAssemblage(TAssemblage& Dest, const TAssemblage& Source);
// Analysis := the empty template with the given phase and name.
void ClearAnalysis(TAnalysis& Analysis, const std::string& Phase, const std::string& Name);
// Result := A with A + Factor * B for the oxides, the included volatiles and the included traces
// (1-based positions).
void AddScaledAnalysis(TAnalysis& Result, const TAnalysis& A, const TAnalysis& B, double Factor,
                       const std::vector<int>& VolatileIndices, const std::vector<int>& TraceIndices);
void AddScaledAnalysis(TAnalysis& Result, const TAnalysis& A, const TAnalysis& B, double Factor,
                       const TRunState& State);
// Result := an unnamed analysis with the mean of A and B for the oxides and the included elements.
void AverageAnalyses(TAnalysis& Result, const TAnalysis& A, const TAnalysis& B,
                     const std::vector<int>& VolatileIndices, const std::vector<int>& TraceIndices);
void AverageAnalyses(TAnalysis& Result, const TAnalysis& A, const TAnalysis& B, const TRunState& State);

// ---- Solvers of the root-search protocol ----
// The model evaluates its residual through Get_Temperature (Get_Sat_Pressure) while its
// Flag_FindSolution is set; the flag is cleared on every exit, also when an exception passes.
// When no root lies in the bracket a line goes to the debug pane and, in developer mode, the user
// is asked "Abort or Ignore?" through the model's run state; Abort raises FatalError.

// What a model may know of its residual before a search: that it rises (Trend +1) or falls (-1)
// with T over the whole bracket, never NaN, and computed to better than Margin near its root; and
// a temperature T close to that root (well within the tolerance of the search).
// Where a bisection on [Tmin, Tmax] to Tol stood on its way to some root: its bracket [Lo, Hi]
// after Count midpoints, when the bracket first narrowed to 1024, 64 and 4 tolerances (Count -1
// when nothing is kept).
struct TBisectionCourse {
  double Tmin = 0, Tmax = 0, Tol = 0;
  struct TStage {
    double Lo = 0, Hi = 0;
    int Count = -1;
  };
  TStage Stages[3];
};

struct TRootEstimate {
  double T = 0;
  int Trend = 0;
  double Margin = 0;
  // The course of the model's last search, taken up and kept by the next (may be null).
  TBisectionCourse* Course = nullptr;
  // Residuals the model worked out on its way to T (at most two): each proves the side of a
  // bracket end that lies beyond it, which then needs no residual of its own.
  int Known = 0;
  double KnownT[2]{}, KnownR[2]{};
  // Run before the whole bisection when the estimate does not stand the proof, for a model whose
  // residual of the whole search needs some set-up that the proven course could do without.
  std::function<void()> BeforeBisection;
};

// Bisection for a temperature in kelvin on [Tmin, Tmax] to Tol; the root is returned in T. Without
// a root T is Tmin for the callers "Fr" and "MLA" and Tmax for the others.
// With an estimate, the bisection's course is worked out from it and proven by the residual at the
// two ends of its last bracket: the root is the bisection's to the last bit, found with two
// evaluations instead of some thirty. An estimate that does not stand the proof costs those two.
void FindTemperature(const std::string& caller, TModel& Model, const TAssemblage& Assemblage, double Tol, double& T,
                     double Tmin, double Tmax, const TRootEstimate* estimate = nullptr);
// The rule FindTemperature applies when its bracket holds no root, for models that search with a
// procedure of their own: T := Tmin for the callers "Fr" and "MLA", Tmax for the others, reported
// (and, in developer mode, asked about) as FindTemperature does, and counted in the run state's
// TemperatureNoRoots.
void NoTemperatureSolution(const std::string& caller, TModel& Model, double& T, double Tmin, double Tmax);
// Bisection for a saturation pressure in bar on [Pmin, Pmax] to Tol at temperature T (K); the root
// is returned in P, or Pmin when there is none.
void FindSatPressure(TModel& Model, const TAssemblage& Assemblage, double T, double Tol, double Pmin, double Pmax,
                     double& P);

// ---- Included elements (lists of 1-based positions, ascending) ----

// Adds or removes the volatile whose symbol, with or without its leading blank, is Symbol.
void SetVolatileIncluded(const std::string& Symbol, bool Include, std::vector<int>& VolatileIndices);
// True when the list holds the volatile whose symbol is exactly Symbol (blank included).
bool IsVolatileIncluded(const std::string& Symbol, const std::vector<int>& VolatileIndices);
// Sorts List[0..High] ascending.
void SortIndices(std::vector<int>& List, int High);
// The D value of a trace or volatile (exact symbol, " B" keeps its blank) for a mineral (phase
// name); 0 for an unknown element or phase.
double GetDValue(const std::string& Element, const std::string& PhaseName, const TDValues& DValues);
double GetDValue(const std::string& Element, const std::string& PhaseName, const TRunState& State);
// The same by position, for loops that ask at every step: trace t or volatile v (0-based) of
// mineral m (1..NMinerals); 0 for the melt (m = 0).
inline double TraceDValue(int m, int t, const TDValues& DValues) {
  return m < 1 ? 0 : DValues[static_cast<size_t>(m - 1)][static_cast<size_t>(t)];
}
inline double VolatileDValue(int m, int v, const TDValues& DValues) {
  return m < 1 ? 0 : DValues[static_cast<size_t>(m - 1)][static_cast<size_t>(NTraces + v)];
}
// Raises FatalError when an included trace, an included volatile or an oxide is negative; the
// text is left in State.CalcErrorMessage.
void CheckTanalysis_NegVal(const TAnalysis& Analysis, TRunState& State);

// ---- Numbers and text ----

// Reads the longest leading part of Text that is a number (DecimalSeparator as separator) and
// clamps it to [Min, Max]; a text without a number gives Min. Never fails.
double StrToFloatInRange(const std::string& Text, double Min = 0, double Max = 100, char DecimalSeparator = '.');
// The same; Status := "bad" when the value had to be clamped (a text without a number included),
// else "good".
double StrToFloatChecked(const std::string& Text, double Min, double Max, std::string& Status,
                         char DecimalSeparator = '.');
double StrToFloatChecked(const std::string& Text, std::string& Status);
// Strict number syntax: optional sign, digits with at most one Separator, optional exponent
// ("E"/"e", optional sign, digits); blanks around are ignored. False with Value 0 otherwise.
bool TryStrToFloatSep(char Separator, const std::string& Text, double& Value);
// For a decimal number (digits, '.', an exponent) that does not fit a double: true when it is too
// small (1e-400, read as 0 as the C library reads it), false when it is too large (1e400).
bool DecimalUnderflows(std::string_view number);
// Fixed notation with Separator, up to 16 decimals, trailing zeros dropped; never an exponent.
std::string FormatResultNumber(char Separator, double Value);
// Options.Delimiter := the first tab, blank, "|" or Options.CSV_Delimiter of the trimmed line, or
// character 0.
void DetectDelimiter(const std::string& Line, TOptions& Options);
// Cuts Line at each Delimiter; every field but the last is trimmed and keeps only blanks, digits,
// "!"..":", letters and "_". True when at least one field results.
bool SplitFields(const std::string& Line, char Delimiter, std::vector<std::string>& Fields);

int Sign(double x);
double Erf(double x);
// The default number format of messages: up to 15 significant digits, '.' as separator, trailing
// zeros dropped, scientific notation ("1.5E-6") below 1e-4 or beyond 15 integer digits.
std::string FloatToStr(double value);

// A blank, tab, line end or other control character.
bool IsBlank(char c);
// Text without leading and trailing blanks, tabs and line ends.
std::string Trim(std::string_view s);
// ASCII letters in lower case; other characters unchanged.
std::string LowerCase(std::string s);
// Labels equal once trimmed, ignoring letter case (column headers, model and mineral names typed by users).
bool SameLabel(std::string_view a, std::string_view b);

// A mineral given `model` partitions by the model itself ("Model") exactly the elements the model
// computes (its Traces_Set), and by D values ("Kd") any other element that was left to a model.
void SetModelTraceMethods(TMineralOptions& options, const TModel& model);

// The atomic Fe2+/Fe3+ of a melt whose Fe3+/FeT is X (a fraction), within the range every setting
// of a constant Fe2+/Fe3+ accepts (0.001..100, so X in 0.00991..0.999). False with the message
// when X is outside it.
bool Fe2Fe3FromFe3FeT(double fe3FeT, double& fe2Fe3, std::string& error);

// Bytes of heap memory in use by the process (every allocation arena); 0 where unknown.
std::size_t MemoryInUse();

// The outcome of comparing the Fe, Ni and Cu of two trial sulfides with a target: which trial
// ("first"/"second") and which metal ("Fe"/"Ni"/"Cu") is furthest from the target, with its
// relative deviation; "None" for both when every deviation is within Tolerance.
struct TSulfideMetalComparison {
  std::string Trial = "None";
  std::string Metal = "None";
  double Deviation = 0;
};
// Fe is the FeO position of Val, Ni and Cu the trace elements, in the same unit in all three.
TSulfideMetalComparison CompareSulfideMetals(const TAnalysis& First, const TAnalysis& Second,
                                             const TAnalysis& Target, double Tolerance);

}  // namespace magmarin
