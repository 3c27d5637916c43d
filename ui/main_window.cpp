#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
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
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/library.h"
#include "results/data_file.h"
#include "ui/dialogs.h"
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
    : QMainWindow(parent), ctx_(ctx), channel_(channel), engines_(BuildEngineSet()), plotFeed_(nullptr) {
  setObjectName("frm_main");
  setWindowTitle(ApplicationTitle);

  channel_.OnReport = [this](const QStringList& l) { AppendOutput(l); };
  channel_.OnDebug = [this](const QStringList& l) { AppendDebug(l); };
  channel_.OnMessage = [this](const QString& t, TMessageKind k) { ShowMessage(t, k); };
  channel_.OnAsk = [this](const QString& t) { return AskAbortOrIgnore(t); };

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* split = new QSplitter(Qt::Vertical);
  split->setObjectName("MainSplitter");
  split->setChildrenCollapsible(false);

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
  outputFileName_ = new QLabel;
  outputFileName_->setObjectName("Output_File_Name");
  lblD_ = new QLabel;
  lblD_->setObjectName("Lbl_D");
  lblParameters_ = new QLabel;
  lblParameters_->setObjectName("Lbl_Parameters");
  progress_ = new QProgressBar;
  progress_->setObjectName("SampleProgress");
  progress_->setFormat("Sample %v of %m");
  progress_->setVisible(false);
  progress_->setMaximumWidth(220);
  start_ = new QPushButton(StartCaption);
  start_->setObjectName("start_calculations");
  start_->setDefault(true);
  clear_ = new QPushButton("Clear Results");
  clear_->setObjectName("Clear_Results");
  onOff_ = new QPushButton("On");
  onOff_->setObjectName("ButtonOnOff");
  onOff_->setToolTip("The output pane follows new lines");
  strip->addWidget(outputFileName_);
  strip->addSpacing(12);
  strip->addWidget(lblD_);
  strip->addSpacing(12);
  strip->addWidget(lblParameters_);
  strip->addStretch();
  strip->addWidget(progress_);
  strip->addWidget(start_);
  strip->addWidget(clear_);
  strip->addWidget(onOff_);
  bottomLayout->addLayout(strip);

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
  plots_ = new TPlotPanel;
  plots_->setObjectName("PlotPanel");
  plotFeed_ = TPlotFeed(plots_);
  outputSplit->addWidget(output_);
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

  connect(start_, &QPushButton::clicked, this, &TMainWindow::StartOrInterrupt);
  connect(clear_, &QPushButton::clicked, output_, &QPlainTextEdit::clear);
  connect(onOff_, &QPushButton::clicked, this, [this] {
    followOutput_ = !followOutput_;
    onOff_->setText(followOutput_ ? "On" : "Off");
    if (followOutput_) output_->verticalScrollBar()->setValue(output_->verticalScrollBar()->maximum());
  });
  connect(engine_, &QTabWidget::currentChanged, this, [this] { UpdateComponents(false); });

  memoryTimer_ = new QTimer(this);
  memoryTimer_->setInterval(1000);
  connect(memoryTimer_, &QTimer::timeout, this,
          [this] { setWindowTitle(Q(MemoryCaption(S(windowTitle()), MemoryInUse()))); });

  // The default size is 1200 x 900; a smaller screen gets a window that fits it.
  QSize size(1200, 900);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    size = size.boundedTo(avail.size() * 0.95);
  }
  resize(size);
  split->setSizes({size.height() * 53 / 100, size.height() * 47 / 100});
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
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("Open Data File", this, &TMainWindow::OpenDataFile);
  file->addAction("File for output...", this, &TMainWindow::FileForOutput);
  file->addSeparator();
  for (const char* item : {"Save Parameters", "Load Parameters", "Save Parameters as the Default Set",
                           "Load the Default Set of Parameters"})
    file->addAction(item, this, [this, item] { NotAvailable(item); });
  file->addSeparator();
  file->addAction("Exit...", this, &QWidget::close);

  QMenu* excel = menuBar()->addMenu("&Export to MS Excel");
  for (const char* item : {"Results of the last calculation", "Results of previous calculations"})
    excel->addAction(item, this, [this, item] { NotAvailable(item); });

  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->addAction("Set D values", this, &TMainWindow::LinkSetDValues);
  tools->addAction("Reset Program Defaults", this, &TMainWindow::ResetProgramDefaults);
  debugAction_ = tools->addAction("&DebugOutput Off", this, &TMainWindow::ToggleDebugOutput);
  tools->addAction("Options", this, [this] { AfterDialog(RunOptionsDialog(this, ctx_)); });

  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("Manual", this, [this] { NotAvailable("Manual"); });
  help->addAction("About Magmarin", this, [this] { RunAboutDialog(this); });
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

