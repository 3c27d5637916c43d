#include "ui/plot_panel.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "core/library.h"
#include "results/tables.h"
#include "ui/window_channel.h"

namespace magmarin::ui {

namespace {

// Beyond this many samples the oldest sample's lines leave the plots, so that a whole-file run
// over thousands of samples keeps the window responsive.
constexpr int MaxSampleSeries = 40;
// States kept for redrawing the plots for another axis or sample.
constexpr std::size_t MaxHistory = 200000;
// Series named so are the marked states, not a sample's line.
const QString StartSeries = "liquidus";
const QString EvolvedSeries = "evolved melt";
const QString ParentSeries = "parent";
const QString MeasuredSeries = "measured";
const QString ReconstructedSeries = "reconstructed";

void Pad(double& lo, double& hi) {
  double span = hi - lo;
  if (span <= 0) span = std::max(1.0, std::abs(hi) * 0.05);
  lo -= span * 0.05;
  hi += span * 0.05;
}

QString OxideLabel(int oxide) {
  return QString::fromStdString(Trim(OxideNames[static_cast<size_t>(oxide)]));
}

}  // namespace

double MeltMgNumberOf(const std::array<double, NOxides>& melt) {
  TAnalysis a;
  a.Val = melt;
  a.Und.fill(false);
  return MeltMgNumber(a);
}

TPlotPoint PlotPoint(const std::string& sample, const TStepRecord& step) {
  TPlotPoint p;
  p.Sample = QString::fromStdString(sample);
  p.Melt = step.Melt.Components.Val;
  if (step.CurrentMineral > 0 && step.CurrentMineral < NPhases) {
    p.TemperatureC = step.TemperatureC[static_cast<size_t>(step.CurrentMineral)];
    p.HasTemperature = true;
  }
  // Every amount of the record is a fraction of the starting melt, as the tables print it.
  p.Amount[0] = step.MeltFraction * 100;
  for (int m = 1; m <= NMinerals; ++m) {
    const size_t i = static_cast<size_t>(m);
    p.Amount[i] = (step.MagmaFraction[i] + step.CumulateFraction[i]) * 100;
    p.Crystallised += p.Amount[i];
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// The feed

TPlotFeed::TPlotFeed(TPlotPanel* panel) : panel_(panel), batch_(new TBatchedCall([this] { Deliver(); })) {}

TPlotFeed::~TPlotFeed() {
  delete batch_;
}

void TPlotFeed::StartReported(const std::string& sample, const TStepRecord& start) {
  TPlotPoint p = PlotPoint(sample, start);
  p.Start = true;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(p));
  }
  batch_->Request();
}

void TPlotFeed::StepReported(const std::string& sample, const TStepRecord& step, bool) {
  TPlotPoint p = PlotPoint(sample, step);
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(p));
  }
  batch_->Request();
}

void TPlotFeed::Deliver() {
  std::vector<TPlotPoint> points;
  {
    std::lock_guard lock(mutex_);
    points.swap(pending_);
  }
  if (!points.empty()) panel_->AddPoints(points);
}

void TPlotFeed::Flush() {
  batch_->CallNow();
}

// ---------------------------------------------------------------------------------------------
// The panel

