// A check list of models of one kind that behaves as a single choice, as the oxidation and
// saturation dialogs show them.
#pragma once

#include <string>
#include <vector>

#include "core/model.h"

namespace magmarin {

class TModelCheckList {
 public:
  // The models of set (list) whose kind is type, in registry order; current is checked.
  TModelCheckList(const TSetOfModels& set, TModelList list, TModel_type type, const TModelRef& current);

  // The SName of each item.
  const std::vector<std::string>& Items() const { return items_; }
  int CheckedIndex() const { return checked_; }
  bool IsChecked(int index) const { return index == checked_; }
  // Checking an item unchecks every other one; unchecking the checked one leaves none checked.
  void SetChecked(int index, bool checked);
  // The checked model, or the reference the list opened on when none is checked.
  TModelRef Choice() const;

 private:
  std::vector<std::string> items_;
  std::vector<TModelRef> refs_;
  TModelRef current_;
  int checked_ = -1;
};

}  // namespace magmarin
