#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/library.h"
#include "models/registry.h"
#include "results/data_file.h"
#include "results/last_result.h"
#include "results/workbook.h"
#include "ui/dialogs.h"
#include "ui/forms/analyses_dialog.h"
#include "ui/forms/input_notes.h"
#include "ui/forms/window_request.h"
#include "ui/results_grid.h"
#include "ui/widgets.h"
#include "ui/window_channel.h"

namespace magmarin::ui {

namespace {

constexpr const char* StartCaption = "Start calculations";
constexpr const char* InterruptCaption = "Interrupt calculations";
// Lines kept in the output pane: a whole-file run over thousands of samples would otherwise
// grow it without end.
constexpr int MaxOutputLines = 400000;

QString Name(const char* prefix, int number) {
  return QString(prefix) + QString::number(number);
}

QGroupBox* Group(const QString& title) {
  auto* g = new QGroupBox(title);
  return g;
}

QTableWidget* Grid(int rows, const QStringList& headers) {
  auto* g = new QTableWidget(rows, static_cast<int>(headers.size()));
  g->setHorizontalHeaderLabels(headers);
  g->verticalHeader()->hide();
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  g->setWordWrap(false);
  g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 8);
  return g;
}

// A page: its groups laid in a grid that scrolls when the window is too small for it.
QWidget* Scrolled(QWidget* content) {
  // Tight spacing: the pages share the window's height with the report.
  for (QLayout* l : content->findChildren<QLayout*>()) l->setSpacing(4);
  for (QGroupBox* g : content->findChildren<QGroupBox*>())
    if (g->layout() != nullptr) g->layout()->setContentsMargins(6, 4, 6, 4);
  if (content->layout() != nullptr) content->layout()->setContentsMargins(4, 4, 4, 4);
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  return area;
}

QLabel* WrapLabel() {
  auto* l = new QLabel;
  l->setWordWrap(true);
  return l;
}

QWidget* Column(std::initializer_list<QWidget*> widgets) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  for (QWidget* x : widgets)
    if (x != nullptr) l->addWidget(x);
  l->addStretch();
  return w;
}

}  // namespace

TMainWindow::TMainWindow(TContext& ctx, TWindowChannel& channel, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), channel_(channel), engines_(BuildEngineSet()) {
  setObjectName("frm_main");
  setWindowTitle(ApplicationTitle);
  // "Load the Default Set of Parameters" reads the parameter file.
  InstallParameterFileLoader(ctx_);
  {
    // The settings of a program start without a default set: a run file names what differs.
    std::unique_ptr<TContext> defaults = CreateContext(nullptr);
    programDefaults_ = ParameterSetOf(*defaults);
  }

  channel_.OnReport = [this](const QStringList& l) { AppendOutput(l); };
  channel_.OnDebug = [this](const QStringList& l) { AppendDebug(l); };
  channel_.OnMessage = [this](const QString& t, TMessageKind k) { ReceiveMessage(t, k); };
  channel_.OnAsk = [this](const QString& t) { return AskAbortOrIgnore(t); };

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* split = new QSplitter(Qt::Vertical);
  split->setObjectName("MainSplitter");
  split->setChildrenCollapsible(false);
  // A visible grip: the page and the report share the height, and the user moves the border.
  split->setHandleWidth(7);
  split->setStyleSheet(
      "QSplitter#MainSplitter::handle { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d8d8d8, "
      "stop:0.45 #a8a8a8, stop:0.55 #a8a8a8, stop:1 #d8d8d8); }");

  engine_ = new QTabWidget;
  engine_->setObjectName("engine");
  engine_->addTab(BuildForwardPage(), PageCaption(TPage::Crystallisation));
  engine_->addTab(BuildReversePage(), PageCaption(TPage::Reverse));
  engine_->addTab(BuildMLAPage(), PageCaption(TPage::MLA));
  engine_->addTab(BuildInclusionPage(), PageCaption(TPage::OlivineMI));
  engine_->addTab(BuildDevelopmentPage(), PageCaption(TPage::Development));
  split->addWidget(engine_);

  auto* bottom = new QWidget;
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  auto* strip = new QHBoxLayout;
  outputFileName_ = new TLinkLabel;
  outputFileName_->setObjectName("Output_File_Name");
  outputFileName_->setTextFormat(Qt::PlainText);
  outputFileName_->setMinimumWidth(120);
  outputFileName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  connect(static_cast<TLinkLabel*>(outputFileName_), &TLinkLabel::clicked, this, [this] {
    if (!updating_) FileForOutput();
  });
  lblD_ = new QLabel;
  lblD_->setObjectName("Lbl_D");
  lblParameters_ = new QLabel;
  lblParameters_->setObjectName("Lbl_Parameters");
  progress_ = new QProgressBar;
  progress_->setObjectName("SampleProgress");
  progress_->setVisible(false);
  // Wide enough for "Sample 200 of 200 · 100 % crystallised".
  progress_->setMinimumWidth(
      progress_->fontMetrics().horizontalAdvance("Sample 200 of 200 \u00B7 100 % crystallised") + 24);
  start_ = new QPushButton(StartCaption);
  start_->setObjectName("start_calculations");
  start_->setDefault(true);
  clear_ = new QPushButton("Clear Results");
  clear_->setObjectName("Clear_Results");
  onOff_ = new QPushButton("On");
  onOff_->setObjectName("ButtonOnOff");
  onOff_->setToolTip("The output pane follows new lines");
  strip->addWidget(outputFileName_, 3);
  strip->addSpacing(12);
  strip->addWidget(lblD_);
  strip->addSpacing(12);
  strip->addWidget(lblParameters_);
  strip->addStretch(1);
  strip->addWidget(progress_);
  strip->addWidget(start_);
  strip->addWidget(clear_);
  strip->addWidget(onOff_);
  bottomLayout->addLayout(strip);
  notice_ = new QLabel;
  notice_->setObjectName("Notice");
  notice_->setWordWrap(true);
  notice_->setStyleSheet("QLabel { background: #fff4c2; border: 1px solid #d9b400; padding: 2px 6px; }");
  notice_->setVisible(false);
  bottomLayout->addWidget(notice_);
  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  noticeTimer_->setInterval(15000);
  connect(noticeTimer_, &QTimer::timeout, notice_, &QWidget::hide);

  auto* outputSplit = new QSplitter(Qt::Horizontal);
  outputSplit->setObjectName("OutputSplitter");
  output_ = new QPlainTextEdit;
  output_->setObjectName("txt_output");
  output_->setReadOnly(true);
  output_->setLineWrapMode(QPlainTextEdit::NoWrap);
  output_->setMaximumBlockCount(MaxOutputLines);
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  output_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  output_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  results_ = new TResultsGrid;
  results_->setObjectName("ResultsGrid");
  outputTabs_ = new QTabWidget;
  outputTabs_->setObjectName("OutputTabs");
  outputTabs_->setDocumentMode(true);
  outputTabs_->addTab(output_, "Report");
  outputTabs_->addTab(results_, "Results table");
  plots_ = new TPlotPanel;
  plots_->setObjectName("PlotPanel");
  plotFeed_ = std::make_unique<TPlotFeed>(plots_);
  outputSplit->addWidget(outputTabs_);
  outputSplit->addWidget(plots_);
  outputSplit->setStretchFactor(0, 3);
  outputSplit->setStretchFactor(1, 2);
  bottomLayout->addWidget(outputSplit, 1);

  debug_ = new QPlainTextEdit;
  debug_->setObjectName("Debug_output");
  debug_->setReadOnly(true);
  debug_->setMaximumBlockCount(MaxOutputLines);
  debug_->setFixedHeight(91);
  bottomLayout->addWidget(debug_);
  split->addWidget(bottom);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  layout->addWidget(split);
  setCentralWidget(central);

  BuildMenus();

  // The meaning of a press is that of the moment it was made: pressed, not released.
  connect(start_, &QPushButton::pressed, this, &TMainWindow::StartOrInterrupt);
  connect(clear_, &QPushButton::clicked, output_, &QPlainTextEdit::clear);
  connect(onOff_, &QPushButton::clicked, this, [this] {
    followOutput_ = !followOutput_;
    onOff_->setText(followOutput_ ? "On" : "Off");
    if (followOutput_) output_->verticalScrollBar()->setValue(output_->verticalScrollBar()->maximum());
  });
  connect(engine_, &QTabWidget::currentChanged, this, [this] {
    // Before any run the plots are those of the page shown: empty axes of a liquid line of descent
    // on the inclusions page misled. A run's plots stay until the next run.
    static constexpr TPlotKind kinds[] = {TPlotKind::Forward, TPlotKind::Reverse, TPlotKind::MLA,
                                          TPlotKind::Inclusions};
    const auto page = static_cast<size_t>(CurrentPage());
    if (!Running() && plots_->PointCount() == 0 && page < std::size(kinds) && plots_->Kind() != kinds[page])
      plots_->BeginRun(kinds[page]);
    UpdateComponents(false);
  });
  // The report tab shown again shows the end of the report while it follows: lines added while the
  // table tab was in front did not move its view.
  connect(outputTabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (followOutput_ && outputTabs_->widget(index) == output_)
      output_->verticalScrollBar()->setValue(output_->verticalScrollBar()->maximum());
  });

  runTimer_ = new QTimer(this);
  runTimer_->setInterval(250);
  connect(runTimer_, &QTimer::timeout, this, &TMainWindow::RunTick);

  // A dialog is at least as wide as its title.
  qApp->installEventFilter(new TDialogTitleFit(this));

  // At least 1200 x 900, and 85 % of a larger screen (at 1200 wide on a 1920 screen the model
  // names were cut and the grid legend wrapped to seven lines); a smaller screen gets the window
  // maximised, the pages scrolling in their part of it.
  QSize size(1200, 900);
  bool maximise = false;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize avail = screen->availableGeometry().size();
    maximise = avail.width() < size.width() + 40 || avail.height() < size.height() + 40;
    size = maximise ? avail : size.expandedTo(avail * 0.85);
  }
  resize(size);
  // Maximised; without a window manager to do it the window takes the whole available screen.
  if (maximise) setWindowState(windowState() | Qt::WindowMaximized);
  // The page gets what its groups need, up to 60 % of the height (it scrolls beyond); the report
  // the rest.
  int need = 0;
  for (int i = 0; i < engine_->count(); ++i)
    if (auto* area = qobject_cast<QScrollArea*>(engine_->widget(i)))
      need = std::max(need, area->widget()->sizeHint().height());
  need += engine_->tabBar()->sizeHint().height() + 6;
  // The plots keep their least height (TPlotPanel::MinPlotHeight): on a small screen the page gives
  // way and scrolls.
  const int bottomNeed = bottom->minimumSizeHint().height();
  const int pageHeight =
      std::max(120, std::min({need, size.height() * 60 / 100, size.height() - bottomNeed - 40}));
  split->setSizes({pageHeight, size.height() - pageHeight});
  outputSplit->setSizes({size.width() * 3 / 5, size.width() * 2 / 5});

  if (ctx_.DebugLogEnabled) {
    QStringList lines{
        "******************************** DEBUG output is on!!!!! Set in the .dpr file "
        "**************************************",
        "frm_main Create **"};
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      lines << "Screen pixels per inch: " + QString::number(screen->logicalDotsPerInch())
            << "Screen physical pixels per inch: " + QString::number(screen->physicalDotsPerInch())
            << "Screen width: " + QString::number(screen->geometry().width())
            << "Screen height: " + QString::number(screen->geometry().height());
    }
    AppendDebug(lines);
  }
  reverseStops_ = ctx_.Parameters.stop_conditions;
  UpdateComponents(false);
}

