#include "ui/forms/buffer_dialog.h"

#include "core/library.h"

namespace magmarin {

TBufferDialogRules::TBufferDialogRules(const TRegistry& registry, const TFugacity_control& settings)
    : registry_(registry), settings_(settings) {
  const THash& buffers = registry_.BufferModels;
  for (int i = 0; i < buffers.Getcount(); ++i) items_.push_back(buffers.getItemByIndex(i)->SName);
  const TModel* current = registry_.Resolve(settings_.NBuf);
  double shift = settings_.BufShift;
  if (current != nullptr) {
    checked_ = buffers.IndexOf(current);
    if (current->SName == "Fe3=0") shift = 0;
  }
  ShiftText = FloatToStr(shift);
}

void TBufferDialogRules::SetChecked(int index, bool checked) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  if (checked)
    checked_ = index;
  else if (checked_ == index)
    checked_ = -1;
}

TFugacity_control TBufferDialogRules::Ok() const {
  TFugacity_control result = settings_;
  result.Fe3Fo = false;
  result.Fe_ratio = false;
  result.Fe3_separate = false;
  result.buffer = true;
  if (checked_ >= 0) {
    result.NBuf = TModelRef::In(TModelList::Buffer, checked_);
    result.BufShift = StrToFloatInRange(ShiftText, MinShift, MaxShift);
  }
  return result;
}

}  // namespace magmarin
