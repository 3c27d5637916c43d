// The rules of the two dialogs that set up trace elements and volatiles, without any window
// toolkit: "Set D values" (a D value or a partitioning method per mineral and element) and
// "Volatile and Trace Elements" (the starting melt's volatiles and traces, which decide the
// elements a calculation follows). A window binds its widgets to these classes.
#pragma once

#include <array>
#include <string>

#include "core/context.h"
#include "results/dset_file.h"

namespace magmarin {

// "Set D values": one column per mineral (1..15) and one row per element, rows 1..7 the volatiles
// and rows 8..50 the trace elements. A cell holding a number is a D value (method "Kd"); any
// other text stands for the method chosen for that cell ("Model" or a trace model's short name).
class TSetKdDialog {
 public:
  static constexpr int Rows = NVolatiles + NTraces;
  static constexpr double MaxD = 100000000;

  // Opens on the context's D values, methods and model choices.
  explicit TSetKdDialog(const TContext& ctx);

  // Row 1..50 to its 0-based position in the 50-element list (traces, then volatiles), and back.
  static int PositionOfRow(int row);
  static int RowOfPosition(int position);
  // The row heading: the element symbol as the tables spell it.
  static std::string RowLabel(int row);

  const std::string& Cell(int mineral, int row) const;
  void SetCell(int mineral, int row, const std::string& text);
  // The method a cell stands for when it holds no number; choosing one also shows it in the cell.
  const std::string& CellMethod(int mineral, int row) const;
  void ChooseMethod(int mineral, int row, const std::string& method);
  // "Set all Ds to 0".
  void SetAllDsToZero();

  // The model chosen for each mineral in the dialog (nil = none).
  TSelectedMineralModels Models;

  // The grid read as for "OK": a number (clamped to 0..100000000) gives that D and "Kd"; other
  // text gives D = 0 and the cell's method. A cell left as the dialog showed it keeps its value
  // exactly. With debug set, a cell whose method reads "Kd" without a number is reported there.
  TDSet ReadGrid(IUserChannel* debug = nullptr) const;

  // "OK": the model choices become the selected models and the grid the D values and methods;
  // when the D values or methods changed, the label reads "D Values: modified in this session".
  // Returns whether they changed.
  bool Accept(TContext& ctx) const;

  // "Save this set of Ds": the grid is read as for "OK" into the context, then written to the file.
  bool Save(TContext& ctx, const std::string& fileName) const;
  // "Load": on success the context holds the file's set and the grid shows it (a D value where the
  // method is "Kd", the method elsewhere); on failure nothing changes.
  bool Load(TContext& ctx, const std::string& fileName);
  // "Cancel": the context gets back the D values, methods, D-set file and label it had when the
  // dialog opened (a Load or Save of the dialog wrote them into it).
  void Cancel(TContext& ctx) const;
  // The file filter of the Load and Save dialogs: the D-set files ("*.MgmDSet") first.
  static const char* const FileFilter;

 private:
  void Show(const TDSet& set);
  static size_t Index(int mineral, int row);

  char separator_ = '.';
  TDSet shownSet_;
  TDSet openedSet_;
  std::string openedFile_, openedStatus_;
  std::array<std::string, NMinerals * Rows> cells_;
  std::array<std::string, NMinerals * Rows> shown_;
  std::array<std::string, NMinerals * Rows> methods_;
};

// "Volatile and Trace Elements": a two-column grid "Element" / "Value", rows 1..5 the volatiles
// H2O (wt%), CO2, S (reduced), SO3 and Cl (ppm), rows 6..48 the 43 trace elements (ppm).
class TTraceElementsDialog {
 public:
  static constexpr int VolatileRows = 5;
  static constexpr int Rows = VolatileRows + NTraces;
  static constexpr double MaxValue = 1000000;

  // Opens on the starting melt's values.
  explicit TTraceElementsDialog(const TContext& ctx);

  static std::string RowLabel(int row);
  const std::string& Value(int row) const;
  void SetValue(int row, const std::string& text);
  // "Set all to 0".
  void SetAllToZero();

  // "OK": the values go into the starting melt (H2O as entered, the others clamped to
  // 0..1000000) and the followed elements are rebuilt: an element is followed when its value is
  // above 0, and sulfur as a pair: when either S or SO3 is above 0 both S- and S+ are followed and
  // the sulfur of the SO3 joins S- (S+ := 0). O and C- are never followed from here. An H2O that
  // is not a number refuses the whole entry (false, with the reason in error) and changes nothing.
  bool Accept(TContext& ctx, std::string& error) const;

 private:
  char separator_ = '.';
  std::array<std::string, Rows> values_;
};

}  // namespace magmarin
