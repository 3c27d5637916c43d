// The menus and the first impression of the window: every menu item does what it says (a file
// written and read back, a dialog shown) or is disabled; the window starts with the main job's
// settings unless a default set is saved; a typed value the window does not keep as typed is
// reported; unticking the cotectic gives back what ticking it took; a data file's first sample is
// the starting melt; the choice of another takes OK or Cancel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTreeView>
#include <QUrl>
#include <map>
#include <set>

#include "results/data_file.h"
#include "results/dset_file.h"
#include "results/last_result.h"
#include "settings/trace_dialogs.h"
#include "tests/ui/window_fixture.h"
#include "ui/forms/window_start.h"
#include "ui/widgets.h"

namespace magmarin::ui {
namespace {

using namespace window_tests;
using ::testing::HasSubstr;

// Two samples in the data file's column order. "First" must become the starting melt when the file
// is opened. At row 1, "Second" is the sample chosen in AnotherAnalysisIsChosenWithOkOrCancel, and
// its MgO of 9.9 shows there as "9.90".
const char* const TwoMelts =
    "Sample,SiO2,TiO2,Al2O3,FeO,MnO,MgO,CaO,Na2O,K2O,P2O5\n"
    "First,50.1,1.2,15.3,9.1,0.15,8.2,11.9,2.6,0.3,0.1\n"
    "Second,49.0,1.0,16.0,8.5,0.17,9.9,12.0,2.4,0.25,0.12\n";

// The current folder of the process for a test (the default set lives there).
class InFolder {
 public:
  // The old folder is stored before the switch so the destructor can return the process to it,
  // even when an ASSERT ends the test early. Meanwhile, Default.MgmParam is written and read in
  // the test's temporary folder.
  explicit InFolder(const QString& dir) : before_(QDir::currentPath()) { QDir::setCurrent(dir); }
  ~InFolder() { QDir::setCurrent(before_); }

 private:
  // The folder that was current when the object was made; the destructor restores it.
  QString before_;
};

// Clicks a standard button of the first QDialogButtonBox among the dialog's children. On failure,
// the ASSERT prints the dialog's object name and returns from this helper, not from the calling
// test.
void ClickButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
  auto* box = dialog->findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr) << dialog->objectName().toStdString();
  box->button(which)->click();
}

// Adds nothing to MainWindowTest; the menu tests share its window, ctx, dir, channel and message
// record under their own suite name.
class WindowMenuTest : public MainWindowTest {};

