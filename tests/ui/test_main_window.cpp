// The main window under Qt's offscreen platform: the pages share the records, the edits clamp,
// Start without a model gives the engine's message, a run from the window writes the same tables
// and report as `magmarin run`, and closing the window during a run stops it cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/library.h"
#include "models/registry.h"
#include "results/data_file.h"
#include "tests/ui/forms/context_snapshot.h"
#include "tests/ui/window_fixture.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/widgets.h"
#include "ui/window_channel.h"

namespace magmarin::ui {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using namespace window_tests;

TEST_F(MainWindowTest, CompositionTypedOnOnePageShowsOnEveryPage) {
  auto* forward = Find<QTableWidget>("edt_compos_3");
  forward->item(0, oxMgO)->setText("12.5");  // what the cell editor commits
  forward->item(0, oxMnO)->setText("");
  const double silica = StartMelt(*ctx).Val[oxSiO2];
  forward->item(0, oxSiO2)->setText("abc");
  EXPECT_DOUBLE_EQ(StartMelt(*ctx).Val[oxMgO], 12.5);
  // Letters are refused with a note, the oxide keeping its content; an empty cell is not determined.
  EXPECT_FALSE(StartMelt(*ctx).Und[oxSiO2]);
  EXPECT_DOUBLE_EQ(StartMelt(*ctx).Val[oxSiO2], silica);
  EXPECT_THAT(window->Notice().toStdString(), HasSubstr("SiO2: \"abc\" is not a number"));
  EXPECT_TRUE(StartMelt(*ctx).Und[oxMnO]);
  for (const char* name : {"edt_compos_3", "edt_compos_2", "edt_compos_1", "edt_compos_5"}) {
    SCOPED_TRACE(name);
    auto* grid = Find<QTableWidget>(name);
    EXPECT_EQ(grid->item(0, oxMgO)->text(), "12.50");
    EXPECT_EQ(grid->item(0, oxSiO2)->text(), QString::number(silica, 'f', 2));
    EXPECT_EQ(grid->item(0, oxMnO)->text(), "n.d.");
  }
  // The H2O cell follows H and shows on every page too.
  Find<QTableWidget>("edit_H2O_1")->item(0, volH)->setText("3");
  EXPECT_EQ(Find<QTableWidget>("edit_H2O_5")->item(0, volH)->text(), "3.00");
  EXPECT_TRUE(IsVolatileIncluded(" H", ctx->VolatileIndices));
  EXPECT_THAT(Find<QWidget>("trace_included_2")->property("text").toString().toStdString(), HasSubstr("*"));
}

TEST_F(MainWindowTest, BeforeAnyRunThePlotsAreThoseOfThePageShown) {
  const std::pair<TPage, TPlotKind> pages[] = {{TPage::OlivineMI, TPlotKind::Inclusions},
                                               {TPage::MLA, TPlotKind::MLA},
                                               {TPage::Reverse, TPlotKind::Reverse},
                                               {TPage::Crystallisation, TPlotKind::Forward}};
  for (const auto& [page, kind] : pages) {
    window->PageControl()->setCurrentIndex(static_cast<int>(page));
    EXPECT_EQ(window->Plots()->Kind(), kind) << static_cast<int>(page);
  }
}

TEST_F(MainWindowTest, CellEditorTakesACommaAsPointAndEnterMovesOn) {
  auto* grid = Find<QTableWidget>("edt_compos_3");
  grid->setFocus();
  grid->setCurrentCell(0, oxFeO);
  grid->editItem(grid->item(0, oxFeO));
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "8,2a.5");  // "a" and the second separator are dropped
  EXPECT_EQ(editor->text(), "8.25");
  EXPECT_EQ(window->Notice(), "FeO: only a number can be typed here; \"a\" was not taken.");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(StartMelt(*ctx).Val[oxFeO], 8.25);
  EXPECT_EQ(grid->currentColumn(), oxMnO);
  EXPECT_EQ(Find<QTableWidget>("edt_compos_1")->item(0, oxFeO)->text(), "8.25");
}

