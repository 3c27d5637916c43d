/*
 * Computes, for one melt, the log fO2 of an oxygen buffer, the iron ratio under each chosen Fe
 * oxidation model, and S6+/ST under each chosen S oxidation model. The constructor checks the
 * settings and folds buffer, shift and Fe model into a copy of the context's parameters. It also
 * fixes log fO2 and its distance from QFM once, at the query's T and P. NewWorker resolves the
 * buffer and QFM in a worker context's own registry. Calculate needs such a worker, and recomputes
 * fO2 only for a sample bringing its own conditions.
 */
#include "query/redox.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "chemistry/conversions.h"
#include "chemistry/fo2.h"
#include "core/library.h"
#include "results/sample_conditions.h"

namespace magmarin::query {

TRedoxQuery::TRedoxQuery(const TContext& ctx, const TRedoxSettings& s) : settings_(s) {
  const TRegistry& reg = ctx.Registry();
  // Above 3000 °C no silicate melt is met and the outputs stop being numbers one can print.
  if (!(std::isfinite(s.TC) && s.TC > -273.15 && s.TC <= 3000))
    throw TSettingError("t-c", "the temperature must be a number above -273.15 °C and at most 3000 °C");
  // A value given is checked as given: -inf is no pressure, not the default one.
  pKbar_ = s.PKbar ? *s.PKbar : ctx.StartAssemblage.Parameters.pressure.value;
  // Written as a negated test so that a NaN pressure is refused too.
  if (!(pKbar_ > 0 && pKbar_ <= 100)) throw TSettingError("p-kbar", "the pressure must lie in 0..100 kbar");
  // A NaN shift fails both comparisons and is refused.
  if (s.Shift && !(*s.Shift >= -10 && *s.Shift <= 10))
    throw TSettingError("shift", "the buffer shift must lie between -10 and 10 log units");

  param_ = ctx.Parameters;
  TFugacity_control& f = param_.fugacity;
  if (!s.Buffer.empty()) {
    const TModel* b = nullptr;
    std::optional<double> spelledShift;
    if (!ParseBufferSpelling(reg, s.Buffer, b, spelledShift))
      throw TSettingError("buffer", "unknown buffer \"" + s.Buffer + "\"; choose one of " + BufferNames(reg));
    // The shift may come from the spelling or from --shift, never both.
    if (spelledShift && s.Shift)
      throw TSettingError("buffer",
                          "\"" + s.Buffer + "\" carries a shift and --shift gives one too: give it once");
    if (spelledShift && !(*spelledShift >= -10 && *spelledShift <= 10))
      throw TSettingError("buffer", "the buffer shift must lie between -10 and 10 log units");
    if (spelledShift) f.BufShift = *spelledShift;
    f.NBuf = reg.RefOf(b);
  }
  // Here a spelled shift exists only when s.Shift is empty, so this never overrides it; otherwise
  // --shift replaces the context's shift, even for the context's buffer.
  if (s.Shift) f.BufShift = *s.Shift;
  if (!s.FeModel.empty()) {
    const TModel* m = reg.OxidationModels.getByName(s.FeModel);
    if (m == nullptr || m->type_id != TModel_type::Fe_Oxidation)
      throw TSettingError("fe-model", "\"" + s.FeModel + "\" is not an Fe oxidation model");
    f.ModFor_Fe_Oxidation = reg.RefOf(m);
  }
  // Buffer mode is forced and the ratio modes cleared, so the melt's iron follows NBuf and
  // BufShift alone.
  f.buffer = true;
  f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
  const TModel* buffer = reg.Resolve(f.NBuf);
  // QFM is fetched apart from the chosen buffer because dQFM is always measured against it.
  const TModel* qfm = reg.BufferModels.getItem("QFM");
  if (buffer == nullptr || qfm == nullptr) throw TSettingError("buffer", "no oxygen buffer is chosen");
  // Kept as references, not pointers, because each worker has its own registry; NewWorker resolves
  // them there.
  buffer_ = reg.RefOf(buffer);
  qfm_ = reg.RefOf(qfm);
  bufferName_ = buffer->SName;
  const TModel* feModel = reg.Resolve(f.ModFor_Fe_Oxidation);
  feModelName_ = feModel != nullptr ? feModel->SName : "none";
  std::vector<TModelChoice> candidates;
  // Candidate i is model i of OxidationModels, which Calculate reads back as ask_[i].
  for (int i = 0; i < reg.OxidationModels.Count(); ++i) {
    const TModel& m = *reg.OxidationModels.At(i);
    candidates.push_back({{m.SName, m.SNameShort}, m.SName});
  }
  ask_ = ChooseModels(candidates, s.Models, "Fe or S oxidation model");
  const double T = s.TC + 273.15, P = pKbar_ * 1000;
  lgfO2_ = buffer->getLgfO2FromBuffer(f.BufShift, T, P);
  dQFM_ = lgfO2_ - qfm->getLgfO2FromBuffer(0, T, P);
}

TRedoxQuery::~TRedoxQuery() = default;

std::unique_ptr<TRedoxQuery::TWorker> TRedoxQuery::NewWorker(TContext& context) const {
  auto w = std::make_unique<TWorker>(context);
  w->Buffer = context.Registry().Resolve(buffer_);
  w->Qfm = context.Registry().Resolve(qfm_);
  return w;
}

TRedoxResult TRedoxQuery::Calculate(TWorker& worker, const TAssemblage& sample) const {
  TRedoxResult result;
  TRegistry& reg = worker.Context.Registry();
  TAnalysis melt;
  GetPhase(sample, melt, "Melt");
  // A melt typed on the command line carries no sample name of its own.
  melt.Name = sample.Name == "CommandLine" ? "given melt" : sample.Name;
  double oxides = 0;
  for (size_t i = 0; i < NOxides; ++i)
    if (!melt.Und[i] && melt.Val[i] > 0) oxides += melt.Val[i];
  try {
    // Only determined, positive oxides are summed, so an all-undetermined melt is refused here.
    if (!(oxides > 0)) throw std::runtime_error("the melt holds no oxides");
    // Not determined: an oxide marked so, or a negative volatile or trace, counts as absent.
    for (size_t i = 0; i < NOxides; ++i)
      if (melt.Und[i] || melt.Val[i] < 0) melt.Val[i] = 0;
    // Undetermined oxides are already zero, so clearing the marks lets the conversions read every
    // oxide.
    melt.Und.fill(false);
    for (auto& v : melt.Volatiles) v.value = std::max(v.value, 0.0);
    for (auto& t : melt.Trace_elements) t.value = std::max(t.value, 0.0);

    // The melt in gram-atoms per 100 g, as the engines hold it.
    TMoleConversions conversions;
    conversions.Convert_to_Elements(melt);
    conversions.wt_atom(melt);
    // True because the buffer, not the analysis, sets Fe2+/Fe3+, so all the melt's iron counts.
    const std::string refusal = MeltRefusal(melt, true);
    if (!refusal.empty()) throw std::runtime_error(refusal);
  } catch (const std::exception& e) {
    result.NotCalculated = OneLine(e.what());
    return result;
  }

  // A sample of a data file may bring its own conditions (T_C, P_kbar, dQFM, dNNO).
  const TSampleConditions& given = sample.FileConditions;
  TParameters param = param_;
  const TModel* buffer = worker.Buffer;
  double lgfO2 = lgfO2_, dQFM = dQFM_;
  const double T = given.TC.value_or(settings_.TC) + 273.15, P = given.PKbar.value_or(pKbar_) * 1000;
  // Without file conditions the values fixed by the constructor stand; with any, fO2 and dQFM are
  // recomputed at the sample's T and P.
  if (given.TC || given.PKbar || given.BufferShift) {
    ApplySampleRedox(param.fugacity, given, reg);
    param.fugacity.buffer = true;
    param.fugacity.Fe3Fo = param.fugacity.Fe_ratio = param.fugacity.Fe3_separate = false;
    // The sample's own buffer fields may name another buffer, so the row's buffer name follows it.
    buffer = reg.Resolve(param.fugacity.NBuf);
    lgfO2 = buffer->getLgfO2FromBuffer(param.fugacity.BufShift, T, P);
    dQFM = lgfO2 - worker.Qfm->getLgfO2FromBuffer(0, T, P);
  }
  std::vector<TRedoxValue>& rows = result.Values;
  rows.push_back({buffer->SName, "LgfO2", lgfO2, {}});
  const TCalibrationMelt calibrationMelt = CalibrationMeltOf(melt);

  TOxidationState ox(reg);
  ox.SetBufShift(*buffer, param.fugacity.BufShift);
  for (int i = 0; i < reg.OxidationModels.Count(); ++i) {
    const TModel* m = reg.OxidationModels.At(i);
    if (m->type_id != TModel_type::Fe_Oxidation || !ask_[static_cast<size_t>(i)]) continue;
    TParameters p = param;
    // Each Fe model in turn replaces the chosen one in a copy, so param keeps the FeModel used
    // below.
    p.fugacity.ModFor_Fe_Oxidation = TModelRef::In(TModelList::Oxidation, i);
    ox.FO2Init(p);
    ox.SumFO2Calc(melt, p);
    const double r = ox.FeRatCalc(T, p, P);
    const std::vector<TCalibrationWarning> warnings = CheckCalibration(*m, calibrationMelt, P, T);
    rows.push_back({m->SName, "Fe2_Fe3", r, warnings});
    // Atomic Fe2+/Fe3+ r gives Fe3+/FeT = 1/(1+r): r = 3 gives 0.25.
    rows.push_back({m->SName, "Fe3_FeT", 1 / (1 + r), warnings});
  }

  // The S models read the melt's iron: set it at the buffer with the chosen Fe model first.
  TAssemblage state;
  state.Name = melt.Name;
  state.Parameters.pressure.value = P;
  melt.Phase = "Melt";
  state.Data.push_back(melt);
  ox.FO2Init(param);
  // Sets the melt's iron with param's Fe model, the one chosen by FeModel, whether or not it was
  // asked.
  Feratio_Calc(state, param, T, ox);
  const TAnalysis& equilibrated = state.Data[0];
  for (int i = 0; i < reg.OxidationModels.Count(); ++i) {
    const TModel* m = reg.OxidationModels.At(i);
    if (m->type_id != TModel_type::S_Oxidation || !ask_[static_cast<size_t>(i)]) continue;
    TParameters p = param;
    p.fugacity.ModFor_S_Oxidation = TModelRef::In(TModelList::Oxidation, i);
    double x2 = 0;
    const double s6 = ox.SRatCalc(equilibrated, dQFM, T, P, p, x2);
    // A negative S6+/ST marks a model giving no value and is reported as NaN.
    rows.push_back({m->SName, "S6_ST", s6 < 0 ? NAN : s6, CheckCalibration(*m, calibrationMelt, P, T)});
  }
  return result;
}

}  // namespace magmarin::query
