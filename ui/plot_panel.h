// The plot panel beside the report, for every calculation:
// - forward crystallisation: the liquid line of descent (an oxide against MgO, the melt's Mg#, the
//   crystallised fraction F or the temperature), the temperature against F and the phase
//   proportions of a chosen sample, each state marked, the melt at its liquidus marked apart;
// - reverse crystallisation: the melt's path back to its parent (the evolved melt and the parent
//   marked), the temperature and the proportions of the crystals added;
// - melt liquidus association: the liquidus temperature of every ticked model, one point per
//   sample;
// - melt inclusions: the measured inclusion and the reconstructed trapped melt, an oxide against
//   MgO for every inclusion, and all oxides of a chosen one.
// The window hands the points over in batches (TPlotFeed and the rows of the run's main table), so
// that a run of any speed redraws the plots a bounded number of times a second.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "core/declarations.h"
#include "engines/step_observer.h"
#include "ui/forms/main_window_rules.h"

class QAbstractSeries;
class QBarSeries;
class QBarSet;
class QBarCategoryAxis;
class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QTabWidget;
class QValueAxis;
class QXYSeries;

namespace magmarin::ui {

class TBatchedCall;

enum class TPlotKind { Forward, Reverse, MLA, Inclusions };

// What the crystallisation plots take from one reported state.
struct TPlotPoint {
  QString Sample;
  std::array<double, NOxides> Melt{};  // melt oxides, wt%
  double TemperatureC = 0;             // of the crystallising (reverse: added) mineral
  bool HasTemperature = false;
  // Forward: crystallised, % of the initial mass. Reverse: crystals added, % of the melt.
  double Crystallised = 0;
  std::array<double, NPhases> Amount{};  // forward: % of the initial mass; reverse: % of the melt
  bool Start = false;                    // forward: the melt at its liquidus, before the first step
};

// A step record reduced to the plotted values (forward crystallisation).
TPlotPoint PlotPoint(const std::string& sample, const TStepRecord& step);
// The molar Mg# of a melt given as oxides (wt%), FeO as Fe2+; NaN without MgO and FeO.
double MeltMgNumberOf(const std::array<double, NOxides>& melt);

// One sample of the melt liquidus association: the liquidus temperature (degrees C) of each
// ticked model in the order of the table's columns; NaN where the model gave none.
struct TMLAPoint {
  QString Sample;
  std::vector<double> TemperatureC;
};

// One melt inclusion: as measured and as reconstructed.
struct TInclusionPoint {
  QString Sample;
  std::array<double, NOxides> Measured{}, Reconstructed{};
  bool HasMeasured = false;
};

class TPlotPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TPlotPanel(QWidget* parent = nullptr);

  // A new run of a calculation: the plots of that calculation are shown, emptied. For the melt
  // liquidus association, mlaSeries names the ticked models in the order of the table's columns.
  void BeginRun(TPlotKind kind, const QStringList& mlaSeries = {});
  TPlotKind Kind() const { return kind_; }
  void AddPoints(const std::vector<TPlotPoint>& points);
  void AddPoint(const TPlotPoint& p) { AddPoints({p}); }
  void AddMLAPoints(const std::vector<TMLAPoint>& points);
  void AddInclusions(const std::vector<TInclusionPoint>& points);

  // Writes the shown plot as PNG or SVG (by the file's extension), laid out at ExportSize with its
  // legend beside it whatever the size of the panel on the screen; false when it cannot.
  bool SavePlot(const QString& fileName);
  static constexpr int ExportWidth = 1600, ExportHeight = 1000;
  // The least height of a plot: below it axis titles and labels are cut; the report beside the
  // plots and the page above them give way (the page scrolls).
  static constexpr int MinPlotHeight = 260;
  // The legend under the plots: it wraps, so that no name is cut.
  QLabel* Legend() const { return legend_; }
  int PointCount() const { return points_; }
  const TPlotPoint& LastPoint() const { return last_; }
  void ShowPlot(int index);
  // Who answers "Save plot..." (a file dialog when empty).
  void SetFileAnswer(TFileAnswer answer) { fileAnswer_ = std::move(answer); }
  // The shown chart and its view, for tests and screenshots.
  QChart* CurrentChart() const;
  QChartView* CurrentView() const;