TMainWindow::~TMainWindow() {
  StopRunAndWait();
  channel_.OnReport = nullptr;
  channel_.OnDebug = nullptr;
  channel_.OnMessage = nullptr;
  channel_.OnAsk = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Building

void TMainWindow::BuildMenus() {
  auto add = [this](QMenu* menu, const QString& text, const char* name, auto handler) {
    QAction* a = menu->addAction(text, this, handler);
    a->setObjectName(name);
    return a;
  };
  QMenu* file = menuBar()->addMenu("&File");
  add(file, "Open Data File", "OpenDataFile", &TMainWindow::OpenDataFile);
  add(file, "File for output...", "SaveFileas1", &TMainWindow::FileForOutput);
  file->addSeparator();
  add(file, "Save Parameters", "SaveParameterstofile1", &TMainWindow::SaveParameters);
  add(file, "Load Parameters", "LoadParametersfromfile1", &TMainWindow::LoadParameters);
  add(file, "Save Parameters as the Default Set", "SaveParametersasDefault1",
      &TMainWindow::SaveParametersAsDefault);
  add(file, "Load the Default Set of Parameters", "LoadDefaultSetofParameters1",
      &TMainWindow::LoadDefaultSet);
  file->addSeparator();
  add(file, "Exit...", "Exit1", &QWidget::close);

  QMenu* excel = menuBar()->addMenu("&Export to workbook (.xlsx)");
  excel->setObjectName("ExportToWorkbook");
  excel->setToolTipsVisible(true);
  add(excel, "Results of the last calculation", "ExportlastresultstoMSExcel1",
      &TMainWindow::ExportLastResults)
      ->setToolTip("The tables of the last calculation of the shown page, one sheet each");
  add(excel, "Results of previous calculations", "ExportoldresultstoMSExcel1",
      &TMainWindow::ExportPreviousResults)
      ->setToolTip("Choose a table of an earlier run: every table of that run, one sheet each");

  QMenu* tools = menuBar()->addMenu("&Tools");
  add(tools, "Set D values", "SetDvalues1", &TMainWindow::LinkSetDValues);
  add(tools, "Reset Program Defaults", "ResetProgramDefaults1", &TMainWindow::ResetProgramDefaults);
  debugAction_ = add(tools, "&Debug output pane", "DebugOutput1", &TMainWindow::ToggleDebugOutput);
  debugAction_->setCheckable(true);
  add(tools, "Options", "Options1", [this] { AfterDialog(RunOptionsDialog(this, ctx_)); });

  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "Manual", "Manual1", &TMainWindow::ShowManual);
  add(help, "About Magmarin", "About1", [this] { RunAboutDialog(this); });
}

TLinkLabel* TMainWindow::Link(const QString& name, void (TMainWindow::*handler)()) {
  return Link(name, [this, handler] { (this->*handler)(); });
}

TLinkLabel* TMainWindow::Link(const QString& name, std::function<void()> handler) {
  auto* l = new TLinkLabel;
  l->setObjectName(name);
  connect(l, &TLinkLabel::clicked, this, [this, handler] {
    if (!updating_) handler();
  });
  return l;
}

QLineEdit* TMainWindow::NumberEdit(const QString& name, const QString& label) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setMaximumWidth(110);
  new TEditKeyFilter(
      e, [this] { start_->setFocus(); },
      [this, e, label](char key) { ShowNotice(Q(RefusedKeyNote(key, S(label))), e); });
  return e;
}

QWidget* TMainWindow::MeltGroup(TPageControls& c) {
  const int n = c.Number;
  auto* g = Group("Starting melt composition");
  auto* l = new QGridLayout(g);
  QStringList oxides, volatiles;
  for (const char* o : OxideNames) oxides << Q(Trim(o));
  for (const char* v : VolatileSpeciesColumns) volatiles << Q(Trim(v));
  c.Compos = Grid(1, oxides);
  c.Compos->setObjectName(Name("edt_compos_", n));
  c.Compos->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  c.Compos->horizontalHeader()->setMinimumSectionSize(44);
  // Never narrower than its labels: a page with a wide right column cut "Cr2O3" to "Cr2O".
  int labels = 2 * c.Compos->frameWidth();
  for (const QString& o : oxides)
    labels += std::max(44, c.Compos->horizontalHeader()->fontMetrics().horizontalAdvance(o) + 14);
  c.Compos->setMinimumWidth(labels);
  c.Compos->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.Compos->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TPageControls* pc = &c;
  c.Compos->setItemDelegate(new TGridDelegate(
      c.Compos, TGridDelegate::TDirection::Columns, [this, pc] { PasteComposition(*pc); },
      [this, pc](char key, int column) {
        ShowNotice(Q(RefusedKeyNote(key, Trim(OxideNames[static_cast<size_t>(column)]))), pc->Compos);
      }));
  new TGridPasteFilter(c.Compos, [this, pc] { PasteComposition(*pc); });
  FitGridHeight(c.Compos, 1);
  c.H2O = Grid(1, volatiles);
  c.H2O->setObjectName(Name("edit_H2O_", n));
  c.H2O->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  const int volatileColumn = c.H2O->fontMetrics().horizontalAdvance("CH4_ppm") + 14;
  c.H2O->horizontalHeader()->setMinimumSectionSize(volatileColumn);
  c.H2O->setMinimumWidth(NVolatiles * volatileColumn + 2 * c.H2O->frameWidth() + 2);
  c.H2O->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.H2O->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.H2O->setItemDelegate(
      new TGridDelegate(c.H2O, TGridDelegate::TDirection::Columns, nullptr, [this, pc](char key, int column) {
        ShowNotice(Q(RefusedKeyNote(key, Trim(VolatileSpeciesColumns[static_cast<size_t>(column)]))),
                   pc->H2O);
      }));
  FitGridHeight(c.H2O, 1);
  c.SampleName = new QLineEdit;
  c.SampleName->setObjectName(Name("Sample_Name_", n));
  c.SelectAnalysis = Link(Name("Select_Analysis_", n), [this, n] {
    // The inclusion page (number 5) shows the host olivine and the final FeO* of each sample.
    if (RunAnalysesDialog(this, ctx_, n == 5 ? 3 : 4)) cotectic_.Forget();
    UpdateComponents(false);
  });
  c.SelectAnalysis->setText("Select another analysis");
  c.TraceIncluded = Link(Name("trace_included_", n), &TMainWindow::LinkTraceElements);
  c.AllFile = new QCheckBox("Calculate all analyses");
  c.AllFile->setObjectName(Name("chk_all_file_", n));
  c.FluidSaturated = new QCheckBox("Fluid saturated");
  c.FluidSaturated->setObjectName(Name("H2Osaturated_", n));
  c.SulfideSaturated = new QCheckBox("Sulfide saturated");
  c.SulfideSaturated->setObjectName(Name("Sulfide_saturated_", n));

  c.Total = new QLabel;
  c.Total->setObjectName(Name("Total_", n));
  c.Total->setToolTip(
      "The sum of the twelve oxides as typed; a run takes a total of 95 to 105 % (with the H2O) and "
      "normalises the melt to 100 %");
  l->addWidget(c.Compos, 0, 0, 1, 4);
  l->addWidget(c.Total, 1, 0, 1, 4);
  l->addWidget(c.H2O, 2, 0, 1, 4);
  auto* links = new QHBoxLayout;
  links->addWidget(c.SelectAnalysis);
  links->addSpacing(12);
  links->addWidget(c.TraceIncluded);
  links->addStretch();
  links->addWidget(new QLabel("Sample:"));
  c.SampleName->setMinimumWidth(c.SampleName->fontMetrics().horizontalAdvance("MagmarinDefault") + 16);
  links->addWidget(c.SampleName);
  l->addLayout(links, 3, 0, 1, 4);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(c.AllFile);
  boxes->addWidget(c.FluidSaturated);
  boxes->addWidget(c.SulfideSaturated);
  boxes->addStretch();
  l->addLayout(boxes, 4, 0, 1, 4);

  connect(c.Compos, &QTableWidget::itemChanged, this, [this, pc](QTableWidgetItem* item) {
    if (updating_) return;
    const QString typed = item->text();
    const int oxide = item->column();
    CommitComposition(*pc);
    ShowNotice(Q(CompositionNote(oxide, S(typed), StartMelt(ctx_))), pc->Compos);
  });
  connect(c.H2O, &QTableWidget::itemChanged, this, [this, pc](QTableWidgetItem* item) {
    if (updating_ || item->column() != volH) return;
    const QString typed = item->text();
    CommitH2O(*pc);
    const double kept = StartMelt(ctx_).Volatiles[volH].value;
    if (!typed.trimmed().isEmpty()) ShowNotice(Q(ValueNote("H2O", S(typed), {0, 100}, kept, "wt%")), pc->H2O);
  });
  connect(c.SampleName, &QLineEdit::editingFinished, this,
          [this, pc] { ctx_.StartAssemblage.Name = S(pc->SampleName->text()); });
  connect(c.AllFile, &QCheckBox::clicked, this, [this](bool on) {
    ctx_.Options.WholeFile = on;
    UpdateComponents(false);
  });
  connect(c.FluidSaturated, &QCheckBox::clicked, this, [this](bool on) {
    ctx_.Parameters.H2Osaturated = on;
    UpdateComponents(true);
  });
  connect(c.SulfideSaturated, &QCheckBox::clicked, this, [this](bool on) {
    ctx_.Parameters.Sulfide_saturated = on;
    UpdateComponents(true);
  });
  return g;
}

QWidget* TMainWindow::ModelsGroup(TPageControls& c) {
  auto* g = Group("Models");
  auto* l = new QVBoxLayout(g);
  c.Models = Grid(NMinerals, {"Phase", "Model", "P", "W", "Tr"});
  c.Models->setObjectName(Name("lst_models_", c.Number));
  c.Models->setEditTriggers(QAbstractItemView::NoEditTriggers);
  c.Models->setSelectionBehavior(QAbstractItemView::SelectRows);
  c.Models->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  c.Models->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  const QFontMetrics fm = c.Models->fontMetrics();
  c.Models->setMinimumWidth(fm.horizontalAdvance("Orthopyroxene") + fm.horizontalAdvance("Not in cotectic") +
                            3 * fm.horizontalAdvance("Yc") + 60);
  c.Models->setToolTip("Click a mineral to choose its model");
  TPageControls* pc = &c;
  connect(c.Models, &QTableWidget::cellClicked, this, [this, pc](int row, int) {
    if (!updating_) ModelsGridClick(*pc, row);
  });
  // The letters of the grid, where they are seen (not only in a tooltip).
  auto* legend = WrapLabel();
  legend->setObjectName(Name("ModelsLegend_", c.Number));
  legend->setText(Q(ModelsGridLegend));
  // The liquidus corrections of the mineral of the selected row (olivine when none is), beside the
  // model choices: before, they were reached only through the empty W cell of the model dialog.
  auto* corrections = new QPushButton("H2O and pressure corrections");
  corrections->setObjectName(Name("Corrections_", c.Number));
  auto* menu = new QMenu(corrections);
  menu->setObjectName(Name("CorrectionsMenu_", c.Number));
  QAction* h2o = menu->addAction(QString());
  h2o->setObjectName(Name("H2OCorrection_", c.Number));
  QAction* pressure = menu->addAction(QString());
  pressure->setObjectName(Name("PressureCorrection_", c.Number));
  auto mineralOf = [pc] {
    const int row = pc->Models->currentRow();
    return row >= 0 && !IsSaturationPhase(row + 1) ? row + 1 : static_cast<int>(phOlivine);
  };
  auto name = [this, h2o, pressure, mineralOf] {
    const QString mineral = PhaseNames[static_cast<size_t>(mineralOf())];
    h2o->setText("H2O correction of " + mineral + "...");
    pressure->setText("Pressure correction of " + mineral + "...");
  };
  name();
  connect(menu, &QMenu::aboutToShow, this, name);
  connect(c.Models, &QTableWidget::currentCellChanged, this, name);
  connect(h2o, &QAction::triggered, this, [this, mineralOf] {
    if (!updating_) AfterDialog(RunH2OCorrectionDialog(this, ctx_, mineralOf()));
  });
  connect(pressure, &QAction::triggered, this, [this, mineralOf] {
    if (!updating_) AfterDialog(RunPressureCorrectionDialog(this, ctx_, mineralOf()));
  });
  corrections->setMenu(menu);
  // Above the grid, where a small screen shows them without scrolling the page.
  auto* top = new QHBoxLayout;
  top->addWidget(corrections);
  top->addWidget(legend, 1);
  l->addLayout(top);
  l->addWidget(c.Models);
  return g;
}

