// The rules of "Magmarin Options": the program options and, in developer mode, the numerical
// tolerances and step factors of a calculation. Every control edits a working copy; "OK" stores
// the copies and "Cancel" drops them.
//
// Developer mode is entered with an access code. It is a setting of the program, not a secret
// built into it: its default is the current date in ISO 8601 form (DefaultDeveloperAccessCode),
// and the window reads an override from its settings (see README.md).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/context.h"

namespace magmarin {

// The current date as "YYYY-MM-DD".
std::string DefaultDeveloperAccessCode();

class TFrm_Options {
 public:
  static constexpr const char* Caption = "Magmarin Options";
  static constexpr int GeneralWidth = 399, DeveloperWidth = 800;
  static constexpr const char* EnterLabel = "Enter Developer Mode";
  static constexpr const char* ExitLabel = "Exit Developer Mode";
  static constexpr const char* AccessCodePlaceholder = "Developer Password";

  // The check boxes of the general part, top to bottom.
  enum class TBox { SaveDataFileName, SaveDsFileName, ApplyCorrections, UseComponents, OutputElements, OutputCumulate };
  static constexpr int NBoxes = 6;
  static const std::array<const char*, NBoxes> BoxCaptions;
  static constexpr const char* CsvDelimiterCaption = "CSV files delimiter (';' for some non-English Windows versions)";
  static constexpr const char* DecimalSeparatorCaption = "Decimal Separator (',' for some non-English Windows versions)";
  static constexpr const char* ReferenceBufferCaption = "Reference Oxygen Buffer for lg(fO2) output";

  // The edits of the developer part: caption, range and decimals shown.
  struct TDeveloperEdit {
    const char* Caption;
    double TParameters::*Field;
    double Min, Max;
    int Decimals;
  };
  static constexpr int NDeveloperEdits = 14;
  static const std::array<TDeveloperEdit, NDeveloperEdits> DeveloperEdits;

  // On show: working copies of every value; accessCode is the code that opens developer mode.
  TFrm_Options(const TContext& ctx, std::string accessCode);

  bool Checked(TBox box) const;
  void Click(TBox box, bool checked);

  std::string CsvDelimiterText, DecimalSeparatorText;
  // Leaving either edit: a single "," or ";" (delimiter), "," or "." (separator); anything else
  // becomes "," (".").
  void LeaveCsvDelimiter();
  void LeaveDecimalSeparator();

  // The SName of every buffer in registry order, and the chosen one.
  const std::vector<std::string>& Buffers() const { return buffers_; }
  std::string ReferenceBuffer;

  std::array<std::string, NDeveloperEdits> DeveloperTexts;
  // Leaving a developer edit (or Enter in it): clamped and shown with its decimals.
  void LeaveDeveloperEdit(int index);

  bool DeveloperMode() const { return developer_; }
  int Width() const { return developer_ ? DeveloperWidth : GeneralWidth; }
  std::string DeveloperLabel() const { return developer_ ? ExitLabel : EnterLabel; }
  bool AccessCodeVisible() const { return accessCodeVisible_; }
  std::string AccessCodeText = AccessCodePlaceholder;
  // A click on the developer-mode label (or a caption sharing its handler): leaves developer
  // mode, or shows the access-code edit.
  void ClickDeveloperLabel();
  // Enter in the access-code edit: the matching code opens developer mode and hides the edit; the
  // edit then reads "Developer Password" again.
  void EnterAccessCode();

  // "OK": the copies go to the context (an access code still shown is tried first).
  void Ok(TContext& ctx);

 private:
  std::string accessCode_;
  TOptions options_;
  std::array<double, NDeveloperEdits> values_{};
  std::vector<std::string> buffers_;
  bool developer_ = false;
  bool accessCodeVisible_ = false;
};

}  // namespace magmarin
