// The rules of the "Oxygen Buffers" dialog without any widget: which buffers it offers, the
// single choice, the shift it shows and what "Ok" stores. The window binds its check list and
// edit box to this class; the command line and tests use it directly.
#pragma once

#include <string>
#include <vector>

#include "core/declarations.h"
#include "core/model.h"
#include "results/setting_ranges.h"

namespace magmarin {

class TBufferDialogRules {
 public:
  static constexpr const char* Caption = "Oxygen Buffers";
  static constexpr const char* ShiftLabel = "Buffer shift (log units):";
  static constexpr double MinShift = setting_range::BufferShift.Min,
                          MaxShift = setting_range::BufferShift.Max;

  // On show: takes a copy of the settings, checks the buffer NBuf and fills the shift text. The
  // "Fe3=0" pseudo-buffer always shows a shift of 0.
  TBufferDialogRules(const TRegistry& registry, const TFugacity_control& settings);

  // The SName of every buffer in registry order.
  const std::vector<std::string>& Items() const { return items_; }
  // Position of the checked item, or -1 when none is.
  int CheckedIndex() const { return checked_; }
  bool IsChecked(int index) const { return index == checked_; }
  // Checking an item unchecks every other one; unchecking leaves none checked.
  void SetChecked(int index, bool checked);

  // The text of the shift edit box.
  std::string ShiftText;

  // The settings "Ok" stores: buffer mode on, the other redox modes off, and for the checked
  // item its buffer and the shift read from ShiftText clamped to -10..10.
  TFugacity_control Ok() const;
  // "Cancel" stores nothing: the settings as they came in.
  const TFugacity_control& Cancel() const { return settings_; }

 private:
  const TRegistry& registry_;
  TFugacity_control settings_;
  std::vector<std::string> items_;
  int checked_ = -1;
};

}  // namespace magmarin