QWidget* TMainWindow::FractionGroup(TPageControls& c) {
  auto* g = Group("Extent of fractionation (%)");
  auto* l = new QVBoxLayout(g);
  c.Fractions = Grid(NMinerals, {"Phase", "%fr"});
  c.Fractions->setObjectName("FracPerGrid");
  c.Fractions->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  c.Fractions->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  c.Fractions->setMinimumWidth(c.Fractions->fontMetrics().horizontalAdvance("Orthopyroxene 100.0") + 30);
  c.Fractions->setItemDelegate(new TGridDelegate(
      c.Fractions, TGridDelegate::TDirection::Rows, nullptr, [this, f = c.Fractions](char key, int) {
        ShowNotice(Q(RefusedKeyNote(key, "Extent of fractionation")), f);
      }));
  connect(c.Fractions, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (updating_ || item->column() != 1) return;
    updating_ = true;
    item->setText(Q(ui::CommitFraction(ctx_, item->row() + 1, S(item->text()), false)));
    updating_ = false;
    UpdateComponents(true);
  });
  l->addWidget(c.Fractions);
  return g;
}

QWidget* TMainWindow::OxidationGroup(TPageControls& c) {
  auto* g = Group("Oxidation state: ");
  auto* l = new QVBoxLayout(g);
  c.BufferLink = Link(Name("_lst_buffers_models_", c.Number), &TMainWindow::LinkBuffer);
  c.BufferLink->setToolTip("The oxygen buffer and its shift");
  auto* models = Link(Name("Oxidation_models_", c.Number),
                      [this] { AfterDialog(RunOxidationModelsDialog(this, ctx_)); });
  models->setText("Change Oxidation Models:");
  c.FeModel = WrapLabel();
  c.SModel = WrapLabel();
  l->addWidget(c.BufferLink);
  l->addWidget(models);
  l->addWidget(c.FeModel);
  l->addWidget(c.SModel);
  return g;
}

QWidget* TMainWindow::SaturationGroup(TPageControls& c) {
  auto* g = Group("Fluid and Sulfur Saturation Models: ");
  auto* l = new QVBoxLayout(g);
  auto* models = Link(Name("Saturation_models_", c.Number),
                      [this] { AfterDialog(RunSaturationModelsDialog(this, ctx_)); });
  models->setText("Change Saturation Models:");
  c.SatSulfide = WrapLabel();
  c.SatFluid = WrapLabel();
  c.SatSulfate = WrapLabel();
  l->addWidget(models);
  l->addWidget(c.SatSulfide);
  l->addWidget(c.SatFluid);
  l->addWidget(c.SatSulfate);
  return g;
}

QWidget* TMainWindow::PhysicalGroup(TPageControls& c, bool viscosity) {
  auto* g = Group("Melt physical properties:");
  auto* l = new QVBoxLayout(g);
  c.Density = Link(Name("Density_", c.Number), [this] { AfterDialog(RunDensityDialog(this, ctx_)); });
  c.Density->setWordWrap(true);
  l->addWidget(c.Density);
  if (viscosity) {
    c.Viscosity = Link(Name("Viscosity_", c.Number), [this] { AfterDialog(RunViscosityDialog(this, ctx_)); });
    c.Viscosity->setWordWrap(true);
    l->addWidget(c.Viscosity);
  }
  return g;
}

QWidget* TMainWindow::PressureGroup(TPageControls& c) {
  auto* g = Group("Pressure:");
  auto* l = new QGridLayout(g);
  c.Pressure = NumberEdit(Name("PressureEdit_", c.Number), "Pressure");
  c.PressureBehaviour = Link(Name("Pressure_adv_", c.Number), &TMainWindow::LinkPressureBehaviour);
  l->addWidget(c.Pressure, 0, 0);
  l->addWidget(new QLabel("kbar"), 0, 1);
  l->addWidget(c.PressureBehaviour, 1, 0, 1, 2);
  QLineEdit* e = c.Pressure;
  connect(e, &QLineEdit::editingFinished, this, [this, e] {
    if (updating_) return;
    const std::string typed = S(e->text());
    double& p = ctx_.StartAssemblage.Parameters.pressure.value;
    p = EditValue(typed, PressureRange);
    ApplyPressureFloor(ctx_);
    const QString note =
        Q(ValueNote("Pressure", typed, PressureRange, p, "kbar",
                    "0.1 kbar, the least with the fluid model, the cotectic or fluid saturation"));
    UpdateComponents(true);
    ShowNotice(note, e);
  });
  return g;
}

QWidget* TMainWindow::CalculationGroup(TPageControls& c, bool withStep) {
  auto* g = Group("Calculation parameters:");
  auto* l = new QGridLayout(g);
  int row = 0;
  if (withStep) {
    c.CalcStep = NumberEdit(Name("CalcStepEdit_", c.Number), "Calculation step");
    l->addWidget(new QLabel("Calculation step:"), row, 0);
    l->addWidget(c.CalcStep, row, 1);
    l->addWidget(new QLabel("%"), row++, 2);
    QLineEdit* e = c.CalcStep;
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (updating_) return;
      const std::string typed = S(e->text());
      ctx_.Parameters.CalcStep = EditValue(typed, CalcStepRange);
      const QString note =
          Q(ValueNote("Calculation step", typed, CalcStepRange, ctx_.Parameters.CalcStep, "%"));
      UpdateComponents(true);
      ShowNotice(note, e);
    });
  }
  c.OutputFrequency =
      Link(Name("Output_", c.Number), [this] { AfterDialog(RunOutputConditionsDialog(this, ctx_)); });
  c.OutputCount = WrapLabel();
  c.StopCondition = Link(Name("Condition_", c.Number), [this, page = c.Page] {
    bool accepted = false;
    WithPageStops(page, [&] { accepted = RunStopConditionsDialog(this, ctx_); });
    AfterDialog(accepted);
  });
  c.StopCondition->setToolTip(c.Page == TPage::Reverse ? "Define conditions to stop (this page's own)"
                                                       : "Define conditions to stop");
  l->addWidget(c.OutputFrequency, row++, 0, 1, 3);
  l->addWidget(c.OutputCount, row++, 0, 1, 3);
  l->addWidget(c.StopCondition, row++, 0, 1, 3);
  return g;
}

QWidget* TMainWindow::ReplenishmentGroup(TPageControls& c) {
  auto* g = Group("Replenishment parameters:");
  auto* l = new QVBoxLayout(g);
  c.Recharge = Link("Recharge_", &TMainWindow::LinkReplenishment);
  c.Eruption = Link("Eruption_", &TMainWindow::LinkReplenishment);
  c.Trigger = Link("Trigger_", &TMainWindow::LinkReplenishment);
  l->addWidget(c.Recharge);
  l->addWidget(c.Eruption);
  l->addWidget(c.Trigger);
  return g;
}

QWidget* TMainWindow::ExclusionGroup(TPageControls& c) {
  auto* g = Group("Parameters for exclusion:");
  auto* l = new QGridLayout(g);
  for (int m = phPlagioclase; m <= NMinerals; ++m) {
    auto* link = Link(Name("Exclude_", m), [this, m] {
      // The limits are not run parameters: the link alone tells what was set.
      RunExclusionDialog(this, ctx_, m);
      UpdateComponents(false);
    });
    c.Exclusion[static_cast<size_t>(m - 1)] = link;
    l->addWidget(new QLabel(PhaseNames[static_cast<size_t>(m)]), m - 2, 0);
    l->addWidget(link, m - 2, 1);
  }
  return g;
}

QWidget* TMainWindow::BuildForwardPage() {
  pages_.reserve(4);
  pages_.push_back({});
  TPageControls& c = pages_.back();
  c.Page = TPage::Crystallisation;
  c.Number = 3;
  auto* page = new QWidget;
  auto* l = new QGridLayout(page);
  l->addWidget(MeltGroup(c), 0, 0, 1, 3);
  l->addWidget(Column({OxidationGroup(c), SaturationGroup(c)}), 1, 0);
  l->addWidget(Column({PhysicalGroup(c, true), PressureGroup(c)}), 1, 1);
  c.Cotectic = new QCheckBox("Force Pl-Ol cotectic");
  c.Cotectic->setObjectName(Name("Cotectic_", c.Number));
  l->addWidget(Column({CalculationGroup(c, true), ReplenishmentGroup(c), c.Cotectic}), 1, 2);
  l->addWidget(ModelsGroup(c), 0, 3, 2, 1);
  l->addWidget(FractionGroup(c), 0, 4, 2, 1);
  l->setColumnStretch(3, 2);
  l->setColumnStretch(4, 1);
  l->setRowStretch(1, 1);
  connect(c.Cotectic, &QCheckBox::clicked, this, [this](bool on) {
    cotectic_.Switch(ctx_, on);
    UpdateComponents(true);
  });
  return Scrolled(page);
}

QWidget* TMainWindow::BuildReversePage() {
  pages_.push_back({});
  TPageControls& c = pages_.back();
  c.Page = TPage::Reverse;
  c.Number = 2;
  auto* page = new QWidget;
  auto* l = new QGridLayout(page);
  l->addWidget(MeltGroup(c), 0, 0, 1, 3);
  l->addWidget(Column({OxidationGroup(c), SaturationGroup(c)}), 1, 0);
  l->addWidget(Column({PhysicalGroup(c, true), PressureGroup(c)}), 1, 1);
  c.Cotectic = new QCheckBox("Force Pl-Ol cotectic");
  c.Cotectic->setObjectName(Name("Cotectic_", c.Number));
  l->addWidget(Column({CalculationGroup(c, true), c.Cotectic}), 1, 2);
  l->addWidget(ModelsGroup(c), 0, 3, 2, 1);
  l->addWidget(ExclusionGroup(c), 0, 4, 2, 1);
  l->setColumnStretch(3, 2);
  l->setRowStretch(1, 1);
  connect(c.Cotectic, &QCheckBox::clicked, this, [this](bool on) {
    cotectic_.Switch(ctx_, on);
    UpdateComponents(true);
  });
  return Scrolled(page);
}

