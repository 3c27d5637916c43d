#include "ui/forms/analyses_dialog.h"

#include <algorithm>
#include <cstdio>

#include "core/library.h"

namespace magmarin {

namespace {

std::string Value(double v) {
  if (v < 0) return "n.d.";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

Tfrm_analyses::Tfrm_analyses(const TContext& ctx, int mode) : mode_(mode) {
  for (int i = 1; i <= NVolatiles; ++i)
    if (ctx.DataColumnCounts[static_cast<size_t>(NOxides + i - 1)] > 0) volatiles_.push_back(i);
  for (int i = 1; i <= NTraces; ++i)
    if (ctx.DataColumnCounts[static_cast<size_t>(NOxides + NVolatiles + i - 1)] > 0) traces_.push_back(i);

  columns_.push_back("Analysis Number");
  for (const char* o : OxideNames) columns_.push_back(Trim(o));
  if (mode_ == 3) {
    columns_.push_back("Fo_host");
    columns_.push_back("FeO_final");
  }
  for (int v : volatiles_) columns_.push_back(Trim(VolatileSpeciesColumns[static_cast<size_t>(v - 1)]));
  for (int t : traces_) columns_.push_back(Trim(TraceColumnNames[static_cast<size_t>(t - 1)]));

  for (const TAssemblage& sample : ctx.FileAssemblages) {
    std::vector<std::string> row{sample.Name};
    const TAnalysis empty;
    const TAnalysis& melt = sample.Data.empty() ? empty : sample.Data.front();
    for (int o = 0; o < NOxides; ++o) row.push_back(Value(melt.Und[static_cast<size_t>(o)] ? 0 : melt.Val[static_cast<size_t>(o)]));
    if (mode_ == 3) {
      row.push_back(Value(sample.MI_param.Host_comp));
      row.push_back(Value(sample.MI_param.Final_Fe));
    }
    for (int v : volatiles_) row.push_back(Value(melt.Volatiles[static_cast<size_t>(v - 1)].value));
    for (int t : traces_) row.push_back(Value(melt.Trace_elements[static_cast<size_t>(t - 1)].value));
    rows_.push_back(std::move(row));
  }
}

int Tfrm_analyses::ColumnWidth(int column) const {
  if (column == 0) return NameColumnWidth;
  return column <= NOxides ? OxideColumnWidth : ElementColumnWidth;
}

int Tfrm_analyses::DialogWidth() const {
  return std::min(MaxWidth, 55 * (static_cast<int>(columns_.size()) - 1) + 420);
}

const std::string& Tfrm_analyses::Cell(int row, int column) const {
  return rows_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
}

bool Tfrm_analyses::Choose(TContext& ctx, int row) const {
  if (row < 1 || row > static_cast<int>(ctx.FileAssemblages.size())) return false;
  const TAssemblage& sample = ctx.FileAssemblages[static_cast<size_t>(row - 1)];
  if (sample.Data.empty()) return false;
  TAnalysis melt = sample.Data.front();
  for (TElement& e : melt.Volatiles) e.value = std::max(e.value, 0.0);
  for (TElement& e : melt.Trace_elements) e.value = std::max(e.value, 0.0);

  // The followed elements come from the new melt: sulfur is followed as a pair, all of it as S-.
  auto vol = [&melt](int v) -> double& { return melt.Volatiles[static_cast<size_t>(v)].value; };
  std::vector<int> volatiles;
  if (vol(volSplus) > 0) {
    vol(volSminus) += vol(volSplus);
    vol(volSplus) = 0;
    SetVolatileIncluded("S-", true, volatiles);
    SetVolatileIncluded("S+", true, volatiles);
  }
  for (int v = 0; v < NVolatiles; ++v)
    if (vol(v) > 0) SetVolatileIncluded(VolatileNames[static_cast<size_t>(v)], true, volatiles);
  std::vector<int> traces;
  for (int t = 0; t < NTraces; ++t)
    if (melt.Trace_elements[static_cast<size_t>(t)].value > 0) traces.push_back(t + 1);

  ctx.StartAssemblage.Data = {melt};
  ctx.StartAssemblage.Name = sample.Name;
  ctx.StartAssemblage.MI_param = sample.MI_param;
  if (ctx.Options.ParamsFromFile) {
    ctx.StartAssemblage.Stop_conditions = sample.Stop_conditions;
    ctx.Parameters.stop_conditions = sample.Stop_conditions;
  }
  ctx.VolatileIndices = volatiles;
  ctx.TraceIndices = traces;
  return true;
}

}  // namespace magmarin
