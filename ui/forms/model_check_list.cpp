/*
 * Builds a single-choice list from one kind of model in a set. It keeps each item's text beside
 * its model reference, so the checked position can be turned back into a reference on OK.
 */
#include "ui/forms/model_check_list.h"

namespace magmarin {

TModelCheckList::TModelCheckList(const TSetOfModels& set, TModelList list, TModel_type type,
                                 const TModelRef& current)
    : current_(current) {
  for (int i = 0; i < set.Count(); ++i) {
    // i counts over the whole set, so the reference names the model's place in the registry, not
    // its row in this list; checked_ instead takes the row number (items_.size() before the push).
    // If current is of another kind or absent, nothing is checked.
    if (set.At(i)->type_id != type) continue;
    const TModelRef ref = TModelRef::In(list, i);
    if (ref == current) checked_ = static_cast<int>(items_.size());
    items_.push_back(set.At(i)->SName);
    refs_.push_back(ref);
  }
}

void TModelCheckList::SetChecked(int index, bool checked) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  if (checked)
    checked_ = index;
  else if (checked_ == index)
    checked_ = -1;
}

TModelRef TModelCheckList::Choice() const {
  return checked_ >= 0 ? refs_[static_cast<size_t>(checked_)] : current_;
}

}  // namespace magmarin
