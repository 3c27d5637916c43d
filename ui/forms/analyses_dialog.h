// The rules of "Select analysis": a read-only grid of the samples of the data file; a double
// click makes a sample the starting melt. Mode 3 (opened from the melt-inclusion page) adds the
// host olivine and the final FeO* of each sample.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"

namespace magmarin {

class Tfrm_analyses {
 public:
  static constexpr const char* Caption = "Select analysis";
  static constexpr int NameColumnWidth = 100, OxideColumnWidth = 35, ElementColumnWidth = 75;
  static constexpr int MaxWidth = 1200;

  // On show: the volatiles and traces followed are those with a value in at least one sample.
  Tfrm_analyses(const TContext& ctx, int mode);

  const std::vector<std::string>& Columns() const { return columns_; }
  int ColumnWidth(int column) const;
  // 55 pixels per element column + 420, at most 1200.
  int DialogWidth() const;
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // A cell of row 0.. (a sample); an element below 0 shows "n.d.".
  const std::string& Cell(int row, int column) const;

  // A double click on row 1.. (the samples): the sample's melt (elements below 0 set to 0), name
  // and inclusion data become the starting melt's, with the parameters from the file also its
  // stop conditions; the followed elements are rebuilt from the new melt. False (and nothing
  // changes) outside the samples.
  bool Choose(TContext& ctx, int row) const;

 private:
  int mode_;
  std::vector<int> volatiles_, traces_;  // 1-based, followed in the file
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace magmarin