QWidget* TMainWindow::BuildMLAPage() {
  pages_.push_back({});
  TPageControls& c = pages_.back();
  c.Page = TPage::MLA;
  c.Number = 1;
  auto* page = new QWidget;
  auto* l = new QGridLayout(page);
  l->addWidget(MeltGroup(c), 0, 0, 1, 3);
  l->addWidget(Column({OxidationGroup(c)}), 1, 0);
  l->addWidget(Column({SaturationGroup(c)}), 1, 1);
  l->addWidget(Column({PhysicalGroup(c, true), PressureGroup(c)}), 1, 2);

  auto* treeGroup = Group("Models");
  auto* tl = new QVBoxLayout(treeGroup);
  tree_ = new QTreeWidget;
  tree_->setObjectName("tree_models_1");
  tree_->setHeaderHidden(true);
  tree_->setMinimumWidth(200);
  tl->addWidget(tree_);
  auto* buttons = new QHBoxLayout;
  auto* all = new QPushButton("Select All");
  auto* none = new QPushButton("Deselect All");
  buttons->addWidget(all);
  buttons->addWidget(none);
  tl->addLayout(buttons);
  for (int m = 1; m <= NMinerals; ++m) {
    auto* node = new QTreeWidgetItem(tree_, {PhaseNames[static_cast<size_t>(m)]});
    const TSetOfModels& set = ctx_.Registry().MineralSet(m);
    for (int i = 0; i < set.Count(); ++i) {
      auto* child = new QTreeWidgetItem(node, {Q(set.At(i)->SName)});
      child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
      child->setData(0, Qt::UserRole, m);
      child->setData(0, Qt::UserRole + 1, i);
    }
  }
  tree_->expandAll();
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
    if (!updating_) TreeItemChanged(item);
  });
  connect(all, &QPushButton::clicked, this, [this] { SelectAllModels(true); });
  connect(none, &QPushButton::clicked, this, [this] { SelectAllModels(false); });
  l->addWidget(treeGroup, 0, 3, 2, 1);

  auto* corr = Group("Corrections");
  auto* cl = new QVBoxLayout(corr);
  corrections_ = Grid(NMinerals, {"Mineral", "P", "W"});
  corrections_->setObjectName("LMA_Corr_Grid");
  corrections_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  corrections_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  corrections_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  connect(corrections_, &QTableWidget::cellClicked, this, &TMainWindow::CorrectionsGridClick);
  cl->addWidget(corrections_);
  auto* corrLegend = WrapLabel();
  corrLegend->setObjectName("LMA_Corr_Legend");
  corrLegend->setText(Q(CorrectionsGridLegend));
  cl->addWidget(corrLegend);
  lt2004_ = new QCheckBox("Use Lundgaard && Tegner 2004 ");
  lt2004_->setObjectName("LT2004_1");
  connect(lt2004_, &QCheckBox::clicked, this, [this](bool on) {
    ctx_.Parameters.use_LT2004_forFe_in_Plag = on;
    UpdateComponents(true);
  });
  cl->addWidget(lt2004_);
  l->addWidget(corr, 0, 4, 2, 1);
  l->setColumnStretch(3, 2);
  l->setColumnStretch(4, 1);
  l->setRowStretch(1, 1);
  return Scrolled(page);
}

QWidget* TMainWindow::BuildInclusionPage() {
  pages_.push_back({});
  TPageControls& c = pages_.back();
  c.Page = TPage::OlivineMI;
  c.Number = 5;
  auto* page = new QWidget;
  auto* l = new QGridLayout(page);
  l->addWidget(MeltGroup(c), 0, 0, 1, 3, Qt::AlignTop);

  auto* mode = Group("Calculation");
  auto* ml = new QVBoxLayout(mode);
  reconstruct_ = new QRadioButton("Reconstruct MI composition");
  reconstruct_->setObjectName("ironloss");
  profiles_ = new QRadioButton("Model diffusion profiles");
  profiles_->setObjectName("profiles");
  reconstruct_->setChecked(true);
  ml->addWidget(reconstruct_);
  ml->addWidget(profiles_);
  olivineModel_ = Link("Ol_melt_model_5", [this] { AfterDialog(RunModelDialog(this, ctx_, phOlivine)); });
  ml->addWidget(new QLabel("Olivine model:"));
  ml->addWidget(olivineModel_);

  reconstructGroup_ = Group("Melt inclusion");
  auto* rl = new QGridLayout(reconstructGroup_);
  hostFo_ = NumberEdit("Host_Ol_5", "Host olivine Fo");
  finalFe_ = NumberEdit("Fe_final_5", "Final FeO*");
  rl->addWidget(new QLabel("Host olivine Fo, %:"), 0, 0);
  rl->addWidget(hostFo_, 0, 1);
  rl->addWidget(new QLabel("FeO* of the trapped melt, wt%:"), 1, 0);
  rl->addWidget(finalFe_, 1, 1);
  // The page has no pressure field: the reconstruction is calculated at 1 atm (its report says
  // "Calculation Pressure = 1 atm"), whatever the pressure field of the other pages holds.
  auto* pressure = new QLabel(
      "Pressure: 1 atm (the reconstruction is calculated at 1 atm; the pressure "
      "of the other pages is not used)");
  pressure->setObjectName("InclusionPressure");
  pressure->setWordWrap(true);
  rl->addWidget(pressure, 2, 0, 1, 2);
  tracesChoice_ = new QButtonGroup(this);
  int row = 3;
  rl->addWidget(new QLabel("Minor elements (Ca, Mn, Cr) in olivine:"), row++, 0, 1, 2);
  // Two by two: the page keeps to the height of a small screen.
  int id = 0;
  for (const char* item : {"Follow model", "Komatiites", "High-Ca boninites", "MORB or BABB"}) {
    auto* b = new QRadioButton(item);
    tracesChoice_->addButton(b, id);
    rl->addWidget(b, row + id / 2, id % 2);
    ++id;
  }
  // The calculation's choice and the inclusion's host and FeO* beside the melt, so that the page
  // keeps to a small screen's height (below the melt, the FeO* field was cut at 1366 x 768).
  l->addWidget(Column({mode, reconstructGroup_}), 0, 3);
  l->addWidget(Column({OxidationGroup(c)}), 1, 0);
  auto* lastGroup = Group("Result of the last calculation");
  auto* lastLayout = new QVBoxLayout(lastGroup);

  profileGroup_ = Group("Diffusion profiles");
  auto* pl = new QGridLayout(profileGroup_);
  miSize_ = NumberEdit("MI_Size", "Inclusion radius");
  coolInterval_ = NumberEdit("MI_Cool_Interval", "Cooling interval");
  instantCooling_ = new QRadioButton("Instant cooling:");
  coolingRate_ = new QRadioButton("Cooling Rate:");
  reeqPerc_ = NumberEdit("reeq_perc", "Re-equilibration");
  coolRate_ = NumberEdit("Cool_rate", "Cooling rate");
  reheating_ = new QCheckBox("Simulate reheating experiment:");
  tExpLabel_ = new QLabel("T exp (\u00B0C)");
  tExp_ = NumberEdit("T_exp_box", "T exp");
  auto* diffusion = Link("Diffusion_model_5", [this] { AfterDialog(RunDiffusionDialog(this, ctx_)); });
  diffusion->setText("Chakraborty 1997");
  auto* useLast = new QCheckBox("Load the result of the last calculation");
  useLast->setObjectName("UseLast");
  pl->addWidget(new QLabel("Inclusion radius:"), 0, 0);
  pl->addWidget(miSize_, 0, 1);
  pl->addWidget(new QLabel("Cooling interval, \u00B0C"), 1, 0);
  pl->addWidget(coolInterval_, 1, 1);
  pl->addWidget(instantCooling_, 2, 0);
  pl->addWidget(reeqPerc_, 2, 1);
  pl->addWidget(new QLabel("final % of re-equilibration"), 2, 2);
  pl->addWidget(coolingRate_, 3, 0);
  pl->addWidget(coolRate_, 3, 1);
  pl->addWidget(new QLabel("(\u00B0C/day)"), 3, 2);
  pl->addWidget(reheating_, 4, 0);
  pl->addWidget(tExpLabel_, 4, 1);
  pl->addWidget(tExp_, 4, 2);
  pl->addWidget(new QLabel("Diffusion model:"), 5, 0);
  pl->addWidget(diffusion, 5, 1, 1, 2);
  profileName_ = new QLabel;
  profileName_->setObjectName("LastResultName");
  profileName_->setWordWrap(true);
  auto* useAsStart = Link("UseLastAsStart", [this] {
    // As the command line's --last-result: the melt the last calculation left starts the next.
    if (ctx_.LastResultAssemblage.Data.empty() || ctx_.LastResultAssemblage.Name.empty()) return;
    StartMelt(ctx_) = ctx_.LastResultAssemblage.Data.front();
    StartMelt(ctx_).Phase = "Melt";
    ctx_.StartAssemblage.Name = ctx_.LastResultAssemblage.Name;
    cotectic_.Forget();
    UpdateComponents(true);
  });
  useAsStart->setText("Use it as the starting melt");
  useAsStart_ = useAsStart;
  useLast->setToolTip(
      "Reads LAST_RES.DAT, the melt the last inclusion reconstruction left, from the folder of "
      "the result tables");
  lastLayout->addWidget(useLast);
  lastLayout->addWidget(profileName_);
  lastLayout->addWidget(useAsStart);
  l->addWidget(Column({lastGroup, PhysicalGroup(c, false)}), 1, 1, 1, 3);
  // Below the fold: diffusion profiles are not modelled, the group only shows their settings.
  l->addWidget(profileGroup_, 2, 0, 1, 4);
  l->setColumnStretch(3, 1);
  l->setRowStretch(1, 1);

  auto redraw = [this] { UpdateComponents(true); };
  connect(reconstruct_, &QRadioButton::clicked, this, [this] { UpdateComponents(false); });
  connect(profiles_, &QRadioButton::clicked, this, [this] { UpdateComponents(false); });
  auto edit = [this](QLineEdit* e, std::function<void(double)> store, TRange range, const char* label,
                     const char* unit) {
    connect(e, &QLineEdit::editingFinished, this, [this, e, store, range, label, unit] {
      if (updating_) return;
      const std::string typed = S(e->text());
      const double v = EditValue(typed, range);
      store(v);
      UpdateComponents(true);
      ShowNotice(Q(ValueNote(label, typed, range, v, unit)), e);
    });
  };
  TProfileParameters& pr = ctx_.Parameters.profile_conditions;
  TMeltInclusions& mi = ctx_.StartAssemblage.MI_param;
  edit(
      hostFo_, [&mi](double v) { mi.Host_comp = v; }, InclusionRange, "Host olivine Fo", "%");
  edit(
      finalFe_, [&mi](double v) { mi.Final_Fe = v; }, InclusionRange, "FeO* of the trapped melt", "wt%");
  edit(
      miSize_, [&pr](double v) { pr.size = v; }, InclusionSizeRange, "Inclusion radius", "");
  edit(
      coolInterval_, [&pr](double v) { pr.Cool_int = v; }, CoolingIntervalRange, "Cooling interval",
      "\u00B0C");
  edit(
      reeqPerc_, [&pr](double v) { pr.Reeq_Perc = v; }, ReequilibrationRange, "Re-equilibration", "%");
  edit(
      coolRate_, [&pr](double v) { pr.Cool_Rate = v; }, CoolingRateRange, "Cooling rate", "\u00B0C/day");
  edit(
      tExp_, [&pr](double v) { pr.T_reheat = v; }, ReheatingRange, "T exp", "\u00B0C");
  connect(instantCooling_, &QRadioButton::clicked, this, [this, redraw] {
    ctx_.Parameters.profile_conditions.InstantCooling = true;
    redraw();
  });
  connect(coolingRate_, &QRadioButton::clicked, this, [this, redraw] {
    ctx_.Parameters.profile_conditions.InstantCooling = false;
    redraw();
  });
  connect(reheating_, &QCheckBox::clicked, this, [this, redraw](bool on) {
    ctx_.Parameters.profile_conditions.DoReheating = on;
    redraw();
  });
  connect(tracesChoice_, &QButtonGroup::idClicked, this, [this, redraw](int id) {
    ctx_.Parameters.profile_conditions.traces_choice = id;
    redraw();
  });
  useLast_ = useLast;
  connect(useLast, &QCheckBox::clicked, this, [this](bool on) { UseLastResultClicked(on); });
  // The program does not model diffusion profiles: the choice is shown, not offered.
  profiles_->setEnabled(false);
  profiles_->setToolTip("Diffusion profiles around inclusions are not modelled by this version of Magmarin");
  profileGroup_->setToolTip(profiles_->toolTip());
  return Scrolled(page);
}

