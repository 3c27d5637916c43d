#include "ui/plot_panel.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "core/library.h"

namespace magmarin::ui {

namespace {

// Beyond this many samples the oldest sample's lines leave the plots, so that a whole-file run
// over thousands of samples keeps the window responsive.
constexpr int MaxSampleSeries = 40;

void Pad(double& lo, double& hi) {
  double span = hi - lo;
  if (span <= 0) span = std::max(1.0, std::abs(hi) * 0.05);
  lo -= span * 0.05;
  hi += span * 0.05;
}

}  // namespace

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

void TPlotFeed::StepReported(const std::string& sample, const TStepRecord& step, bool) {
  TPlotPoint p = PlotPoint(sample, step);
  TPlotPanel* panel = panel_;
  QMetaObject::invokeMethod(
      panel, [panel, p] { panel->AddPoint(p); }, Qt::QueuedConnection);
}

TPlotPanel::TPlotPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel("Oxide against MgO:"));
  oxide_ = new QComboBox;
  oxide_->setObjectName("PlotOxide");
  for (int i = 0; i < NOxides; ++i)
    if (i != oxMgO) oxide_->addItem(QString::fromStdString(Trim(OxideNames[static_cast<size_t>(i)])), i);
  oxide_->setCurrentIndex(0);
  bar->addWidget(oxide_);
  bar->addStretch();
  auto* save = new QPushButton("Save plot...");
  save->setObjectName("SavePlot");
  bar->addWidget(save);
  layout->addLayout(bar);

  tabs_ = new QTabWidget;
  tabs_->setObjectName("PlotTabs");
  tabs_->setDocumentMode(true);
  charts_[Lld] = MakeChart("Liquid line of descent", "MgO, wt%", "SiO2, wt%");
  charts_[TemperaturePlot] = MakeChart("Temperature", "Crystallised, % of initial mass", "T, \u00B0C");
  charts_[Phases] = MakeChart("Phase proportions", "Crystallised, % of initial mass", "% of initial mass");
  tabs_->addTab(charts_[Lld].View, "Melt");
  tabs_->addTab(charts_[TemperaturePlot].View, "T\u2013F");
  tabs_->addTab(charts_[Phases].View, "Phases");
  layout->addWidget(tabs_, 1);

  connect(oxide_, &QComboBox::currentIndexChanged, this, [this] { RedrawLld(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveDialog(); });
}

TPlotPanel::TChart TPlotPanel::MakeChart(const QString& title, const QString& xTitle, const QString& yTitle) {
  TChart c;
  c.Chart = new QChart;
  c.Chart->setTitle(title);
  c.Chart->legend()->setAlignment(Qt::AlignBottom);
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
  return c;
}

QLineSeries* TPlotPanel::SeriesFor(TChart& c, std::map<QString, QLineSeries*>& series, const QString& name) {
  auto it = series.find(name);
  if (it != series.end()) return it->second;
  if (static_cast<int>(series.size()) >= MaxSampleSeries) {
    // The first series added is the oldest.
    QLineSeries* oldest = nullptr;
    QString oldestName;
    for (const auto& [n, s] : series)
      if (oldest == nullptr || s->property("order").toInt() < oldest->property("order").toInt()) {
        oldest = s;
        oldestName = n;
      }
    c.Chart->removeSeries(oldest);
    delete oldest;
    series.erase(oldestName);
  }
  auto* s = new QLineSeries;
  s->setName(name);
  s->setProperty("order", points_);
  c.Chart->addSeries(s);
  s->attachAxis(c.X);
  s->attachAxis(c.Y);
  series[name] = s;
  c.Chart->legend()->setVisible(series.size() <= 8);
  return s;
}

void TPlotPanel::Extend(TChart& c, double x, double y) {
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
  double x0 = c.MinX, x1 = c.MaxX, y0 = c.MinY, y1 = c.MaxY;
  Pad(x0, x1);
  Pad(y0, y1);
  // Contents, amounts and fractions are never negative: the axes do not suggest otherwise.
  if (c.MinX >= 0) x0 = std::max(x0, 0.0);
  if (c.MinY >= 0) y0 = std::max(y0, 0.0);
  c.X->setRange(x0, x1);
  c.Y->setRange(y0, y1);
  c.X->applyNiceNumbers();
  if (&c == &charts_[Phases] && c.MaxY <= 100) {
    // Amounts of a closed system: the whole scale is 0..100 %.
    c.Y->setRange(0, 100);
    c.Y->setTickCount(6);
  } else {
    c.Y->applyNiceNumbers();
  }
}