// Each menu item has a check keyed by its object name, and the order vector runs them one after
// another. The checks depend on each other: the parameter load reads back the 0.5 the save wrote,
// the default load reads back the pressure 3 over 7, and the old-results export reads the
// xl_FRAC__.csv left by the run under prefix "xl".
TEST_F(WindowMenuTest, EveryMenuItemDoesWhatItSays) {
  // The default parameter file lives in the current folder, so the test stays in the temporary
  // folder for its whole length.
  InFolder here(dir.path());
  const QString data = WriteDataFile(dir, "melts.csv", TwoMelts);
  // checks.at(name) below throws for a name in order that has no entry here.
  std::map<std::string, std::function<void()>> checks;
  checks["OpenDataFile"] = [&] {
    // The answer is queued before trigger(), because the action asks for its file while trigger()
    // runs.
    AnswerFile(data, "OpenFileDialog");
    Action("OpenDataFile")->trigger();
    EXPECT_TRUE(ctx->Options.DataFromFile);
    EXPECT_EQ(ctx->StartAssemblage.Name, "First");  // the file's first sample is the starting melt
    EXPECT_EQ(Find<QLineEdit>("Sample_Name_3")->text(), "First");
  };
  checks["SaveFileas1"] = [&] {
    AnswerFile(dir.filePath("tables/mine.csv"), "SaveFileDialog");
    // The folder is made before the save, which keeps only the stem "mine" as the prefix; the
    // label then shows it as tables/mine_*.csv.
    QDir(dir.path()).mkdir("tables");
    Action("SaveFileas1")->trigger();
    EXPECT_EQ(ctx->Options.User_prefix, "mine");
    EXPECT_THAT(Find<QLabel>("Output_File_Name")->text().toStdString(), HasSubstr("tables/mine_*.csv"));
  };
  checks["SaveParameterstofile1"] = [&] {
    // 0.5 is written here. The load check sets 0.7 first, so reading 0.5 back proves the file was
    // read.
    ctx->Parameters.CalcStep = 0.5;
    AnswerFile(dir.filePath("mine.MgmParam"), "SaveFileDialog");
    Action("SaveParameterstofile1")->trigger();
    EXPECT_TRUE(QFile::exists(dir.filePath("mine.MgmParam")));
  };
  checks["LoadParametersfromfile1"] = [&] {
    ctx->Parameters.CalcStep = 0.7;
    AnswerFile(dir.filePath("mine.MgmParam"), "OpenFileDialog");
    Action("LoadParametersfromfile1")->trigger();
    EXPECT_EQ(ctx->Parameters.CalcStep, 0.5);  // read back
    EXPECT_EQ(Find<QLineEdit>("CalcStepEdit_3")->text(), "0.5");
    EXPECT_THAT(Find<QLabel>("Lbl_Parameters")->text().toStdString(),
                HasSubstr("last loaded from mine.MgmParam"));
  };
  checks["SaveParametersasDefault1"] = [&] {
    // This pressure of 3 is what LoadDefaultSetofParameters1 must restore after it sets 7.
    ctx->StartAssemblage.Parameters.pressure.value = 3;
    Action("SaveParametersasDefault1")->trigger();
    EXPECT_TRUE(QFile::exists(dir.filePath("Default.MgmParam")));
    EXPECT_THAT(window->Notice().toStdString(), HasSubstr("Default.MgmParam"));
  };
  checks["LoadDefaultSetofParameters1"] = [&] {
    ctx->StartAssemblage.Parameters.pressure.value = 7;
    Action("LoadDefaultSetofParameters1")->trigger();
    EXPECT_EQ(ctx->StartAssemblage.Parameters.pressure.value, 3);
    EXPECT_EQ(Find<QLineEdit>("PressureEdit_3")->text(), "3");
  };
  checks["ExportlastresultstoMSExcel1"] = [&] {
    // A short run under prefix "xl" gives the export a last result and leaves xl_FRAC__.csv for
    // the old-results check.
    Settings(2, 1, "xl");
    Start();
    WaitForRun();
    AnswerFile(dir.filePath("last.xlsx"), "SaveFileDialog");
    Action("ExportlastresultstoMSExcel1")->trigger();
    // The workbook is written beside the window's events: wait for the finished file.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(dir.filePath("last.xlsx")); }));
    QFile book(dir.filePath("last.xlsx"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    const QByteArray bytes = book.readAll();
    // An .xlsx workbook is a zip archive, whose bytes begin with "PK"; the part name is searched
    // in the raw archive bytes.
    EXPECT_TRUE(bytes.startsWith("PK"));
    EXPECT_TRUE(bytes.contains("xl/worksheets/sheet2.xml"));  // the main and the elements table
  };
  checks["ExportoldresultstoMSExcel1"] = [&] {
    // Two answers, in the order the action asks: the run table to read, then the workbook to
    // write.
    AnswerFile(dir.filePath("xl_FRAC__.csv"), "OpenFileDialog");
    AnswerFile(dir.filePath("old.xlsx"), "SaveFileDialog");
    Action("ExportoldresultstoMSExcel1")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(dir.filePath("old.xlsx")); }));
    QFile book(dir.filePath("old.xlsx"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_TRUE(book.readAll().contains("xl/worksheets/sheet2.xml"));
  };
  checks["SetDvalues1"] = [&] {
    QString title;
    // The title is copied into the outer variable so the expectation can run after trigger()
    // returns.
    WhenModal([&](QWidget* d) {
      title = d->windowTitle();
      ClickButton(d, QDialogButtonBox::Cancel);
    });
    Action("SetDvalues1")->trigger();
    EXPECT_EQ(title, "Set D values");
  };
  checks["ResetProgramDefaults1"] = [&] {
    ctx->Parameters.CalcStep = 0.3;
    // With Cancel, CalcStep must stay 0.3. Only the Reset answer brings the defaults, CalcStep
    // 0.01 and LastFrac 50.
    WhenModal([](QWidget* d) { qobject_cast<QMessageBox*>(d)->button(QMessageBox::Cancel)->click(); });
    Action("ResetProgramDefaults1")->trigger();
    EXPECT_EQ(ctx->Parameters.CalcStep, 0.3);  // asked first, cancelled
    WhenModal([](QWidget* d) { qobject_cast<QMessageBox*>(d)->button(QMessageBox::Reset)->click(); });
    Action("ResetProgramDefaults1")->trigger();
    EXPECT_EQ(ctx->Parameters.CalcStep, 0.01);
    EXPECT_EQ(ctx->Parameters.stop_conditions.LastFrac, 50);  // the window's start settings
  };
  checks["DebugOutput1"] = [&] {
    // The state is recorded first so the check holds whichever state the fixture starts in.
    const bool before = ctx->DebugOutputOn;
    Action("DebugOutput1")->trigger();
    EXPECT_NE(ctx->DebugOutputOn, before);
    // A tick says what is on: the item's text never changes with the state it toggles.
    EXPECT_EQ(Action("DebugOutput1")->text(), "&Debug output pane");
    EXPECT_EQ(Action("DebugOutput1")->isChecked(), ctx->DebugOutputOn);
    // The pane, found by its object name, must be shown exactly when the toggled flag is on.
    EXPECT_EQ(window->findChild<QWidget*>("Debug_output")->isVisible(), ctx->DebugOutputOn);
  };
  checks["Options1"] = [&] {
    QString title;
    WhenModal([&](QWidget* d) {
      title = d->windowTitle();
      ClickButton(d, QDialogButtonBox::Cancel);
    });
    Action("Options1")->trigger();
    EXPECT_EQ(title, "Magmarin Options");
  };
  checks["Manual1"] = [&] {
    QString text, followed;
    WhenModal([&](QWidget* d) {
      // The browser's current source is the base for "../README.md", so the link resolves as a
      // relative link in the manual page would.
      auto* browser = d->findChild<QTextBrowser*>("ManualBrowser");
      text = browser->toPlainText();
      // Its links lead to the rest of the documentation.
      browser->setSource(browser->source().resolved(QUrl("../README.md")));
      followed = browser->toPlainText();
      d->close();
    });
    Action("Manual1")->trigger();
    EXPECT_THAT(text.toStdString(), HasSubstr("The Magmarin window"));
    EXPECT_THAT(followed.toStdString(), HasSubstr("Magmarin models how silicate magmas crystallise"));
  };
  checks["About1"] = [&] {
    QString text;
    WhenModal([&](QWidget* d) {
      text = qobject_cast<QMessageBox*>(d)->text();
      d->close();
    });
    Action("About1")->trigger();
    EXPECT_THAT(text.toStdString(), HasSubstr("Magmarin 4.2.0.1"));
  };
  checks["Exit1"] = [&] {
    // Changed settings are asked about: Cancel keeps the window, Discard closes it.
    MarkParametersModified(*ctx);
    ASSERT_THAT(ctx->ParametersStatus, ::testing::EndsWith(" modified"));
    WhenModal([](QWidget* d) { qobject_cast<QMessageBox*>(d)->button(QMessageBox::Cancel)->click(); },
              "ExitQuestion");
    Action("Exit1")->trigger();
    EXPECT_TRUE(window->isVisible());
    WhenModal([](QWidget* d) { qobject_cast<QMessageBox*>(d)->button(QMessageBox::Discard)->click(); },
              "ExitQuestion");
    Action("Exit1")->trigger();
    EXPECT_FALSE(window->isVisible());
  };
  // Exit1 is last because Discard hides the window. The save and load checks come in
  // save-then-load pairs.
  const std::vector<std::string> order = {"OpenDataFile",
                                          "SaveFileas1",
                                          "SaveParameterstofile1",
                                          "LoadParametersfromfile1",
                                          "SaveParametersasDefault1",
                                          "LoadDefaultSetofParameters1",
                                          "ExportlastresultstoMSExcel1",
                                          "ExportoldresultstoMSExcel1",
                                          "SetDvalues1",
                                          "ResetProgramDefaults1",
                                          "DebugOutput1",
                                          "Options1",
                                          "Manual1",
                                          "About1",
                                          "Exit1"};
  // Every item of the menus is checked here.
  std::set<std::string> items;
  // Each menu-bar action carries a submenu whose non-separator items are collected. Set equality
  // fails both for an item without a check and for a check whose item is gone.
  for (QAction* menu : window->menuBar()->actions())
    for (QAction* a : menu->menu()->actions())
      if (!a->isSeparator()) items.insert(a->objectName().toStdString());
  EXPECT_EQ(items, std::set<std::string>(order.begin(), order.end()));
  for (const std::string& name : order) {
    SCOPED_TRACE(name);
    // A disabled item stops the loop here before its check runs; SCOPED_TRACE puts the item's name
    // into any failure.
    ASSERT_TRUE(Action(name.c_str())->isEnabled());
    checks.at(name)();
  }
  // A model used outside its stated calibration says so (Herzberg & O'Hara 2002 at 1 atm, the 1-atm
  // Fe oxidation model at 3 kbar); nothing else is said.
  std::erase_if(messages, [](const std::string& m) {
    return m.find("calibration") != std::string::npos || m.find("an extrapolation") != std::string::npos;
  });
  // The streamed text is evaluated only when the expectation fails, that is, when at least one
  // message is left, so front() is reached only then.
  EXPECT_TRUE(messages.empty()) << messages.front();
  // The menu's name says what it writes.
  std::vector<QString> menus;
  // Menu titles keep their & mnemonic, so the compared text includes it.
  for (QAction* menu : window->menuBar()->actions()) menus.push_back(menu->text());
  EXPECT_THAT(menus, ::testing::Contains(QString("&Export to workbook (.xlsx)")));
}

TEST_F(WindowMenuTest, DiffusionProfilesAreShownDisabledWithTheReason) {
  // The radio button is present but greyed out; its tooltip gives the reason.
  auto* profiles = Find<QRadioButton>("profiles");
  EXPECT_FALSE(profiles->isEnabled());
  EXPECT_THAT(profiles->toolTip().toStdString(), HasSubstr("not modelled"));
}

TEST_F(WindowMenuTest, TheLastResultIsReadAndCanStartTheNextRun) {
  // A copy of the window's starting melt, so the written result differs from it only in MgO.
  TAnalysis melt = StartMelt(*ctx);
  melt.Val[oxMgO] = 7.25;
  std::string error;
  // Writes under the file name the window reads, in the fixture's folder, with 150 passed as given
  // and the name "trapped". error receives the reason if writing fails.
  ASSERT_TRUE(WriteLastResult(dir.filePath(LastResultFileName).toStdString(), 150, melt, "trapped",
                              ctx->VolatileIndices, ctx->TraceIndices, error));
  auto* box = Find<QCheckBox>("UseLast");
  // Ticking UseLast sets PreviousResult and shows the stored name. The link below then copies the
  // result into the start melt and its grid.
  box->click();
  EXPECT_TRUE(ctx->Parameters.profile_conditions.PreviousResult);
  EXPECT_THAT(Find<QLabel>("LastResultName")->text().toStdString(), HasSubstr("trapped"));
  // The link's signal is emitted directly rather than through a mouse click.
  emit Find<TLinkLabel>("UseLastAsStart")->clicked();
  EXPECT_EQ(ctx->StartAssemblage.Name, "trapped");
  EXPECT_EQ(Find<QTableWidget>("edt_compos_3")->item(0, oxMgO)->text(), "7.25");
}

// ---- The first impression ----

TEST(WindowStart, WithoutADefaultSetTheMainJobsSettingsAreShown) {
  App();
  QTemporaryDir dir;
  // The new folder is empty and holds no Default.MgmParam, so StartSettings returns false with an
  // empty note.
  InFolder here(dir.path());
  TWindowChannel channel;
  auto ctx = CreateContext(&channel);
  std::string note;
  EXPECT_FALSE(StartSettings(*ctx, note));
  EXPECT_TRUE(note.empty());
  // The window is built after StartSettings so it shows what the context holds.
  TMainWindow window(*ctx, channel);
  auto* models = window.findChild<QTableWidget*>("lst_models_3");
  // Model rows are indexed by phase constant minus one, as in SelectedMineralModels; trimmed()
  // drops padding from the cell text.
  EXPECT_EQ(models->item(phOlivine - 1, 1)->text().trimmed(), "Ford83");
  EXPECT_EQ(models->item(phPlagioclase - 1, 1)->text().trimmed(), "Arisk93");
  EXPECT_EQ(models->item(phClinopyroxene - 1, 1)->text().trimmed(), "Arisk93");
  EXPECT_EQ(window.findChild<TLinkLabel*>("Condition_3")->text(),
            "Stop at: Extent of crystallisation = 50 %");
  EXPECT_EQ(window.findChild<TLinkLabel*>("Output_3")->text(), "Crystallisation step = 5 %");

  // A saved default set is what the next start shows.
  ctx->Parameters.stop_conditions.LastFrac = 30;
  // Saves LastFrac 30 as Default.MgmParam in the current folder; a fresh context must start from
  // it.
  ASSERT_TRUE(SaveParametersAsDefaultCommand(*ctx));
  auto next = CreateContext(&channel);
  EXPECT_TRUE(StartSettings(*next, note));
  EXPECT_EQ(next->Parameters.stop_conditions.LastFrac, 30);
  // One that cannot be read is named, and the main job's settings are used.
  std::ofstream("Default.MgmParam") << "not a parameter file";
  auto third = CreateContext(&channel);
  // The result is false, with a note naming the file, and LastFrac falls back to the main job's 50
  // rather than the saved 30.
  EXPECT_FALSE(StartSettings(*third, note));
  EXPECT_THAT(note, HasSubstr("Default.MgmParam"));
  EXPECT_EQ(third->Parameters.stop_conditions.LastFrac, 50);
}

TEST_F(WindowMenuTest, TypedValuesTheWindowDoesNotKeepAreReported) {
  auto* grid = Find<QTableWidget>("edt_compos_3");
  const double silica = StartMelt(*ctx).Val[oxSiO2];
  // 150 is outside 0 to 100 wt%, so SiO2 keeps its earlier value, stays defined, and the notice
  // gives the reason.
  grid->item(0, oxSiO2)->setText("150");
  EXPECT_FALSE(StartMelt(*ctx).Und[oxSiO2]);  // refused: SiO2 keeps what it had
  EXPECT_EQ(StartMelt(*ctx).Val[oxSiO2], silica);
  EXPECT_THAT(window->Notice().toStdString(),
              HasSubstr("SiO2: 150 is not a content of 0 to 100 wt%; SiO2 keeps"));
  grid->item(0, oxSiO2)->setText("50");
  // The total of the oxides under every page's grid.
  double total = 0;
  // Undefined oxides add nothing. The label must begin with the total to two decimals; a sum of
  // 99.1 gives "Oxide total: 99.10 wt%".
  for (int i = 0; i < NOxides; ++i)
    total += StartMelt(*ctx).Und[static_cast<size_t>(i)] ? 0 : StartMelt(*ctx).Val[static_cast<size_t>(i)];
  EXPECT_TRUE(
      Find<QLabel>("Total_1")->text().startsWith(QString("Oxide total: %1 wt%").arg(total, 0, 'f', 2)))
      << Find<QLabel>("Total_1")->text().toStdString();

  // Each case types a value, ends the editing and compares the whole notice. An empty Said
  // requires an empty notice.
  const struct {
    const char* Edit;
    const char* Typed;
    const char* Said;  // empty: nothing to say
  } cases[] = {
      {"PressureEdit_3", "500", "Pressure: 500 kbar is above the largest value allowed; 100 kbar is used."},
      {"PressureEdit_3", "2", ""},
      {"CalcStepEdit_3", "30", "Calculation step: 30 % is above the largest value allowed; 25 % is used."},
      {"Host_Ol_5", "0", "Host olivine Fo: 0 % is below the least value allowed; 0.01 % is used."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Edit);
    // Hides the previous case's notice, so the in-range pressure 2 must leave it empty.
    window->findChild<QLabel*>("Notice")->hide();
    auto* edit = Find<QLineEdit>(c.Edit);
    edit->setText(c.Typed);
    // QLineEdit::setText does not emit editingFinished, so the signal is emitted by hand to run
    // the window's check.
    emit edit->editingFinished();
    EXPECT_EQ(window->Notice().toStdString(), c.Said);
  }
  // The pressure floor says why.
  ctx->Parameters.H2Osaturated = true;
  auto* p = Find<QLineEdit>("PressureEdit_3");
  p->setText("0.05");
  emit p->editingFinished();
  EXPECT_THAT(window->Notice().toStdString(), HasSubstr("0.1 kbar is used"));
}

TEST_F(WindowMenuTest, UntickingTheCotecticGivesBackWhatTickingItTook) {
  // Starts from the main job's settings, with orthopyroxene chosen and a pressure of 0.001, the
  // state the cotectic must give back.
  ApplyMainJobSettings(*ctx);
  ctx->SelectedMineralModels[phOrthopyroxene - 1] = TModelRef::Mineral(phOrthopyroxene, 0);
  ctx->StartAssemblage.Parameters.pressure.value = 0.001;
  // The window is refreshed from ctx before the snapshot of the models is taken.
  window->UpdateComponents(false);
  const TSelectedMineralModels before = ctx->SelectedMineralModels;
  auto* cotectic = Find<QCheckBox>("Cotectic_3");
  // Ticking clears the orthopyroxene model and raises 0.001 to 0.1. Unticking restores both,
  // including the edit's text "0.001".
  cotectic->click();
  EXPECT_TRUE(ctx->Parameters.H2OCotectic);
  EXPECT_TRUE(ctx->SelectedMineralModels[phOrthopyroxene - 1].IsNil());
  EXPECT_EQ(ctx->StartAssemblage.Parameters.pressure.value, 0.1);
  cotectic->click();
  EXPECT_FALSE(ctx->Parameters.H2OCotectic);
  EXPECT_EQ(ctx->SelectedMineralModels, before);
  EXPECT_EQ(ctx->StartAssemblage.Parameters.pressure.value, 0.001);
  EXPECT_EQ(Find<QLineEdit>("PressureEdit_3")->text(), "0.001");

  // What the user changed while it was on stays.
  cotectic->click();
  auto* pressure = Find<QLineEdit>("PressureEdit_3");
  pressure->setText("2");
  emit pressure->editingFinished();
  cotectic->click();
  EXPECT_EQ(ctx->StartAssemblage.Parameters.pressure.value, 2);
  EXPECT_EQ(ctx->SelectedMineralModels, before);
}

TEST_F(WindowMenuTest, AnotherAnalysisIsChosenWithOkOrCancel) {
  // ReadDataFile fills the context directly; DataFromFile and UpdateComponents make the window
  // show the file's samples.
  ASSERT_TRUE(ReadDataFile(*ctx, WriteDataFile(dir, "melts.csv", TwoMelts).toStdString()));
  ctx->Options.DataFromFile = true;
  window->UpdateComponents(false);
  // Queues the dialog handler, then opens the dialog through the link's signal. Rows count from
  // zero, so row 1 is "Second".
  auto choose = [&](int row, QDialogButtonBox::StandardButton button) {
    WhenModal([=](QWidget* d) {
      auto* grid = d->findChild<QTableWidget*>("AnalysesGrid");
      grid->selectRow(row);
      ClickButton(d, button);
    });
    emit Find<TLinkLabel>("Select_Analysis_3")->clicked();
  };
  choose(1, QDialogButtonBox::Cancel);
  // Cancel leaves the default melt in place, even with "Second" selected.
  EXPECT_EQ(ctx->StartAssemblage.Name, "MagmarinDefault");
  choose(1, QDialogButtonBox::Ok);
  EXPECT_EQ(ctx->StartAssemblage.Name, "Second");
  // Page 2's composition grid shows Second's MgO of 9.9 to two decimals.
  EXPECT_EQ(Find<QTableWidget>("edt_compos_2")->item(0, oxMgO)->text(), "9.90");
  // The dialog opens on the sample shown.
  int selected = -1;
  WhenModal([&](QWidget* d) {
    selected = d->findChild<QTableWidget*>("AnalysesGrid")->currentRow();
    ClickButton(d, QDialogButtonBox::Cancel);
  });
  emit Find<TLinkLabel>("Select_Analysis_3")->clicked();
  // After "Second" was chosen, the dialog opens with its row current.
  EXPECT_EQ(selected, 1);
}

TEST_F(WindowMenuTest, ADialogIsAsWideAsItsTitle) {
  int width = 0;
  QString title;
  WhenModal([&](QWidget* d) {
    width = d->width();
    title = d->windowTitle();
    ClickButton(d, QDialogButtonBox::Cancel);
  });
  emit Find<TLinkLabel>("Output_3")->clicked();
  EXPECT_EQ(title, "Conditions for output frequency during calculations");
  // The width must cover the title's advance in the application font plus 100 pixels; a 420-pixel
  // title needs at least 520.
  EXPECT_GE(width, QFontMetrics(QApplication::font()).horizontalAdvance(title) + 100);
}

// "Set D values": Load and Save ask for their file through the window's own question, as the
// menus do; Cancel after Load gives back the D values the dialog opened on.
TEST_F(WindowMenuTest, DSetDialogLoadsThroughTheWindowsQuestionAndCancelUndoesTheLoad) {
  // ni indexes the Ni entry of DValues. niRow is the grid row of Ni, counted from 1, since the
  // item read below uses niRow - 1.
  const size_t ni = static_cast<size_t>(TraceIndex("Ni"));
  const int niRow = TSetKdDialog::RowOfPosition(TraceIndex("Ni"));
  const QString shipped = dir.filePath("basalt.MgmDSet");
  {
    // Another context saves Ni = 2.25, so a load shows against the 7 in ctx.
    auto other = CreateContext(&channel);
    other->DValues[0][ni] = 2.25;
    ASSERT_TRUE(SaveContextDSet(*other, shipped.toStdString()));
  }
  ctx->DValues[0][ni] = 7;
  ctx->DValuesStatus = "D values: typed";
  // The snapshot is taken after the changes, so after Cancel ctx must hold 7 and the "typed"
  // status again.
  const TDValues before = ctx->DValues;
  QString loaded, saved;
  bool savedExists = false;
  AnswerFile(shipped, "OpenFileDialog");
  // The save adds the .MgmDSet suffix; the check below looks for mine.MgmDSet.
  AnswerFile(dir.filePath("mine"), "SaveFileDialog");  // typed without its suffix
  WhenModal(
      [&](QWidget* d) {
        // Values are read while the dialog is still open, before Cancel.
        auto* grid = d->findChild<QTableWidget*>();
        ASSERT_NE(grid, nullptr);
        d->findChild<QPushButton*>("LoadDSet")->click();
        loaded = grid->item(niRow - 1, 0)->text();
        d->findChild<QPushButton*>("SaveDSet")->click();
        savedExists = QFile::exists(dir.filePath("mine.MgmDSet"));
        // The save's status is captured while the dialog is open; after Cancel, DValuesStatus must
        // read "typed" again.
        saved = QString::fromStdString(ctx->DValuesStatus);
        ClickButton(d, QDialogButtonBox::Cancel);
      },
      "SetDValuesDialog");
  Action("SetDvalues1")->trigger();
  // Each queued file answer is consumed when asked. An answer left over means a question was not
  // asked through the window.
  EXPECT_TRUE(fileAnswers.empty()) << "a question for a file was not asked";
  EXPECT_EQ(loaded, "2.25");
  EXPECT_TRUE(savedExists);
  EXPECT_THAT(saved.toStdString(), HasSubstr("mine.MgmDSet"));
  EXPECT_EQ(ctx->DValues, before);
  EXPECT_EQ(ctx->DValuesStatus, "D values: typed");
  // Cancel also leaves no D-value file name in the options.
  EXPECT_EQ(ctx->Options.FileWith_D_Values, "");
}

// The toolkit's own file dialog, when nobody answers for it, fits the screen and gives the file
// names the room the other columns leave.
TEST_F(WindowMenuTest, TheFileDialogFitsTheScreenAndShowsWholeNames) {
  // With no answer set, the toolkit's own file dialog is shown and can be measured.
  window->SetFileAnswer({});
  QString name;
  // One long and one short name give the name column something to show; each file holds a header
  // line only.
  for (const char* file : {"a_sample_file_with_a_rather_long_name_of_a_basalt_from_the_ridge.csv", "b.csv"})
    std::ofstream(dir.filePath(file).toStdString()) << "Sample,SiO2\n";
  int width = 0, nameColumn = 0, treeWidth = 0;
  QSize screen;
  WhenModal(
      [&](QWidget* d) {
        // Measured while the dialog is shown. reject() closes it without a file, so nothing is
        // opened.
        screen = d->screen()->availableGeometry().size();
        width = d->width();
        // "treeView" is the detail view inside the toolkit's own file dialog. If it is absent,
        // treeWidth stays 0 and the ASSERT below fails.
        if (auto* tree = d->findChild<QTreeView*>("treeView")) {
          treeWidth = tree->viewport()->width();
          nameColumn = tree->header()->sectionSize(0);
        }
        qobject_cast<QDialog*>(d)->reject();
      },
      "OpenFileDialog");
  Action("OpenDataFile")->trigger();
  ASSERT_GT(width, 0);
  EXPECT_LE(width, screen.width());
  // The lower bound is the smaller of 800 pixels and nine tenths of the screen: 800 on a
  // 1280-pixel screen, 648 on a 720-pixel one.
  EXPECT_GE(width, std::min(800, screen.width() * 9 / 10));
  ASSERT_GT(treeWidth, 0);
  // The name column must take at least half the viewport, e.g. 300 of 600 pixels.
  EXPECT_GE(nameColumn, treeWidth / 2);
}

}  // namespace
}  // namespace magmarin::ui
