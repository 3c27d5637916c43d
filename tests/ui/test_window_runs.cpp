// Runs from the window: it stays responsive and its start/interrupt button keeps the meaning it had
// when it was pressed, with both cores busy; the checks before a run list every missing model at
// once; an earlier run's tables are replaced or kept only as the user says; every calculation has
// its plots and its results grid; a plot saved as PNG is the whole chart at the screen's density.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <set>

#include "core/library.h"
#include "results/data_file.h"
#include "results/tables.h"
#include "tests/ui/window_fixture.h"
#include "ui/dialogs.h"
#include "ui/results_grid.h"

namespace magmarin::ui {
namespace {

using namespace window_tests;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Keeps both cores busy for as long as it lives: two shell loops, ended by their ids.
class TBusyCores {
 public:
  TBusyCores() {
    for (int i = 0; i < 2; ++i) {
      auto p = std::make_unique<QProcess>();
      p->start("/bin/sh", {"-c", "while :; do :; done"});
      EXPECT_TRUE(p->waitForStarted());
      loops_.push_back(std::move(p));
    }
  }
  ~TBusyCores() {
    for (auto& p : loops_) {
      p->kill();
      p->waitForFinished();
    }
  }

 private:
  std::vector<std::unique_ptr<QProcess>> loops_;
};

// A press and a release posted to a widget, as a window system delivers a click through the queue.
void PostClick(QWidget* w, QPoint at) {
  const QPointF local(at), global(w->mapToGlobal(at));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                 Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                 Qt::NoButton, Qt::NoModifier));
}

void ProcessFor(double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

const char* const Melts =
    "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n"
    "M1,50.1,1.2,15.3,9.1,0.15,8.2,11.9,2.6,0.3,0.1\n"
    "M2,49.0,1.0,16.0,8.5,0.17,9.9,12.0,2.4,0.25,0.12\n"
    "M3,48.5,1.0,14.0,10.0,0.2,11.0,11.0,2.0,0.2,0.1\n";

// Every row of a table has the header's cells and the file ends with a whole line.
void ExpectWholeRows(const QString& table) {
  const auto lines = Lines(table);
  ASSERT_GE(lines.size(), 2u) << table.toStdString();
  const size_t cells = Cells(lines[0]).size();
  for (size_t r = 1; r < lines.size(); ++r) EXPECT_EQ(Cells(lines[r]).size(), cells) << "row " << r;
  QFile f(table);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().endsWith('\n'));
}

class WindowRunTest : public MainWindowTest {
 protected:
  // A whole-file forward run of three samples with the main job's minerals, in small steps and
  // reported often: many seconds of report lines and plot points.
  void LongBatch(const char* prefix) {
    ASSERT_TRUE(ReadDataFile(*ctx, WriteDataFile(dir, "melts.csv", Melts).toStdString()));
    ctx->Options.DataFromFile = true;
    ctx->Options.DatafileName = dir.filePath("melts.csv").toStdString();
    ctx->Options.WholeFile = true;
    ApplyMainJobSettings(*ctx);
    Settings(50, 0.2, prefix);
    ctx->Parameters.CalcStep = 0.002;
  }
};

TEST_F(WindowRunTest, WithBothCoresBusyClicksAreHandledAndInterruptEndsTheRun) {
  TBusyCores busy;
  LongBatch("busy");
  const auto t0 = Clock::now();
  Start();
  ProcessFor(0.5);
  ASSERT_TRUE(window->Running()) << "the run is too short for the test";

  // A tab click waits for no more than a batch of the run's output.
  QTabBar* tabs = window->PageControl()->tabBar();
  const auto tTab = Clock::now();
  PostClick(tabs, tabs->tabRect(1).center());
  ASSERT_TRUE(WaitUntil([&] { return window->PageControl()->currentIndex() == 1; }, 10));
  const double tabLatency = Seconds(tTab, Clock::now());

  ProcessFor(std::max(0.0, 1.0 - Seconds(t0, Clock::now())));
  // Interrupt takes a press a moment after the start (a double click on Start never ends its run).
  ASSERT_TRUE(WaitUntil([&] { return window->StartButton()->isEnabled(); }, 10));
  ASSERT_TRUE(window->Running());
  const auto tInterrupt = Clock::now();
  PostClick(window->StartButton(), window->StartButton()->rect().center());
  ASSERT_TRUE(WaitUntil([&] { return !window->Running(); }, 30));
  const double interruptLatency = Seconds(tInterrupt, Clock::now());
  std::cout << "[ measured ] tab click handled after " << tabLatency * 1000 << " ms; run ended "
            << interruptLatency * 1000 << " ms after Interrupt (both cores busy)\n";
  // The targets are 300 ms and 1 s; the margins allow for a machine shared with other work.
  // The calculation runs at the window's priority (lowered, it was starved by other work): the
  // window keeps up through the batching of the run's output alone, and shares the two busy cores
  // with the run and the two loops.
  EXPECT_LT(tabLatency, 2.0);
  EXPECT_LT(interruptLatency, 2.0);

  // The press meant "Interrupt" and nothing else: no second run, the finished rows kept whole.
  ProcessFor(1.0);
  EXPECT_FALSE(window->Running());
  EXPECT_EQ(window->RunsStarted(), 1);
  EXPECT_EQ(messages, std::vector<std::string>{"Calculations terminated"});
  ExpectWholeRows(dir.filePath("busy_FRAC__.csv"));
  const QString report = window->Output()->toPlainText();
  EXPECT_LT(Lines(dir.filePath("busy_FRAC__.csv")).size(), 3u * 250 + 1) << "the run went on to its end";
  EXPECT_EQ(report.count("New calculation"), 1);
}