TEST_F(MainWindowTest, ModelsGridOpensTheModelDialogAndTheChoiceShowsOnBothPages) {
  const TSetOfModels& plagioclase = ctx->Registry().MineralSet(phPlagioclase);
  const int chosen = 2;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Select a model for Plagioclase");
    auto* grid = dialog->findChild<QTableWidget*>("ModelGrid");
    ASSERT_NE(grid, nullptr);
    emit grid->cellClicked(chosen, 1);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  auto* forward = Find<QTableWidget>("lst_models_3");
  emit forward->cellClicked(phPlagioclase - 1, 1);
  EXPECT_EQ(ctx->SelectedMineralModels[phPlagioclase - 1], TModelRef::Mineral(phPlagioclase, chosen));
  const QString shortName = QString::fromStdString(Trim(plagioclase.At(chosen)->SNameShort));
  EXPECT_EQ(forward->item(phPlagioclase - 1, 1)->text(), shortName);
  EXPECT_EQ(Find<QTableWidget>("lst_models_2")->item(phPlagioclase - 1, 1)->text(), shortName);
  EXPECT_THAT(ctx->ParametersStatus, HasSubstr("modified"));
}

TEST_F(MainWindowTest, PressureDialogKeepsATypedPressureAndSetsAGradient) {
  auto answer = [](const char* constant, int mode, const char* gradient) {
    QTimer::singleShot(0, [=] {
      QWidget* d = QApplication::activeModalWidget();
      ASSERT_NE(d, nullptr);
      d->findChild<QLineEdit*>("ConstantPressure")->setText(constant);
      d->findChild<QLineEdit*>("Gradient")->setText(gradient);
      d->findChild<QRadioButton*>(QString("PressureMode%1").arg(mode))->click();
      d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
  };
  auto* link = Find<TLinkLabel>("Pressure_adv_3");
  answer("2", 0, "0");
  emit link->clicked();
  const TPressureSettings& p = ctx->StartAssemblage.Parameters.pressure;
  EXPECT_DOUBLE_EQ(p.value, 2);
  EXPECT_EQ(link->text(), "Keep constant");
  EXPECT_EQ(Find<QLineEdit>("PressureEdit_1")->text(), "2");
  answer("3", 1, "5000");  // the gradient is clamped to 1000 bar per degree
  emit link->clicked();
  EXPECT_DOUBLE_EQ(p.value, 3);
  EXPECT_TRUE(p.Pressure_Grad);
  EXPECT_EQ(Find<TLinkLabel>("Pressure_adv_2")->text(), "dP/dT = 1000");
}

// Each settings dialog opened from its link: OK stores what the dialog names and every page
// redraws; Cancel leaves the whole context as it was.
struct TDialogCase {
  const char* Link;  // a link, or "Options" for the menu item
  std::function<void(QWidget*)> Edit;
  std::function<void(const TContext&)> Check;
  std::function<std::string(const TContext&)> Text;  // what another page's copy of the link shows
  const char* OtherLink;
};

std::vector<TDialogCase> DialogCases() {
  auto click = [](QWidget* d, const char* name) {
    auto* b = d->findChild<QAbstractButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  };
  auto type = [](QWidget* d, const char* name, const char* text) {
    auto* e = d->findChild<QLineEdit*>(name);
    ASSERT_NE(e, nullptr) << name;
    e->setText(text);
  };
  auto tick = [](QWidget* d, const char* list, int row) {
    auto* l = d->findChild<QListWidget*>(list);
    ASSERT_NE(l, nullptr) << list;
    l->item(row)->setCheckState(Qt::Checked);
  };
  return {
      {"Condition_3", [=](QWidget* d) { click(d, "Stop1"), type(d, "StopValue", "4000"); },
       [](const TContext& c) {
         EXPECT_TRUE(c.Parameters.stop_conditions.StopTemp);
         EXPECT_FALSE(c.Parameters.stop_conditions.StopFrac);
         EXPECT_EQ(c.Parameters.stop_conditions.LastTemp, 3000);
       },
       // The page's own stop (the reverse page keeps its own).
       [](const TContext& c) { return "Stop at: " + StopConditionText(c); }, "Condition_3"},
      {"Output_2", [=](QWidget* d) { click(d, "Output5"), type(d, "Interval5", "25"); },
       [](const TContext& c) {
         EXPECT_TRUE(c.Parameters.output_conditions.OutputTemp);
         EXPECT_EQ(c.Parameters.output_conditions.IntOfTemp, 25);
       },
       [](const TContext& c) { return OutputFrequencyText(c.Parameters.output_conditions); }, "Output_3"},
      {"_lst_buffers_models_3",
       [=](QWidget* d) { click(d, "FugacityMode1"), type(d, "FugacityRatio", "250"); },
       [](const TContext& c) {
         EXPECT_TRUE(c.Parameters.fugacity.Fe_ratio);
         EXPECT_FALSE(c.Parameters.fugacity.buffer);
         EXPECT_EQ(c.Parameters.fugacity.Fe2_Fe3_const, 100);
       },
       [](const TContext&) { return std::string("Fe2/Fe3 = 100"); }, "_lst_buffers_models_2"},
      {"Oxidation_models_3", [=](QWidget* d) { tick(d, "FeModels", 0), tick(d, "SModels", 3); },
       [](const TContext& c) {
         EXPECT_EQ(c.Registry().Resolve(c.Parameters.fugacity.ModFor_Fe_Oxidation)->SName,
                   "Sack et al. 1980");
         EXPECT_EQ(c.Registry().Resolve(c.Parameters.fugacity.ModFor_S_Oxidation)->SName, "Jugo 2009");
       },
       nullptr, nullptr},
      {"Saturation_models_1", [=](QWidget* d) { tick(d, "FluidModels", 1); },
       [](const TContext& c) {
         EXPECT_EQ(c.Registry().Resolve(c.Parameters.ModFor_Fluid_Saturation)->SName,
                   "Newman & Lowenstern 2002");
       },
       nullptr, nullptr},
      {"Density_5", [=](QWidget* d) { click(d, "DensityDialogItem1"); },
       [](const TContext& c) { EXPECT_EQ(c.Parameters.ModForDens, TModelForDensity::Nelson); },
       [](const TContext&) { return DensityText(TModelForDensity::Nelson); }, "Density_3"},
      {"Viscosity_3", [=](QWidget* d) { click(d, "ViscosityDialogItem1"); },
       [](const TContext& c) { EXPECT_EQ(c.Parameters.ModForVisc, TModelForViscosity::Giordano); },
       [](const TContext&) { return ViscosityText(TModelForViscosity::Giordano); }, "Viscosity_2"},
      {"Exclude_7", [=](QWidget* d) { click(d, "Limit1"), type(d, "LimitValue1", "50"); },
       [](const TContext& c) {
         EXPECT_TRUE(c.MineralOptions[phIlmenite - 1].T_limit);
         EXPECT_EQ(c.MineralOptions[phIlmenite - 1].LastT_lim, 100);
       },
       [](const TContext& c) { return ExclusionText(c.MineralOptions[phIlmenite - 1]); }, "Exclude_7"},
      {"Options", [=](QWidget* d) { type(d, "CsvDelimiter", ";"), type(d, "DeveloperEdit0", "5"); },
       [](const TContext& c) {
         EXPECT_EQ(c.Options.CSV_Delimiter, ';');
         EXPECT_EQ(c.Parameters.Taccuracy, 1);  // kept although the developer part is hidden
       },
       nullptr, nullptr},
  };
}

class SettingsDialogsFromLinks : public MainWindowTest {
 protected:
  void Open(const char* link) {
    if (std::string(link) == "Options") {
      for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == "Options") a->trigger();
      return;
    }
    emit Find<TLinkLabel>(link)->clicked();
  }
  // Answers the next modal dialog: the edits, then OK (or Cancel).
  void Answer(const std::function<void(QWidget*)>& edit, QDialogButtonBox::StandardButton button) {
    QTimer::singleShot(0, [=] {
      QWidget* d = QApplication::activeModalWidget();
      ASSERT_NE(d, nullptr);
      edit(d);
      d->findChild<QDialogButtonBox*>()->button(button)->click();
    });
  }
};

TEST_F(SettingsDialogsFromLinks, CancelLeavesTheWholeContext) {
  for (const TDialogCase& c : DialogCases()) {
    SCOPED_TRACE(c.Link);
    const testing_forms::TContextSnapshot before(*ctx);
    Answer(c.Edit, QDialogButtonBox::Cancel);
    Open(c.Link);
    EXPECT_TRUE(testing_forms::TContextSnapshot(*ctx) == before);
  }
}

TEST_F(SettingsDialogsFromLinks, OkStoresAndThePagesRedraw) {
  for (const TDialogCase& c : DialogCases()) {
    SCOPED_TRACE(c.Link);
    Answer(c.Edit, QDialogButtonBox::Ok);
    Open(c.Link);
    c.Check(*ctx);
    if (c.Text) {
      EXPECT_EQ(Find<TLinkLabel>(c.OtherLink)->text().toStdString(), c.Text(*ctx));
    }
  }
  EXPECT_THAT(ctx->ParametersStatus, HasSubstr("modified"));
}

TEST_F(SettingsDialogsFromLinks, ADoubleClickedSampleBecomesTheStartingMelt) {
  const QString data = dir.filePath("melts.csv");
  {
    std::ofstream out(data.toStdString());
    out << "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,H2O_wt%\n"
           "M1,50.1,1.2,15.3,9.1,0.15,8.2,11.9,2.6,0.3,0.1,0\n"
           "M2,49.0,1.0,16.0,8.5,0.17,9.9,12.0,2.4,0.25,0.12,1.5\n";
  }
  ASSERT_TRUE(ReadDataFile(*ctx, data.toStdString()));
  window->UpdateComponents(false);
  const testing_forms::TContextSnapshot before(*ctx);
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  emit Find<TLinkLabel>("Select_Analysis_3")->clicked();
  EXPECT_TRUE(testing_forms::TContextSnapshot(*ctx) == before);  // closed without a choice

  QTimer::singleShot(0, [] {
    QWidget* d = QApplication::activeModalWidget();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Select analysis");
    auto* grid = d->findChild<QTableWidget*>("AnalysesGrid");
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->horizontalHeaderItem(13)->text(), "Fo_host");  // opened from the inclusion page
    EXPECT_EQ(grid->horizontalHeaderItem(15)->text(), "H2O_wt%");
    emit grid->cellDoubleClicked(1, 0);
  });
  emit Find<TLinkLabel>("Select_Analysis_5")->clicked();
  EXPECT_EQ(ctx->StartAssemblage.Name, "M2");
  EXPECT_EQ(Find<QLineEdit>("Sample_Name_3")->text(), "M2");
  EXPECT_EQ(Find<QTableWidget>("edt_compos_2")->item(0, 0)->text(), "49.00");
  EXPECT_EQ(Find<QTableWidget>("edit_H2O_1")->item(0, 0)->text(), "1.50");
  EXPECT_TRUE(IsVolatileIncluded(" H", ctx->VolatileIndices));
}