TPlotPanel::TPlotPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  yLabel_ = new QLabel("Oxide:");
  bar->addWidget(yLabel_);
  oxide_ = new QComboBox;
  oxide_->setObjectName("PlotOxide");
  for (int i = 0; i < NOxides; ++i)
    if (i != oxMgO) oxide_->addItem(OxideLabel(i), i);
  oxide_->addItem(OxideLabel(oxMgO), oxMgO);
  oxide_->setCurrentIndex(0);
  bar->addWidget(oxide_);
  xLabel_ = new QLabel("against");
  bar->addWidget(xLabel_);
  xAxis_ = new QComboBox;
  xAxis_->setObjectName("PlotXAxis");
  xAxis_->addItem("MgO", XMgO);
  xAxis_->addItem("Mg#", XMgNumber);
  xAxis_->addItem("F", XFraction);
  xAxis_->addItem("T", XTemperature);
  xAxis_->setToolTip(
      "The x axis of the melt plot: melt MgO (wt%), melt Mg# (molar, Fe2+), F (crystallised, "
      "% of the initial mass; reverse: crystals added) or the temperature");
  bar->addWidget(xAxis_);
  sampleLabel_ = new QLabel("Sample:");
  bar->addWidget(sampleLabel_);
  sample_ = new QComboBox;
  sample_->setObjectName("PlotSample");
  sample_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  sample_->setMinimumContentsLength(14);
  sample_->setToolTip("The sample whose phases (or inclusion) are shown");
  bar->addWidget(sample_);
  bar->addStretch();
  auto* save = new QPushButton("Save plot...");
  save->setObjectName("SavePlot");
  bar->addWidget(save);
  layout->addLayout(bar);

  tabs_ = new QTabWidget;
  tabs_->setObjectName("PlotTabs");
  tabs_->setDocumentMode(true);
  charts_[CLld] = MakeChart("Liquid line of descent", "MgO, wt%", "SiO2, wt%");
  charts_[CTemperature] = MakeChart("Temperature", "Crystallised, % of initial mass", "T, \u00B0C");
  charts_[CPhases] = MakeChart("Phase proportions", "Crystallised, % of initial mass", "g / 100 g");
  charts_[CPhases].FixedPercentY = true;
  charts_[CLiquidus] = MakeChart("Liquidus temperature by model", "Sample number", "T, \u00B0C");
  charts_[CInclusion] = MakeChart("Melt inclusions", "MgO, wt%", "SiO2, wt%");
  for (size_t i = 0; i < charts_.size(); ++i) charts_[i].View->setObjectName(QString("PlotView%1").arg(i));

  bars_ = new QChart;
  bars_->setTitle("Inclusion");
  bars_->legend()->setAlignment(Qt::AlignBottom);
  bars_->setMargins(QMargins(4, 4, 4, 4));
  barsX_ = new QBarCategoryAxis;
  QStringList oxides;
  for (int i = 0; i < NOxides; ++i) oxides << OxideLabel(i);
  barsX_->append(oxides);
  // Upright names: every one readable however narrow the panel.
  barsX_->setLabelsAngle(-90);
  barsY_ = new QValueAxis;
  barsY_->setTitleText("wt%");
  barsY_->setLabelFormat("%g");
  bars_->addAxis(barsX_, Qt::AlignBottom);
  bars_->addAxis(barsY_, Qt::AlignLeft);
  auto* barsView = new QChartView(bars_);
  barsView->setObjectName("PlotViewBars");
  barsView->setRenderHint(QPainter::Antialiasing);
  barsView->setMinimumSize(220, 160);
  barsView_ = barsView;
  layout->addWidget(tabs_, 1);

  connect(oxide_, &QComboBox::currentIndexChanged, this, [this] {
    if (kind_ == TPlotKind::Inclusions)
      RedrawInclusions();
    else
      RedrawLld();
  });
  connect(xAxis_, &QComboBox::currentIndexChanged, this, [this] { RedrawLld(); });
  connect(sample_, &QComboBox::activated, this, [this] {
    sampleChosen_ = sample_->currentIndex() != sample_->count() - 1;
    if (kind_ == TPlotKind::Inclusions)
      RedrawInclusionBars();
    else
      RedrawPhases();
  });
  connect(save, &QPushButton::clicked, this, [this] { SaveDialog(); });
  BeginRun(TPlotKind::Forward);
}

TPlotPanel::TChart TPlotPanel::MakeChart(const QString& title, const QString& xTitle, const QString& yTitle) {
  TChart c;
  c.Chart = new QChart;
  c.Chart->setTitle(title);
  c.Chart->legend()->setAlignment(Qt::AlignBottom);
  c.Chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  c.Chart->setMargins(QMargins(4, 4, 4, 4));
  c.X = new QValueAxis;
  c.Y = new QValueAxis;
  c.X->setTitleText(xTitle);
  c.Y->setTitleText(yTitle);
  c.X->setLabelFormat("%g");
  c.Y->setLabelFormat("%g");
  c.Chart->addAxis(c.X, Qt::AlignBottom);
  c.Chart->addAxis(c.Y, Qt::AlignLeft);
  c.View = new QChartView(c.Chart);
  c.View->setRenderHint(QPainter::Antialiasing);
  c.View->setMinimumSize(220, 160);
  c.View->installEventFilter(this);
  return c;
}