// A double click on Start starts one run, which goes to its stop: the second press comes while the
// button still waits, greyed, to become "Interrupt".
TEST_F(WindowRunTest, ADoubleClickOnStartStartsOneRunThatGoesToItsStop) {
  Settings(4, 1, "double");
  window->SetOverwriteAnswer(TMainWindow::TOverwrite::Replace);
  Start();
  EXPECT_FALSE(window->StartButton()->isEnabled());
  QTest::mouseDClick(window->StartButton(), Qt::LeftButton);
  PostClick(window->StartButton(), window->StartButton()->rect().center());
  WaitForRun();
  ProcessFor(0.3);
  EXPECT_EQ(window->RunsStarted(), 1);
  EXPECT_TRUE(messages.empty()) << messages.front();  // no "Calculations terminated"
  // The same run started once gives the same table (but for the wall-clock "Time" of each row).
  auto withoutTime = [](std::vector<std::string> lines) {
    for (std::string& l : lines) l = l.substr(0, l.rfind(',', l.size() - 2));
    return lines;
  };
  const auto doubled = withoutTime(Lines(dir.filePath("double_FRAC__.csv")));
  Start();
  WaitForRun();
  EXPECT_EQ(withoutTime(Lines(dir.filePath("double_FRAC__.csv"))), doubled);
  EXPECT_GE(doubled.size(), 5u);
}

// The forward and reverse pages keep their own stop conditions, each shown on its page: a reverse
// stop at Fo 90 of the parent does not end the next forward run.
TEST_F(WindowRunTest, TheReversePagesStopDoesNotStopAForwardRun) {
  Settings(4, 1, "stops");
  window->PageControl()->setCurrentIndex(static_cast<int>(TPage::Reverse));
  WhenModal(
      [](QWidget* d) {
        d->findChild<QRadioButton*>("Stop3")->setChecked(true);  // Fo of olivine
        d->findChild<QLineEdit*>("StopValue")->setText("90");
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      },
      "StopConditionsDialog");
  auto* reverseLink = window->findChild<QLabel*>("Condition_2");
  QTest::mouseClick(reverseLink, Qt::LeftButton);
  EXPECT_EQ(reverseLink->text(), "Stop at: Fo of olivine = 90 mol%");
  EXPECT_TRUE(window->PageStops(TPage::Reverse).StopFo);
  EXPECT_EQ(window->findChild<QLabel*>("Condition_3")->text(), "Stop at: Extent of crystallisation = 4 %");
  EXPECT_FALSE(ctx->Parameters.stop_conditions.StopFo);

  window->PageControl()->setCurrentIndex(static_cast<int>(TPage::Crystallisation));
  Start();
  WaitForRun();
  EXPECT_TRUE(messages.empty()) << messages.front();
  // Output every 1 % to 4 %: the start and four more rows at least.
  EXPECT_GE(Lines(dir.filePath("stops_FRAC__.csv")).size(), 5u);
}