QWidget* TMainWindow::BuildDevelopmentPage() {
  auto* page = new QWidget;
  auto* l = new QVBoxLayout(page);
  l->addWidget(
      new QLabel("Switches of the forward crystallisation kept for development; they never change "
                 "results of this version."));
  newSubtract_ = new QCheckBox("Use new subtraction");
  newSubtract_->setObjectName("UseNewSubtract");
  combinedSubtract_ = new QCheckBox("Use combined subtraction");
  combinedSubtract_->setObjectName("UseCombinedSubtract");
  l->addWidget(newSubtract_);
  l->addWidget(combinedSubtract_);
  l->addStretch();
  connect(newSubtract_, &QCheckBox::clicked, this, [this](bool on) {
    ctx_.UseNewSubtract = on;
    UpdateComponents(false);
  });
  connect(combinedSubtract_, &QCheckBox::clicked, this, [this](bool on) {
    ctx_.UseCombinedSubtract = on;
    UpdateComponents(false);
  });
  return Scrolled(page);
}

// ---------------------------------------------------------------------------------------------
// Redraw

TPage TMainWindow::CurrentPage() const {
  return static_cast<TPage>(engine_->currentIndex());
}

void TMainWindow::UpdateComponents(bool paramChanged) {
  const bool wasUpdating = updating_;
  updating_ = true;
  ApplyRedrawRules(ctx_);
  if (paramChanged) MarkParametersModified(ctx_);

  setWindowTitle(Q(WindowCaption(ctx_)));
  {
    // The folder of the tables, shortened to its last two parts; the whole path in the tip.
    const QString full = Q(ExportFilePrefix(ctx_.Options, "") + "_*.csv");
    const QStringList parts = QDir::fromNativeSeparators(full).split('/', Qt::SkipEmptyParts);
    const QString shown = parts.size() > 3 ? "\u2026/" + parts.mid(parts.size() - 3).join('/') : full;
    outputFileName_->setText("Output to: " + shown);
    outputFileName_->setToolTip(full + "\nClick to choose where the tables go (File > File for output...)");
  }
  lblD_->setText(Q(ctx_.DValuesStatus));
  lblParameters_->setText(Q(ctx_.ParametersStatus));
  engine_->setTabVisible(static_cast<int>(TPage::Development), ctx_.DebugLogEnabled);
  debug_->setVisible(ctx_.DebugOutputOn);
  debugAction_->setChecked(ctx_.DebugOutputOn);
  for (TPageControls& c : pages_) RedrawPage(c);
  RedrawTree();
  RedrawInclusionPage();
  newSubtract_->setChecked(ctx_.UseNewSubtract);
  combinedSubtract_->setChecked(ctx_.UseCombinedSubtract);
  updating_ = wasUpdating;
}

void TMainWindow::RedrawPage(TPageControls& c) {
  const TAnalysis& melt = StartMelt(ctx_);
  const auto cells = CompositionCells(melt);
  for (int i = 0; i < NOxides; ++i) SetCell(c.Compos, 0, i, Q(cells[static_cast<size_t>(i)]), true);
  const double total = OxideTotal(melt);
  const bool accepted = MeltTotalAccepted(melt);
  c.Total->setText(QString("Oxide total: %1 wt%").arg(total, 0, 'f', 2) +
                   (!accepted                   ? QString("  \u2014 outside 95\u2013105 %: a run refuses it")
                    : std::abs(total - 100) > 2 ? QString("  (normalised to 100 % when a run starts)")
                                                : QString()));
  c.Total->setStyleSheet(accepted ? QString() : QString("color: #b00000;"));
  const auto vols = VolatileCells(melt);
  for (int i = 0; i < NVolatiles; ++i) SetCell(c.H2O, 0, i, Q(vols[static_cast<size_t>(i)]), i == volH);
  if (!c.SampleName->hasFocus()) c.SampleName->setText(Q(ctx_.StartAssemblage.Name));
  const bool choice = DataFileChoice(ctx_);
  c.SelectAnalysis->setLinkEnabled(choice);
  c.AllFile->setEnabled(choice);
  c.AllFile->setChecked(ctx_.Options.WholeFile);
  c.TraceIncluded->setText(Q(TraceLinkText(ctx_)));
  c.FluidSaturated->setEnabled(!ctx_.Parameters.H2OCotectic);
  c.FluidSaturated->setChecked(ctx_.Parameters.H2Osaturated);
  c.SulfideSaturated->setChecked(ctx_.Parameters.Sulfide_saturated);

  if (c.Models != nullptr) {
    const auto rows = ModelsGridRows(ctx_);
    for (int r = 0; r < NMinerals; ++r) {
      const TModelsGridRow& row = rows[static_cast<size_t>(r)];
      const std::string texts[5] = {row.Phase, row.Model, row.P, row.W, row.Tr};
      for (int col = 0; col < 5; ++col) SetCell(c.Models, r, col, Q(texts[col]), false);
    }
  }
  bool fractionated = false;
  if (c.Fractions != nullptr) {
    const auto rows = FractionGridRows(ctx_);
    for (int r = 0; r < NMinerals; ++r) {
      SetCell(c.Fractions, r, 0, Q(rows[static_cast<size_t>(r)][0]), false);
      SetCell(c.Fractions, r, 1, Q(rows[static_cast<size_t>(r)][1]), true);
    }
  }
  for (const TMineralOptions& mo : ctx_.MineralOptions) fractionated |= mo.Frac_Percent < 100;

  const TOxidationTexts ox = OxidationTexts(ctx_);
  c.BufferLink->setText(Q(ox.BufferLink));
  c.FeModel->setText(Q(ox.FeModel));
  c.SModel->setText(Q(ox.SModel));
  if (c.SatSulfide != nullptr) {
    const TSaturationTexts sat = SaturationTexts(ctx_);
    // These name the saturation models; the phase itself needs a model in its row of the models
    // grid, which the label says when it has none (a run with H2O or sulfur needs it).
    auto phase = [&](QLabel* label, const std::string& text, int mineral) {
      const QString name = PhaseNames[static_cast<size_t>(mineral)];
      const bool none =
          c.Models != nullptr && ctx_.SelectedMineralModels[static_cast<size_t>(mineral - 1)].IsNil();
      label->setText(Q(text));
      // Greyed while the phase has no model: the label names a saturation model, not the phase's.
      label->setEnabled(!none);
      const QString needs = mineral == phFluid ? "a melt with H2O or CO2" : "a melt with sulfur";
      label->setToolTip(none ? "No " + name + " model in the models grid (row \"" + name + "\"): " + needs +
                                   " needs one before it can run."
                             : "The saturation model; the " + name.toLower() +
                                   " phase is calculated with the model of its row in the models grid.");
    };
    phase(c.SatSulfide, sat.Sulfide, phSulfide);
    phase(c.SatFluid, sat.Fluid, phFluid);
    phase(c.SatSulfate, sat.Sulfate, phSulfate);
  }
  if (c.Density != nullptr) c.Density->setText(Q(DensityText(ctx_.Parameters.ModForDens)));
  if (c.Viscosity != nullptr) c.Viscosity->setText(Q(ViscosityText(ctx_.Parameters.ModForVisc)));
  if (c.Pressure != nullptr) {
    const TPressureSettings& p = ctx_.StartAssemblage.Parameters.pressure;
    c.Pressure->setText(Q(EditText(p.value)));
    c.PressureBehaviour->setText(Q(PressureBehaviourText(p)));
  }
  if (c.CalcStep != nullptr) c.CalcStep->setText(Q(EditText(ctx_.Parameters.CalcStep)));
  if (c.OutputFrequency != nullptr) {
    c.OutputFrequency->setText(Q(OutputFrequencyText(ctx_.Parameters.output_conditions)));
    c.OutputCount->setText(Q(OutputCountText(ctx_.Parameters.output_conditions)));
    QString stop;
    WithPageStops(c.Page, [&] { stop = Q(StopConditionText(ctx_)); });
    c.StopCondition->setText("Stop at: " + stop);
  }
  if (c.Recharge != nullptr) {
    const TReplenishmentTexts r = ReplenishmentTexts(ctx_.Parameters.replenishment);
    c.Recharge->setText(Q(r.Recharge));
    c.Eruption->setText(Q(r.Eruption));
    c.Trigger->setText(Q(r.Trigger));
    for (TLinkLabel* l : {c.Recharge, c.Eruption, c.Trigger}) l->setLinkEnabled(!fractionated);
  }
  for (int m = phPlagioclase; m <= NMinerals; ++m)
    if (TLinkLabel* l = c.Exclusion[static_cast<size_t>(m - 1)])
      l->setText(Q(ExclusionText(ctx_.MineralOptions[static_cast<size_t>(m - 1)])));
  if (c.Cotectic != nullptr) c.Cotectic->setChecked(ctx_.Parameters.H2OCotectic);
}

void TMainWindow::RedrawTree() {
  for (int m = 0; m < tree_->topLevelItemCount(); ++m) {
    QTreeWidgetItem* node = tree_->topLevelItem(m);
    const TSetOfModels& set = ctx_.Registry().MineralSet(m + 1);
    for (int i = 0; i < node->childCount() && i < set.Count(); ++i)
      node->child(i)->setCheckState(0, set.At(i)->BInCalculations_MLA ? Qt::Checked : Qt::Unchecked);
  }
  const auto rows = CorrectionsGridRows(ctx_);
  for (int r = 0; r < NMinerals; ++r)
    for (int col = 0; col < 3; ++col)
      SetCell(corrections_, r, col, Q(rows[static_cast<size_t>(r)][static_cast<size_t>(col)]), false);
  lt2004_->setChecked(ctx_.Parameters.use_LT2004_forFe_in_Plag);
}

void TMainWindow::RedrawInclusionPage() {
  const TModel* ol = ctx_.SelectedModel(phOlivine);
  olivineModel_->setText(ol != nullptr ? Q(Trim(ol->SNameShort)) : QString("Press to Select"));
  const TMeltInclusions& mi = ctx_.StartAssemblage.MI_param;
  const TProfileParameters& pr = ctx_.Parameters.profile_conditions;
  hostFo_->setText(Q(EditText(mi.Host_comp)));
  finalFe_->setText(Q(EditText(mi.Final_Fe)));
  if (QAbstractButton* b = tracesChoice_->button(pr.traces_choice)) b->setChecked(true);
  miSize_->setText(Q(Fixed(pr.size, 0)));
  coolInterval_->setText(Q(Fixed(pr.Cool_int, 0)));
  reeqPerc_->setText(Q(EditText(pr.Reeq_Perc)));
  coolRate_->setText(Q(EditText(pr.Cool_Rate)));
  tExp_->setText(Q(Fixed(pr.T_reheat, 1)));
  instantCooling_->setChecked(pr.InstantCooling);
  coolingRate_->setChecked(!pr.InstantCooling);
  reeqPerc_->setEnabled(pr.InstantCooling);
  coolRate_->setEnabled(!pr.InstantCooling);
  reheating_->setChecked(pr.DoReheating);
  tExpLabel_->setVisible(pr.DoReheating);
  tExp_->setVisible(pr.DoReheating);
  reconstructGroup_->setEnabled(reconstruct_->isChecked());
  profileGroup_->setEnabled(profiles_->isChecked());
  const std::string last = ctx_.LastResultAssemblage.Name;
  profileName_->setText("Last result: " + (last.empty() ? QString("none") : Q(last)));
  useLast_->setChecked(pr.PreviousResult);
  useAsStart_->setLinkEnabled(pr.PreviousResult && !last.empty());
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TMainWindow::CommitComposition(TPageControls& c) {
  std::array<std::string, NOxides> cells;
  for (int i = 0; i < NOxides; ++i) {
    const QTableWidgetItem* item = c.Compos->item(0, i);
    cells[static_cast<size_t>(i)] = item != nullptr ? S(item->text()) : std::string();
  }
  ui::CommitComposition(ctx_, cells);
  UpdateComponents(false);
}

void TMainWindow::CommitH2O(TPageControls& c) {
  const QTableWidgetItem* item = c.H2O->item(0, volH);
  ui::CommitH2O(ctx_, item != nullptr ? S(item->text()) : std::string());
  UpdateComponents(true);
}

void TMainWindow::PasteComposition(TPageControls& c) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard keeps its text: the same row may be pasted on another page or program.
  const std::string text = S(clipboard->text());
  std::array<std::string, NOxides> cells;
  for (int i = 0; i < NOxides; ++i) {
    const QTableWidgetItem* item = c.Compos->item(0, i);
    cells[static_cast<size_t>(i)] = item != nullptr ? S(item->text()) : std::string();
  }
  if (PasteRow(text, ctx_.Options, cells)) ui::CommitComposition(ctx_, cells);
  UpdateComponents(false);
}