QXYSeries* TPlotPanel::SeriesFor(TChart& c, const QString& name, bool scatter) {
  auto it = c.Series.find(name);
  if (it != c.Series.end()) return it->second;
  if (!scatter && static_cast<int>(c.Series.size()) >= MaxSampleSeries) {
    // The first line added is the oldest; the marked states stay.
    QXYSeries* oldest = nullptr;
    QString oldestName;
    for (const auto& [n, s] : c.Series)
      if (s->type() == QAbstractSeries::SeriesTypeLine &&
          (oldest == nullptr || s->property("order").toInt() < oldest->property("order").toInt())) {
        oldest = s;
        oldestName = n;
      }
    if (oldest != nullptr) {
      c.Chart->removeSeries(oldest);
      delete oldest;
      c.Series.erase(oldestName);
    }
  }
  QXYSeries* s = nullptr;
  if (scatter) {
    auto* sc = new QScatterSeries;
    sc->setMarkerSize(11);
    // The marked states stand apart from the lines' own markers.
    if (name == StartSeries || name == EvolvedSeries) {
      sc->setMarkerShape(QScatterSeries::MarkerShapeRotatedRectangle);
      sc->setMarkerSize(14);
      sc->setColor(QColor(220, 40, 40));
    } else if (name == ParentSeries) {
      sc->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
      sc->setColor(QColor(30, 30, 30));
    }
    s = sc;
  } else {
    // Every reported state is a marker on its line: the steps of a run can be told apart.
    s = new QLineSeries;
    s->setPointsVisible(true);
  }
  s->setName(name);
  s->setProperty("order", ++seriesOrder_);
  c.Chart->addSeries(s);
  s->attachAxis(c.X);
  s->attachAxis(c.Y);
  // After the chart's theme has given the series its pen (which sets a line's marker size).
  if (!scatter) s->setMarkerSize(5);
  c.Series[name] = s;
  connect(s, &QXYSeries::hovered, this, [this, name, &c](const QPointF& point, bool state) {
    if (!state) return;
    QString where;
    const int sample = static_cast<int>(std::lround(point.x())) - 1;
    if (&c == &charts_[CLiquidus] && sample >= 0 && sample < mlaNames_.size())
      where = "sample " + mlaNames_[sample];
    else
      where = QString("%1 = %2").arg(c.X->titleText(), QString::number(point.x(), 'g', 5));
    QToolTip::showText(
        QCursor::pos(),
        QString("%1\n%2\n%3 = %4").arg(name, where, c.Y->titleText(), QString::number(point.y(), 'g', 5)));
  });
  const bool legend = c.Series.size() <= 12;
  c.Chart->legend()->setVisible(legend);
  if (&c == &charts_[CLiquidus])
    c.Chart->setTitle(
        legend ? QString("Liquidus temperature by model")
               : QString("Liquidus temperature by model (a point's model shows under the pointer)"));
  return s;
}

void TPlotPanel::Reset(TChart& c) {
  c.Chart->removeAllSeries();
  c.Series.clear();
  c.Empty = true;
  c.RangeChanged = false;
  c.X->setRange(0, 1);
  c.Y->setRange(0, 1);
}

void TPlotPanel::Extend(TChart& c, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (c.Empty) {
    c.MinX = c.MaxX = x;
    c.MinY = c.MaxY = y;
    c.Empty = false;
  } else {
    c.MinX = std::min(c.MinX, x);
    c.MaxX = std::max(c.MaxX, x);
    c.MinY = std::min(c.MinY, y);
    c.MaxY = std::max(c.MaxY, y);
  }
  c.RangeChanged = true;
}

void TPlotPanel::ApplyRanges() {
  // Once per batch: a change of an axis lays the whole chart out again.
  for (TChart& c : charts_) {
    if (!c.RangeChanged || c.Empty) continue;
    c.RangeChanged = false;
    double x0 = c.MinX, x1 = c.MaxX, y0 = c.MinY, y1 = c.MaxY;
    Pad(x0, x1);
    Pad(y0, y1);
    // Contents, amounts and fractions are never negative: the axes do not suggest otherwise.
    if (c.MinX >= 0) x0 = std::max(x0, 0.0);
    if (c.MinY >= 0) y0 = std::max(y0, 0.0);
    if (c.IntegerX) x0 = c.MinX - 0.5, x1 = c.MaxX + 0.5;  // each sample in its own place
    c.X->setRange(x0, x1);
    c.Y->setRange(y0, y1);
    // As many labels as the chart's height holds apart (a short chart on a small screen).
    const int ticks = std::clamp(c.View->height() / 55, 3, 6);
    c.X->setTickCount(std::clamp(c.View->width() / 80, 3, 6));
    c.Y->setTickCount(ticks);
    if (!c.IntegerX) c.X->applyNiceNumbers();
    if (c.FixedPercentY && c.MaxY <= 120) {
      // The melt's oxygen uptake can take the amounts a little over 100 g.
      c.Y->setRange(0, c.MaxY <= 100 ? 100 : 120);
      c.Y->setTickCount(ticks >= 5 ? (c.MaxY <= 100 ? 6 : 7) : 3);
    } else {
      c.Y->applyNiceNumbers();
    }
  }
}