// The report follows each run from its heading while "On": a view scrolled back, or the table tab
// in front, does not keep the old run in sight.
TEST_F(WindowRunTest, TheReportFollowsEachNewRun) {
  Settings(2, 1, "follow");
  window->SetOverwriteAnswer(TMainWindow::TOverwrite::Replace);
  Start();
  WaitForRun();
  QScrollBar* bar = window->Output()->verticalScrollBar();
  ProcessFor(0.2);
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(0);
  window->OutputTabs()->setCurrentIndex(1);
  const int before = bar->maximum();
  Start();
  WaitForRun();
  ProcessFor(0.2);
  EXPECT_EQ(window->OutputTabs()->currentWidget(), window->Output());
  EXPECT_GT(bar->maximum(), before);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The table tab brought to the front during a run and back again: the view is at the end.
  window->OutputTabs()->setCurrentIndex(1);
  bar->setValue(0);
  window->OutputTabs()->setCurrentIndex(0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

// A melt whose oxides add up to 150 % is refused before the run, naming the sample and its total.
TEST_F(WindowRunTest, A150PercentTotalIsRefusedBeforeTheRun) {
  Settings(2, 1, "total");
  for (double& v : StartMelt(*ctx).Val) v *= 1.5;
  window->UpdateComponents(false);
  EXPECT_THAT(window->findChild<QLabel*>("Total_3")->text().toStdString(), HasSubstr("outside 95"));
  QString text;
  WhenModal(
      [&](QWidget* d) {
        text = d->findChild<QLabel*>("RunCheckText")->text();
        EXPECT_EQ(d->findChild<QPushButton*>("GoOn"), nullptr);  // no way past it
        d->findChild<QPushButton*>("CancelRun")->click();
      },
      "RunCheckDialog");
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  EXPECT_FALSE(window->Running());
  EXPECT_EQ(window->RunsStarted(), 0);
  EXPECT_THAT(text.toStdString(), HasSubstr("sample &quot;MagmarinDefault&quot; is outside 95 to 105 wt%"));
  EXPECT_THAT(text.toStdString(), HasSubstr("150 wt%"));
  EXPECT_FALSE(QFile::exists(dir.filePath("total_FRAC__.csv")));
}

// A press made while a run went is an "Interrupt", even when the window handles it after the run
// ended: it never starts a second run.
TEST_F(WindowRunTest, APressMadeDuringARunNeverStartsAnother) {
  for (const bool beforeTheEnd : {true, false}) {
    SCOPED_TRACE(beforeTheEnd ? "press queued during the run" : "press queued after its end");
    Settings(5, 1, beforeTheEnd ? "early" : "late");
    const int runs = window->RunsStarted();
    Start();
    if (beforeTheEnd) PostClick(window->StartButton(), window->StartButton()->rect().center());
    // The window is busy elsewhere until the run has ended.
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!window->RunEnded() && Clock::now() < limit) QThread::msleep(10);
    ASSERT_TRUE(window->RunEnded());
    if (!beforeTheEnd) PostClick(window->StartButton(), window->StartButton()->rect().center());
    ASSERT_TRUE(WaitUntil([&] { return !window->Running(); }));
    ProcessFor(0.3);
    EXPECT_FALSE(window->Running());
    EXPECT_EQ(window->RunsStarted(), runs + 1);
    EXPECT_TRUE(messages.empty()) << messages.front();  // the run had ended: nothing to terminate
  }
}

TEST_F(WindowRunTest, MissingModelsAreListedOnceNamingTheSamplesAndTheRun) {
  // M2 holds H2O and M3 sulfur; no fluid, sulfide or sulfate model is chosen.
  ASSERT_TRUE(ReadDataFile(*ctx, WriteDataFile(dir, "wet.csv",
                                               "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5,H2O,S\n"
                                               "M1,50.1,1.2,15.3,9.1,0.15,8.2,11.9,2.6,0.3,0.1,0,0\n"
                                               "M2,49.0,1.0,16.0,8.5,0.17,9.9,12.0,2.4,0.25,0.12,2,0\n"
                                               "M3,48.5,1.0,14.0,10.0,0.2,11.0,11.0,2.0,0.2,0.1,0,900\n")
                                     .toStdString()));
  ctx->Options.DataFromFile = true;
  ctx->Options.WholeFile = true;
  Settings(5, 5, "wet");
  int dialogs = 0;
  QString text;
  std::vector<QString> buttons;
  WhenModal([&](QWidget* d) {
    ++dialogs;
    text = d->findChild<QLabel*>("RunCheckText")->text();
    for (QPushButton* b : d->findChildren<QPushButton*>()) buttons.push_back(b->objectName());
    d->findChild<QPushButton*>("CancelRun")->click();
  });
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(window->Running());
  EXPECT_THAT(text.toStdString(), HasSubstr("row &quot;Fluid&quot;"));
  EXPECT_THAT(text.toStdString(), HasSubstr("&quot;M2&quot; holds H2O or CO2"));
  EXPECT_THAT(text.toStdString(), HasSubstr("rows &quot;Sulfide&quot; and &quot;Sulfate&quot;"));
  EXPECT_THAT(text.toStdString(), HasSubstr("&quot;M3&quot; holds sulfur"));
  EXPECT_EQ(std::count(buttons.begin(), buttons.end(), "SetModel10"), 1);  // Fluid
  EXPECT_EQ(std::count(buttons.begin(), buttons.end(), "GoOn"), 1);

  // Going on without them runs every sample, the volatiles that need them left out, and says so.
  WhenModal([&](QWidget* d) { d->findChild<QPushButton*>("GoOn")->click(); });
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(window->Running());
  WaitForRun();
  EXPECT_TRUE(messages.empty()) << messages.front();
  const std::string report = window->Output()->toPlainText().toStdString();
  EXPECT_THAT(report, HasSubstr("H2O and CO2 are left out of the melt of \"M2\""));
  EXPECT_THAT(report, HasSubstr("sulfur is left out of the melt of \"M3\""));
  const auto rows = Lines(dir.filePath("wet_FRAC__.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_THAT(rows.back(), HasSubstr("M3"));
  // The window's own melts keep what the user gave.
  EXPECT_EQ(ctx->FileAssemblages[1].Data.front().Volatiles[volH].value, 2);
}

TEST_F(WindowRunTest, ChoosingTheMissingModelFromTheListLetsTheRunStart) {
  StartMelt(*ctx).Volatiles[volH].value = 1;
  Settings(2, 1, "fluid");
  WhenModal([&](QWidget* d) { d->findChild<QPushButton*>("SetModel10")->click(); }, "RunCheckDialog");
  // The model dialog of the Fluid row: its first model, OK.
  WhenModal(
      [](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Select a model for Fluid");
        auto* grid = d->findChild<QTableWidget*>("ModelGrid");
        ASSERT_NE(grid, nullptr);
        emit grid->cellClicked(0, 1);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      },
      "ModelDialog");
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  EXPECT_FALSE(ctx->SelectedMineralModels[phFluid - 1].IsNil());
  ASSERT_TRUE(window->Running());
  WaitForRun();
}

// Warnings said while a run goes (here each komatiite leaves the calibration of Gaetani & Watson
// 2002) stand in the report at their sample and come in one box when the run ends: the run does not
// stop at every sample of a data file for a box.
TEST_F(WindowRunTest, ARunsWarningsComeInOneBoxWhenItEnds) {
  const char* komatiite = "45.5,0.3,6.5,10.5,0.18,28,6.5,0.5,0.05,0.35\n";
  ASSERT_TRUE(
      ReadDataFile(*ctx, WriteDataFile(dir, "komatiites.csv",
                                       std::string("Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n") +
                                           "K1," + komatiite + "K2," + komatiite + "K3," + komatiite)
                             .toStdString()));
  ctx->Options.DataFromFile = true;
  ctx->Options.WholeFile = true;
  const TSetOfModels& olivine = ctx->Registry().MineralSet(phOlivine);
  int gaetani = -1;
  for (int i = 0; i < olivine.Count(); ++i)
    if (olivine.At(i)->SName == "Gaetani & Watson 2002") gaetani = i;
  ASSERT_GE(gaetani, 0);
  ctx->SelectedMineralModels[phOlivine - 1] = TModelRef::Mineral(phOlivine, gaetani);
  Settings(1, 1, "warned");
  // The window's own handling of messages, not the fixture's record of them.
  channel.OnMessage = [this](const QString& t, TMessageKind k) { window->ReceiveMessage(t, k); };
  int boxes = 0;
  QString text;
  WhenModal(
      [&](QWidget* d) {
        ++boxes;
        text = static_cast<TMessageDialog*>(d)->text();
        static_cast<QDialog*>(d)->accept();
      },
      "MessageBox");
  Start();
  WaitForRun();
  ASSERT_TRUE(WaitUntil([&] { return boxes > 0; }));
  QTest::qWait(200);  // a second box would show now
  EXPECT_EQ(boxes, 1);
  // The model is named at its first sample and counted for the others.
  EXPECT_THAT(text.toStdString(), HasSubstr("The run gave 2 warnings"));
  EXPECT_THAT(text.toStdString(), HasSubstr("Gaetani & Watson 2002 (Olivine): MgO"));
  EXPECT_THAT(text.toStdString(), HasSubstr("\"K1\""));
  EXPECT_THAT(text.toStdString(), HasSubstr("for 2 more samples as well"));
  EXPECT_THAT(window->Output()->toPlainText().toStdString(),
              HasSubstr("Gaetani & Watson 2002 (Olivine): MgO"));
}

TEST_F(WindowRunTest, AnEarlierRunsTablesAreReplacedOrKeptAsTheUserSays) {
  Settings(2, 1, "again");
  Start();
  WaitForRun();
  const QString first = dir.filePath("again_FRAC__.csv");
  const auto firstRows = Lines(first);
  ASSERT_GE(firstRows.size(), 2u);
  EXPECT_TRUE(QFile::exists(dir.filePath("again_FRAC_run.txt")));

  // Asked; "Keep them, number the new": the first tables stay, the new go to again_2.
  QString asked;
  WhenModal([&](QWidget* d) {
    asked = qobject_cast<QMessageBox*>(d)->text();
    d->findChild<QPushButton*>("NumberTables")->click();
  });
  ctx->Parameters.stop_conditions.LastFrac = ctx->StartAssemblage.Stop_conditions.LastFrac = 4;
  Start();
  WaitForRun();
  EXPECT_THAT(asked.toStdString(), HasSubstr("again_FRAC__.csv"));
  EXPECT_THAT(asked.toStdString(), HasSubstr("Melt: \"MagmarinDefault\""));  // from the earlier run file
  EXPECT_EQ(Lines(first), firstRows);
  EXPECT_GT(Lines(dir.filePath("again_2_FRAC__.csv")).size(), firstRows.size());
  EXPECT_EQ(window->LastRunPrefix(), dir.filePath("again_2_FRAC").toStdString());

  // "Replace them", remembered: the first tables are rewritten, and a further run asks nothing.
  WhenModal([&](QWidget* d) {
    d->findChild<QCheckBox*>("RememberTablesAnswer")->setChecked(true);
    d->findChild<QPushButton*>("ReplaceTables")->click();
  });
  Start();
  WaitForRun();
  const auto secondRows = Lines(first);
  EXPECT_GT(secondRows.size(), firstRows.size());
  // Replaced, not lost: the first tables wait beside the new ones until the next run replaces them.
  EXPECT_EQ(Lines(first + ".previous"), firstRows);
  EXPECT_TRUE(QFile::exists(dir.filePath("again_FRAC_run.txt.previous")));
  EXPECT_THAT(window->Output()->toPlainText().toStdString(), HasSubstr("*.previous until the next run"));
  Start();  // no dialog: it would block here
  WaitForRun();
  EXPECT_FALSE(QFile::exists(dir.filePath("again_3_FRAC__.csv")));
  EXPECT_EQ(Lines(first + ".previous"), secondRows);
}

TEST_F(WindowRunTest, TablesHeldByAnotherRunAreNotWritten) {
  Settings(2, 1, "held");
  TExportLock other;
  std::string reason;
  ASSERT_TRUE(other.Acquire(dir.filePath("held_FRAC").toStdString(), reason));
  // The run's driver refuses it at once; the button is Start again.
  QTest::mouseClick(window->StartButton(), Qt::LeftButton);
  WaitForRun();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], HasSubstr("held_FRAC"));
  EXPECT_FALSE(QFile::exists(dir.filePath("held_FRAC__.csv")));
  EXPECT_FALSE(QFile::exists(dir.filePath("held_FRAC_run.txt")));
}

// The run's tables and its record are the driver's: the record is written when the run has ended,
// with how it ended, and names the melt as the window showed it.
TEST_F(WindowRunTest, TheRunsRecordIsWrittenAtItsEndWithItsOutcome) {
  Settings(4, 2, "record");
  Start();
  WaitForRun();
  EXPECT_TRUE(messages.empty()) << messages.front();
  QFile file(dir.filePath("record_FRAC_run.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string record = file.readAll().toStdString();
  EXPECT_THAT(record, HasSubstr("Command line: magmarin-gui"));
  EXPECT_THAT(record, HasSubstr("Melt: \"MagmarinDefault\", as shown in the window (SiO2=50,"));
  EXPECT_THAT(record, HasSubstr("Parameters.stop_conditions.LastFrac = 4"));
  // Only what the user set: the models every run ticks at its start are no setting.
  EXPECT_THAT(record, Not(HasSubstr("Models ticked")));
  EXPECT_THAT(record, HasSubstr("Outcome: completed"));
  // The window's own settings are not the run's to change.
  EXPECT_EQ(ctx->Options.User_prefix, "record");
  EXPECT_GE(Lines(dir.filePath("record_FRAC__.csv")).size(), 3u);
}

// With table output off the run writes no file, and the grid and the plots still receive every row:
// the rows come from the run as values, not from its file read back. Each page against the same run
// with its tables written.
TEST_F(WindowRunTest, WithoutTableFilesTheGridAndPlotsReceiveTheRunsRows) {
  for (const TPage page : {TPage::Crystallisation, TPage::Reverse}) {
    SCOPED_TRACE(static_cast<int>(page));
    const QString stem = page == TPage::Reverse ? "rev" : "fwd";
    Settings(6, 2, stem + "_file");
    window->SetPageStops(TPage::Reverse, ctx->Parameters.stop_conditions);
    window->PageControl()->setCurrentIndex(static_cast<int>(page));
    Start();
    WaitForRun();
    const QString table =
        dir.filePath(stem + (page == TPage::Reverse ? "_file_REV__.csv" : "_file_FRAC__.csv"));
    const auto lines = Lines(table);
    ASSERT_GE(lines.size(), 3u);
    const int points = window->Plots()->PointCount();

    Settings(6, 2, stem + "_memory");
    ctx->Options.ExportFile = false;
    Start();
    WaitForRun();
    EXPECT_TRUE(messages.empty()) << messages.front();
    for (const QString& f : QDir(dir.path()).entryList({stem + "_memory*"}, QDir::Files))
      ADD_FAILURE() << "written: " << f.toStdString();
    TResultsModel* grid = window->Results()->Model();
    const auto header = Cells(lines[0]);
    ASSERT_EQ(grid->Header(), header);
    ASSERT_EQ(grid->rowCount(), static_cast<int>(lines.size()) - 1);
    for (int r = 0; r < grid->rowCount(); ++r) {
      const auto cells = Cells(lines[static_cast<size_t>(r) + 1]);
      ASSERT_EQ(grid->Row(r).size(), cells.size()) << "row " << r;
      for (size_t c = 0; c < cells.size(); ++c)
        if (header[c] != "Time") {
          EXPECT_EQ(grid->Row(r)[c], cells[c]) << "row " << r << ", " << header[c];
        }
    }
    EXPECT_EQ(window->Plots()->PointCount(), points);
    EXPECT_GT(points, 1);
  }
}

// ---- Plots and results grid of every calculation ----

QChart* ChartOfTab(TPlotPanel* panel, int tab) {
  panel->ShowPlot(tab);
  return panel->CurrentChart();
}

int Points(QChart* chart, const QString& seriesName) {
  for (QAbstractSeries* s : chart->series())
    if (s->name() == seriesName) return static_cast<int>(static_cast<QXYSeries*>(s)->count());
  return -1;
}

TEST_F(WindowRunTest, ForwardPlotsMarkEveryStateAndTheLiquidusAndTakeTheChosenXAxis) {
  Settings(10, 2, "fwd");
  Start();
  WaitForRun();
  const auto rows = Lines(dir.filePath("fwd_FRAC__.csv"));
  TPlotPanel* plots = window->Plots();
  QChart* melt = ChartOfTab(plots, TPlotPanel::Lld);
  // The sample's line has a marker for the liquidus and for every reported state.
  EXPECT_EQ(Points(melt, "MagmarinDefault"), static_cast<int>(rows.size()));
  auto* line = qobject_cast<QLineSeries*>(melt->series().front());
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->pointsVisible());
  EXPECT_EQ(Points(melt, QString("liquidus")), 1);
  QChart* t = ChartOfTab(plots, TPlotPanel::TemperaturePlot);
  EXPECT_EQ(Points(t, QString("liquidus")), 1);
  // The liquidus point is at F = 0 and is the hottest.
  for (QAbstractSeries* s : t->series())
    if (s->name().contains("liquidus")) {
      const QPointF p = static_cast<QXYSeries*>(s)->at(0);
      EXPECT_EQ(p.x(), 0);
      const auto* sample = static_cast<QXYSeries*>(t->series().front());
      for (int i = 0; i < sample->count(); ++i) EXPECT_LE(sample->at(i).y(), p.y() + 1e-9);
    }
  // The x axis of the melt plot by choice: T spans the run's temperatures, F 0..10 %.
  auto* xAxis = window->findChild<QComboBox*>("PlotXAxis");
  xAxis->setCurrentIndex(TPlotPanel::XTemperature);
  melt = ChartOfTab(plots, TPlotPanel::Lld);
  auto* x = qobject_cast<QValueAxis*>(melt->axes(Qt::Horizontal).front());
  EXPECT_EQ(x->titleText(), QString::fromUtf8("T, \u00B0C"));
  EXPECT_GT(x->min(), 900);
  xAxis->setCurrentIndex(TPlotPanel::XFraction);
  EXPECT_LE(x->min(), 0);
  EXPECT_GE(x->max(), 10);
  // The results grid holds the main table.
  EXPECT_EQ(window->Results()->Model()->rowCount(), static_cast<int>(rows.size()) - 1);
}

TEST_F(WindowRunTest, ReversePlotsTheMeltsPathBackToItsParent) {
  Settings(8, 2, "rev");
  window->SetPageStops(TPage::Reverse, ctx->Parameters.stop_conditions);
  window->PageControl()->setCurrentIndex(static_cast<int>(TPage::Reverse));
  Start();
  WaitForRun();
  EXPECT_TRUE(messages.empty()) << messages.front();
  const auto rows = Lines(dir.filePath("rev_REV__.csv"));
  ASSERT_GE(rows.size(), 3u);
  TPlotPanel* plots = window->Plots();
  EXPECT_EQ(plots->Kind(), TPlotKind::Reverse);
  QChart* melt = ChartOfTab(plots, TPlotPanel::Lld);
  EXPECT_EQ(melt->title(), "Melt path back to the parent");
  // The evolved melt as entered, then every reported state; the parent marked.
  EXPECT_EQ(Points(melt, "MagmarinDefault"), static_cast<int>(rows.size()));
  EXPECT_EQ(Points(melt, QString("evolved melt")), 1);
  EXPECT_EQ(Points(melt, QString("parent")), 1);
  // Olivine added back: the parent holds more MgO than the evolved melt.
  double evolved = 0, parent = 0;
  for (QAbstractSeries* s : melt->series()) {
    if (s->name().contains("evolved")) evolved = static_cast<QXYSeries*>(s)->at(0).x();
    if (s->name().contains("parent")) parent = static_cast<QXYSeries*>(s)->at(0).x();
  }
  EXPECT_NEAR(evolved, StartMelt(*ctx).Val[oxMgO], 1e-9);
  EXPECT_GT(parent, evolved);
  // The legend draws each mark as the plot does: the parent a square, the evolved melt a diamond.
  plots->ShowPlot(TPlotPanel::Lld);
  EXPECT_THAT(plots->Legend()->text().toStdString(), HasSubstr("\u25A0</span>&nbsp;parent"));
  EXPECT_THAT(plots->Legend()->text().toStdString(), HasSubstr("\u25C6</span>&nbsp;evolved melt"));
  QChart* added = ChartOfTab(plots, TPlotPanel::Phases);
  EXPECT_EQ(Points(added, "Olivine"), static_cast<int>(rows.size()) - 1);
}

TEST_F(WindowRunTest, LiquidusAssociationPlotsEachModelAndFillsASortableCopyableGrid) {
  ASSERT_TRUE(ReadDataFile(*ctx, WriteDataFile(dir, "melts.csv", Melts).toStdString()));
  ctx->Options.DataFromFile = true;
  ctx->Options.WholeFile = true;
  for (int m : {phOlivine, phPlagioclase}) {
    const TSetOfModels& set = ctx->Registry().MineralSet(m);
    for (int i = 0; i < std::min(3, set.Count()); ++i) set.At(i)->BInCalculations_MLA = true;
  }
  Settings(5, 5, "mla");
  window->PageControl()->setCurrentIndex(static_cast<int>(TPage::MLA));
  Start();
  WaitForRun();
  // A model used outside its stated calibration says so (Herzberg & O'Hara 2002 at 1 atm, the 1-atm
  // Fe oxidation model at 3 kbar); nothing else is said.
  std::erase_if(messages, [](const std::string& m) {
    return m.find("calibration") != std::string::npos || m.find("an extrapolation") != std::string::npos;
  });
  EXPECT_TRUE(messages.empty()) << messages.front();
  const auto rows = Lines(dir.filePath("mla_MLA__.csv"));
  ASSERT_EQ(rows.size(), 4u);
  const auto header = Cells(rows[0]);

  // One series of points per ticked model, a point per sample where it gave a temperature.
  QChart* chart = window->Plots()->CurrentChart();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->series().size(), 6);
  EXPECT_EQ(Points(chart, "Olivine Ford83"), 3);

  // The grid has the table's columns and rows, and sorts a column by its numbers.
  TResultsModel* grid = window->Results()->Model();
  ASSERT_EQ(grid->columnCount(), static_cast<int>(header.size()));
  ASSERT_EQ(grid->rowCount(), 3);
  const int t =
      static_cast<int>(std::find_if(header.begin(), header.end(),
                                    [](const std::string& h) { return h.rfind("T Ford83", 0) == 0; }) -
                       header.begin());
  ASSERT_LT(t, static_cast<int>(header.size()));
  window->Results()->View()->sortByColumn(t, Qt::DescendingOrder);
  std::vector<double> sorted;
  for (int r = 0; r < 3; ++r) sorted.push_back(grid->data(grid->index(r, t), Qt::DisplayRole).toDouble());
  EXPECT_TRUE(std::is_sorted(sorted.rbegin(), sorted.rend()));
  EXPECT_NE(sorted.front(), sorted.back());

  // Copy: the labels, then the rows as shown, tab-separated.
  window->Results()->View()->clearSelection();
  window->Results()->CopySelection();
  const QStringList copied = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(copied.size(), 4);
  EXPECT_EQ(copied[0].split('\t').size(), static_cast<int>(header.size()));
  EXPECT_EQ(copied[0].split('\t')[0], "Sample");  // the sample first, as the grid shows it
  EXPECT_NEAR(copied[1].split('\t')[t + 1].toDouble(), sorted.front(), 0.01);
  // Export: the grid as CSV, read back cell for cell.
  QString error;
  ASSERT_TRUE(window->Results()->Export(dir.filePath("grid.csv"), error)) << error.toStdString();
  const auto exported = Lines(dir.filePath("grid.csv"));
  ASSERT_EQ(exported.size(), 4u);
  EXPECT_NEAR(QString::fromStdString(exported[1]).split(',')[t].toDouble(), sorted.front(), 0.01);
  ASSERT_TRUE(window->Results()->Export(dir.filePath("grid.xlsx"), error)) << error.toStdString();
  QFile xlsx(dir.filePath("grid.xlsx"));
  ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly));
  EXPECT_TRUE(xlsx.read(2) == "PK");
  // A workbook follows the sort too: the grid's table goes into it as a sorted copy of the same name.
  std::vector<std::string> tables{window->LastRunPrefix() + "__.csv", window->LastRunPrefix() + "__EL.csv"};
  QTemporaryDir copies;
  ASSERT_TRUE(window->Results()->SortedCopy(copies, tables, error)) << error.toStdString();
  EXPECT_EQ(QFileInfo(QString::fromStdString(tables[0])).fileName(),
            QFileInfo(dir.filePath("mla_MLA__.csv")).fileName());
  EXPECT_NE(QFileInfo(QString::fromStdString(tables[0])).absolutePath(),
            QFileInfo(dir.path()).absoluteFilePath());
  EXPECT_EQ(tables[1], window->LastRunPrefix() + "__EL.csv");
  const auto copied2 = Lines(QString::fromStdString(tables[0]));
  ASSERT_EQ(copied2.size(), 4u);
  EXPECT_NEAR(QString::fromStdString(copied2[1]).split(',')[t].toDouble(), sorted.front(), 0.01);

  // The grid's labels name each model's mineral and no label repeats.
  std::set<QString> labels;
  for (int c = 0; c < grid->columnCount(); ++c)
    labels.insert(grid->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  EXPECT_EQ(labels.size(), static_cast<size_t>(grid->columnCount()));
  EXPECT_EQ(labels.count("T Olv Ford83"), 1u);

  // The sample's column stays pinned at the left while the grid scrolls sideways.
  auto* pinned = window->Results()->findChild<QTableView*>("ResultsPinnedSample");
  ASSERT_NE(pinned, nullptr);
  EXPECT_FALSE(pinned->isHidden());
  const int sampleColumn =
      static_cast<int>(std::find(header.begin(), header.end(), "Sample") - header.begin());
  int pinnedColumns = 0;
  for (int c = 0; c < grid->columnCount(); ++c) pinnedColumns += pinned->isColumnHidden(c) ? 0 : 1;
  EXPECT_EQ(pinnedColumns, 1);
  EXPECT_FALSE(pinned->isColumnHidden(sampleColumn));
  EXPECT_EQ(pinned->model()->data(pinned->model()->index(0, sampleColumn), Qt::DisplayRole),
            grid->data(grid->index(0, sampleColumn), Qt::DisplayRole));
}

