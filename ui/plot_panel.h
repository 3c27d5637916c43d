// The plot panel beside the report: the liquid line of descent (a chosen oxide against melt MgO),
// the temperature against the crystallised fraction and the phase proportions, drawn step by step
// as a forward crystallisation reports, fed through the engine's step observer.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <map>
#include <vector>

#include "core/declarations.h"
#include "engines/step_observer.h"

class QChart;
class QChartView;
class QComboBox;
class QLineSeries;
class QTabWidget;
class QValueAxis;

namespace magmarin::ui {

// What the plots take from one reported step.
struct TPlotPoint {
  QString Sample;
  std::array<double, NOxides> Melt{};  // melt oxides, wt%
  double TemperatureC = 0;             // of the crystallising mineral
  bool HasTemperature = false;
  double Crystallised = 0;               // % of the initial mass
  std::array<double, NPhases> Amount{};  // % of the initial mass: melt (0) and minerals
};

// A step record reduced to the plotted values.
TPlotPoint PlotPoint(const std::string& sample, const TStepRecord& step);

class TPlotPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TPlotPanel(QWidget* parent = nullptr);

  // A new run: every plot is emptied.
  void BeginRun();
  void AddPoint(const TPlotPoint& p);
  // Writes the shown plot as PNG or SVG (by the file's extension); false when it cannot.
  bool SavePlot(const QString& fileName);
  int PointCount() const { return points_; }
  const TPlotPoint& LastPoint() const { return last_; }
  void ShowPlot(int index);

  enum { Lld = 0, TemperaturePlot = 1, Phases = 2 };

 private:
  struct TChart {
    QChart* Chart = nullptr;
    QChartView* View = nullptr;
    QValueAxis* X = nullptr;
    QValueAxis* Y = nullptr;
    bool Empty = true;
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
  };
  TChart MakeChart(const QString& title, const QString& xTitle, const QString& yTitle);
  QLineSeries* SeriesFor(TChart& c, std::map<QString, QLineSeries*>& series, const QString& name);
  void Extend(TChart& c, double x, double y);
  void RedrawLld();
  void SaveDialog();

  QTabWidget* tabs_ = nullptr;
  QComboBox* oxide_ = nullptr;
  std::array<TChart, 3> charts_;
  std::map<QString, QLineSeries*> lld_, temperature_;
  std::map<QString, QLineSeries*> phases_;
  QString phaseSample_;
  // The melts of each sample, kept so that the liquid line of descent redraws for another oxide.
  std::vector<std::pair<QString, std::array<double, NOxides>>> melts_;
  int points_ = 0;
  TPlotPoint last_;
};

// The engine's observer: copies each step into a plot point and hands it to the panel on the
// user-interface thread.
class TPlotFeed : public IStepObserver {
 public:
  explicit TPlotFeed(TPlotPanel* panel) : panel_(panel) {}
  void StepReported(const std::string& sample, const TStepRecord& step, bool finalBlock) override;

 private:
  TPlotPanel* panel_;  // outlives every run: the window waits for its run before it goes
};

}  // namespace magmarin::ui