void TMainWindow::ModelsGridClick(TPageControls& c, int row) {
  const int mineral = row + 1;
  if (ctx_.Parameters.H2OCotectic) {
    UpdateComponents(CotecticModelsClick(ctx_, mineral));
    return;
  }
  // The other page's grid shows the same row.
  for (TPageControls& other : pages_)
    if (other.Models != nullptr && &other != &c) other.Models->selectRow(row);
  AfterDialog(RunModelDialog(this, ctx_, mineral));
}

void TMainWindow::CorrectionsGridClick(int row, int column) {
  const int mineral = row + 1;
  if (IsSaturationPhase(mineral) || updating_) return;
  if (column == 1)
    AfterDialog(RunPressureCorrectionDialog(this, ctx_, mineral));
  else if (column == 2)
    AfterDialog(RunH2OCorrectionDialog(this, ctx_, mineral));
}

void TMainWindow::TreeItemChanged(QTreeWidgetItem* item) {
  const QVariant m = item->data(0, Qt::UserRole);
  if (!m.isValid()) return;
  TModel* model = ctx_.Registry().MineralSet(m.toInt()).At(item->data(0, Qt::UserRole + 1).toInt());
  model->BInCalculations_MLA = item->checkState(0) == Qt::Checked;
  UpdateComponents(true);
}

void TMainWindow::SelectAllModels(bool on) {
  for (int m = 1; m <= NMinerals; ++m) {
    const TSetOfModels& set = ctx_.Registry().MineralSet(m);
    for (int i = 0; i < set.Count(); ++i) set.At(i)->BInCalculations_MLA = on;
  }
  UpdateComponents(true);
}

void TMainWindow::AfterDialog(bool accepted) {
  UpdateComponents(accepted);
}

void TMainWindow::LinkBuffer() {
  // The link shows the whole oxidation control, so it opens the dialog that chooses among the
  // buffer, a ratio, a closed system and the olivine function; the buffer list opens from there.
  AfterDialog(RunFugacityDialog(this, ctx_));
}

void TMainWindow::LinkPressureBehaviour() {
  AfterDialog(RunPressurePathDialog(this, ctx_));
}

void TMainWindow::LinkReplenishment() {
  AfterDialog(RunReplenishmentDialog(this, ctx_));
}

void TMainWindow::LinkTraceElements() {
  AfterDialog(RunTraceElementsDialog(this, ctx_));
}

void TMainWindow::LinkSetDValues() {
  AfterDialog(RunSetDValuesDialog(this, ctx_, fileAnswer_));
}

QString TMainWindow::AskFileName(bool save, const QString& caption, const QString& start,
                                 const QString& filter, const QString& suffix) {
  return AskFile(this, fileAnswer_, {save, S(caption), S(start), S(filter), S(suffix)});
}

void TMainWindow::SetFileAnswer(TFileAnswer answer) {
  fileAnswer_ = std::move(answer);
  plots_->SetFileAnswer(fileAnswer_);
  results_->SetFileAnswer(fileAnswer_);
}

void TMainWindow::OpenDataFile() {
  ctx_.Options.WholeFile = false;
  ctx_.Options.ParamsFromFile = false;
  const QString name = AskFileName(false, "Open Data File", Q(ctx_.Options.Initial_Dir),
                                   "Data files (*.csv *.dat);;All files (*)", {});
  if (name.isEmpty()) {
    UpdateComponents(false);
    return;
  }
  if (!QFileInfo::exists(name)) {
    QMessageBox::information(this, "Magmarin", "File " + name + " does not exist.");
    ctx_.Options.DataFromFile = false;
    ctx_.Options.DatafileName.clear();
  } else if (ReadDataFile(ctx_, S(name))) {
    ctx_.Options.DataFromFile = true;
    ctx_.Options.DatafileName = S(name);
    // The file's first sample becomes the starting melt, as if chosen in "Select analysis".
    if (!ctx_.FileAssemblages.empty()) {
      Tfrm_analyses(ctx_, CurrentPage() == TPage::OlivineMI ? 3 : 4).Choose(ctx_, 1);
      cotectic_.Forget();
    }
  } else {
    ctx_.Options.DataFromFile = false;
    ctx_.Options.DatafileName.clear();
  }
  UpdateComponents(false);
}

void TMainWindow::FileForOutput() {
  const QString start = Q(ExportFilePrefix(ctx_.Options, "") + ".csv");
  const QString name = AskFileName(true, "File for output", start, "Magmarin Result Files (*.csv)", "csv");
  if (!name.isEmpty()) {
    const QFileInfo info(name);
    ctx_.Options.User_prefix = S(info.completeBaseName());
    ctx_.Options.Saving_Dir = S(QDir::toNativeSeparators(info.absolutePath()));
    ctx_.Options.ExportFile = true;
  }
  UpdateComponents(false);
}

void TMainWindow::SaveParameters() {
  QString name;
  if (!ctx_.DebugLogEnabled) {
    name = AskFileName(true, "Save Parameters", Q(ctx_.Options.Initial_Dir),
                       "Magmarin Parameters Files (*.MgmParam)", ParameterFileExtension);
    if (name.isEmpty()) return;
  }
  SaveParametersCommand(ctx_, S(name));
  UpdateComponents(false);
}

void TMainWindow::LoadParameters() {
  QString name;
  if (!ctx_.DebugLogEnabled) {
    name = AskFileName(false, "Load Parameters", Q(ctx_.Options.Initial_Dir),
                       "Magmarin Parameters Files (*.MgmParam);;All files (*)", ParameterFileExtension);
    if (name.isEmpty()) return;
  }
  if (LoadParametersCommand(ctx_, S(name))) {
    cotectic_.Forget();
    // A parameter file holds one set of stop conditions: both pages start from it.
    reverseStops_ = ctx_.Parameters.stop_conditions;
  }
  UpdateComponents(false);
}

void TMainWindow::SaveParametersAsDefault() {
  if (SaveParametersAsDefaultCommand(ctx_))
    ShowNotice("The settings were saved as the default set: " +
               QDir::toNativeSeparators(QFileInfo(DefaultParameterFile).absoluteFilePath()) +
               ". The window starts with them.");
  UpdateComponents(false);
}

void TMainWindow::LoadDefaultSet() {
  DefaultParameters(ctx_, true, " ");
  // Without a default set the window's start settings, as at a start.
  if (ctx_.ParametersStatus != std::string("Parameters: last loaded from ") + DefaultParameterFile)
    ApplyMainJobSettings(ctx_);
  cotectic_.Forget();
  reverseStops_ = ctx_.Parameters.stop_conditions;
  UpdateComponents(false);
}

void TMainWindow::ExportLastResults() {
  // The tables of the page's calculation: those of the last run from the window when it was one,
  // else the names the settings give.
  const std::string option =
      CalculationOptionForPage(CurrentPage(), reconstruct_->isChecked(), ctx_.Parameters.profile_conditions);
  std::string stem = ExportFilePrefix(ctx_.Options, "");
  if (const TCalculationKind* kind = FindCalculationKind(option)) stem += kind->ExportKind;
  if (!lastRunPrefix_.empty() && option == lastRunOption_) stem = lastRunPrefix_;
  ctx_.Options.FileToExcel = stem;
  ExportWorkbook(stem);
}

void TMainWindow::ExportPreviousResults() {
  ctx_.Options.FileToExcel.clear();
  const QString table = AskFileName(false, "Results of previous calculations", Q(ctx_.Options.Saving_Dir),
                                    "Magmarin Result Files (*.csv)", {});
  if (table.isEmpty()) return;
  ctx_.Options.FileToExcel = StemOfTable(S(table));
  if (!ctx_.Options.FileToExcel.empty()) ExportWorkbook(ctx_.Options.FileToExcel);
}

void TMainWindow::ExportWorkbook(const std::string& stem) {
  const std::vector<std::string> tables = FindResultTables(stem);
  if (tables.empty()) {
    QMessageBox::information(this, "Magmarin",
                             "No result tables found for " + Q(stem) + " (no file " +
                                 QFileInfo(Q(stem)).fileName() + "*.csv): nothing to export.");
    return;
  }
  const QString out = AskFileName(true, "Export to workbook (.xlsx)", Q(stem + WorkbookExtension),
                                  "Workbook (*.xlsx)", "xlsx");
  if (out.isEmpty()) return;
  // The grid's table in the order the grid is sorted, as its CSV export has it.
  std::vector<std::string> sheets = tables;
  QTemporaryDir sorted;
  QString sortError;
  std::string error;
  if (!results_->SortedCopy(sorted, sheets, sortError) ||
      !WriteWorkbook(sheets, S(out), ctx_.Options.DecimalSeparator, error)) {
    QMessageBox::information(this, "Magmarin", sortError.isEmpty() ? Q(error) : sortError);
    return;
  }
  ShowNotice(QString("Workbook written: %1 (%2 %3).")
                 .arg(QDir::toNativeSeparators(out))
                 .arg(sheets.size())
                 .arg(sheets.size() == 1 ? "sheet" : "sheets"));
}

void TMainWindow::UseLastResultClicked(bool checked) {
  // Where the last inclusion reconstruction wrote it: the folder of the result tables.
  const std::string folder = std::filesystem::path(ExportFilePrefix(ctx_.Options, "")).parent_path().string();
  UseLastResult(ctx_, checked, (std::filesystem::path(folder) / LastResultFileName).string());
  UpdateComponents(false);
}

void TMainWindow::ResetProgramDefaults() {
  if (QMessageBox::question(this, "Magmarin",
                            "Reset every setting to the program defaults? The models, conditions, D values "
                            "and the starting melt you set are lost (save them first with File > Save "
                            "Parameters).",
                            QMessageBox::Reset | QMessageBox::Cancel,
                            QMessageBox::Cancel) != QMessageBox::Reset)
    return;
  ResetToStartSettings(ctx_);
  cotectic_.Forget();
  reverseStops_ = ctx_.Parameters.stop_conditions;
  UpdateComponents(false);
  AppendDebug({"Parameters have been reset to Program defaults"});
}

void TMainWindow::ToggleDebugOutput() {
  ctx_.DebugOutputOn = !ctx_.DebugOutputOn;
  UpdateComponents(false);
}

void TMainWindow::ShowManual() {
  RunManualDialog(this);
}

QString TMainWindow::Notice() const {
  return notice_->isVisible() ? notice_->text() : QString();
}

void TMainWindow::ShowNotice(const QString& text, QWidget* near) {
  if (text.isEmpty()) return;
  notice_->setText(text);
  notice_->setVisible(true);
  noticeTimer_->start();
  if (near != nullptr && near->isVisible())
    QToolTip::showText(near->mapToGlobal(QPoint(0, near->height())), text, near);
}

// ---------------------------------------------------------------------------------------------
// Calculations

void TMainWindow::StartOrInterrupt() {
  // A press that waited while the last run ended was made during it.
  if (runGoing_ || finishing_)
    InterruptCalculations();
  else
    StartCalculations();
}

void TMainWindow::EnableModelLists(bool on) {
  for (TPageControls& c : pages_)
    if (c.Models != nullptr) c.Models->setEnabled(on);
  olivineModel_->setLinkEnabled(on);
}

