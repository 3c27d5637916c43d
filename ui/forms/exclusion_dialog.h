// The rules of "Conditions for exclusion of " + a mineral: the limits at which a reverse
// calculation stops adding that mineral back.
#pragma once

#include <array>
#include <string>

#include "core/declarations.h"

namespace magmarin {

class TExclude_Mineral {
 public:
  // The rows, top to bottom.
  enum class TLimit { Fo, T, MgO, Comp };
  static constexpr int NRows = 4;
  static constexpr const char* CaptionStart = "Conditions for exclusion of ";

  // Opened for minerals 2..15 with a copy of that mineral's limits.
  TExclude_Mineral(int mineral, const TMineralOptions& options);

  std::string Caption() const;
  // The check box captions: " at Fo =", "at T =", "At Melt MgO =" and the mineral's parameter name.
  std::string BoxCaption(TLimit row) const;
  // The unit beside each edit.
  static const char* Unit(TLimit row);
  // Ilmenite to Leucite have no Fo row and no composition row.
  bool RowVisible(TLimit row) const;

  bool Checked(TLimit row) const { return checked_[static_cast<size_t>(row)]; }
  void Click(TLimit row, bool checked) { checked_[static_cast<size_t>(row)] = checked; }
  // An edit is enabled only while its box is checked.
  bool EditEnabled(TLimit row) const { return Checked(row); }
  std::string ValueText(TLimit row) const;
  // Leaving an edit: Fo, MgO and composition on 0..100, T on 100..2500.
  void LeaveEdit(TLimit row, const std::string& text);

  // "OK": the four values and flags written back into a copy of the options.
  TMineralOptions Ok() const;

 private:
  int mineral_;
  TMineralOptions options_;
  std::array<double, NRows> values_{};
  std::array<bool, NRows> checked_{};
};

}  // namespace magmarin