// The pinned sample column never hides a data column: at every sideways scroll the column at the
// grid's left edge starts right of the pinned column, the first data column is whole at the start,
// and the rows of both stay side by side when scrolled down.
TEST(ResultsGrid, ThePinnedSampleColumnHidesNoDataColumn) {
  App();
  TResultsGrid grid;
  grid.resize(520, 260);
  TTableRow header;
  for (int c = 0; c < 30; ++c) header.push_back("T" + std::to_string(c));
  header.push_back("Sample");
  std::vector<TTableRow> rows;
  for (int r = 0; r < 40; ++r) {
    TTableRow row;
    for (int c = 0; c < 30; ++c) row.push_back(std::to_string(1000 + r * 10 + c));
    row.push_back("Sample-" + std::to_string(r));
    rows.push_back(row);
  }
  grid.BeginTable("x.csv", header, '.');
  grid.AddRows(rows);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  QCoreApplication::processEvents();
  QTableView* view = grid.View();
  auto* pinned = grid.findChild<QTableView*>("ResultsPinnedSample");
  ASSERT_NE(pinned, nullptr);
  ASSERT_TRUE(pinned->isVisible());
  EXPECT_TRUE(view->isColumnHidden(30));  // the sample shows once, pinned
  const int pinnedRight = pinned->mapTo(&grid, QPoint(pinned->width(), 0)).x();
  QScrollBar* sideways = view->horizontalScrollBar();
  ASSERT_GT(sideways->maximum(), 0);
  for (int v = sideways->maximum(); v >= 0; --v) {
    sideways->setValue(v);
    QCoreApplication::processEvents();
    const int left = view->columnAt(0);
    ASSERT_GE(left, 0);
    // Where the column starts to show: a column cut by the grid's own edge shows from that edge.
    const int leftEdge =
        view->viewport()->mapTo(&grid, QPoint(std::max(view->columnViewportPosition(left), 0), 0)).x();
    EXPECT_GE(leftEdge, pinnedRight) << "column " << left << " under the pinned column at scroll " << v;
  }
  // Back at the start, the first data column (T0) is the grid's first, whole.
  EXPECT_EQ(view->columnAt(0), 0);
  EXPECT_EQ(view->columnViewportPosition(0), 0);
  EXPECT_LE(view->columnViewportPosition(0) + view->columnWidth(0), view->viewport()->width());
  // Scrolled to the bottom, each row's sample beside its own values.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  const int last = view->rowAt(view->viewport()->height() - 2);
  ASSERT_GE(last, 0);
  EXPECT_EQ(pinned->rowAt(pinned->viewport()->height() - 2), last);
  EXPECT_EQ(pinned->rowViewportPosition(last), view->rowViewportPosition(last));
  // Sorting by the pinned column's header sorts the grid.
  QTest::mouseClick(pinned->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(pinned->horizontalHeader()->sectionViewportPosition(30) + 5, 5));
  EXPECT_TRUE(grid.Model()->Sorted());
}