QLineEdit* TMainWindow::NumberEdit(const QString& name) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setMaximumWidth(110);
  new TEditKeyFilter(e, [this] { start_->setFocus(); });
  return e;
}

QWidget* TMainWindow::MeltGroup(TPageControls& c) {
  const int n = c.Number;
  auto* g = Group("Starting melt compostion");
  auto* l = new QGridLayout(g);
  QStringList oxides, volatiles;
  for (const char* o : OxideNames) oxides << Q(Trim(o));
  for (const char* v : VolatileSpeciesColumns) volatiles << Q(Trim(v));
  c.Compos = Grid(1, oxides);
  c.Compos->setObjectName(Name("edt_compos_", n));
  c.Compos->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  c.Compos->horizontalHeader()->setMinimumSectionSize(44);
  c.Compos->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.Compos->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TPageControls* pc = &c;
  c.Compos->setItemDelegate(
      new TGridDelegate(c.Compos, TGridDelegate::TDirection::Columns, [this, pc] { PasteComposition(*pc); }));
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
  c.H2O->setItemDelegate(new TGridDelegate(c.H2O, TGridDelegate::TDirection::Columns, nullptr));
  FitGridHeight(c.H2O, 1);
  c.SampleName = new QLineEdit;
  c.SampleName->setObjectName(Name("Sample_Name_", n));
  c.SelectAnalysis = Link(Name("Select_Analysis_", n), [this, n] {
    // The inclusion page (number 5) shows the host olivine and the final FeO* of each sample.
    RunAnalysesDialog(this, ctx_, n == 5 ? 3 : 4);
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

  l->addWidget(c.Compos, 0, 0, 1, 4);
  l->addWidget(c.H2O, 1, 0, 1, 4);
  auto* links = new QHBoxLayout;
  links->addWidget(c.SelectAnalysis);
  links->addSpacing(12);
  links->addWidget(c.TraceIncluded);
  links->addStretch();
  links->addWidget(new QLabel("Sample:"));
  c.SampleName->setMinimumWidth(c.SampleName->fontMetrics().horizontalAdvance("MagmarinDefault") + 16);
  links->addWidget(c.SampleName);
  l->addLayout(links, 2, 0, 1, 4);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(c.AllFile);
  boxes->addWidget(c.FluidSaturated);
  boxes->addWidget(c.SulfideSaturated);
  boxes->addStretch();
  l->addLayout(boxes, 3, 0, 1, 4);

  connect(c.Compos, &QTableWidget::itemChanged, this, [this, pc] {
    if (!updating_) CommitComposition(*pc);
  });
  connect(c.H2O, &QTableWidget::itemChanged, this, [this, pc] {
    if (!updating_) CommitH2O(*pc);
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
  c.Models->setToolTip(
      "Click a mineral to choose its model. P, W, Tr: pressure, H2O and trace corrections "
      "(Y offered, c chosen)");
  TPageControls* pc = &c;
  connect(c.Models, &QTableWidget::cellClicked, this, [this, pc](int row, int) {
    if (!updating_) ModelsGridClick(*pc, row);
  });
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
  c.Fractions->setItemDelegate(new TGridDelegate(c.Fractions, TGridDelegate::TDirection::Rows, nullptr));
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
  auto* models =
      Link(Name("Oxidation_models_", c.Number), [this] { AfterDialog(RunOxidationModelsDialog(this, ctx_)); });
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
  auto* models =
      Link(Name("Saturation_models_", c.Number), [this] { AfterDialog(RunSaturationModelsDialog(this, ctx_)); });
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
  c.Pressure = NumberEdit(Name("PressureEdit_", c.Number));
  c.PressureBehaviour = Link(Name("Pressure_adv_", c.Number), &TMainWindow::LinkPressureBehaviour);
  l->addWidget(c.Pressure, 0, 0);
  l->addWidget(new QLabel("kbar"), 0, 1);
  l->addWidget(c.PressureBehaviour, 1, 0, 1, 2);
  QLineEdit* e = c.Pressure;
  connect(e, &QLineEdit::editingFinished, this, [this, e] {
    if (updating_) return;
    ctx_.StartAssemblage.Parameters.pressure.value = EditValue(S(e->text()), PressureRange);
    ApplyPressureFloor(ctx_);
    UpdateComponents(true);
  });
  return g;
}

QWidget* TMainWindow::CalculationGroup(TPageControls& c, bool withStep) {
  auto* g = Group("Calculation parameters:");
  auto* l = new QGridLayout(g);
  int row = 0;
  if (withStep) {
    c.CalcStep = NumberEdit(Name("CalcStepEdit_", c.Number));
    l->addWidget(new QLabel("Calculation step:"), row, 0);
    l->addWidget(c.CalcStep, row, 1);
    l->addWidget(new QLabel("%"), row++, 2);
    QLineEdit* e = c.CalcStep;
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (updating_) return;
      ctx_.Parameters.CalcStep = EditValue(S(e->text()), CalcStepRange);
      UpdateComponents(true);
    });
  }
  c.OutputFrequency =
      Link(Name("Output_", c.Number), [this] { AfterDialog(RunOutputConditionsDialog(this, ctx_)); });
  c.OutputCount = WrapLabel();
  c.StopCondition =
      Link(Name("Condition_", c.Number), [this] { AfterDialog(RunStopConditionsDialog(this, ctx_)); });
  c.StopCondition->setToolTip("Define conditions to stop");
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
  auto* g = Group("Parameters  for exlusion:");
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
    SetCotectic(ctx_, on);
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
    SetCotectic(ctx_, on);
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
  l->addWidget(MeltGroup(c), 0, 0, 1, 3);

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
  hostFo_ = NumberEdit("Host_Ol_5");
  finalFe_ = NumberEdit("Fe_final_5");
  rl->addWidget(new QLabel("Host olivine Fo, %:"), 0, 0);
  rl->addWidget(hostFo_, 0, 1);
  rl->addWidget(new QLabel("FeO* of the trapped melt, wt%:"), 1, 0);
  rl->addWidget(finalFe_, 1, 1);
  tracesChoice_ = new QButtonGroup(this);
  int row = 2;
  rl->addWidget(new QLabel("Minor elements (Ca, Mn, Cr) in olivine:"), row++, 0, 1, 2);
  for (const char* item : {"Follow model", "Komatiites", "High-Ca boninites", "MORB or BABB"}) {
    auto* b = new QRadioButton(item);
    tracesChoice_->addButton(b, row - 3);
    rl->addWidget(b, row++, 0, 1, 2);
  }
  l->addWidget(Column({mode, OxidationGroup(c)}), 1, 0);
  l->addWidget(Column({reconstructGroup_}), 1, 1);

  profileGroup_ = Group("Diffusion profiles");
  auto* pl = new QGridLayout(profileGroup_);
  miSize_ = NumberEdit("MI_Size");
  coolInterval_ = NumberEdit("MI_Cool_Interval");
  instantCooling_ = new QRadioButton("Instant cooling:");
  coolingRate_ = new QRadioButton("Cooling Rate:");
  reeqPerc_ = NumberEdit("reeq_perc");
  coolRate_ = NumberEdit("Cool_rate");
  reheating_ = new QCheckBox("Simulate reheating experiment:");
  tExpLabel_ = new QLabel("T exp (\u00B0C)");
  tExp_ = NumberEdit("T_exp_box");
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
  pl->addWidget(profileName_, 6, 0, 1, 3);
  pl->addWidget(useLast, 7, 0, 1, 3);
  l->addWidget(Column({profileGroup_, PhysicalGroup(c, false)}), 1, 2);
  l->setRowStretch(1, 1);

  auto redraw = [this] { UpdateComponents(true); };
  connect(reconstruct_, &QRadioButton::clicked, this, [this] { UpdateComponents(false); });
  connect(profiles_, &QRadioButton::clicked, this, [this] { UpdateComponents(false); });
  auto edit = [this](QLineEdit* e, std::function<void(double)> store, TRange range) {
    connect(e, &QLineEdit::editingFinished, this, [this, e, store, range] {
      if (updating_) return;
      store(EditValue(S(e->text()), range));
      UpdateComponents(true);
    });
  };
  TProfileParameters& pr = ctx_.Parameters.profile_conditions;
  TMeltInclusions& mi = ctx_.StartAssemblage.MI_param;
  edit(
      hostFo_, [&mi](double v) { mi.Host_comp = v; }, InclusionRange);
  edit(
      finalFe_, [&mi](double v) { mi.Final_Fe = v; }, InclusionRange);
  edit(
      miSize_, [&pr](double v) { pr.size = v; }, InclusionSizeRange);
  edit(
      coolInterval_, [&pr](double v) { pr.Cool_int = v; }, CoolingIntervalRange);
  edit(
      reeqPerc_, [&pr](double v) { pr.Reeq_Perc = v; }, ReequilibrationRange);
  edit(
      coolRate_, [&pr](double v) { pr.Cool_Rate = v; }, CoolingRateRange);
  edit(
      tExp_, [&pr](double v) { pr.T_reheat = v; }, ReheatingRange);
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
  connect(useLast, &QCheckBox::clicked, this, [this, useLast] {
    useLast->setChecked(false);
    NotAvailable("Load the result of the last calculation");
  });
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

  setWindowTitle(Q(WindowCaption(ctx_, MemoryInUse())));
  outputFileName_->setText(Q(OutputFileText(ctx_.Options)));
  outputFileName_->setToolTip(Q(ExportFilePrefix(ctx_.Options, "") + "_*.csv"));
  lblD_->setText(Q(ctx_.DValuesStatus));
  lblParameters_->setText(Q(ctx_.ParametersStatus));
  engine_->setTabVisible(static_cast<int>(TPage::Development), ctx_.DebugLogEnabled);
  debug_->setVisible(ctx_.DebugOutputOn);
  debugAction_->setText(ctx_.DebugOutputOn ? "&DebugOutput On" : "&DebugOutput Off");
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
    c.SatSulfide->setText(Q(sat.Sulfide));
    c.SatFluid->setText(Q(sat.Fluid));
    c.SatSulfate->setText(Q(sat.Sulfate));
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
    c.StopCondition->setText(Q(StopConditionText(ctx_)));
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
  const std::string text = S(clipboard->text());
  clipboard->clear();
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

void TMainWindow::NotAvailable(const QString& what) {
  channel_.ShowMessage(S(NotAvailableText(what)), TMessageKind::Information);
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
  AfterDialog(RunSetDValuesDialog(this, ctx_));
}

void TMainWindow::OpenDataFile() {
  ctx_.Options.WholeFile = false;
  ctx_.Options.ParamsFromFile = false;
  const QString name = QFileDialog::getOpenFileName(this, "Open Data File", Q(ctx_.Options.Initial_Dir),
                                                    "Data files (*.csv *.dat);;All files (*)");
  if (name.isEmpty()) return;
  if (!QFileInfo::exists(name)) {
    QMessageBox::information(this, "Magmarin", "File " + name + " does not exists.");
    ctx_.Options.DataFromFile = false;
    ctx_.Options.DatafileName.clear();
  } else if (ReadDataFile(ctx_, S(name))) {
    ctx_.Options.DataFromFile = true;
    ctx_.Options.DatafileName = S(name);
  } else {
    ctx_.Options.DataFromFile = false;
    ctx_.Options.DatafileName.clear();
  }
  UpdateComponents(false);
}

void TMainWindow::FileForOutput() {
  const QString name = QFileDialog::getSaveFileName(this, "File for output", Q(ctx_.Options.Saving_Dir),
                                                    "Result tables (*.csv)");
  if (!name.isEmpty()) {
    const QFileInfo info(name);
    ctx_.Options.User_prefix = S(info.completeBaseName());
    ctx_.Options.Saving_Dir = S(info.absolutePath());
    ctx_.Options.ExportFile = true;
  }
  UpdateComponents(false);
}

void TMainWindow::ResetProgramDefaults() {
  DefaultParameters(ctx_, false, "Reset");
  UpdateComponents(false);
  AppendDebug({"Parameters have been reset to Program defaults"});
}

void TMainWindow::ToggleDebugOutput() {
  ctx_.DebugOutputOn = !ctx_.DebugOutputOn;
  UpdateComponents(false);
}

// ---------------------------------------------------------------------------------------------
// Calculations

void TMainWindow::StartOrInterrupt() {
  if (start_->text() == StartCaption)
    StartCalculations();
  else
    InterruptCalculations();
}

void TMainWindow::EnableModelLists(bool on) {
  for (TPageControls& c : pages_)
    if (c.Models != nullptr) c.Models->setEnabled(on);
  olivineModel_->setLinkEnabled(on);
}

void TMainWindow::StartCalculations() {
  if (controller_ != nullptr) return;  // the previous run is still ending
  // An edit the user is still in counts, as it would when the focus leaves it for the button.
  if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) emit edit->editingFinished();
  PrepareCalculationStart(ctx_);
  const TPage page = CurrentPage();
  start_->setText(InterruptCaption);
  EnableModelLists(false);
  const std::string option =
      CalculationOptionForPage(page, reconstruct_->isChecked(), ctx_.Parameters.profile_conditions);
  auto run = std::make_unique<TCalculation>(ctx_, option);
  run->StepObserver = &plotFeed_;
  samplesInRun_ =
      ctx_.Options.WholeFile ? static_cast<int>(std::max<size_t>(1, ctx_.FileAssemblages.size())) : 1;
  samplesStarted_.store(0);
  plots_->BeginRun();
  progress_->setVisible(false);
  controller_ = std::make_unique<TCalcController>(std::move(run), engines_);
  controller_->OnWorkerStart = [this](const TAssemblage&) {
    ++samplesStarted_;
    QMetaObject::invokeMethod(
        this, [this] { WorkerStarted(); }, Qt::QueuedConnection);
  };
  controller_->OnFinished = [this] {
    QMetaObject::invokeMethod(
        this, [this] { CalculationFinished(); }, Qt::QueuedConnection);
  };
  controller_->Start();
  memoryTimer_->start();
  UpdateComponents(false);
}

void TMainWindow::WorkerStarted() {
  setWindowTitle(Q(MemoryCaption(S(windowTitle()), MemoryInUse())));
  if (samplesInRun_ > 1) {
    progress_->setRange(0, samplesInRun_);
    progress_->setValue(std::min(samplesStarted_.load(), samplesInRun_));
    progress_->setVisible(true);
  }
}

void TMainWindow::InterruptCalculations() {
  if (controller_ != nullptr) controller_->TerminateThreads();
  start_->setText(StartCaption);
  // A new run waits until this one has ended.
  start_->setEnabled(controller_ == nullptr);
  EnableModelLists(true);
  channel_.ShowMessage("Calculations terminated", TMessageKind::Information);
  UpdateComponents(false);
}

void TMainWindow::CalculationFinished() {
  if (controller_ == nullptr) return;
  controller_->Wait();
  controller_.reset();
  memoryTimer_->stop();
  channel_.Flush();
  start_->setText(StartCaption);
  start_->setEnabled(true);
  EnableModelLists(true);
  progress_->setVisible(false);
  UpdateComponents(false);
}

void TMainWindow::StopRunAndWait() {
  if (controller_ == nullptr) return;
  channel_.SetClosing();
  controller_->TerminateThreads();
  // The worker may be waiting for a message on this thread: keep the events flowing.
  while (controller_ != nullptr && controller_->Running())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  if (controller_ != nullptr) {
    controller_->Wait();
    controller_.reset();
  }
  channel_.Flush();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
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
  const bool atBottom = bar->value() >= bar->maximum() - 1;
  const int kept = bar->value();
  const int hKept = output_->horizontalScrollBar()->value();
  for (const QString& line : lines) output_->appendPlainText(line);
  if (followOutput_ && atBottom)
    bar->setValue(bar->maximum());
  else
    bar->setValue(kept);
  output_->horizontalScrollBar()->setValue(hKept);
}

void TMainWindow::AppendDebug(const QStringList& lines) {
  for (const QString& line : lines) debug_->appendPlainText(line);
}

void TMainWindow::ShowMessage(const QString& text, TMessageKind kind) {
  QString shown = text;
  shown.replace('\r', '\n');
  const QMessageBox::Icon icon = kind == TMessageKind::Error     ? QMessageBox::Critical
                                 : kind == TMessageKind::Warning ? QMessageBox::Warning
                                                                 : QMessageBox::Information;
  QMessageBox box(icon, "Magmarin", shown, QMessageBox::Ok, this);
  box.setObjectName("MessageBox");
  box.exec();
}

TAbortIgnore TMainWindow::AskAbortOrIgnore(const QString& text) {
  QString shown = text;
  shown.replace('\r', '\n');
  QMessageBox box(QMessageBox::Warning, "Magmarin", shown, QMessageBox::Abort | QMessageBox::Ignore, this);
  box.setObjectName("AbortIgnoreBox");
  return box.exec() == QMessageBox::Ignore ? TAbortIgnore::Ignore : TAbortIgnore::Abort;
}

}  // namespace magmarin::ui
