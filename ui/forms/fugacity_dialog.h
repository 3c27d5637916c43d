// The rules of "Melt oxidation state": how the melt's Fe2/Fe3 is set (an oxygen buffer, a
// constant ratio, a closed system or a function of the olivine), with the buffer and oxidation
// models chosen in the dialogs it opens. Everything is edited on a copy, so "Cancel" restores the
// buffer and models chosen before the dialog opened, even after those dialogs were accepted.
#pragma once

#include <array>
#include <string>

#include "core/context.h"
#include "ui/forms/buffer_dialog.h"
#include "ui/forms/oxidation_models_dialog.h"

namespace magmarin {

class Tfrm_fugacity {
 public:
  enum class TMode { None = -1, Buffer, Ratio, Closed, Olivine };
  static constexpr const char* Caption = "Melt oxidation state";
  static constexpr std::array<const char*, 4> ModeCaptions = {
      "Oxigen Buffers", "Constant Fe2/Fe3 ratio:", "Closed system for oxygen", "As a function of Olivine composition:"};
  static constexpr const char* FormulaLabel = "for:  Fe2/Fe3 = A * Fo(%) + B";
  static constexpr const char* ModelsLink = "Models for Melt Oxidation State:";

  explicit Tfrm_fugacity(const TContext& ctx);

  TMode Mode;
  // The olivine function needs an olivine model, and no other mineral model except those of
  // sulfide, fluid and sulfate.
  bool ModeEnabled(TMode mode) const;
  // Only the edits of the checked button are enabled.
  bool RatioEnabled() const { return Mode == TMode::Ratio; }
  bool OlivineEditsEnabled() const { return Mode == TMode::Olivine; }

  std::string RatioText, AText, BText;
  // Leaving an edit: Fe2/Fe3 on 0.001..100, A and B on -1000000..1000000.
  void LeaveRatio(const std::string& text);
  void LeaveA(const std::string& text);
  void LeaveB(const std::string& text);

  // "'" + buffer + "'" and its signed shift, or "press to select".
  std::string BufferLinkText() const;
  // "Model for Fe: " / "Model for S:   " + the model, "&" doubled as the window shows it.
  std::string FeModelText() const;
  std::string SModelText() const;

  // The buffer link: the buffer dialog on the copy; its "Ok" checks "Oxigen Buffers".
  TBufferDialogRules BufferDialog() const;
  void BufferDialogOk(const TFugacity_control& ok);
  // The models link.
  Tfrm_oxidation_state ModelsDialog() const;
  void ModelsDialogOk(const TFugacity_control& ok);

  // "OK": the copy with exactly the checked mode on (nothing checked keeps the switches).
  TFugacity_control Ok() const;

 private:
  const TRegistry& registry_;
  TFugacity_control settings_;
  bool olivineAlone_ = false;
};

}  // namespace magmarin