void TPlotPanel::BeginRun() {
  for (TChart& c : charts_) {
    c.Chart->removeAllSeries();
    c.Empty = true;
  }
  lld_.clear();
  temperature_.clear();
  phases_.clear();
  phaseSample_.clear();
  melts_.clear();
  points_ = 0;
}

void TPlotPanel::AddPoint(const TPlotPoint& p) {
  ++points_;
  last_ = p;
  const int oxide = oxide_->currentData().toInt();
  TChart& lld = charts_[Lld];
  SeriesFor(lld, lld_, p.Sample)->append(p.Melt[oxMgO], p.Melt[static_cast<size_t>(oxide)]);
  Extend(lld, p.Melt[oxMgO], p.Melt[static_cast<size_t>(oxide)]);
  if (melts_.size() < 200000) melts_.emplace_back(p.Sample, p.Melt);

  if (p.HasTemperature) {
    TChart& t = charts_[TemperaturePlot];
    SeriesFor(t, temperature_, p.Sample)->append(p.Crystallised, p.TemperatureC);
    Extend(t, p.Crystallised, p.TemperatureC);
  }

  // The phase proportions show the sample being calculated.
  TChart& ph = charts_[Phases];
  if (p.Sample != phaseSample_) {
    ph.Chart->removeAllSeries();
    ph.Empty = true;
    phases_.clear();
    phaseSample_ = p.Sample;
    ph.Chart->setTitle("Phase proportions: " + p.Sample);
  }
  for (int i = 0; i < NPhases; ++i) {
    const double amount = p.Amount[static_cast<size_t>(i)];
    const QString name = QString::fromStdString(PhaseNames[static_cast<size_t>(i)]);
    if (amount <= 0 && phases_.find(name) == phases_.end()) continue;
    SeriesFor(ph, phases_, name)->append(p.Crystallised, amount);
    Extend(ph, p.Crystallised, amount);
  }
}

void TPlotPanel::RedrawLld() {
  TChart& lld = charts_[Lld];
  const int oxide = oxide_->currentData().toInt();
  lld.Y->setTitleText(oxide_->currentText() + ", wt%");
  lld.Chart->removeAllSeries();
  lld.Empty = true;
  lld_.clear();
  for (const auto& [sample, melt] : melts_) {
    SeriesFor(lld, lld_, sample)->append(melt[oxMgO], melt[static_cast<size_t>(oxide)]);
    Extend(lld, melt[oxMgO], melt[static_cast<size_t>(oxide)]);
  }
}

void TPlotPanel::ShowPlot(int index) {
  tabs_->setCurrentIndex(index);
}

bool TPlotPanel::SavePlot(const QString& fileName) {
  QChartView* view = charts_[static_cast<size_t>(tabs_->currentIndex())].View;
  if (fileName.endsWith(".svg", Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setFileName(fileName);
    svg.setSize(view->size());
    svg.setViewBox(QRect(QPoint(0, 0), view->size()));
    svg.setTitle(tabs_->tabText(tabs_->currentIndex()));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    view->render(&painter);
    return painter.end();
  }
  // Drawn at twice the screen size so that the picture stays sharp in a printed page.
  const qreal scale = std::max<qreal>(2.0, view->devicePixelRatioF());
  QImage image(view->size() * scale, QImage::Format_ARGB32);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  QPainter painter(&image);
  view->render(&painter);
  painter.end();
  return image.save(fileName, "PNG");
}

void TPlotPanel::SaveDialog() {
  QString selected;
  QString name = QFileDialog::getSaveFileName(this, "Save plot", "plot.png",
                                              "PNG image (*.png);;SVG image (*.svg)", &selected);
  if (name.isEmpty()) return;
  if (!name.endsWith(".png", Qt::CaseInsensitive) && !name.endsWith(".svg", Qt::CaseInsensitive))
    name += selected.contains("svg") ? ".svg" : ".png";
  if (!SavePlot(name)) QMessageBox::information(this, "Magmarin", "Cannot write " + name + ".");
}

}  // namespace magmarin::ui