TMainWindow::TCheckOutcome TMainWindow::CheckBeforeStart(const std::string& option, TPage page,
                                                         TRunRequest& request,
                                                         std::vector<std::string>& notes) {
  const TCalculationEngine* engine = engines_.Find(option);
  // The samples as the run takes them.
  std::vector<TAssemblage> samples;
  if (ctx_.Options.WholeFile) {
    std::unique_ptr<TCalculation> run;
    WithPageStops(page, [&] { run = std::make_unique<TCalculation>(ctx_, option); });
    for (const TAssemblage& a : ctx_.FileAssemblages) {
      samples.push_back(a);
      if (engine != nullptr) engine->PrepareSample(*run, samples.back());
    }
  } else {
    samples.push_back(ctx_.StartAssemblage);
  }
  const std::vector<TRunProblem> problems = CheckRunStart(ctx_, option, samples);
  if (problems.empty()) return TCheckOutcome::Go;
  const TRunCheckAnswer answer = RunCheckDialog(this, problems);
  if (answer.Action == TRunCheckAnswer::TAction::Cancel) return TCheckOutcome::Cancel;
  if (answer.Action == TRunCheckAnswer::TAction::GoOn) {
    // The request's melts and settings lose what needs the missing minerals; the window's keep it.
    std::vector<TAssemblage*> copies;
    if (request.SamplesAsFile)
      for (TAssemblage& a : request.Samples) copies.push_back(&a);
    else
      copies.push_back(&request.Parameters->StartAssemblage);
    notes = LeaveOutMissingPhases(problems, request.Parameters->Parameters, copies);
    return TCheckOutcome::Go;
  }
  // The row of the models grid to set.
  AfterDialog(RunModelDialog(this, ctx_, answer.Mineral));
  return TCheckOutcome::Again;
}

bool TMainWindow::SettleEarlierTables(TOptions& o, const std::string& kind) {
  const std::string prefix = ExportFilePrefix(o, kind);
  const std::vector<std::string> earlier = EarlierTables(prefix);
  if (earlier.empty()) return true;
  TOverwrite answer = overwrite_;
  if (answer == TOverwrite::Ask) {
    QStringList names;
    for (const std::string& f : earlier) names << QFileInfo(Q(f)).fileName();
    const QString before = Q(EarlierRunInput(prefix));
    const QDateTime when = QFileInfo(Q(earlier.front())).lastModified();
    QMessageBox box(QMessageBox::Question, "Magmarin",
                    "The tables of an earlier run are where this run would write its own:\n\n  " +
                        names.join("\n  ") + "\n\nin " +
                        QDir::toNativeSeparators(QFileInfo(Q(prefix)).absolutePath()) + ", written " +
                        QLocale().toString(when, QLocale::ShortFormat) +
                        (before.isEmpty() ? QString() : "\n(" + before + ")") +
                        "\n\nReplace them, or keep them and number this run's tables?",
                    QMessageBox::NoButton, this);
    box.setObjectName("EarlierTablesBox");
    QPushButton* number = box.addButton("Keep them, number the new", QMessageBox::AcceptRole);
    number->setObjectName("NumberTables");
    QPushButton* replace = box.addButton("Replace them", QMessageBox::DestructiveRole);
    replace->setObjectName("ReplaceTables");
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(number);
    auto* remember = new QCheckBox("Do the same without asking until the program closes");
    remember->setObjectName("RememberTablesAnswer");
    box.setCheckBox(remember);
    box.exec();
    if (box.clickedButton() == number)
      answer = TOverwrite::Number;
    else if (box.clickedButton() == replace)
      answer = TOverwrite::Replace;
    else
      return false;
    if (remember->isChecked()) overwrite_ = answer;
  }
  if (answer == TOverwrite::Number) {
    const TOptions numbered = NumberedOutput(o, kind);
    o.User_prefix = numbered.User_prefix;
    o.Saving_Dir = numbered.Saving_Dir;
    channel_.ReportLine("The tables of the earlier run are kept; this run writes " +
                        ExportFilePrefix(o, kind) + "*.csv");
  } else {
    // Replaced, and undoable until the next run replaces them: the earlier tables are kept beside
    // the new ones as NAME.previous.
    std::string error;
    const std::vector<std::string> kept = KeepEarlierTablesAsPrevious(prefix, error);
    if (!error.empty()) channel_.DebugLine(error);
    channel_.ReportLine("The tables of the earlier run under " + prefix + " are replaced by this run's" +
                        (kept.empty() ? std::string(".")
                                      : "; they are kept as " + prefix + "*" + PreviousSuffix +
                                            " until the next run under these names."));
  }
  return true;
}

void TMainWindow::StartCalculations() {
  if (runGoing_) return;  // the previous run is still ending
  // The questions before a run wait for the user; a start asked meanwhile is the same start.
  if (starting_) return;
  starting_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{starting_};
  // An edit the user is still in counts, as it would when the focus leaves it for the button.
  if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) emit edit->editingFinished();
  const TPage page = CurrentPage();
  const std::string option =
      CalculationOptionForPage(page, reconstruct_->isChecked(), ctx_.Parameters.profile_conditions);
  const TCalculationEngine* engine = engines_.Find(option);
  if (engine == nullptr) {
    // A calculation this build has no engine for (the diffusion profiles): said as the controller
    // says it, without a run.
    const std::string title = CalculationTitle(option);
    channel_.ShowMessage(title.empty() ? "Unknown calculation \"" + option + "\"."
                                       : "The " + title + " (\"" + option +
                                             "\") is not available in this version of Magmarin yet.",
                         TMessageKind::Error);
    return;
  }
  TRunRequest request;
  std::vector<std::string> notes;
  for (;;) {
    PrepareCalculationStart(ctx_);
    request = WindowRunRequest(ctx_, option, PageStops(page));
    notes.clear();
    const TCheckOutcome outcome = CheckBeforeStart(option, page, request, notes);
    if (outcome == TCheckOutcome::Go) break;
    if (outcome == TCheckOutcome::Cancel) return;
    // A model was set: the request is made and checked again.
  }

  // Where the tables go, and an earlier run's tables there.
  TOptions& out = request.Parameters->Options;
  const std::string kind = ExportKindOf(*engine, option);
  if (out.ExportFile && !SettleEarlierTables(out, kind)) return;
  request.Settings.Out = ExportFilePrefix(out, "");
  const std::string prefix = ExportFilePrefix(out, kind);
  for (const std::string& n : notes) channel_.ReportLine(n);

  ++runsStarted_;
  lastRunPrefix_ = prefix;
  lastRunOption_ = option;
  start_->setText(InterruptCaption);
  // The second press of a double click on Start must not end the run the first began: the button
  // reads "Interrupt calculations" at once, greyed, and takes a press a moment later.
  start_->setEnabled(false);
  start_->setToolTip("Interrupt calculations: ready a moment after the start");
  QTimer::singleShot(InterruptArmMilliseconds, this, [this, run = runsStarted_] {
    if (runsStarted_ == run && runGoing_ && !runEnded_.load() && start_->text() == InterruptCaption)
      start_->setEnabled(true);
    start_->setToolTip({});
  });
  EnableModelLists(false);
  samplesInRun_ =
      ctx_.Options.WholeFile ? static_cast<int>(std::max<size_t>(1, ctx_.FileAssemblages.size())) : 1;
  samplesStarted_.store(0);
  plotFeed_->BeginRun();
  progress_->setVisible(false);
  // The report follows the new run from its heading: the view goes to the end of the report, where
  // the run's first lines are about to come, in the report tab.
  if (followOutput_) {
    outputTabs_->setCurrentWidget(output_);
    output_->verticalScrollBar()->setValue(output_->verticalScrollBar()->maximum());
  }

  // What the plots and the results grid read of the run.
  runKind_ = option == "Reverse"    ? TPlotKind::Reverse
             : option == "MLA"      ? TPlotKind::MLA
             : option == "IronLoss" ? TPlotKind::Inclusions
                                    : TPlotKind::Forward;
  runDecimal_ = out.DecimalSeparator;
  runSamples_ =
      request.SamplesAsFile ? request.Samples : std::vector<TAssemblage>{request.Parameters->StartAssemblage};
  QStringList mlaSeries;
  if (runKind_ == TPlotKind::MLA)
    for (const auto& pair : MLATableLayout(ctx_.Registry()).Pairs)
      mlaSeries << QString::fromStdString(PhaseNames[static_cast<size_t>(pair.Mineral)]) + " " +
                       Q(Trim(pair.ModelShort));
  plots_->BeginRun(runKind_, mlaSeries);
  {
    std::lock_guard lock(runMutex_);
    runHeader_.clear();
    runRows_.clear();
  }
  shownHeader_.clear();
  results_->BeginTable(Q(prefix + MainTableSuffix), {}, runDecimal_);

  // The run goes on a thread of its own, through the driver every face starts its runs with, on a
  // context of its own: the window's settings stay as they are and the window stays usable.
  TRunHooks& hooks = request.Hooks;
  hooks.StepObserver = plotFeed_.get();
  hooks.WorkerStart = [this](const TAssemblage&) { ++samplesStarted_; };
  hooks.Interrupted = [this] { return interruptAsked_.load(); };
  hooks.Say = [this](const std::string& line) { channel_.ReportLine(line); };
  hooks.MainTableRows = [this](const std::vector<std::string>& header,
                               std::vector<magmarin::TTableRow> rows) {
    std::lock_guard lock(runMutex_);
    if (runHeader_.empty()) runHeader_ = header;
    for (magmarin::TTableRow& r : rows) runRows_.push_back(std::move(r.Cells));
  };
  std::unique_ptr<TContext> runContext = WindowRunContext(ctx_, programDefaults_, &channel_);
  runWarnings_.clear();
  runEnded_.store(false);
  interruptAsked_.store(false);
  runGoing_ = true;
  // The workers keep the window's priority: lowered, a run on a busy machine starved (a few per
  // cent of a core). The window stays responsive because the run's output reaches it in batches.
  runThread_ = std::thread([this, run = std::move(runContext), request = std::move(request)]() mutable {
    const bool ignoreTemperature = run->IgnoreTemperatureWarnings,
               ignorePressure = run->IgnorePressureWarnings;
    TRunEnd end;
    try {
      end = magmarin::Run(*run, std::move(request));
    } catch (const std::exception& e) {
      end.Refused = true;
      end.Refusal = std::string("The run stopped on an unexpected error: ") + e.what();
    }
    end.Result.Tables.clear();  // the grid has the rows already
    {
      std::lock_guard lock(runMutex_);
      runEnd_ = std::move(end);
      // Only the answers given in this run go back to the window.
      ignoreTemperature_ = run->IgnoreTemperatureWarnings && !ignoreTemperature;
      ignorePressure_ = run->IgnorePressureWarnings && !ignorePressure;
    }
    run.reset();
    runEnded_.store(true);
    QMetaObject::invokeMethod(
        this, [this] { CalculationFinished(); }, Qt::QueuedConnection);
  });
  runTimer_->start();
  UpdateComponents(false);
}

void TMainWindow::RunTick() {
  UpdateProgress();
  TakeRunRows();
}

QString TMainWindow::ProgressLine() const {
  return Q(ProgressText(std::max(1, std::min(samplesStarted_.load(), samplesInRun_)), samplesInRun_,
                        plotFeed_->LastCrystallised()));
}

void TMainWindow::UpdateProgress() {
  const QString line = ProgressLine();
  progress_->setRange(0, std::max(1, samplesInRun_));
  progress_->setValue(std::min(samplesStarted_.load(), samplesInRun_));
  progress_->setFormat(line.isEmpty() ? QString("Running") : line);
  progress_->setVisible(runGoing_ && !runEnded_.load());
}

const TStopConditions& TMainWindow::PageStops(TPage page) const {
  return page == TPage::Reverse ? reverseStops_ : ctx_.Parameters.stop_conditions;
}

void TMainWindow::SetPageStops(TPage page, const TStopConditions& stops) {
  (page == TPage::Reverse ? reverseStops_ : ctx_.Parameters.stop_conditions) = stops;
  UpdateComponents(false);
}

