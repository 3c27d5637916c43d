// The rules of the "Oxygen Buffers" dialog: what it offers, the single choice and what Ok stores.
#include <gtest/gtest.h>

#include "tests/chemistry/redox_fixture.h"
#include "ui/forms/buffer_dialog.h"

namespace magmarin {
namespace {

using testing_redox::BufferRef;
using testing_redox::RedoxRegistry;

class BufferDialog : public ::testing::Test {
 protected:
  std::unique_ptr<TRegistry> reg = RedoxRegistry();
  TFugacity_control settings;
  void SetUp() override {
    settings.NBuf = BufferRef(*reg, "Ni-NiO");
    settings.BufShift = 1.5;
    settings.Fe3Fo = true;
    settings.A_fe3Fo = 3;
  }
};

TEST_F(BufferDialog, ShowsEveryBufferAndTheCurrentChoice) {
  TBufferDialogRules d(*reg, settings);
  EXPECT_STREQ(TBufferDialogRules::Caption, "Oxygen Buffers");
  EXPECT_STREQ(TBufferDialogRules::ShiftLabel, "Buffer shift (log units):");
  const std::vector<std::string> expected = {"Ni-NiO", "QFM", "WM", "Fe-W", "MH", "Co-CoO", "Fe3=0", "QFFe"};
  EXPECT_EQ(d.Items(), expected);
  EXPECT_EQ(d.CheckedIndex(), 0);
  EXPECT_EQ(d.ShiftText, "1.5");
}

TEST_F(BufferDialog, CheckingOneUnchecksTheOthers) {
  TBufferDialogRules d(*reg, settings);
  d.SetChecked(4, true);
  EXPECT_EQ(d.CheckedIndex(), 4);
  EXPECT_FALSE(d.IsChecked(0));
  d.SetChecked(1, true);
  EXPECT_TRUE(d.IsChecked(1));
  EXPECT_FALSE(d.IsChecked(4));
  d.SetChecked(4, false);  // not the checked one: nothing changes
  EXPECT_EQ(d.CheckedIndex(), 1);
  d.SetChecked(1, false);
  EXPECT_EQ(d.CheckedIndex(), -1);
  d.SetChecked(99, true);  // out of range: ignored
  EXPECT_EQ(d.CheckedIndex(), -1);
}

TEST_F(BufferDialog, Fe3ZeroAlwaysShowsShiftZero) {
  settings.NBuf = BufferRef(*reg, "Fe3=0");
  settings.BufShift = 2;
  TBufferDialogRules d(*reg, settings);
  EXPECT_EQ(d.ShiftText, "0");
  EXPECT_EQ(d.Ok().BufShift, 0);
  EXPECT_EQ(d.Cancel().BufShift, 2);  // only what Ok stores changes
}

TEST_F(BufferDialog, OkSwitchesToBufferModeWithTheClampedShift) {
  struct TCase {
    const char* text;
    double stored;
  };
  // Unreadable text loses characters from the end until it reads; an empty text gives the minimum.
  const TCase cases[] = {{"15", 10}, {"-12", -10}, {"0.25", 0.25}, {"2.5abc", 2.5}, {"", -10}, {"abc", -10}};
  for (const TCase& c : cases) {
    TBufferDialogRules d(*reg, settings);
    d.SetChecked(4, true);
    d.ShiftText = c.text;
    TFugacity_control ok = d.Ok();
    EXPECT_DOUBLE_EQ(ok.BufShift, c.stored) << '"' << c.text << '"';
    EXPECT_EQ(reg->Resolve(ok.NBuf)->SName, "MH");
    EXPECT_TRUE(ok.buffer);
    EXPECT_FALSE(ok.Fe3Fo);
    EXPECT_FALSE(ok.Fe_ratio);
    EXPECT_FALSE(ok.Fe3_separate);
    EXPECT_EQ(ok.A_fe3Fo, 3);  // the rest of the record is kept
  }
}

TEST_F(BufferDialog, OkWithNothingCheckedKeepsBufferAndShift) {
  TBufferDialogRules d(*reg, settings);
  d.SetChecked(0, false);
  d.ShiftText = "7";
  TFugacity_control ok = d.Ok();
  EXPECT_TRUE(ok.buffer);
  EXPECT_FALSE(ok.Fe3Fo);
  EXPECT_EQ(ok.NBuf, settings.NBuf);
  EXPECT_EQ(ok.BufShift, 1.5);
  EXPECT_EQ(d.Cancel(), settings);
}

}  // namespace
}  // namespace magmarin