TEST_F(MainWindowTest, CtrlVPastesARowIntoTheCompositionGrid) {
  QGuiApplication::clipboard()->setText("49   1.5  16 \t");
  auto* grid = Find<QTableWidget>("edt_compos_2");
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
  const TAnalysis& melt = StartMelt(*ctx);
  EXPECT_DOUBLE_EQ(melt.Val[oxSiO2], 49);
  EXPECT_DOUBLE_EQ(melt.Val[oxTiO2], 1.5);
  EXPECT_DOUBLE_EQ(melt.Val[oxAl2O3], 16);
  EXPECT_EQ(Find<QTableWidget>("edt_compos_5")->item(0, oxAl2O3)->text(), "16.00");
  // The row stays on the clipboard, to be pasted again elsewhere.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "49   1.5  16 \t");
}

TEST_F(MainWindowTest, EditsFilterKeysAndClampWhenLeft) {
  auto* pressure = Find<QLineEdit>("PressureEdit_3");
  pressure->setFocus();
  pressure->selectAll();
  QTest::keyClicks(pressure,
                   "1,5x,-");  // the comma becomes a point, letters and a second separator are dropped
  EXPECT_EQ(pressure->text(), "1.5-");
  EXPECT_EQ(window->Notice(), "Pressure: only a number can be typed here; \"x\" was not taken.");
  QTest::keyClick(pressure, Qt::Key_Return);  // Enter moves to the start button and leaves the edit
  EXPECT_TRUE(window->StartButton()->hasFocus());
  EXPECT_DOUBLE_EQ(ctx->StartAssemblage.Parameters.pressure.value, 1.5);
  EXPECT_EQ(Find<QLineEdit>("PressureEdit_2")->text(), "1.5");

  const struct {
    const char* Edit;
    const char* Typed;
    const char* Shown;
  } cases[] = {{"PressureEdit_1", "250", "100"}, {"PressureEdit_3", "0", "0.001"},
               {"CalcStepEdit_3", "30", "25"},   {"Host_Ol_5", "0", "0.01"},
               {"MI_Size", "5000", "1000"},      {"MI_Cool_Interval", "0", "1"},
               {"Cool_rate", "-5000", "-1000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Edit);
    auto* edit = Find<QLineEdit>(c.Edit);
    edit->setText(c.Typed);
    emit edit->editingFinished();
    EXPECT_EQ(edit->text(), c.Shown);
  }
  EXPECT_DOUBLE_EQ(ctx->Parameters.CalcStep, 25);
  EXPECT_DOUBLE_EQ(ctx->StartAssemblage.MI_param.Host_comp, 0.01);
  EXPECT_DOUBLE_EQ(ctx->Parameters.profile_conditions.Cool_Rate, -1000);
  EXPECT_THAT(ctx->ParametersStatus, HasSubstr("modified"));

  // The pressure floor: 0.05 kbar with the Newman & Lowenstern model and H2O in the melt shows 0.1.
  ctx->Parameters.ModFor_Fluid_Saturation =
      ctx->Registry().RefOf(ctx->Registry().SaturationModels.getByName("Newman & Lowenstern 2002"));
  StartMelt(*ctx).Volatiles[volH].value = 2;
  auto* p = Find<QLineEdit>("PressureEdit_3");
  p->setText("0.05");
  emit p->editingFinished();
  EXPECT_EQ(p->text(), "0.1");
}

TEST_F(MainWindowTest, StartWithoutAModelIsStoppedBeforeTheRun) {
  for (TModelRef& m : ctx->SelectedMineralModels) m = {};
  Settings(25, 5, "nomodel");
  QString shown;
  WhenModal([&](QWidget* d) {
    EXPECT_EQ(d->objectName(), "RunCheckDialog");
    shown = d->findChild<QLabel*>("RunCheckText")->text();
    EXPECT_EQ(d->findChild<QPushButton*>("GoOn"), nullptr);  // nothing can go on without a mineral
    d->findChild<QPushButton*>("CancelRun")->click();
  });
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  EXPECT_THAT(shown.toStdString(), HasSubstr("No silicate or oxide mineral has a model"));
  EXPECT_FALSE(window->Running());
  EXPECT_EQ(window->RunsStarted(), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(QFile::exists(dir.filePath("nomodel_FRAC__.csv")));
}

TEST_F(MainWindowTest, RunFromTheWindowWritesTheTablesOfTheCommandLine) {
  Settings(25, 5, "gui");
  Start();
  WaitForRun();
  EXPECT_TRUE(messages.empty()) << messages.front();

  QProcess cli;
  // The window's context of this test chooses olivine alone.
  cli.start(MAGMARIN_EXE,
            {"run", "--calc", "fractional", "--model", "plagioclase=none", "--model", "clinopyroxene=none",
             "--stop", "frac=25", "--output", "frac=5", "--out", dir.filePath("cli")});
  ASSERT_TRUE(cli.waitForFinished(120000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

  for (const char* suffix : {"_FRAC__.csv", "_FRAC__EL.csv"}) {
    SCOPED_TRACE(suffix);
    const auto gui = Lines(dir.filePath(QString("gui") + suffix));
    const auto cmd = Lines(dir.filePath(QString("cli") + suffix));
    ASSERT_EQ(gui.size(), cmd.size());
    ASSERT_GE(gui.size(), 6u);  // the header and a row per 5 % up to 25 %
    const auto header = Cells(gui[0]);
    for (size_t r = 0; r < gui.size(); ++r) {
      const auto a = Cells(gui[r]), b = Cells(cmd[r]);
      ASSERT_EQ(a.size(), b.size()) << "row " << r;
      for (size_t c = 0; c < a.size(); ++c) {
        if (r > 0 && header[c] == "Time") continue;  // elapsed seconds differ from run to run
        EXPECT_EQ(a[c], b[c]) << "row " << r << ", " << header[c];
      }
    }
  }
  // The report in the output pane is the command line's standard output, line for line, after the
  // record of the run both open it with (version, how it was asked, the melt, changed settings),
  // which names the face that asked.
  auto withoutRecord = [](QString report) {
    while (report.endsWith('\n')) report.chop(1);
    for (;;) {
      const qsizetype eol = report.indexOf('\n');
      const QString first = report.left(eol);
      const bool provenance = first.startsWith("Program: ") || first.startsWith("Command line: ") ||
                              first.startsWith("Melt: ") || first.startsWith("Data file: ") ||
                              first.startsWith("Settings") || first.startsWith("   ");
      if (!provenance || eol < 0) break;
      report.remove(0, eol + 1);
    }
    return report;
  };
  const QString report = window->Output()->toPlainText();
  EXPECT_TRUE(report.startsWith("Program: "));
  EXPECT_EQ(withoutRecord(report).toStdString(),
            withoutRecord(QString::fromUtf8(cli.readAllStandardOutput())).toStdString());
  // The plots received every reported step, the last one at the stop: 25 % of the initial mass
  // crystallised as olivine, the melt at the table's last MgO.
  const auto rows = Lines(dir.filePath("gui_FRAC__.csv"));
  // Every reported step and the melt at its liquidus.
  EXPECT_EQ(window->Plots()->PointCount(), static_cast<int>(rows.size()) - 1 + 1);
  const TPlotPoint& last = window->Plots()->LastPoint();
  EXPECT_NEAR(last.Crystallised, 25, 0.05);
  EXPECT_NEAR(last.Amount[phOlivine], 25, 0.05);
  const auto header = Cells(rows[0]);
  // The melt amount is per 100 g of the starting melt and holds the oxygen taken up from the
  // buffer, so it is the table's, not 100 - 25.
  const size_t meltAmount = std::find(header.begin(), header.end(), "Melt_%_magma") - header.begin();
  ASSERT_LT(meltAmount, header.size());
  EXPECT_NEAR(last.Amount[phMelt], std::stod(Cells(rows.back())[meltAmount]), 1e-9);
  const size_t mgo = std::find(header.begin(), header.end(), "  MgO_melt") - header.begin();
  ASSERT_LT(mgo, header.size());
  EXPECT_DOUBLE_EQ(last.Melt[oxMgO], std::stod(Cells(rows.back())[mgo]));

  // The plots are saved as PNG and SVG.
  EXPECT_TRUE(window->Plots()->SavePlot(dir.filePath("plot.png")));
  EXPECT_TRUE(window->Plots()->SavePlot(dir.filePath("plot.svg")));
  EXPECT_FALSE(QImage(dir.filePath("plot.png")).isNull());
  QFile svg(dir.filePath("plot.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  EXPECT_TRUE(svg.readAll().contains("<svg"));
}

TEST_F(MainWindowTest, ClosingTheWindowDuringARunStopsItAndKeepsFinishedRows) {
  Settings(25, 1, "closing");
  ctx->Parameters.CalcStep = 0.0005;  // a run of some seconds
  Start();
  const QString table = dir.filePath("closing_FRAC__.csv");
  ASSERT_TRUE(WaitUntil([&] { return Lines(table).size() >= 4; }));
  window->close();
  EXPECT_FALSE(window->Running());
  const auto lines = Lines(table);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_LT(lines.size(), 27u) << "the run went on to its stop";
  const size_t cells = Cells(lines[0]).size();
  for (size_t r = 1; r < lines.size(); ++r) EXPECT_EQ(Cells(lines[r]).size(), cells) << "row " << r;
  // The last row ended with its line end: no half row.
  QFile f(table);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().endsWith('\n'));
  window.reset();  // no message box waits for the closed window
  EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, TheStartButtonInterruptsARun) {
  Settings(25, 1, "interrupted");
  ctx->Parameters.CalcStep = 0.0005;
  Start();
  const QString table = dir.filePath("interrupted_FRAC__.csv");
  ASSERT_TRUE(WaitUntil([&] { return Lines(table).size() >= 3; }));
  ASSERT_TRUE(WaitUntil([&] { return window->StartButton()->isEnabled(); }));
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  // At once: the message and the caption; a new run waits for this one to end.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Calculations terminated");
  EXPECT_EQ(window->StartButton()->text(), "Start calculations");
  EXPECT_TRUE(Find<QTableWidget>("lst_models_3")->isEnabled());
  WaitForRun();
  EXPECT_TRUE(window->StartButton()->isEnabled());
  EXPECT_EQ(messages.size(), 1u);  // an interrupted run shows nothing else
  EXPECT_LT(Lines(table).size(), 27u);
  // Its record says so: the table is not taken for that of a whole run.
  QFile record(dir.filePath("interrupted_FRAC_run.txt"));
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  EXPECT_THAT(record.readAll().toStdString(), HasSubstr("Outcome: interrupted"));
}

// A worker's question waits on its thread until the user has answered on the window's thread.
TEST(WindowChannel, QuestionsWaitForTheAnswerAndFollowTheLinesBeforeThem) {
  App();
  TWindowChannel channel;
  QStringList shown;
  channel.OnReport = [&](const QStringList& l) { shown << l; };
  channel.OnAsk = [&](const QString& q) {
    shown << "asked: " + q;
    return TAbortIgnore::Ignore;
  };
  std::atomic<bool> answered{false};
  TAbortIgnore answer = TAbortIgnore::Abort;
  std::thread worker([&] {
    channel.ReportLine("line 1");
    answer = channel.AskAbortOrIgnore("Abort or Ignore?");
    answered = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return answered.load(); }, 10));
  worker.join();
  EXPECT_EQ(answer, TAbortIgnore::Ignore);
  EXPECT_EQ(shown, QStringList({"line 1", "asked: Abort or Ignore?"}));
  // A closing window answers Abort without asking.
  channel.SetClosing();
  EXPECT_EQ(channel.AskAbortOrIgnore("again?"), TAbortIgnore::Abort);
  EXPECT_EQ(shown.size(), 2);
}

TEST_F(MainWindowTest, WholeFileRunCountsItsSamples) {
  const QString data = dir.filePath("melts.csv");
  {
    std::ofstream out(data.toStdString());
    out << "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n"
           "M1,50.1,1.2,15.3,9.1,0.15,8.2,11.9,2.6,0.3,0.1\n"
           "M2,49.0,1.0,16.0,8.5,0.17,9.9,12.0,2.4,0.25,0.12\n"
           "M3,48.5,1.0,14.0,10.0,0.2,11.0,11.0,2.0,0.2,0.1\n";
  }
  ASSERT_TRUE(ReadDataFile(*ctx, data.toStdString()));
  ctx->Options.DataFromFile = true;
  ctx->Options.DatafileName = data.toStdString();
  Settings(10, 5, "file");
  EXPECT_TRUE(Find<QCheckBox>("chk_all_file_3")->isEnabled());
  QTest::mouseClick(Find<QCheckBox>("chk_all_file_3"), Qt::LeftButton);
  ASSERT_TRUE(ctx->Options.WholeFile);
  EXPECT_THAT(window->windowTitle().toStdString(), HasSubstr(QFileInfo(data).fileName().toStdString()));
  EXPECT_THAT(window->windowTitle().toStdString(), Not(HasSubstr("Memory")));
  Start();
  WaitForRun();
  EXPECT_TRUE(messages.empty()) << messages.front();
  auto* progress = Find<QWidget>("SampleProgress");
  EXPECT_EQ(progress->property("maximum").toInt(), 3);
  EXPECT_EQ(progress->property("value").toInt(), 3);
  const auto rows = Lines(dir.filePath("file_FRAC__.csv"));
  EXPECT_EQ(window->Plots()->PointCount(), static_cast<int>(rows.size()) - 1 + 3);  // and 3 liquidus points
  EXPECT_THAT(rows.back(), HasSubstr("M3"));
}

// A message of the program fits the screen however long it is (the text scrolls, OK stays in view),
// and the program's traces of where it stopped are behind "Details", not in the message.
TEST_F(MainWindowTest, MessagesFitTheScreenAndKeepTracesBehindDetails) {
  channel.OnMessage = [this](const QString& t, TMessageKind k) { window->ReceiveMessage(t, k); };
  QStringList many;
  for (int i = 0; i < 300; ++i)
    many << QString("Sample S-%1: a warning of a model outside its calibration").arg(i);
  bool fits = false;
  WhenModal(
      [&](QWidget* d) {
        const QRect screen = d->screen()->availableGeometry();
        auto* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        EXPECT_LE(d->height(), screen.height());
        const QRect okInDialog(ok->mapTo(d, QPoint(0, 0)), ok->size());
        fits = ok->isVisible() && d->rect().contains(okInDialog);
        EXPECT_THAT(static_cast<TMessageDialog*>(d)->text().toStdString(), HasSubstr("S-299"));
        ok->click();
      },
      "MessageBox");
  window->ReceiveMessage(many.join("\n\n"), TMessageKind::Warning);
  EXPECT_TRUE(fits);

  const QString internal =
      "Analysis B-1. Assessed in CheckTanalysis_NegVal: Ca content < 0 wt% ,. Calculation stopped.\rCalled "
      "from SubtractMineral.pre_subtract for the melt composition (step 12). Mineral Olivine";
  QString shown, details;
  WhenModal(
      [&](QWidget* d) {
        shown = static_cast<TMessageDialog*>(d)->text();
        details = static_cast<TMessageDialog*>(d)->details();
        EXPECT_NE(d->findChild<QPushButton*>("MessageDetailsButton"), nullptr);
        static_cast<QDialog*>(d)->accept();
      },
      "MessageBox");
  window->ReceiveMessage(internal, TMessageKind::Information);
  EXPECT_THAT(shown.toStdString(), HasSubstr("Ca content < 0 wt%"));
  EXPECT_THAT(shown.toStdString(), Not(HasSubstr("Called from")));
  EXPECT_THAT(shown.toStdString(), Not(HasSubstr("CheckTanalysis")));
  EXPECT_THAT(details.toStdString(), HasSubstr("SubtractMineral.pre_subtract"));
}

// The corrections sit beside the model choices: the button opens the H2O correction of the selected
// row's mineral with its law as a formula and the default coefficients; the grid's letters are
// explained under it.
TEST_F(MainWindowTest, TheCorrectionsButtonOpensTheH2OLawWithItsFormula) {
  auto* grid = Find<QTableWidget>("lst_models_3");
  EXPECT_THAT(Find<QLabel>("ModelsLegend_3")->text().toStdString(), HasSubstr("W: H2O (water) correction"));
  EXPECT_THAT(Find<QLabel>("LMA_Corr_Legend")->text().toStdString(), HasSubstr("P: pressure correction"));
  grid->setCurrentCell(phClinopyroxene - 1, 0);
  auto* button = Find<QPushButton>("Corrections_3");
  EXPECT_EQ(button->text(), "H2O and pressure corrections");
  QAction* h2o = nullptr;
  for (QAction* a : button->menu()->actions())
    if (a->objectName() == "H2OCorrection_3") h2o = a;
  ASSERT_NE(h2o, nullptr);
  EXPECT_EQ(h2o->text(), "H2O correction of Clinopyroxene...");
  QString formula, a;
  WhenModal(
      [&](QWidget* d) {
        formula = d->findChild<QLabel*>("H2OFormula")->text();
        a = d->findChild<QLineEdit*>("H2OEdit0")->text();
        static_cast<QDialog*>(d)->reject();
      },
      "H2OCorrectionDialog");
  h2o->trigger();
  EXPECT_THAT(formula.toStdString(), HasSubstr("A \u00B7 w^B"));
  EXPECT_THAT(formula.toStdString(), HasSubstr("Clinopyroxene"));
  EXPECT_EQ(a, "80");
}

TEST_F(MainWindowTest, OutputFollowsOnlyWhileOn) {
  auto* onOff = Find<QPushButton>("ButtonOnOff");
  EXPECT_TRUE(window->FollowOutput());
  QTest::mouseClick(onOff, Qt::LeftButton);
  EXPECT_FALSE(window->FollowOutput());
  EXPECT_EQ(onOff->text(), "Off");
  QTest::mouseClick(onOff, Qt::LeftButton);
  EXPECT_EQ(onOff->text(), "On");
  QTest::mouseClick(Find<QPushButton>("Clear_Results"), Qt::LeftButton);
  EXPECT_TRUE(window->Output()->toPlainText().isEmpty());
}

}  // namespace
}  // namespace magmarin::ui
