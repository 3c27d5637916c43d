// LAST_RES.DAT: its layout read from hand-written files, the writer's exact round trip, and the
// check box that loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "models/registry.h"
#include "results/last_result.h"
#include "tests/temp_files.h"

namespace magmarin {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(LastResult, TheLayoutIsReadInItsOrderWithTheFollowedElements) {
  const fs::path dir = TempFolder("last_result_layout");
  const fs::path file = dir / "LAST_RES.DAT";
  // Radius, an ignored number, 12 oxides, the followed volatiles (H, S-) and traces (La), then one
  // separator and the name; numbers may be spread over lines.
  WriteText(
      file,
      "  120.5   7\n50.1 1.2 15 0.8 9 0.15\n10 12 2.5 0.2 0.1 0.05\n0.45 812\n6.5\tMI 12, olivine 3\r\n");
  TLastResult r;
  ASSERT_EQ(ReadLastResult(file.string(), {1, 3}, {21}, r), TLastResultRead::Read);
  EXPECT_DOUBLE_EQ(r.Radius, 120.5);
  const double oxides[] = {50.1, 1.2, 15, 0.8, 9, 0.15, 10, 12, 2.5, 0.2, 0.1, 0.05};
  for (size_t i = 0; i < NOxides; ++i) EXPECT_DOUBLE_EQ(r.Melt.Val[i], oxides[i]) << i;
  EXPECT_DOUBLE_EQ(r.Melt.Volatiles[volH].value, 0.45);
  EXPECT_DOUBLE_EQ(r.Melt.Volatiles[volSminus].value, 812);
  EXPECT_DOUBLE_EQ(r.Melt.Volatiles[volCplus].value, 0);
  EXPECT_DOUBLE_EQ(r.Melt.Trace_elements[20].value, 6.5);  // La
  EXPECT_EQ(r.Melt.Phase, "Melt");
  EXPECT_EQ(r.Name, "MI 12, olivine 3");