bool TPlotPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize)
    for (TChart& c : charts_)
      if (c.View == watched && !c.Empty) {
        c.RangeChanged = true;
        ApplyRanges();
      }
  return QWidget::eventFilter(watched, event);
}

void TPlotPanel::BeginRun(TPlotKind kind, const QStringList& mlaSeries) {
  kind_ = kind;
  for (TChart& c : charts_) Reset(c);
  bars_->removeAllSeries();
  history_.clear();
  inclusions_.clear();
  mlaSeries_ = mlaSeries;
  mlaNames_.clear();
  mlaSamples_ = 0;
  points_ = 0;
  last_ = {};
  sample_->clear();
  sampleChosen_ = false;

  const bool crystallisation = kind == TPlotKind::Forward || kind == TPlotKind::Reverse;
  tabs_->blockSignals(true);
  while (tabs_->count() > 0) tabs_->removeTab(0);
  if (crystallisation) {
    tabs_->addTab(charts_[CLld].View, "Melt");
    tabs_->addTab(charts_[CTemperature].View, "T");
    tabs_->addTab(charts_[CPhases].View, kind == TPlotKind::Forward ? "Phases" : "Added crystals");
  } else if (kind == TPlotKind::MLA) {
    tabs_->addTab(charts_[CLiquidus].View, "Liquidus T");
  } else {
    tabs_->addTab(charts_[CInclusion].View, "Inclusions");
    tabs_->addTab(barsView_, "Oxides");
  }
  tabs_->blockSignals(false);
  yLabel_->setVisible(kind != TPlotKind::MLA);
  oxide_->setVisible(kind != TPlotKind::MLA);
  xLabel_->setVisible(crystallisation);
  xAxis_->setVisible(crystallisation);
  sampleLabel_->setVisible(kind != TPlotKind::MLA);
  sample_->setVisible(kind != TPlotKind::MLA);
  xAxis_->setItemText(XFraction, kind == TPlotKind::Reverse ? "Added" : "F");

  const bool forward = kind == TPlotKind::Forward;
  charts_[CLld].Chart->setTitle(forward ? "Liquid line of descent" : "Melt path back to the parent");
  charts_[CTemperature].Chart->setTitle("Temperature");
  charts_[CTemperature].X->setTitleText(forward ? "Crystallised, % of initial mass"
                                                : "Crystals added, % of the melt");
  charts_[CPhases].Chart->setTitle(forward ? "Phase proportions" : "Crystals added");
  charts_[CPhases].X->setTitleText(charts_[CTemperature].X->titleText());
  // Forward: grams per 100 g of the starting melt, as the tables give them.
  charts_[CPhases].Y->setTitleText(forward ? "g / 100 g" : "% of melt");
  // A closed system's amounts fill 0..100 %; the crystals added back are a few per cent.
  charts_[CPhases].FixedPercentY = forward;
  RedrawLld();
  RedrawInclusions();
}

QString TPlotPanel::XTitle() const {
  switch (xAxis_->currentData().toInt()) {
    case XMgNumber:
      return "Mg# of the melt";
    case XFraction:
      return kind_ == TPlotKind::Reverse ? "Crystals added, % of the melt"
                                         : "Crystallised, % of initial mass";
    case XTemperature:
      return "T, \u00B0C";
    default:
      return "MgO, wt%";
  }
}

double TPlotPanel::XOf(const TPlotPoint& p) const {
  switch (xAxis_->currentData().toInt()) {
    case XMgNumber:
      return MeltMgNumberOf(p.Melt);
    case XFraction:
      return p.Crystallised;
    case XTemperature:
      return p.HasTemperature ? p.TemperatureC : std::nan("");
    default:
      return p.Melt[oxMgO];
  }
}

