// The main window: the calculation pages bound to the records of the context, the status strip,
// the output and debug panes, the plots, the menus, and the start and interrupt of calculations
// through the one driver of runs (run/run_driver.h), on a thread of their own; the rows of a run's
// main table reach the results grid and the plots as values. Every handler ends with
// UpdateComponents, which redraws every control from the records.
#pragma once

#include <QMainWindow>
#include <QSet>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/context.h"
#include "engines/calc_thread.h"
#include "results/param_file.h"
#include "results/tables.h"
#include "run/run_driver.h"
#include "ui/forms/main_window_rules.h"
#include "ui/forms/run_start.h"
#include "ui/forms/table_cells.h"
#include "ui/forms/window_start.h"
#include "ui/plot_panel.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace magmarin::ui {

class TLinkLabel;
class TResultsGrid;
class TWindowChannel;

// The controls one calculation page holds of the common groups; null where the page has none.
struct TPageControls {
  TPage Page = TPage::Crystallisation;
  int Number = 0;  // the suffix of the control names: 3 forward, 2 reverse, 1 liquidus, 5 inclusions
  QTableWidget* Compos = nullptr;
  QTableWidget* H2O = nullptr;
  QLineEdit* SampleName = nullptr;
  TLinkLabel* SelectAnalysis = nullptr;
  TLinkLabel* TraceIncluded = nullptr;
  QCheckBox* AllFile = nullptr;
  QCheckBox* FluidSaturated = nullptr;
  QCheckBox* SulfideSaturated = nullptr;
  QTableWidget* Models = nullptr;
  QTableWidget* Fractions = nullptr;
  TLinkLabel* BufferLink = nullptr;
  QLabel* FeModel = nullptr;
  QLabel* SModel = nullptr;
  QLabel* SatSulfide = nullptr;
  QLabel* SatFluid = nullptr;
  QLabel* SatSulfate = nullptr;
  TLinkLabel* Density = nullptr;
  TLinkLabel* Viscosity = nullptr;
  QLineEdit* Pressure = nullptr;
  TLinkLabel* PressureBehaviour = nullptr;
  QLineEdit* CalcStep = nullptr;
  TLinkLabel* OutputFrequency = nullptr;
  QLabel* OutputCount = nullptr;
  TLinkLabel* StopCondition = nullptr;
  TLinkLabel* Recharge = nullptr;
  TLinkLabel* Eruption = nullptr;
  TLinkLabel* Trigger = nullptr;
  std::array<TLinkLabel*, NMinerals> Exclusion{};  // reverse page, minerals 2..15
  QCheckBox* Cotectic = nullptr;
  QLabel* Total = nullptr;  // the oxide total under the composition grid
};

class TMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // The window edits ctx and shows what channel receives; both outlive the window.
  TMainWindow(TContext& ctx, TWindowChannel& channel, QWidget* parent = nullptr);
  ~TMainWindow() override;

  // Redraws every control from the records; paramChanged marks the parameters as modified.
  void UpdateComponents(bool paramChanged);

  bool Running() const { return runGoing_; }
  // A message of the program (the channel's): shown in a box of its own, except a warning while a
  // run goes, which the report holds at its sample already; those are gathered and shown in one box
  // when the run ends, so that a data file of many samples does not stop at every one.
  void ReceiveMessage(const QString& text, TMessageKind kind);
  // Runs started since the window opened.
  int RunsStarted() const { return runsStarted_; }
  TPlotPanel* Plots() const { return plots_; }
  TResultsGrid* Results() const { return results_; }
  QPushButton* StartButton() const { return start_; }
  QTabWidget* PageControl() const { return engine_; }
  QTabWidget* OutputTabs() const { return outputTabs_; }
  QPlainTextEdit* Output() const { return output_; }
  bool FollowOutput() const { return followOutput_; }
  // Shows a note of the program's start (a default set that could not be read).
  void ShowStartNote(const QString& text) { ShowNotice(text); }
  // A run ended and the window has not put it away yet (its end waits in the event queue).
  bool RunEnded() const { return runGoing_ && runEnded_.load(); }
  // The last note about a typed value the window did not keep as typed (empty when none).
  QString Notice() const;
  // The prefix of the tables of the last run started from the window (empty before).
  const std::string& LastRunPrefix() const { return lastRunPrefix_; }

  // The stop conditions of a page: those of the forward page are the context's (a parameter file
  // keeps them); the reverse page has its own, since a reverse run stops at what it adds back (Fo
  // 90 of a parent), which as a forward stop ends the next forward run at its first step.
  const TStopConditions& PageStops(TPage page) const;
  void SetPageStops(TPage page, const TStopConditions& stops);
  // The line of the progress box while a run goes ("Sample 3 of 200 · 41 % crystallised").
  QString ProgressLine() const;

  // Who answers when the window asks for a file (its menus, the D-set dialog, the plot's Save and
  // the grid's Export): a file dialog of the toolkit unless set. A caller that drives the window
  // (its tests) answers here with the file's name, or empty for Cancel.
  void SetFileAnswer(TFileAnswer answer);

  // What to do with the tables of an earlier run under the same names; asked unless set.
  enum class TOverwrite { Ask, Replace, Number };
  void SetOverwriteAnswer(TOverwrite answer) { overwrite_ = answer; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // ---- building ----
  void BuildMenus();
  QWidget* BuildForwardPage();
  QWidget* BuildReversePage();
  QWidget* BuildMLAPage();
  QWidget* BuildInclusionPage();
  QWidget* BuildDevelopmentPage();
  QWidget* MeltGroup(TPageControls& c);
  QWidget* ModelsGroup(TPageControls& c);
  QWidget* FractionGroup(TPageControls& c);
  QWidget* OxidationGroup(TPageControls& c);
  QWidget* SaturationGroup(TPageControls& c);
  QWidget* PhysicalGroup(TPageControls& c, bool viscosity);
  QWidget* PressureGroup(TPageControls& c);
  QWidget* CalculationGroup(TPageControls& c, bool withStep);
  QWidget* ReplenishmentGroup(TPageControls& c);
  QWidget* ExclusionGroup(TPageControls& c);
  // label names the value in the note about a key the edit refuses.
  QLineEdit* NumberEdit(const QString& name, const QString& label);
  TLinkLabel* Link(const QString& name, void (TMainWindow::*handler)());
  TLinkLabel* Link(const QString& name, std::function<void()> handler);

  // ---- handlers ----
  void CommitComposition(TPageControls& c);
  void CommitH2O(TPageControls& c);
  void PasteComposition(TPageControls& c);
  void ModelsGridClick(TPageControls& c, int row);
  void CorrectionsGridClick(int row, int column);
  void TreeItemChanged(QTreeWidgetItem* item);
  void SelectAllModels(bool on);
  void EditLeft(QLineEdit* edit);
  void OpenDataFile();
  void FileForOutput();
  void SaveParameters();
  void LoadParameters();
  void SaveParametersAsDefault();
  void LoadDefaultSet();
  void ExportLastResults();
  void ExportPreviousResults();
  void ExportWorkbook(const std::string& stem);
  void UseLastResultClicked(bool checked);
  void ResetProgramDefaults();
  void ToggleDebugOutput();
  void ShowManual();
  // A file chosen in a dialog of the window; empty when cancelled.
  QString AskFileName(bool save, const QString& caption, const QString& start, const QString& filter,
                      const QString& suffix);
  // Shows a note about a value the window changed or refused, near the control.
  void ShowNotice(const QString& text, QWidget* near = nullptr);
  void LinkBuffer();
  void LinkPressureBehaviour();
  void LinkReplenishment();
  void LinkTraceElements();
  void LinkSetDValues();
  void AfterDialog(bool accepted);

  // ---- calculations ----
  void StartOrInterrupt();
  void StartCalculations();
  void InterruptCalculations();
  void CalculationFinished();
  void RunTick();
  void UpdateProgress();
  // The checks before a run: false when it must not start. May leave minerals out of the request.
  enum class TCheckOutcome { Go, Cancel, Again };
  TCheckOutcome CheckBeforeStart(const std::string& option, TPage page, TRunRequest& request,
                                 std::vector<std::string>& notes);
  // The tables of an earlier run under the names of the run's options: false when the user
  // cancelled. The options may be numbered.
  bool SettleEarlierTables(TOptions& options, const std::string& kind);
  // Hands the rows the run gave since the last call to the results grid and the plots.
  void TakeRunRows();
  // Waits, keeping the window's events flowing, until the running calculation has ended.
  void StopRunAndWait();
  void EnableModelLists(bool on);

  // Runs f with the page's stop conditions in the context.
  void WithPageStops(TPage page, const std::function<void()>& f);

  // ---- output ----
  void AppendOutput(const QStringList& lines);
  void AppendDebug(const QStringList& lines);
  void ShowMessage(const QString& text, TMessageKind kind);
  void ShowRunWarnings();
  TAbortIgnore AskAbortOrIgnore(const QString& text);

  TPage CurrentPage() const;
  void RedrawPage(TPageControls& c);
  void RedrawTree();
  void RedrawInclusionPage();

  TContext& ctx_;
  TWindowChannel& channel_;
  TEngineSet engines_;
  std::unique_ptr<TPlotFeed> plotFeed_;
  // The run going: the driver (run/run_driver.h) on a thread of its own, on a context of its own.
  std::thread runThread_;
  bool runGoing_ = false;              // from the start until the window has put the run away
  std::atomic<bool> runEnded_{false};  // the driver has returned
  std::atomic<bool> interruptAsked_{false};
  std::mutex runMutex_;
  TRunEnd runEnd_;                                           // under runMutex_
  bool ignoreTemperature_ = false, ignorePressure_ = false;  // answered Ignore in the run (runMutex_)
  std::atomic<int> samplesStarted_{0};
  int samplesInRun_ = 0;
  int runsStarted_ = 0;
  // A run that ended is being put away: a press of the start button that waited for it was made
  // during the run and means "Interrupt".
  bool finishing_ = false;
  bool starting_ = false;
  bool updating_ = false;
  bool followOutput_ = true;
  bool versionChecked_ = false;
  TOverwrite overwrite_ = TOverwrite::Ask;
  TFileAnswer fileAnswer_;
  TCotecticMemory cotectic_;
  TStopConditions reverseStops_;
  // The program's defaults, against which a run file names the settings that differ.
  TParameterSet programDefaults_;
  // The rows of the run's main table as the run hands them over (runMutex_), the header the grid
  // shows, and what the plots need to read them.
  TTableRow runHeader_;
  std::vector<TTableRow> runRows_;
  TTableRow shownHeader_;
  TPlotKind runKind_ = TPlotKind::Forward;
  char runDecimal_ = '.';
  std::vector<TAssemblage> runSamples_;
  QSet<QString> plotsHaveSample_;
  std::string lastRunPrefix_;
  std::string lastRunOption_;

  QTabWidget* engine_ = nullptr;
  std::vector<TPageControls> pages_;
  QLabel* outputFileName_ = nullptr;
  QLabel* lblD_ = nullptr;
  QLabel* lblParameters_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* onOff_ = nullptr;
  QLabel* notice_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTabWidget* outputTabs_ = nullptr;
  QPlainTextEdit* output_ = nullptr;
  QPlainTextEdit* debug_ = nullptr;
  TPlotPanel* plots_ = nullptr;
  TResultsGrid* results_ = nullptr;
  QAction* debugAction_ = nullptr;
  QTimer* runTimer_ = nullptr;
  QStringList runWarnings_;  // said by the run going, shown when it ends
  QTimer* noticeTimer_ = nullptr;

  // Liquidus association page.
  QTreeWidget* tree_ = nullptr;
  QTableWidget* corrections_ = nullptr;
  QCheckBox* lt2004_ = nullptr;
  // Olivine MI page.
  QRadioButton* reconstruct_ = nullptr;
  QRadioButton* profiles_ = nullptr;
  TLinkLabel* olivineModel_ = nullptr;
  QLineEdit* hostFo_ = nullptr;
  QLineEdit* finalFe_ = nullptr;
  QButtonGroup* tracesChoice_ = nullptr;
  QWidget* reconstructGroup_ = nullptr;
  QWidget* profileGroup_ = nullptr;
  QLineEdit* miSize_ = nullptr;
  QLineEdit* coolInterval_ = nullptr;
  QRadioButton* instantCooling_ = nullptr;
  QRadioButton* coolingRate_ = nullptr;
  QLineEdit* reeqPerc_ = nullptr;
  QLineEdit* coolRate_ = nullptr;
  QCheckBox* reheating_ = nullptr;
  QLabel* tExpLabel_ = nullptr;
  QLineEdit* tExp_ = nullptr;
  QLabel* profileName_ = nullptr;
  QCheckBox* useLast_ = nullptr;
  TLinkLabel* useAsStart_ = nullptr;
  // Development page.
  QCheckBox* newSubtract_ = nullptr;
  QCheckBox* combinedSubtract_ = nullptr;
};

}  // namespace magmarin::ui