  // Tabs of the crystallisation kinds.
  enum { Lld = 0, TemperaturePlot = 1, Phases = 2 };
  // The x axis of the liquid line of descent.
  enum TXAxis { XMgO = 0, XMgNumber = 1, XFraction = 2, XTemperature = 3 };

 protected:
  // A chart view that changed size gets the number of axis labels its size holds.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TChart {
    QChart* Chart = nullptr;
    QChartView* View = nullptr;
    QValueAxis* X = nullptr;
    QValueAxis* Y = nullptr;
    bool Empty = true;
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    std::map<QString, QXYSeries*> Series;
    bool FixedPercentY = false;  // amounts of a closed system: 0..100 %
    bool IntegerX = false;       // samples counted along x
    bool RangeChanged = false;   // bounds grew since the axes were set
  };
  enum { CLld, CTemperature, CPhases, CLiquidus, CInclusion, NCharts };
  TChart MakeChart(const QString& title, const QString& xTitle, const QString& yTitle);
  QXYSeries* SeriesFor(TChart& c, const QString& name, bool scatter = false);
  void Reset(TChart& c);
  void Extend(TChart& c, double x, double y);
  void ApplyRanges();
  // The axes of a chart of this size: the ranges with a margin, as many labels as it holds apart.
  void SetAxes(TChart& c, QSize size);
  double XOf(const TPlotPoint& p) const;
  QString XTitle() const;
  void AddToCharts(const TPlotPoint& p, std::map<QXYSeries*, QList<QPointF>>& add);
  void AddPhasePoint(const TPlotPoint& p, std::map<QXYSeries*, QList<QPointF>>& add);
  void RedrawLld();
  void RedrawPhases();
  void RedrawInclusions();
  void RedrawInclusionBars();
  void SampleListed(const QString& sample);
  void SaveDialog();
  void UpdateLegend();
  // The liquidus plot: each model coloured by its mineral and shaped by its place among the
  // mineral's models; the samples named along x.
  void StyleMLASeries(QXYSeries* series, const QString& name);
  void LabelMLASamples();

  TPlotKind kind_ = TPlotKind::Forward;
  QTabWidget* tabs_ = nullptr;
  QLabel* yLabel_ = nullptr;
  QLabel* xLabel_ = nullptr;
  QLabel* sampleLabel_ = nullptr;
  QComboBox* oxide_ = nullptr;
  QComboBox* xAxis_ = nullptr;
  QComboBox* sample_ = nullptr;
  bool sampleChosen_ = false;  // the user picked a sample: the plots stop following the run
  std::array<TChart, NCharts> charts_;
  QWidget* barsView_ = nullptr;
  QLabel* legend_ = nullptr;
  TFileAnswer fileAnswer_;
  QCategoryAxis* samplesAxis_ = nullptr;
  QChart* bars_ = nullptr;
  QBarCategoryAxis* barsX_ = nullptr;
  QValueAxis* barsY_ = nullptr;
  // Every state received, kept so that the plots redraw for another axis or sample.
  std::vector<TPlotPoint> history_;
  std::vector<TInclusionPoint> inclusions_;
  QStringList mlaSeries_;
  QStringList mlaNames_;  // the samples, by their number on the x axis
  int mlaSamples_ = 0;
  int points_ = 0;
  int seriesOrder_ = 0;
  TPlotPoint last_;
};

// The engine's observer: copies each reported state into a plot point and hands the points to the
// panel on the user-interface thread in batches, at most TBatchedCall::DefaultInterval apart.
class TPlotFeed : public IStepObserver {
 public:
  explicit TPlotFeed(TPlotPanel* panel);
  ~TPlotFeed() override;
  void StartReported(const std::string& sample, const TStepRecord& start) override;
  void StepReported(const std::string& sample, const TStepRecord& step, bool finalBlock) override;
  // Hands what is waiting to the panel now (user-interface thread).
  void Flush();
  // The crystallised part of the starting melt at the step reported last, % (any thread); NaN before
  // the first step of a run.
  double LastCrystallised() const { return crystallised_.load(); }
  void BeginRun() { crystallised_.store(std::nan("")); }

 private:
  void Deliver();
  std::atomic<double> crystallised_{std::nan("")};
  TPlotPanel* panel_;  // outlives every run: the window waits for its run before it goes
  std::mutex mutex_;
  std::vector<TPlotPoint> pending_;
  TBatchedCall* batch_;
};

}  // namespace magmarin::ui