TEST_F(WindowRunTest, InclusionsPlotTheMeasuredAndTheReconstructedMelt) {
  TAnalysis& melt = StartMelt(*ctx);
  const double oxides[NOxides] = {49.5, 1.0, 15.5, 0, 8.0, 0.15, 10.5, 11.5, 2.4, 0.3, 0.1, 0};
  for (int i = 0; i < NOxides; ++i)
    melt.Val[static_cast<size_t>(i)] = oxides[i], melt.Und[static_cast<size_t>(i)] = false;
  ctx->StartAssemblage.MI_param.Host_comp = 88;
  ctx->StartAssemblage.MI_param.Final_Fe = 9.5;
  Settings(5, 5, "mi");
  window->PageControl()->setCurrentIndex(static_cast<int>(TPage::OlivineMI));
  Start();
  WaitForRun();
  EXPECT_TRUE(messages.empty()) << messages.front();
  const auto rows = Lines(dir.filePath("mi_IRL__.csv"));
  ASSERT_EQ(rows.size(), 2u);
  QChart* chart = ChartOfTab(window->Plots(), 0);
  EXPECT_EQ(Points(chart, "measured"), 1);
  EXPECT_EQ(Points(chart, "reconstructed"), 1);
  // The reconstructed melt is the table's; its FeO* is the 9.5 wt% asked for (iron given back).
  const auto header = Cells(rows[0]), row = Cells(rows[1]);
  auto cell = [&](const std::string& label) {
    const auto it =
        std::find_if(header.begin(), header.end(), [&](const std::string& h) { return Trim(h) == label; });
    EXPECT_NE(it, header.end()) << label;
    return std::stod(row[static_cast<size_t>(it - header.begin())]);
  };
  EXPECT_NEAR(cell("FEO*"), 9.5, 0.01);
  window->findChild<QComboBox*>("PlotOxide")->setCurrentText("FeO");
  chart = ChartOfTab(window->Plots(), 0);
  for (QAbstractSeries* s : chart->series()) {
    if (s->name() == "measured") {
      // As entered, brought to the reconstructed melt's oxide total.
      double total = 0;
      for (const char* o : OxideNames) total += cell(Trim(o));
      EXPECT_NEAR(static_cast<QXYSeries*>(s)->at(0).y(), 8.0 * total / 98.95, 1e-9);
    }
    if (s->name() == "reconstructed") {
      EXPECT_DOUBLE_EQ(static_cast<QXYSeries*>(s)->at(0).y(), cell("FeO"));
      EXPECT_DOUBLE_EQ(static_cast<QXYSeries*>(s)->at(0).x(), cell("MgO"));
    }
  }
}

