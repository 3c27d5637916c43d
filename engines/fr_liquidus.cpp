// Forward crystallisation: which mineral is on the liquidus, at what temperature, with the melt in
// which redox state; and the composition of a phase in equilibrium with the melt.
#include <cmath>

#include "core/exceptions.h"
#include "core/library.h"
#include "core/memo.h"
#include "engines/engine_common.h"
#include "engines/fr.h"
#include "models/corrections.h"
#include "models/distribute.h"
#include "models/models_fluid.h"
#include "models/models_ol.h"

namespace magmarin {

namespace {

// Passes everything on to the user and notes that something was, for as long as it stands in front of
// the run's channel.
class TNotingChannel : public IUserChannel {
 public:
  explicit TNotingChannel(TRunState& state) : state_(state), out_(*state.UI) { state.UI = this; }
  ~TNotingChannel() override { state_.UI = &out_; }
  TNotingChannel(const TNotingChannel&) = delete;
  TNotingChannel& operator=(const TNotingChannel&) = delete;
  void ReportLine(const std::string& line) override {
    Spoke = true;
    out_.ReportLine(line);
  }
  void DebugLine(const std::string& line) override {
    Spoke = true;
    out_.DebugLine(line);
  }
  void ShowMessage(const std::string& text, TMessageKind kind) override {
    Spoke = true;
    out_.ShowMessage(text, kind);
  }
  TAbortIgnore AskAbortOrIgnore(const std::string& text) override {
    Spoke = true;
    return out_.AskAbortOrIgnore(text);
  }
  bool Spoke = false;