void TPlotPanel::SampleListed(const QString& sample) {
  if (sample_->findText(sample) >= 0) return;
  sample_->addItem(sample);
  if (!sampleChosen_) sample_->setCurrentIndex(sample_->count() - 1);
}

void TPlotPanel::AddToCharts(const TPlotPoint& p, std::map<QXYSeries*, QList<QPointF>>& add) {
  const int oxide = oxide_->currentData().toInt();
  TChart& lld = charts_[CLld];
  const double x = XOf(p), y = p.Melt[static_cast<size_t>(oxide)];
  if (std::isfinite(x)) {
    add[SeriesFor(lld, p.Sample)].append({x, y});
    Extend(lld, x, y);
    if (p.Start)
      add[SeriesFor(lld, kind_ == TPlotKind::Reverse ? EvolvedSeries : StartSeries, true)].append({x, y});
  }
  if (p.HasTemperature) {
    TChart& t = charts_[CTemperature];
    add[SeriesFor(t, p.Sample)].append({p.Crystallised, p.TemperatureC});
    Extend(t, p.Crystallised, p.TemperatureC);
    if (p.Start) add[SeriesFor(t, StartSeries, true)].append({p.Crystallised, p.TemperatureC});
  }
}

void TPlotPanel::AddPhasePoint(const TPlotPoint& p, std::map<QXYSeries*, QList<QPointF>>& add) {
  TChart& ph = charts_[CPhases];
  for (int i = kind_ == TPlotKind::Reverse ? 1 : 0; i < NPhases; ++i) {
    const double amount = p.Amount[static_cast<size_t>(i)];
    const QString name = QString::fromStdString(PhaseNames[static_cast<size_t>(i)]);
    if (amount <= 0 && ph.Series.find(name) == ph.Series.end()) continue;
    add[SeriesFor(ph, name)].append({p.Crystallised, amount});
    Extend(ph, p.Crystallised, amount);
  }
}

void TPlotPanel::AddPoints(const std::vector<TPlotPoint>& points) {
  if (points.empty()) return;
  std::map<QXYSeries*, QList<QPointF>> add, addPhases;
  bool redrawPhases = false;
  for (const TPlotPoint& p : points) {
    ++points_;
    if (!p.Start) last_ = p;
    if (history_.size() < MaxHistory) history_.push_back(p);
    if (sample_->findText(p.Sample) < 0) {
      SampleListed(p.Sample);
      // The phase plot follows the sample being calculated unless the user chose one.
      redrawPhases = redrawPhases || !sampleChosen_;
    }
    AddToCharts(p, add);
    if (!redrawPhases && p.Sample == sample_->currentText()) AddPhasePoint(p, addPhases);
  }
  // One change per series: the chart redraws once for the batch.
  for (auto& [series, list] : add)
    if (!list.isEmpty()) series->append(list);
  if (redrawPhases) {
    RedrawPhases();
  } else {
    for (auto& [series, list] : addPhases)
      if (!list.isEmpty()) series->append(list);
  }
  if (kind_ == TPlotKind::Reverse) {
    // The parent: the last state of each sample so far.
    const int oxide = oxide_->currentData().toInt();
    std::map<QString, QPointF> ends;
    for (const TPlotPoint& p : history_) {
      const double x = XOf(p);
      if (!p.Start && std::isfinite(x)) ends[p.Sample] = {x, p.Melt[static_cast<size_t>(oxide)]};
    }
    QList<QPointF> list;
    for (const auto& [s, point] : ends) list.append(point);
    SeriesFor(charts_[CLld], ParentSeries, true)->replace(list);
  }
  ApplyRanges();
}

void TPlotPanel::RedrawLld() {
  const int oxide = oxide_->currentData().toInt();
  TChart& lld = charts_[CLld];
  lld.Y->setTitleText(oxide_->currentText() + ", wt%");
  lld.X->setTitleText(XTitle());
  if (kind_ != TPlotKind::Forward && kind_ != TPlotKind::Reverse) return;
  Reset(lld);
  std::map<QXYSeries*, QList<QPointF>> add;
  std::map<QString, QPointF> ends;
  for (const TPlotPoint& p : history_) {
    const double x = XOf(p), y = p.Melt[static_cast<size_t>(oxide)];
    if (!std::isfinite(x)) continue;
    add[SeriesFor(lld, p.Sample)].append({x, y});
    Extend(lld, x, y);
    if (p.Start)
      add[SeriesFor(lld, kind_ == TPlotKind::Reverse ? EvolvedSeries : StartSeries, true)].append({x, y});
    else
      ends[p.Sample] = {x, y};
  }
  for (auto& [series, list] : add)
    if (!list.isEmpty()) series->append(list);
  if (kind_ == TPlotKind::Reverse && !ends.empty()) {
    QList<QPointF> list;
    for (const auto& [s, point] : ends) list.append(point);
    SeriesFor(lld, ParentSeries, true)->append(list);
  }
  ApplyRanges();
}

