/*
 * Keeps the two setup dialogs' grids as text and moves them to and from the run context: the
 * D-value grid as a TDSet of D values and methods, and the volatile and trace grid as the starting
 * melt's values. TSetKdDialog's constructor saves the context's D set, D-set file and status
 * label, then calls Show. Show fills three parallel arrays with one slot per cell (cell text,
 * shown text, method), all located through Index. Edits change the text and method, ReadGrid turns
 * the grid back into a TDSet, and Accept, Save, Load and Cancel move sets between grid, context
 * and file. TTraceElementsDialog formats the melt values in its constructor and writes them back,
 * with the lists of followed elements, in Accept.
 */
#include "settings/trace_dialogs.h"

#include <algorithm>
#include <charconv>

#include "core/library.h"

namespace magmarin {
namespace {

// The shortest text that reads back as the same value, with the user's decimal separator.
std::string DText(double value, char separator) {
  // 64 bytes is more than any shortest double form needs; std::to_chars with no format argument
  // writes the shortest text that parses back to the same double, and res.ptr marks its end.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, res.ptr);
  // to_chars always writes '.', so it is swapped here for the user's separator; TryStrToFloatSep
  // reads the cell back with that same separator.
  std::replace(s.begin(), s.end(), '.', separator);
  return s;
}

// Reduced sulfur entered as SO3 keeps its sulfur: ppm SO3 to ppm S.
constexpr double SulfurPerSO3 = 32.06 / (32.06 + 3 * 16.0);

}  // namespace

// ---- Set D values ----

const char* const TSetKdDialog::FileFilter = "D-set files (*.MgmDSet);;All files (*)";

// Models, the opened set, the file name and the status label are copied now, before any Load or
// Save can change the context, so that Cancel can restore them.
TSetKdDialog::TSetKdDialog(const TContext& ctx)
    : Models(ctx.SelectedMineralModels),
      openedSet_(DSetOf(ctx)),
      openedFile_(ctx.Options.FileWith_D_Values),
      openedStatus_(ctx.DValuesStatus) {
  // Must be set before Show, because Show formats every D value with separator_.
  separator_ = ctx.Options.DecimalSeparator;
  Show(openedSet_);
}

// Column-major flat index over 1-based mineral and row, e.g. mineral 2, row 3 gives Rows + 2;
// out-of-range arguments are only caught by the at() calls in Cell, SetCell, CellMethod and
// ChooseMethod.
size_t TSetKdDialog::Index(int mineral, int row) {
  return static_cast<size_t>((mineral - 1) * Rows + (row - 1));
}

// The grid lists volatiles first, but the set stores traces first: row 1 maps to position NTraces,
// row NVolatiles maps to NTraces + NVolatiles - 1, and row NVolatiles + 1 maps to position 0.
int TSetKdDialog::PositionOfRow(int row) {
  return row <= NVolatiles ? NTraces + row - 1 : row - NVolatiles - 1;
}

// Exact inverse of PositionOfRow: position NTraces gives row 1 and position 0 gives row NVolatiles
// + 1.
int TSetKdDialog::RowOfPosition(int position) {
  return position >= NTraces ? position - NTraces + 1 : position + NVolatiles + 1;
}

std::string TSetKdDialog::RowLabel(int row) {
  // Working through the position picks the name table that matches how the set stores the row.
  const int p = PositionOfRow(row);
  return p >= NTraces ? VolatileNames[static_cast<size_t>(p - NTraces)]
                      : TraceElementNames[static_cast<size_t>(p)];
}

const std::string& TSetKdDialog::Cell(int mineral, int row) const {
  return cells_.at(Index(mineral, row));
}

void TSetKdDialog::SetCell(int mineral, int row, const std::string& text) {
  cells_.at(Index(mineral, row)) = text;
}

const std::string& TSetKdDialog::CellMethod(int mineral, int row) const {
  return methods_.at(Index(mineral, row));
}

// The cell text becomes the method name, and ReadGrid falls back to methods_ when a cell's text
// does not parse as a number.
void TSetKdDialog::ChooseMethod(int mineral, int row, const std::string& method) {
  methods_.at(Index(mineral, row)) = method;
  cells_.at(Index(mineral, row)) = method;
}

// Only the cell texts change; methods_ keeps its old values, and "0" parses, so ReadGrid turns
// every cell into D = 0 with method "Kd".
void TSetKdDialog::SetAllDsToZero() {
  for (auto& c : cells_) c = "0";
}

void TSetKdDialog::Show(const TDSet& set) {
  // The exact set is kept so ReadGrid can return the original doubles of cells the user did not
  // touch.
  shownSet_ = set;
  for (int m = 1; m <= NMinerals; ++m)
    for (int row = 1; row <= Rows; ++row) {
      const auto p = static_cast<size_t>(PositionOfRow(row));
      const auto& method = set.TraceCalcMethod[static_cast<size_t>(m - 1)][p];
      const size_t i = Index(m, row);
      methods_[i] = method;
      // Only "Kd" cells show a number; every other cell shows its method name, even when the set
      // holds a D value there.
      cells_[i] = method == "Kd" ? DText(set.DValues[static_cast<size_t>(m - 1)][p], separator_) : method;
      // shown_ keeps the text as displayed; ReadGrid compares against it to tell an edited cell
      // from an untouched one.
      shown_[i] = cells_[i];
    }
}

TDSet TSetKdDialog::ReadGrid(IUserChannel* debug) const {
  TDSet set;
  for (int m = 1; m <= NMinerals; ++m)
    for (int row = 1; row <= Rows; ++row) {
      const auto mi = static_cast<size_t>(m - 1);
      const auto p = static_cast<size_t>(PositionOfRow(row));
      const size_t i = Index(m, row);
      double value = 0;
      // A cell counts as untouched only when both its text and its method still match what Show
      // put there; a method chosen and then reverted therefore counts as untouched.
      if (cells_[i] == shown_[i] && methods_[i] == shownSet_.TraceCalcMethod[mi][p]) {
        // Untouched: the value as it was, not as its text reads back.
        set.DValues[mi][p] = shownSet_.DValues[mi][p];
        set.TraceCalcMethod[mi][p] = shownSet_.TraceCalcMethod[mi][p];
      } else if (TryStrToFloatSep(separator_, cells_[i], value)) {
        set.DValues[mi][p] = std::clamp(value, 0.0, MaxD);
        set.TraceCalcMethod[mi][p] = "Kd";
      } else {
        // Text that does not parse, such as a method name, gives D = 0 and keeps the cell's
        // method.
        set.DValues[mi][p] = 0;
        set.TraceCalcMethod[mi][p] = methods_[i];
      }
      // Can only fire on the untouched branch, because the parsed branch already proved the text
      // is a number; the check reuses value as scratch, after the set has been filled.
      if (debug != nullptr && set.TraceCalcMethod[mi][p] == "Kd" &&
          !TryStrToFloatSep(separator_, cells_[i], value))
        debug->DebugLine("TraceCalcMethod is set to \"Kd\" incorrectly; k=" + std::to_string(m) +
                         ", i=" + std::to_string(p + 1) + ", row=" + std::to_string(row));
    }
  return set;
}

bool TSetKdDialog::Accept(TContext& ctx) const {
  ctx.SelectedMineralModels = Models;
  // No debug channel here: problems are reported only by Save.
  const TDSet set = ReadGrid();
  // The comparison is made before ApplyDSet overwrites the context, so the result is measured
  // against the D values the context held before this call.
  const bool changed = !(set == DSetOf(ctx));
  ApplyDSet(ctx, set);
  // The set is always applied, but the status label changes only when something differs; an
  // unchanged grid keeps the label it had.
  if (changed) ctx.DValuesStatus = "D Values: modified in this session";
  return changed;
}

bool TSetKdDialog::Save(TContext& ctx, const std::string& fileName) const {
  // The grid goes into the context first, because SaveContextDSet writes the context's set; the UI
  // becomes the debug channel only when the debug log is on.
  ApplyDSet(ctx, ReadGrid(ctx.DebugLogEnabled ? &ctx.UI() : nullptr));
  return SaveContextDSet(ctx, fileName);
}

bool TSetKdDialog::Load(TContext& ctx, const std::string& fileName) {
  // When loading fails, the method returns before Show, so the grid keeps what the user typed.
  if (!LoadContextDSet(ctx, fileName)) return false;
  // Show also resets the untouched baseline, so the loaded values count as the grid's starting
  // state; openedSet_ is left alone, so Cancel still returns to the set the dialog opened with.
  Show(DSetOf(ctx));
  return true;
}

void TSetKdDialog::Cancel(TContext& ctx) const {
  ApplyDSet(ctx, openedSet_);
  ctx.Options.FileWith_D_Values = openedFile_;
  ctx.DValuesStatus = openedStatus_;
}

// ---- Volatile and Trace Elements ----

TTraceElementsDialog::TTraceElementsDialog(const TContext& ctx) {
  // Must be set before the loop, because FormatResultNumber uses it for every row.
  separator_ = ctx.Options.DecimalSeparator;
  TAnalysis melt;
  GetPhase(ctx.StartAssemblage, melt, "Melt");
  for (int row = 1; row <= Rows; ++row) {
    // Row r of the first VolatileRows rows shows volatile slot r - 1; the remaining rows show
    // trace slot r - VolatileRows - 1.
    const double v = row <= VolatileRows
                         ? melt.Volatiles[static_cast<size_t>(row - 1)].value
                         : melt.Trace_elements[static_cast<size_t>(row - VolatileRows - 1)].value;
    values_[static_cast<size_t>(row - 1)] = FormatResultNumber(separator_, v);
  }
}

std::string TTraceElementsDialog::RowLabel(int row) {
  return row <= VolatileRows ? Trim(VolatileSpeciesColumns[static_cast<size_t>(row - 1)])
                             : Trim(TraceColumnNames[static_cast<size_t>(row - VolatileRows - 1)]);
}

const std::string& TTraceElementsDialog::Value(int row) const {
  return values_.at(static_cast<size_t>(row - 1));
}

void TTraceElementsDialog::SetValue(int row, const std::string& text) {
  values_.at(static_cast<size_t>(row - 1)) = text;
}

void TTraceElementsDialog::SetAllToZero() {
  for (auto& v : values_) v = "0";
}

bool TTraceElementsDialog::Accept(TContext& ctx, std::string& error) const {
  double h2o = 0;
  // H2O is the only value checked for being a number; its failure returns before the melt is read,
  // so the context is left untouched.
  if (!TryStrToFloatSep(separator_, values_[0], h2o)) {
    error = "Element " + RowLabel(1) + ": \"" + values_[0] + "\" is not a number";
    return false;
  }
  TAnalysis melt;
  GetPhase(ctx.StartAssemblage, melt, "Melt");
  // Returns a reference, so the sulfur step below can read and rewrite the melt's slots in place.
  auto vol = [&melt](int v) -> double& { return melt.Volatiles[static_cast<size_t>(v)].value; };
  vol(volH) = h2o;
  // Rows 2..VolatileRows write volatile slots 1..VolatileRows - 1, the same slots the constructor
  // read; each value goes through StrToFloatInRange with 0 and MaxValue as its bounds.
  for (int row = 2; row <= VolatileRows; ++row)
    vol(row - 1) = StrToFloatInRange(values_[row - 1], 0, MaxValue, separator_);
  for (int t = 0; t < NTraces; ++t)
    melt.Trace_elements[static_cast<size_t>(t)].value =
        StrToFloatInRange(values_[static_cast<size_t>(VolatileRows + t)], 0, MaxValue, separator_);

  // The followed lists hold 1-based indices, hence each "+ 1".
  std::vector<int> volatiles;
  if (vol(volH) > 0) volatiles.push_back(volH + 1);
  if (vol(volCplus) > 0) volatiles.push_back(volCplus + 1);
  // Sulfur is followed as a pair; the SO3 entry is folded into reduced sulfur, e.g. 200 ppm SO3
  // adds 200 × 32.06 / 80.06 ≈ 80.09 ppm to S-, and the SO3 slot becomes 0.
  if (vol(volSminus) > 0 || vol(volSplus) > 0) {
    vol(volSminus) += vol(volSplus) * SulfurPerSO3;
    vol(volSplus) = 0;
    volatiles.push_back(volSminus + 1);
    volatiles.push_back(volSplus + 1);
  }
  if (vol(volCl) > 0) volatiles.push_back(volCl + 1);
  std::vector<int> traces;
  for (int t = 0; t < NTraces; ++t)
    if (melt.Trace_elements[static_cast<size_t>(t)].value > 0) traces.push_back(t + 1);

  // The melt is written back only after the sulfur fold, so the context sees S+ = 0.
  SetPhase(ctx.StartAssemblage, melt, "Melt");
  ctx.VolatileIndices = volatiles;
  ctx.TraceIndices = traces;
  return true;
}

}  // namespace magmarin
