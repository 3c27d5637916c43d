#include "query/saturation.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "chemistry/fo2.h"
#include "core/exceptions.h"
#include "core/library.h"
#include "models/mineral_common.h"
#include "models/models_fluid.h"
#include "models/models_saturation.h"
#include "results/sample_conditions.h"

namespace magmarin::query {

namespace {

// FixedNumber's "%.2f" for the text of how the redox state was found.
std::string Decimals2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Sets the melt's iron as asked and returns its log fO2: the buffer's when a buffer is given (the
// iron then follows it by the Fe model), else the one the Fe model gives for the melt's own Fe3+/Fe2+,
// unknown when the melt holds only one of them.
void MeltRedox(TAssemblage& a, const TModel* buffer, double shift, TParameters param, double T,
               TRegistry& reg, TSaturationResult& r) {
  const double P = a.Parameters.pressure.value;
  const TModel* feModel = reg.Resolve(param.fugacity.ModFor_Fe_Oxidation);
  const std::string by = feModel != nullptr ? feModel->SName : "the Fe model";
  TOxidationState ox(reg);
  if (buffer != nullptr) {
    TFugacity_control& f = param.fugacity;
    f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
    f.buffer = true;
    f.NBuf = reg.RefOf(buffer);
    f.BufShift = shift;
    ox.FO2Init(param);
    ox.SetBufShift(*buffer, shift);
    Feratio_Calc(a, param, T, ox);
    r.LgfO2 = buffer->getLgfO2FromBuffer(shift, T, P);
    r.LgfO2Source =
        buffer->SName + (shift < 0 ? " - " : " + ") + Decimals2(std::fabs(shift)) + ", Fe2+/Fe3+ by " + by;
    return;
  }
  const TAnalysis& melt = a.Data[0];
  if (melt.Val[oxFe2O3] > 0 && melt.Val[oxFeO] > 0) {
    ox.FO2Init(param);
    ox.SumFO2Calc(melt, param);
    r.LgfO2 = ox.FO2Calc(melt.Val, T, param, P);
    r.LgfO2Source = "from the melt's Fe2+/Fe3+ by " + by;
  } else {
    r.LgfO2Source = "not known: the melt holds no " + std::string(melt.Val[oxFe2O3] > 0 ? "FeO" : "Fe2O3");
  }
}

}  // namespace

TSaturationQuery::TSaturationQuery(const TContext& ctx, const TSaturationSettings& s) : settings_(s) {
  const TRegistry& reg = ctx.Registry();
  // Above 3000 degrees C no silicate melt is met and the outputs stop being numbers one can print.
  if (s.TC && !(std::isfinite(*s.TC) && *s.TC > -273.15 && *s.TC <= 3000))
    throw TSettingError("t-c", "the temperature must be a number above -273.15 °C and at most 3000 °C");
  if (s.PKbar && !(*s.PKbar > 0 && *s.PKbar <= 100))
    throw TSettingError("p-kbar", "the pressure must lie above 0 and at most 100 kbar");
  if (!(s.Fe2Fe3 == 0 || (s.Fe2Fe3 >= 0.001 && s.Fe2Fe3 <= 100)))
    throw TSettingError("fe2-fe3", "the atomic Fe2+/Fe3+ of the melt must lie in 0.001..100");
  if (s.Fe2Fe3 != 0 && (!s.Buffer.empty() || s.Shift))
    throw TSettingError("", "an imposed Fe2+/Fe3+ and a buffer exclude each other: choose one.");
  if (s.Shift && !(*s.Shift >= -10 && *s.Shift <= 10))
    throw TSettingError("shift", "the buffer shift must lie between -10 and 10 log units");

  param_ = ctx.Parameters;
  if (!s.Buffer.empty() || s.Shift) {
    useBuffer_ = true;
    const TModel* buffer = nullptr;
    std::optional<double> spelledShift;
    if (s.Buffer.empty())
      buffer = reg.Resolve(param_.fugacity.NBuf);
    else if (!ParseBufferSpelling(reg, s.Buffer, buffer, spelledShift))
      buffer = nullptr;
    if (buffer == nullptr)
      throw TSettingError("buffer", "unknown buffer \"" + s.Buffer + "\"; choose one of " + BufferNames(reg));
    if (spelledShift && s.Shift)
      throw TSettingError("buffer",
                          "\"" + s.Buffer + "\" carries a shift and --shift gives one too: give it once");
    if (spelledShift && !(*spelledShift >= -10 && *spelledShift <= 10))
      throw TSettingError("buffer", "the buffer shift must lie between -10 and 10 log units");
    if (spelledShift) settings_.Shift = *spelledShift;
    buffer_ = reg.RefOf(buffer);
  }
  if (!s.FeModel.empty()) {
    const TModel* m = nullptr;
    for (int i = 0; i < reg.OxidationModels.Count() && m == nullptr; ++i) {
      const TModel* x = reg.OxidationModels.At(i);
      if (x->type_id == TModel_type::Fe_Oxidation &&
          (SameLabel(s.FeModel, x->SName) || SameLabel(s.FeModel, x->SNameShort)))
        m = x;
    }
    if (m == nullptr) throw TSettingError("fe-model", "\"" + s.FeModel + "\" is not an Fe oxidation model");
    param_.fugacity.ModFor_Fe_Oxidation = reg.RefOf(m);
  }
  const TSetOfModels& sulfides = reg.MineralSet(phSulfide);
  sulfide_ = reg.RefOf(sulfides.getDefaultModel());
  if (!s.Sulfide.empty()) {
    const TModel* m = nullptr;
    for (int i = 0; i < sulfides.Count() && m == nullptr; ++i)
      if (SameLabel(s.Sulfide, sulfides.At(i)->SName) || SameLabel(s.Sulfide, sulfides.At(i)->SNameShort))
        m = sulfides.At(i);
    if (m == nullptr) {
      std::string names;
      for (int i = 0; i < sulfides.Count(); ++i) names += (i ? ", " : "") + sulfides.At(i)->SName;
      throw TSettingError("sulfide", "no sulfide model \"" + s.Sulfide + "\"; choose one of " + names);
    }
    sulfide_ = reg.RefOf(m);
  }
  const TModel* sulfide = reg.Resolve(sulfide_);
  sulfideName_ = sulfide != nullptr ? sulfide->SName : "none";
  ChooseModels(reg, s.Models);
}

void TSaturationQuery::ChooseModels(const TRegistry& reg, const std::vector<std::string>& names) {
  const TSetOfModels& saturation = reg.SaturationModels;
  const TSetOfModels& fluids = reg.MineralSet(phFluid);
  // A fluid model's rows are labelled "NAME (fluid)": that label asks the fluid model alone, its
  // plain name the saturation model of that name too.
  const std::string fluidSuffix = " (fluid)";
  std::vector<TModelChoice> candidates;
  for (int i = 0; i < saturation.Count(); ++i) {
    const TModel& m = *saturation.At(i);
    candidates.push_back({{m.SName, m.SNameShort}, m.SName});
  }
  for (int i = 0; i < fluids.Count(); ++i) {
    const TModel& m = *fluids.At(i);
    TModelChoice c{{m.SName, m.SNameShort, m.SName + fluidSuffix}, m.SName + fluidSuffix};
    if (!m.SNameShort.empty()) c.Labels.push_back(m.SNameShort + fluidSuffix);
    candidates.push_back(std::move(c));
  }
  const std::vector<bool> chosen = query::ChooseModels(candidates, names, "saturation or fluid model");
  const auto nSaturation = static_cast<std::ptrdiff_t>(saturation.Count());
  askSaturation_.assign(chosen.begin(), chosen.begin() + nSaturation);
  askFluid_.assign(chosen.begin() + nSaturation, chosen.end());
}

TSaturationQuery::~TSaturationQuery() = default;

std::unique_ptr<TSaturationQuery::TWorker> TSaturationQuery::NewWorker(TContext& context) const {
  auto w = std::make_unique<TWorker>(context);
  context.SyncRunState();
  TRunState& state = context.Registry().State;
  state.UI = &w->Channel;
  state.DebugLogEnabled = false;  // no Abort-or-Ignore questions: every answer is reported
  w->Buffer = useBuffer_ ? context.Registry().Resolve(buffer_) : nullptr;
  const TSetOfModels& saturation = context.Registry().SaturationModels;
  for (int i = 0; i < saturation.Count(); ++i)
    w->Sulfur.push_back(dynamic_cast<TModelSulfurSaturation*>(saturation.At(i)));
  return w;
}

TSaturationResult TSaturationQuery::Calculate(TWorker& worker, const TAssemblage& sample) const {
  TSaturationResult result;
  CalculateInto(worker, sample, result);
  return result;
}

void TSaturationQuery::CalculateInto(TWorker& worker, const TAssemblage& sample,
                                     TSaturationResult& result) const {
  result.NotCalculated.clear();
  result.LgfO2 = -1000;
  result.LgfO2Source.clear();
  result.Messages.clear();
  TContext& wctx = worker.Context;
  TRegistry& wreg = wctx.Registry();
  TRunState& state = wreg.State;
  // A sample of a data file may bring its own conditions (P_kbar, T_C, Fe3Fet, dQFM, ...).
  TSaturationSettings own = settings_;
  const TModel* buffer = worker.Buffer;
  const TSampleConditions& given = sample.FileConditions;
  if (given.TC) own.TC = *given.TC;
  if (given.PKbar) own.PKbar = *given.PKbar;
  if (given.Fe2Fe3) {
    own.Fe2Fe3 = *given.Fe2Fe3;
    buffer = nullptr;
  } else if (given.BufferShift) {
    TFugacity_control f = param_.fugacity;
    ApplySampleRedox(f, given, wreg);
    buffer = wreg.Resolve(f.NBuf);
    own.Shift = *given.BufferShift;
    own.Fe2Fe3 = 0;
  }
  TAssemblage a;
  double T = 0, P = 0;  // K, bar
  try {
    // A sample without its own conditions takes those given for every sample; there may be none.
    if (!own.TC)
      throw std::runtime_error("no temperature: the sample gives no T_C and none is given for every sample");
    if (!own.PKbar)
      throw std::runtime_error("no pressure: the sample gives no P_kbar and none is given for every sample");
    result.TC = *own.TC;
    result.PKbar = *own.PKbar;
    T = result.TC + 273.15;
    P = result.PKbar * 1000;
    a = WorkingAssemblage(sample, *own.PKbar, own.Fe2Fe3, wctx);
    MeltRedox(a, buffer, own.Shift.value_or(0), param_, T, wreg, result);
  } catch (const std::exception& e) {
    result.Values.clear();
    result.NotCalculated = OneLine(state.CalcErrorMessage.empty() ? e.what() : state.CalcErrorMessage);
    state.CalcErrorMessage.clear();
    result.Messages = worker.Channel.Take();
    return;
  }
  state.CurrentLgfO2 = result.LgfO2;
  state.SelectedMineralModels[phSulfide - 1] = sulfide_;
  const TCalibrationMelt calibrationMelt = CalibrationMeltOf(a.Data[0]);
  // The rows of the last melt are written over where they stand: their texts keep their storage.
  std::vector<TSaturationValue>& rows = result.Values;
  size_t used = 0;
  auto put = [&](const std::string& model, const char* quantity, std::optional<double> value,
                 std::string_view text) {
    if (used == rows.size()) rows.emplace_back();
    TSaturationValue& v = rows[used++];
    v.Model = model;
    v.Quantity = quantity;
    v.Value = value;
    v.Text = text;
    v.Warnings.clear();
  };
  // The calibration warnings of a model's rows [first, used).
  auto check = [&](TModel& model, size_t first) {
    // The model's other rows share one use, at P: checked once for them all.
    std::optional<std::vector<TCalibrationWarning>> atP;
    for (size_t i = first; i < used; ++i) {
      TSaturationValue& v = rows[i];
      // A saturation pressure is where the model's equations were used: checked there.
      if (v.Value && std::string_view(v.Quantity) == "Psat_bar") {
        v.Warnings = CheckCalibration(model, calibrationMelt, *v.Value, T);
      } else {
        if (!atP) atP = CheckCalibration(model, calibrationMelt, P, T);
        v.Warnings = *atP;
      }
    }
  };
  // A model's answers in place, as their quantities' rows; a model error puts its message in
  // place of every value.
  using TValues = std::array<std::optional<double>, 4>;
  auto evaluate = [&](TModel& model, const std::string& label, std::initializer_list<const char*> quantities,
                      auto&& compute, const char* emptyText) {
    const size_t first = used;
    try {
      const TValues values = compute();
      size_t i = 0;
      for (const char* q : quantities) put(label, q, values[i++], emptyText);
      if (!model.SError_Message.empty())
        worker.Channel.ShowMessage(sample.Name + ", " + label + ": " + OneLine(model.SError_Message),
                                   TMessageKind::Warning);
    } catch (const ETTerminate&) {
      throw;
    } catch (const std::exception& e) {
      const std::string text = !model.SError_Message.empty()     ? model.SError_Message
                               : !state.CalcErrorMessage.empty() ? state.CalcErrorMessage
                                                                 : e.what();
      used = first;
      const std::string line = OneLine(text);
      for (const char* q : quantities) put(label, q, std::nullopt, line);
    }
    model.SError_Message.clear();
    state.CalcErrorMessage.clear();
    model.Flag_FindSolution = false;
    check(model, first);
  };

  for (int i = 0; i < wreg.SaturationModels.Count(); ++i) {
    if (!askSaturation_[static_cast<size_t>(i)]) continue;
    TModel& m = *wreg.SaturationModels.At(i);
    if (m.type_id == TModel_type::S_Saturation || m.type_id == TModel_type::SO3_Saturation) {
      const char* quantity = m.type_id == TModel_type::S_Saturation ? "SCSS_ppm_S" : "SCAS_ppm_S";
      // A melt the model refuses before its equations (a log fO2 not known, ...) is told without
      // the exception, which would cost more than every other model of the melt together.
      TModelSulfurSaturation* sulfur = worker.Sulfur[static_cast<size_t>(i)];
      if (const char* why = sulfur != nullptr ? sulfur->EarlyRefusal(a, T, result.PKbar) : nullptr) {
        put(m.SName, quantity, std::nullopt, OneLine(RefusalText(m, why)));
        check(m, used - 1);
        continue;
      }
      evaluate(
          m, m.SName, {quantity},
          [&] {
            double S = 0;
            m.getMeltS(a, T, result.PKbar, S);
            return TValues{S * 32.06 * 10000};
          },
          "");
    } else if (m.type_id == TModel_type::Fluid_Saturation) {
      evaluate(
          m, m.SName, {"Psat_bar"},
          [&] {
            double Psat = 0;
            m.Get_Sat_Pressure(a, T, Psat);
            return TValues{Psat};
          },
          "");
    }
  }
  const TSetOfModels& fluids = wreg.MineralSet(phFluid);
  TAssemblage& work = worker.Degassed;
  for (int i = 0; i < fluids.Count(); ++i) {
    if (!askFluid_[static_cast<size_t>(i)]) continue;
    TModel& m = *fluids.At(i);
    // Fluid-phase models share names with saturation models: the label says which set.
    evaluate(
        m, m.SName + " (fluid)", {"Psat_bar", "H2O_melt_wt", "CO2_melt_ppm", "XH2O_fluid"},
        [&] {
          double Psat = 0;
          m.Get_Sat_Pressure(a, T, Psat);
          work = a;
          work.Parameters.pressure.value = P;
          double per_melt = 1, per_fluid = 0;
          m.get_Melt_Volatiles_at_Sat(work, T, per_melt, per_fluid, 0);
          // The first melt and the first fluid (GetPhase's), read in place.
          const TAnalysis& melt = ReadMelt(work);
          const TAnalysis* fluid = &EmptyAnalysis();
          for (const TAnalysis& p : work.Data)
            if (p.Phase == PhaseNames[phFluid]) {
              fluid = &p;
              break;
            }
          std::optional<double> x;
          if (per_fluid > 0) x = 1 - FluidCO2Number(*fluid);
          return TValues{Psat, melt.Volatiles[volH].value * MassH2O / 2,
                         melt.Volatiles[volCplus].value * MassCO2 * 10000, x};
        },
        "no fluid");
  }
  rows.resize(used);
  result.Messages = worker.Channel.Take();
}

}  // namespace magmarin::query