void TPlotPanel::RedrawPhases() {
  TChart& ph = charts_[CPhases];
  Reset(ph);
  const QString sample = sample_->currentText();
  ph.Chart->setTitle((kind_ == TPlotKind::Forward ? "Phase proportions: " : "Crystals added: ") + sample);
  std::map<QXYSeries*, QList<QPointF>> add;
  for (const TPlotPoint& p : history_)
    if (p.Sample == sample) AddPhasePoint(p, add);
  for (auto& [series, list] : add)
    if (!list.isEmpty()) series->append(list);
  ApplyRanges();
}

void TPlotPanel::AddMLAPoints(const std::vector<TMLAPoint>& points) {
  if (points.empty()) return;
  TChart& c = charts_[CLiquidus];
  std::map<QXYSeries*, QList<QPointF>> add;
  for (const TMLAPoint& p : points) {
    ++mlaSamples_;
    ++points_;
    mlaNames_ << p.Sample;
    const size_t models = std::min(p.TemperatureC.size(), static_cast<size_t>(mlaSeries_.size()));
    for (size_t k = 0; k < models; ++k) {
      const double t = p.TemperatureC[k];
      if (!std::isfinite(t)) continue;
      // The models of a sample side by side across its place, so that equal temperatures show.
      const double spread =
          models > 1 ? 0.6 * (static_cast<double>(k) / static_cast<double>(models - 1) - 0.5) : 0;
      add[SeriesFor(c, mlaSeries_[static_cast<int>(k)], true)].append({mlaSamples_ + spread, t});
      Extend(c, mlaSamples_, t);
    }
  }
  for (auto& [series, list] : add) {
    static_cast<QScatterSeries*>(series)->setMarkerSize(8);
    series->append(list);
  }
  // Samples are counted: whole numbers on the x axis, from the first to the last.
  c.IntegerX = true;
  c.MinX = 1;
  c.MaxX = std::max(1, mlaSamples_);
  ApplyRanges();
  c.X->setLabelFormat("%d");
  c.X->setTickType(QValueAxis::TicksDynamic);
  c.X->setTickAnchor(1);
  c.X->setTickInterval(std::max(1, static_cast<int>(std::ceil(mlaSamples_ / 10.0))));
}

void TPlotPanel::AddInclusions(const std::vector<TInclusionPoint>& points) {
  for (const TInclusionPoint& p : points) {
    ++points_;
    inclusions_.push_back(p);
    SampleListed(p.Sample);
  }
  RedrawInclusions();
}

void TPlotPanel::RedrawInclusions() {
  TChart& c = charts_[CInclusion];
  const int oxide = oxide_->currentData().toInt();
  c.Y->setTitleText(oxide_->currentText() + ", wt%");
  c.X->setTitleText("MgO, wt%");
  if (kind_ != TPlotKind::Inclusions) return;
  Reset(c);
  QList<QPointF> measured, reconstructed;
  int links = 0;
  for (const TInclusionPoint& p : inclusions_) {
    const QPointF r(p.Reconstructed[oxMgO], p.Reconstructed[static_cast<size_t>(oxide)]);
    reconstructed.append(r);
    Extend(c, r.x(), r.y());
    if (!p.HasMeasured) continue;
    const QPointF m(p.Measured[oxMgO], p.Measured[static_cast<size_t>(oxide)]);
    measured.append(m);
    Extend(c, m.x(), m.y());
    if (++links > MaxSampleSeries) continue;
    // Each inclusion's line runs from the glass as measured to the melt it trapped.
    auto* line = new QLineSeries;
    line->setName(p.Sample);
    line->append({m, r});
    line->setColor(QColor(150, 150, 150));
    c.Chart->addSeries(line);
    line->attachAxis(c.X);
    line->attachAxis(c.Y);
    for (QLegendMarker* marker : c.Chart->legend()->markers(line)) marker->setVisible(false);
  }
  auto* m = static_cast<QScatterSeries*>(SeriesFor(c, MeasuredSeries, true));
  m->setColor(Qt::white);
  m->setBorderColor(QColor(30, 90, 200));
  m->setMarkerSize(10);
  m->append(measured);
  auto* r = static_cast<QScatterSeries*>(SeriesFor(c, ReconstructedSeries, true));
  r->setColor(QColor(200, 60, 30));
  r->setMarkerSize(10);
  r->append(reconstructed);
  c.Chart->legend()->setVisible(true);
  ApplyRanges();
  RedrawInclusionBars();
}