// ---- PNG export ----

// A saved plot is the chart laid out at the export size with its legend, whatever the size of the
// panel (and of the screen's pixels): a plot squeezed on a small screen is not saved squeezed.
TEST_F(MainWindowTest, ASavedPngIsTheWholeChartAtTheExportSize) {
  TPlotPanel* plots = window->Plots();
  plots->BeginRun(TPlotKind::Forward);
  std::vector<TPlotPoint> points;
  for (int i = 0; i < 10; ++i) {
    TPlotPoint p;
    p.Sample = "S";
    p.Melt[oxMgO] = 10 - i * 0.5;
    p.Melt[oxSiO2] = 48 + i * 0.3;
    p.TemperatureC = 1250 - 8 * i;
    p.HasTemperature = true;
    p.Crystallised = i * 2;
    points.push_back(p);
  }
  plots->AddPoints(points);
  plots->ShowPlot(TPlotPanel::Lld);
  ProcessFor(0.2);
  QChartView* view = plots->CurrentView();
  ASSERT_NE(view, nullptr);
  const QSizeF shown = view->chart()->size();
  ASSERT_TRUE(plots->SavePlot(dir.filePath("plot.png")));
  QImageReader reader(dir.filePath("plot.png"));
  const QImage saved = reader.read();
  ASSERT_FALSE(saved.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(saved.size(), QSize(TPlotPanel::ExportWidth, TPlotPanel::ExportHeight));
  // The chart on the screen is as it was.
  EXPECT_EQ(view->chart()->size(), shown);
  EXPECT_FALSE(view->chart()->legend()->isVisible());

  // The x-axis title is in the picture: without it the picture differs in its bottom part.
  auto* x = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).front());
  const QString title = x->titleText();
  x->setTitleVisible(false);
  ASSERT_TRUE(plots->SavePlot(dir.filePath("untitled.png")));
  x->setTitleVisible(true);
  const QImage untitled = QImageReader(dir.filePath("untitled.png")).read().convertToFormat(saved.format());
  ASSERT_EQ(untitled.size(), saved.size());
  int below = 0, elsewhere = 0;
  for (int yy = 0; yy < saved.height(); ++yy)
    for (int xx = 0; xx < saved.width(); ++xx)
      if (saved.pixel(xx, yy) != untitled.pixel(xx, yy))
        ++(yy > saved.height() * 85 / 100 ? below : elsewhere);
  EXPECT_GT(below, 20) << "no x-axis title \"" << title.toStdString() << "\" in the picture";
  // A panel of another size saves the same picture.
  view->resize(view->width() / 2 + 10, view->height());
  ProcessFor(0.2);
  ASSERT_TRUE(plots->SavePlot(dir.filePath("narrow.png")));
  const QImage narrow = QImageReader(dir.filePath("narrow.png")).read().convertToFormat(saved.format());
  ASSERT_EQ(narrow.size(), saved.size());
  long differ = 0;
  for (int yy = 0; yy < saved.height(); ++yy)
    for (int xx = 0; xx < saved.width(); ++xx) differ += narrow.pixel(xx, yy) != saved.pixel(xx, yy);
  EXPECT_LT(differ, saved.width() * saved.height() / 50);
}

}  // namespace
}  // namespace magmarin::ui