  // Read with other lists than it was written with, the numbers land elsewhere or the read fails.
  struct TCase {
    const char* What;
    std::vector<int> Volatiles, Traces;
    TLastResultRead Expected;
    const char* Name;
  };
  const TCase cases[] = {
      {"fewer followed: the rest of the line is the name", {1}, {}, TLastResultRead::Read, "812"},
      {"more followed: a name is not a number", {1, 3, 5}, {21}, TLastResultRead::Damaged, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TLastResult other;
    EXPECT_EQ(ReadLastResult(file.string(), c.Volatiles, c.Traces, other), c.Expected);
    EXPECT_EQ(other.Name, c.Name);
  }
  TLastResult fewer;
  EXPECT_EQ(ReadLastResult((dir / "none.DAT").string(), {}, {}, fewer), TLastResultRead::NotOpened);
  WriteText(dir / "bad.DAT", "150 0 50 1 15 0 9 0.1 10 12 x 0.2 0.1 0.1 name");
  EXPECT_EQ(ReadLastResult((dir / "bad.DAT").string(), {}, {}, fewer), TLastResultRead::Damaged);
  fs::remove_all(dir);
}

TEST(LastResult, DamageIsRefusedWithItsLineAndField) {
  // Fields in file order: radius, ignored, SiO2 ... Cr2O3, then H2O (volatile 1) and La (trace 21).
  const fs::path dir = TempFolder("last_result_damage");
  const std::string file = (dir / "LAST_RES.DAT").string();
  const std::string good[] = {"150", "-7", "50", "1", "15", "0.8", "9", "0.15", "10", "12", "2.5", "0.2", "0.1", "0.05",
                              "0.45", "6.5"};
  struct TCase {
    size_t Field;  // position of the damaged number; with Text empty the file stops before it
    const char* Text;
    const char* Reason;  // after the file's name
  };
  const TCase cases[] = {
      {8, "-3", ", line 2, MgO: -3 is negative"},
      {2, "nan", ", line 2, SiO2: \"nan\" is not a finite number"},
      {6, "NaN", ", line 2, FeO: \"NaN\" is not a finite number"},
      {13, "inf", ", line 2, Cr2O3: \"inf\" is not a finite number"},
      {12, "1e999", ", line 2, P2O5: \"1e999\" is not a finite number"},
      {0, "-150", ", line 1, the radius: -150 is negative"},
      {14, "-1", ", line 3, H2O: -1 is negative"},
      {15, "-0.5", ", line 3, La: -0.5 is negative"},
      {15, "", ", line 3: the file ends before La"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string text;
    for (size_t i = 0; i < std::size(good); ++i) {
      if (i == c.Field && *c.Text == 0) break;
      text += i == c.Field ? c.Text : good[i];
      text += i == 1 || i == 13 ? "\n" : " ";
    }
    WriteText(file, *c.Text == 0 ? text : text + "name\n");
    TLastResult read;
    read.Name = "untouched";
    std::string reason;
    EXPECT_EQ(ReadLastResult(file, {1}, {21}, read, reason), TLastResultRead::Damaged);
    EXPECT_EQ(reason, file + c.Reason);
    EXPECT_EQ(read.Name, "untouched");
  }
  // The same numbers undamaged are read; the ignored second number may be negative.
  std::string text;
  for (size_t i = 0; i < std::size(good); ++i) text += std::string(good[i]) + (i == 1 || i == 13 ? "\n" : " ");
  WriteText(file, text + "name\n");
  TLastResult read;
  std::string reason;
  ASSERT_EQ(ReadLastResult(file, {1}, {21}, read, reason), TLastResultRead::Read) << reason;
  EXPECT_EQ(read.Name, "name");
  fs::remove_all(dir);
}

TEST(LastResult, WhatIsWrittenIsReadBackBitForBit) {
  const fs::path dir = TempFolder("last_result_roundtrip");
  struct TCase {
    const char* What;
    std::vector<int> Volatiles, Traces;
    std::string Name;
  };
  const TCase cases[] = {
      {"oxides only", {}, {}, "Sample 1"},
      {"volatiles and traces", {1, 2, 3, 4, 5, 6, 7}, {1, 17, 43}, "MI-3 (host Fo 88)"},
      {"empty name", {3}, {}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TAnalysis melt = EmptyAnalysis();
    melt.Phase = "Melt";
    for (size_t i = 0; i < NOxides; ++i) melt.Val[i] = (0.1 + 0.2) * static_cast<double>(i + 1) / 3;
    melt.Val[oxCr2O3] = std::numeric_limits<double>::denorm_min();
    for (int v : c.Volatiles) melt.Volatiles[static_cast<size_t>(v - 1)].value = 1e-5 * v + 1.0 / 7;
    for (int t : c.Traces) melt.Trace_elements[static_cast<size_t>(t - 1)].value = 1234.5678901234567 * t;
    const std::string file = (dir / "LAST_RES.DAT").string();
    std::string error;
    ASSERT_TRUE(WriteLastResult(file, 150.25, melt, c.Name, c.Volatiles, c.Traces, error)) << error;
    EXPECT_FALSE(fs::exists(file + ".part"));
    TLastResult back;
    ASSERT_EQ(ReadLastResult(file, c.Volatiles, c.Traces, back), TLastResultRead::Read);
    EXPECT_EQ(back.Radius, 150.25);
    EXPECT_EQ(back.Name, c.Name);
    EXPECT_EQ(std::memcmp(back.Melt.Val.data(), melt.Val.data(), sizeof melt.Val), 0);
    EXPECT_TRUE(back.Melt == melt);
  }
  fs::remove_all(dir);
}

TEST(LastResult, TheCheckBoxLoadsTheFileOrSaysWhyNot) {
  const fs::path dir = TempFolder("last_result_checkbox");
  TRecordingChannel ui;
  auto ctx = CreateContext(&ui);
  ctx->Options.Initial_Dir = dir.string();
  ctx->VolatileIndices = {1};

  // Missing: the first message, the option off, the melt cleared.
  ctx->Parameters.profile_conditions.PreviousResult = true;
  ctx->LastResultAssemblage.Data[0].Val[oxSiO2] = 40;
  EXPECT_FALSE(UseLastResult(*ctx, true));
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0],
            "File LAST_RES.DAT with the results of the previous calculation does not exist. You must perform "
            "calculations at least once to use this option.");
  EXPECT_FALSE(ctx->Parameters.profile_conditions.PreviousResult);
  EXPECT_EQ(ctx->LastResultAssemblage.Data[0], EmptyAnalysis());

  // Damaged after the radius: the second message, and the radius keeps its value.
  WriteText(dir / "LAST_RES.DAT", "99 0 50 1 15");
  EXPECT_FALSE(UseLastResult(*ctx, true));
  ASSERT_EQ(ui.Messages.size(), 2u);
  EXPECT_EQ(ui.Messages[1],
            "Cannot retrieve the results of the previous calculation from file LAST_RES.DAT: the file is "
            "damaged.\r" +
                (dir / "LAST_RES.DAT").string() + ", line 1: the file ends before Fe2O3");
  EXPECT_DOUBLE_EQ(ctx->Parameters.profile_conditions.size, 150);

  // Written by the program: read into the last-result assemblage and the radius.
  TAnalysis melt = EmptyAnalysis();
  melt.Val[oxSiO2] = 48.5;
  melt.Volatiles[volH].value = 0.8;
  std::string error;
  ASSERT_TRUE(WriteLastResult((dir / "LAST_RES.DAT").string(), 80, melt, "Inclusion 7", {1}, {}, error))
      << error;
  EXPECT_TRUE(UseLastResult(*ctx, true));
  EXPECT_EQ(ui.Messages.size(), 2u);
  EXPECT_TRUE(ctx->Parameters.profile_conditions.PreviousResult);
  EXPECT_DOUBLE_EQ(ctx->Parameters.profile_conditions.size, 80);
  EXPECT_EQ(ctx->LastResultAssemblage.Name, "Inclusion 7");
  EXPECT_EQ(ctx->LastResultAssemblage.Data[0].Phase, "Melt");
  EXPECT_DOUBLE_EQ(ctx->LastResultAssemblage.Data[0].Val[oxSiO2], 48.5);
  EXPECT_DOUBLE_EQ(ctx->LastResultAssemblage.Data[0].Volatiles[volH].value, 0.8);

  // Unchecking only switches the option off.
  EXPECT_FALSE(UseLastResult(*ctx, false));
  EXPECT_FALSE(ctx->Parameters.profile_conditions.PreviousResult);
  EXPECT_DOUBLE_EQ(ctx->LastResultAssemblage.Data[0].Val[oxSiO2], 48.5);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace magmarin