void TPlotPanel::RedrawInclusionBars() {
  bars_->removeAllSeries();
  const QString sample = sample_->currentText();
  auto it = std::find_if(inclusions_.rbegin(), inclusions_.rend(),
                         [&](const TInclusionPoint& p) { return p.Sample == sample; });
  bars_->setTitle(sample.isEmpty() ? QString("Inclusion") : "Inclusion " + sample);
  if (it == inclusions_.rend()) return;
  auto* series = new QBarSeries;
  auto* measured = new QBarSet(MeasuredSeries);
  auto* reconstructed = new QBarSet(ReconstructedSeries);
  double top = 1;
  for (int i = 0; i < NOxides; ++i) {
    const double a = it->HasMeasured ? it->Measured[static_cast<size_t>(i)] : 0;
    const double b = it->Reconstructed[static_cast<size_t>(i)];
    *measured << a;
    *reconstructed << b;
    top = std::max({top, a, b});
  }
  measured->setColor(QColor(30, 90, 200));
  reconstructed->setColor(QColor(200, 60, 30));
  for (QBarSet* set : {measured, reconstructed})
    connect(set, &QBarSet::hovered, this, [set](bool on, int index) {
      if (on)
        QToolTip::showText(
            QCursor::pos(),
            QString("%1 %2: %3 wt%").arg(set->label(), OxideLabel(index)).arg(set->at(index), 0, 'f', 2));
    });
  if (it->HasMeasured)
    series->append(measured);
  else
    delete measured;
  series->append(reconstructed);
  bars_->addSeries(series);
  series->attachAxis(barsX_);
  series->attachAxis(barsY_);
  barsY_->setRange(0, top * 1.05);
  barsY_->applyNiceNumbers();
}

void TPlotPanel::ShowPlot(int index) {
  if (index >= 0 && index < tabs_->count()) tabs_->setCurrentIndex(index);
}

QChartView* TPlotPanel::CurrentView() const {
  return qobject_cast<QChartView*>(tabs_->currentWidget());
}

QChart* TPlotPanel::CurrentChart() const {
  QChartView* v = CurrentView();
  return v != nullptr ? v->chart() : nullptr;
}

bool TPlotPanel::SavePlot(const QString& fileName) {
  QChartView* view = CurrentView();
  if (view == nullptr) return false;
  const QSize size = view->size();
  // The view's own rectangle, drawn onto the whole target: QGraphicsView::render would otherwise
  // fill a target of the device's pixel size, which on a scaled screen is the view at twice its
  // size cut to its top-left quarter.
  const QRectF target(QPointF(0, 0), QSizeF(size));
  const QRect source = view->viewport()->rect();
  if (fileName.endsWith(".svg", Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setFileName(fileName);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(tabs_->tabText(tabs_->currentIndex()));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    view->render(&painter, target, source);
    return painter.end();
  }
  // At the screen's pixel density, as the chart is seen.
  const qreal ratio = view->devicePixelRatioF();
  QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  view->render(&painter, target, source);
  painter.end();
  return image.save(fileName, "PNG");
}

void TPlotPanel::SaveDialog() {
  QFileDialog dialog(this, "Save plot", "plot.png", "PNG image (*.png);;SVG image (*.svg)");
  dialog.setObjectName("SavePlotDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("png");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  QString name = dialog.selectedFiles().front();
  if (!name.endsWith(".png", Qt::CaseInsensitive) && !name.endsWith(".svg", Qt::CaseInsensitive))
    name += dialog.selectedNameFilter().contains("svg") ? ".svg" : ".png";
  if (!SavePlot(name)) QMessageBox::information(this, "Magmarin", "Cannot write " + name + ".");
}

}  // namespace magmarin::ui