 private:
  TRunState& state_;
  IUserChannel& out_;
};

}  // namespace

void TFracThread::ExcludeMineral(int m, const std::string& message) {
  SayLeftOut(m, message, RequireChosenModels);
  OutputNow = true;
  MineralChosen[m] = false;
  MineralInvolvedCurrent[m] = false;
  MineralAppeared[m] = false;
  mineral_excluded[m] = true;
  ++ExcludedCount;
  if (ExcludedCount >= NMinerals) throw ENoMineralsLeft();
  // With every silicate and oxide mineral gone nothing can crystallise any more: the run ends
  // here rather than stepping on without a liquidus mineral.
  bool left = false;
  for (int i = 1; i <= NMinerals; ++i)
    if (MineralChosen[i] && !IsSaturationPhase(i)) left = true;
  if (!left) throw ENoMineralsLeft();
}

void TFracThread::CalcLiquidusT(int m) {
  CountModelCall(m);
  try {
    TLiquidusAnswer& a = answer_;
    Eq.Liquidus(*Model(m), Magma.Current, {"Fr", Corrections[static_cast<size_t>(m)]}, a);
    ModelT[m] = a.ModelT;
    Magma.Temperature[m] = a.CorrectedT;
    if (!a.ModelMessage.empty()) Debug(a.ModelMessage);
  } catch (const EModelError_GetT& e) {
    const std::string message = e.what();
    Report("");
    Report(message);
    Magma.Temperature[m] /= 2;
    ModelT[m] /= 2;
    ExcludeMineral(m, message);
    throw;
  }
}

void TFracThread::SetMeltRedox(double T) {
  Feratio_Calc(Magma.Current, Param, T, Eq.Ox);
}

void TFracThread::GetFe2Fe3_S6(int m, bool noExchange) {
  try {
    IterateRedox(m, noExchange, per_eq(0));
  } catch (const EModelError_GetT&) {
    // The mineral is excluded already; its halved temperature keeps it off the liquidus.
  }
}

bool TFracThread::TRedoxKey::Same(const TRedoxKey& o) const {
  return m == o.m && SameBits(Melt, o.Melt) && Und == o.Und &&
         SameBits(Corrections.dT_H2O, o.Corrections.dT_H2O) &&
         SameBits(Corrections.dT_P, o.Corrections.dT_P) && SameBits(P, o.P);
}

bool TFracThread::TRedoxKey::Matches(int mineral, const TAnalysis& melt,
                                     const TLiquidusCorrections& corrections, double pressure) const {
  return m == mineral && Melt.SameBitsAs(melt) && Und == melt.Und &&
         SameBits(Corrections.dT_H2O, corrections.dT_H2O) && SameBits(Corrections.dT_P, corrections.dT_P) &&
         SameBits(P, pressure);
}

void TFracThread::RecordedRedox(int slot, int m) {
  TMemo<TRedoxKey, TRedoxReplay>& memo = redoxMemos_[static_cast<size_t>(slot)];
  memo.Forget();
  auto& [model, search] = searchModels_[static_cast<size_t>(m)];
  if (model != Model(m)) {
    model = Model(m);
    search = dynamic_cast<const TMineralSearchModel*>(model);
  }
  // A model that reads or writes the run state may answer otherwise on the same melt; developer
  // lines and the olivine the Fe3+/Fo setting writes into the assemblage are not kept.
  if (!State.Memos || search == nullptr || !search->LiquidusDependsOnMeltOnly() || DebugOn() ||
      Param.fugacity.Fe3Fo || State.UI == nullptr) {
    GetFe2Fe3_S6(m, false);
    return;
  }
  TRedoxKey& key = memo.Open();
  key.m = m;
  key.Melt.From(Melt());
  key.Und = Melt().Und;
  key.Corrections = Corrections[static_cast<size_t>(m)];
  key.P = Pressure();
  const int calls = modelCalls_[static_cast<size_t>(m)];
  const int excluded = ExcludedCount;
  bool spoke = false;
  {
    TNotingChannel noting(State);
    GetFe2Fe3_S6(m, false);
    spoke = noting.Spoke;
  }
  // What the user was told (a search without a root, an excluded mineral) is told again.
  if (spoke || ExcludedCount != excluded || !MineralChosen[m]) return;
  memo.Close([&](TRedoxReplay& r) {
    r.Melt.From(Melt());
    r.Und = Melt().Und;
    r.ModelT = ModelT[m];
    r.Temperature = Magma.Temperature[m];
    r.FO2 = Eq.FO2;
    r.LgfO2 = State.CurrentLgfO2;
    r.Calls = modelCalls_[static_cast<size_t>(m)] - calls;
  });
}

bool TFracThread::ReplayedRedox(int slot, int m) {
  const TMemo<TRedoxKey, TRedoxReplay>& memo = redoxMemos_[static_cast<size_t>(slot)];
  if (!MineralChosen[m] || DebugOn()) return false;
  const TRedoxReplay* r = memo.FindIf([&](const TRedoxKey& key) {
    return key.Matches(m, Melt(), Corrections[static_cast<size_t>(m)], Pressure());
  });
  if (r == nullptr) return false;
  r->Melt.To(Melt());
  Melt().Und = r->Und;
  ModelT[m] = r->ModelT;
  Magma.Temperature[m] = r->Temperature;
  Eq.FO2 = r->FO2;
  State.CurrentLgfO2 = r->LgfO2;
  modelCalls_[static_cast<size_t>(m)] += r->Calls;
  ++State.MemoHits[memoRedox];
  return true;
}

void TFracThread::FindLiquidusMineral(bool noExchange) {
  Magma.Temperature.fill(0);
  ModelT.fill(0);
  const int winner = magmarin::FindLiquidusMineral(
      [this]() -> TAnalysis& { return Melt(); }, [this](int m) { return MineralChosen[m]; },
      [&](int m) { GetFe2Fe3_S6(m, noExchange); }, Magma.Temperature);
  if (winner == 0) throw ENoMineralsLeft();
  CurrentMineralNumber = winner;
  get_LgfO2(Melt(), Magma.Temperature[CurrentMineralNumber]);
}

void TFracThread::CalcPhaseComposition(int m, double& parameter) {
  TModel* model = Model(m);
  CountModelCall(m);
  try {
    if (m == phOlivine && Param.OlivModels.use_Kd_olivine) {
      KdOlivine().Get_Mineral_Composition(Magma.Current, Magma.Temperature[phOlivine], parameter);
      model = &KdOlivine();
    } else if (m == phFluid) {
      // Fluid models give their fluid through the melt-fluid equilibrium (they have no mineral
      // composition): the fluid of the magma brought to equilibrium with the melt, or the first
      // fluid of an oversaturated melt, on a copy whose melt stays as it is.
      TAssemblage a = Magma.Current;
      double perMelt = per_eq(0), perFluid = per_eq(phFluid);
      if (perFluid > 0) {
        TAnalysis scratch;
        SetPhaseIn(a, PhaseOf(Magma.Phenocryst_Assemblage, phFluid, scratch), phFluid);
      }
      model->get_Melt_Volatiles_at_Sat(a, Magma.Temperature[CurrentMineralNumber], perMelt, perFluid,
                                       perFluid > 0 ? 1 : 0);
      TAnalysis scratch;
      TAnalysis fluid = PhaseOf(a, phFluid, scratch);
      fluid.Phase = Name(phFluid);
      SetPhaseIn(Magma.Current, fluid, phFluid);
      parameter = per_eq(phFluid) == 0 ? -1 : FluidCO2Number(fluid);
    } else if (m == phSulfide || m == phSulfate) {
      model->Get_Mineral_Composition(Magma.Current, Magma.Temperature[CurrentMineralNumber], parameter);
    } else {
      model->Get_Mineral_Composition(Magma.Current, ModelT[m], parameter);
    }
    // Most answers leave no note: nothing to take then.
    if (!model->SError_Message.empty())
      if (const std::string note = TakeMessage(*model); !note.empty()) Debug(note);
  } catch (const EModelError_GetComposition&) {
    const std::string message = TakeMessage(*model);
    Report("");
    Report(message);
    ExcludeMineral(m, message);
  }
}

void TFracThread::CalculateMineralComposition(int m, double& parameter, const TAnalysis& melt,
                                              const std::optional<TShared>& shared) {
  const int idx = FindPhase(Magma.Current, Name(m));
  if (idx < 0) {
    throw FatalError("Composition of " + Name(m) +
                     " is not defined. Called from Fr. CalculateMineralComposition.\r Calculation "
                     "Aborted.\rPlease report this error to Magmarin Support");
  }
  if (m == phFluid && (shared ? shared->PhaseAmount : per_eq(phFluid)) == 0) return;
  // The system of melt and phenocrysts is shared so that the crystals hold D times what the melt
  // keeps; a melt alone gives the crystals that would grow from it.
  TMinorSource source;
  source.Bulk = &melt;
  source.MeltMass = shared ? shared->MeltAmount : per_eq(0);
  source.PhaseMass = shared ? shared->PhaseAmount : 0;
  // Fluid, sulfide and sulfate have no liquidus of their own: they form at the crystallising
  // mineral's temperature.
  const double T = IsSaturationPhase(m) ? Magma.Temperature[CurrentMineralNumber] : Magma.Temperature[m];
  DistributeMinorComponents(Registry, Magma.Current, m, idx, *Model(m), T, parameter, Settings.CalcStep,
                            source);
}

void TFracThread::StripMinorElements(TAnalysis& mineral, int m) {
  const TModel* model = Model(m);
  const bool sulfide = m == phSulfide;
  // The anion that went with the element (sulfur in a sulfide, oxygen elsewhere) leaves with it.
  auto strip = [&](TComponent k) {
    if (model->Traces_Set[k.DElementIndex()] || model->Majors_Set[k.ComponentIndex()]) return;
    const size_t i = static_cast<size_t>(k.Index);
    const bool trace = k.Kind == TComponent::Trace;
    double& value = k.Of(mineral);
    if (sulfide)
      mineral.Volatiles[volSminus].value -= value * (trace ? TraceSulfurPerCation[i] : VolatileSulfur[i]);
    else
      mineral.Volatiles[volO].value -= value * (trace ? TraceOxygenPerCation[i] : VolatileOxygen[i]);
    value = 0;
  };
  for (int t : State.TraceIndices) strip(TComponent{TComponent::Trace, t - 1});
  for (int v : State.VolatileIndices) strip(TComponent{TComponent::Volatile, v - 1});
}

double TFracThread::MineralParameter(const TAnalysis& a, int m) const {
  return magmarin::MineralParameter(a, m);
}

}  // namespace magmarin