void TMainWindow::WithPageStops(TPage page, const std::function<void()>& f) {
  if (page != TPage::Reverse) {
    f();
    return;
  }
  struct TSwap {
    TStopConditions& a;
    TStopConditions& b;
    TSwap(TStopConditions& x, TStopConditions& y) : a(x), b(y) { std::swap(a, b); }
    ~TSwap() { std::swap(a, b); }
  } swap(ctx_.Parameters.stop_conditions, reverseStops_);
  f();
}

namespace {

const TAnalysis* FirstMelt(const TAssemblage& a) {
  for (const TAnalysis& x : a.Data)
    if (x.Phase == "Melt") return &x;
  return a.Data.empty() ? nullptr : &a.Data.front();
}

}  // namespace

void TMainWindow::TakeRunRows() {
  std::vector<TTableRow> rows;
  {
    std::lock_guard lock(runMutex_);
    if (shownHeader_.empty()) shownHeader_ = runHeader_;
    rows.swap(runRows_);
  }
  const TTableRow& h = shownHeader_;
  if (h.empty()) return;
  if (results_->Model()->Header() != h)
    results_->BeginTable(Q(lastRunPrefix_ + MainTableSuffix), h, runDecimal_);
  if (rows.empty()) return;
  results_->AddRows(rows);
  const int sampleColumn = ColumnOf(h, "Sample");
  auto sampleOf = [&](const TTableRow& r) {
    return sampleColumn >= 0 && static_cast<size_t>(sampleColumn) < r.size()
               ? Q(r[static_cast<size_t>(sampleColumn)])
               : QString();
  };
  auto entered = [&](const QString& name) -> const TAnalysis* {
    for (const TAssemblage& a : runSamples_)
      if (Q(a.Name) == name) return FirstMelt(a);
    return nullptr;
  };
  if (runKind_ == TPlotKind::Reverse) {
    std::array<int, NOxides> oxide{};
    for (int i = 0; i < NOxides; ++i)
      oxide[static_cast<size_t>(i)] = ColumnOf(h, std::string(OxideNames[static_cast<size_t>(i)]) + "_melt");
    const int t = ColumnOf(h, "Temperature"), melt = ColumnOf(h, "Starting_melt_%");
    std::vector<TPlotPoint> points;
    for (const TTableRow& r : rows) {
      TPlotPoint p;
      p.Sample = sampleOf(r);
      // The evolved melt as entered starts each sample's path.
      if (!plotsHaveSample_.contains(p.Sample)) {
        plotsHaveSample_.insert(p.Sample);
        if (const TAnalysis* m = entered(p.Sample)) {
          TPlotPoint s;
          s.Sample = p.Sample;
          s.Melt = m->Val;
          s.Start = true;
          s.Amount[0] = 100;
          points.push_back(s);
        }
      }
      for (int i = 0; i < NOxides; ++i)
        p.Melt[static_cast<size_t>(i)] = CellValue(r, oxide[static_cast<size_t>(i)], runDecimal_);
      p.TemperatureC = CellValue(r, t, runDecimal_);
      p.HasTemperature = std::isfinite(p.TemperatureC);
      const double starting = CellValue(r, melt, runDecimal_);
      p.Amount[0] = starting;
      p.Crystallised = std::isfinite(starting) ? 100 - starting : 0;
      for (int m = 1; m <= NMinerals; ++m) {
        const double v =
            CellValue(r, ColumnOf(h, Trim(PhaseShortNames[static_cast<size_t>(m)]) + "_%"), runDecimal_);
        p.Amount[static_cast<size_t>(m)] = std::isfinite(v) ? v : 0;
      }
      points.push_back(p);
    }
    plots_->AddPoints(points);
  } else if (runKind_ == TPlotKind::MLA) {
    // The liquidus temperature of each ticked model follows the four columns after the melt.
    const int first = ColumnOf(h, "H2Ocalc") + 1;
    std::vector<TMLAPoint> points;
    for (const TTableRow& r : rows) {
      TMLAPoint p;
      p.Sample = sampleOf(r);
      for (int k = 0; first > 0 && first + 2 * k < static_cast<int>(h.size()) &&
                      Trim(h[static_cast<size_t>(first + 2 * k)]).rfind("T ", 0) == 0;
           ++k)
        p.TemperatureC.push_back(CellValue(r, first + 2 * k, runDecimal_));
      points.push_back(std::move(p));
    }
    plots_->AddMLAPoints(points);
  } else if (runKind_ == TPlotKind::Inclusions) {
    std::vector<TInclusionPoint> points;
    for (const TTableRow& r : rows) {
      TInclusionPoint p;
      p.Sample = sampleOf(r);
      for (int i = 0; i < NOxides; ++i)
        p.Reconstructed[static_cast<size_t>(i)] =
            CellValue(r, ColumnOf(h, OxideNames[static_cast<size_t>(i)]), runDecimal_);
      if (const TAnalysis* m = entered(p.Sample)) {
        // As entered, brought to the oxide total of the reconstructed melt: the two compare oxide
        // by oxide, not by how the analysis was totalled.
        double measured = 0, reconstructed = 0;
        for (size_t i = 0; i < NOxides; ++i) {
          if (!m->Und[i] && m->Val[i] > 0) measured += m->Val[i];
          if (std::isfinite(p.Reconstructed[i])) reconstructed += p.Reconstructed[i];
        }
        for (size_t i = 0; i < NOxides; ++i)
          p.Measured[i] = m->Und[i] || measured <= 0 ? 0 : m->Val[i] * reconstructed / measured;
        p.HasMeasured = measured > 0;
      }
      points.push_back(p);
    }
    plots_->AddInclusions(points);
  }
}

void TMainWindow::InterruptCalculations() {
  if (!runGoing_ || runEnded_.load()) return;  // it has ended already
  interruptAsked_.store(true);
  start_->setText(StartCaption);
  // A new run waits until this one has ended.
  start_->setEnabled(false);
  EnableModelLists(true);
  channel_.ShowMessage("Calculations terminated", TMessageKind::Information);
  UpdateComponents(false);
}

void TMainWindow::CalculationFinished() {
  if (!runGoing_) return;
  if (runThread_.joinable()) runThread_.join();
  // Presses of the start button made while the run went and not handled yet are handled now,
  // with the meaning they had when they were made: they do not start a new run.
  finishing_ = true;
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
  finishing_ = false;
  runGoing_ = false;
  runTimer_->stop();
  TRunEnd end;
  {
    std::lock_guard lock(runMutex_);
    end = std::move(runEnd_);
    runEnd_ = {};
    if (ignoreTemperature_) ctx_.IgnoreTemperatureWarnings = true;
    if (ignorePressure_) ctx_.IgnorePressureWarnings = true;
  }
  channel_.Flush();
  plotFeed_->Flush();
  TakeRunRows();
  UpdateProgress();
  plotsHaveSample_.clear();
  start_->setText(StartCaption);
  start_->setEnabled(true);
  EnableModelLists(true);
  progress_->setVisible(false);
  UpdateComponents(false);
  if (channel_.Closing()) return;
  // A run the driver refused before it began (its tables held by another run, outputs that would
  // replace inputs): said as the window says every error.
  if (end.Refused && !end.Refusal.empty()) channel_.ShowMessage(end.Refusal, TMessageKind::Error);
  ShowRunWarnings();
}

void TMainWindow::ReceiveMessage(const QString& text, TMessageKind kind) {
  if (kind == TMessageKind::Warning && Running()) {
    runWarnings_.push_back(text);
    return;
  }
  ShowMessage(text, kind);
}

void TMainWindow::ShowRunWarnings() {
  if (runWarnings_.isEmpty()) return;
  // Every warning: the box scrolls, so a run of many samples names all of them and OK stays in view.
  const qsizetype n = runWarnings_.size();
  QString text = n == 1
                     ? QString("The run gave a warning (the report holds it at its sample):\n\n")
                     : QString("The run gave %1 warnings (the report holds each at its sample):\n\n").arg(n);
  text += runWarnings_.join("\n\n");
  runWarnings_.clear();
  ShowMessage(text, TMessageKind::Warning);
}

void TMainWindow::StopRunAndWait() {
  if (!runGoing_) return;
  channel_.SetClosing();
  interruptAsked_.store(true);
  // The run may be waiting for a message on this thread: keep the events flowing.
  while (runGoing_ && !runEnded_.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  if (runThread_.joinable()) runThread_.join();
  runGoing_ = false;
  runTimer_->stop();
  channel_.Flush();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Settings changed since they were loaded or saved are lost with the window: asked first.
  const std::string status = ctx_.ParametersStatus;
  const std::string mark = " modified";
  if (isVisible() && status.size() >= mark.size() &&
      status.compare(status.size() - mark.size(), mark.size(), mark) == 0) {
    QMessageBox box(QMessageBox::Question, "Magmarin",
                    "The settings were changed since they were last loaded or saved. Save them before "
                    "the program closes?",
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName("ExitQuestion");
    box.setDefaultButton(QMessageBox::Save);
    const int answer = box.exec();
    if (answer == QMessageBox::Cancel) {
      event->ignore();
      return;
    }
    if (answer == QMessageBox::Save) {
      SaveParameters();
      if (ctx_.ParametersStatus == status) {  // the save was cancelled or failed
        event->ignore();
        return;
      }
    }
  }
  StopRunAndWait();
  event->accept();
}

void TMainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
  // The version text and the newest file layout must agree before a version is distributed.
  if (versionChecked_) return;
  versionChecked_ = true;
  const std::string version = ApplicationTitle;
  const std::string digits =
      version.size() >= 14 ? std::string{version[9], version[11], version[13]} : std::string();
  if (digits != std::to_string(FileFormatVersions.back()[0]))
    QMessageBox::information(this, "Magmarin",
                             "Magmarin version number '" + QString::number(FileFormatVersions.back()[0]) +
                                 "' does not match Magmarin version string '" + ApplicationTitle +
                                 "'. Fix before distributing");
}

// ---------------------------------------------------------------------------------------------
// Output

void TMainWindow::AppendOutput(const QStringList& lines) {
  QScrollBar* bar = output_->verticalScrollBar();
  const int kept = bar->value();
  const int hKept = output_->horizontalScrollBar()->value();
  // One insertion for the batch: the pane lays out once.
  output_->appendPlainText(lines.join('\n'));
  // "On" means on: the view follows the new lines wherever it was scrolled to ("Off" to read back).
  if (followOutput_)
    bar->setValue(bar->maximum());
  else
    bar->setValue(kept);
  output_->horizontalScrollBar()->setValue(hKept);
}

void TMainWindow::AppendDebug(const QStringList& lines) {
  for (const QString& line : lines) debug_->appendPlainText(line);
}

void TMainWindow::ShowMessage(const QString& text, TMessageKind kind) {
  // The program's own traces of where it stopped are for a report of the problem, behind "Details".
  const TShownMessage m = ShownMessage(S(text));
  QString plain = Q(m.Plain), details = Q(m.Details);
  plain.replace('\r', '\n');
  details.replace('\r', '\n');
  // A run that stopped on a check is no mere information.
  if (!m.Details.empty() && kind == TMessageKind::Information) kind = TMessageKind::Warning;
  TMessageDialog box(this, kind, plain, details);
  box.exec();
}

TAbortIgnore TMainWindow::AskAbortOrIgnore(const QString& text) {
  const TShownMessage m = ShownMessage(S(text));
  QString shown = Q(m.Plain), details = Q(m.Details);
  shown.replace('\r', '\n');
  details.replace('\r', '\n');
  QMessageBox box(QMessageBox::Warning, "Magmarin", shown, QMessageBox::Abort | QMessageBox::Ignore, this);
  box.setObjectName("AbortIgnoreBox");
  if (!details.isEmpty()) box.setDetailedText(details);
  return box.exec() == QMessageBox::Ignore ? TAbortIgnore::Ignore : TAbortIgnore::Abort;
}

}  // namespace magmarin::ui
