#include "core/model.h"

#include <cmath>

#include "core/exceptions.h"

namespace magmarin {

namespace {
bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

// ---- TModel: the base operations do nothing and leave their outputs unchanged ----
void TModel::Get_Temperature(const TAssemblage&, const std::string&, double&) {}
void TModel::Get_Mineral_Composition(TAssemblage&, double, double&) {}
void TModel::get_Trace(TAssemblage&, double, double, double&, const std::string&, double) {}
void TModel::getMeltH2O(const TAssemblage&, double, double&) {}
void TModel::get_Melt_Volatiles_at_Sat(TAssemblage&, double, double&, double&, int) {}
void TModel::Get_Sat_Pressure(const TAssemblage&, double, double&) {}
void TModel::getMeltS(const TAssemblage&, double, double, double&) {}

double TModel::getLgfO2FromBuffer(double BufShift, double Temp, double Pressure) const {
  const double ln10 = std::log(10.0);
  return ((aBuf + cbuf * (Pressure - 1)) / Temp + bBuf + BufShift * ln10) / ln10;
}

TRunState& TModel::State() const {
  if (Owner == nullptr) throw FatalError("Model " + SName + " is not part of a registry");
  return Owner->State;
}

IUserChannel& TModel::UI() const { return *State().UI; }

// ---- TModelNotAvailable ----
std::string TModelNotAvailable::NotAvailableText() const {
  return "Model " + SName + " is not yet available in this version of Magmarin.";
}

void TModelNotAvailable::RaiseGetT() {
  SError_Message = NotAvailableText();
  Flag_FindSolution = false;
  throw EModelError_GetT(SError_Message);
}

void TModelNotAvailable::RaiseGetComposition() {
  SError_Message = NotAvailableText();
  throw EModelError_GetComposition(SError_Message);
}

void TModelNotAvailable::Get_Temperature(const TAssemblage&, const std::string&, double&) { RaiseGetT(); }
void TModelNotAvailable::Get_Mineral_Composition(TAssemblage&, double, double&) { RaiseGetComposition(); }
void TModelNotAvailable::get_Trace(TAssemblage&, double, double, double&, const std::string&, double) {
  RaiseGetComposition();
}
void TModelNotAvailable::getMeltH2O(const TAssemblage&, double, double&) { RaiseGetComposition(); }
void TModelNotAvailable::get_Melt_Volatiles_at_Sat(TAssemblage&, double, double&, double&, int) {
  RaiseGetComposition();
}
void TModelNotAvailable::Get_Sat_Pressure(const TAssemblage&, double, double&) { RaiseGetComposition(); }
void TModelNotAvailable::getMeltS(const TAssemblage&, double, double, double&) { RaiseGetComposition(); }

// ---- TSetOfModels ----
TModel* TSetOfModels::getByName(const std::string& model_name) const {
  for (const auto& m : OModels)
    if (m->SName == model_name || (!m->SNameFormer.empty() && m->SNameFormer == model_name)) return m.get();
  return nullptr;
}

TModel* TSetOfModels::getByNameShort(const std::string& model_name) const {
  for (const auto& m : OModels)
    if (m->SNameShort == model_name) return m.get();
  return nullptr;
}

TModel* TSetOfModels::getDefaultModel() const {
  TModel* found = nullptr;
  for (const auto& m : OModels)
    if (m->BinUseDefault) found = m.get();
  return found;
}

int TSetOfModels::IndexOf(const TModel* model) const {
  for (size_t i = 0; i < OModels.size(); ++i)
    if (OModels[i].get() == model) return static_cast<int>(i);
  return -1;
}

// ---- THash ----
void THash::add(const std::string& key, std::unique_ptr<TModel> val) {
  SKeys.push_back(key);
  SVals.push_back(std::move(val));
}

void THash::addModel(std::unique_ptr<TModel> val) {
  std::string key = val->SName;
  add(key, std::move(val));
}

int THash::FindKey(const std::string& key) const {
  for (size_t i = 0; i < SKeys.size(); ++i)
    if (EqualsIgnoreCase(SKeys[i], key)) return static_cast<int>(i);
  return -1;
}

TModel* THash::getItem(const std::string& key) const {
  int i = FindKey(key);
  return i < 0 ? nullptr : SVals[static_cast<size_t>(i)].get();
}

void THash::setItem(const std::string& key, std::unique_ptr<TModel> val) {
  int i = FindKey(key);
  if (i >= 0) SVals[static_cast<size_t>(i)] = std::move(val);
}

TModel* THash::getItemByIndex(int index) const { return SVals.at(static_cast<size_t>(index)).get(); }

void THash::setItemByIndex(int index, std::unique_ptr<TModel> val) {
  SVals.at(static_cast<size_t>(index)) = std::move(val);
}

int THash::IndexOf(const TModel* model) const {
  for (size_t i = 0; i < SVals.size(); ++i)
    if (SVals[i].get() == model) return static_cast<int>(i);
  return -1;
}

// ---- TRegistry ----
TRegistry::TRegistry() {
  for (int m = 1; m <= NMinerals; ++m)
    MineralModels[static_cast<size_t>(m - 1)] = std::make_unique<TSetOfModels>(PhaseNames[m], PhaseShortNames[m]);
  State.UI = &silent_;
}

TModel* TRegistry::Add(TSetOfModels& set, std::unique_ptr<TModel> model) {
  model->Owner = this;
  set.OModels.push_back(std::move(model));
  return set.OModels.back().get();
}

TModel* TRegistry::AddBuffer(std::unique_ptr<TModel> model) {
  model->Owner = this;
  TModel* raw = model.get();
  BufferModels.addModel(std::move(model));
  return raw;
}

TModel* TRegistry::Resolve(const TModelRef& ref) const {
  if (ref.IsNil()) return nullptr;
  const TSetOfModels* set = nullptr;
  if (ref.list >= 0 && ref.list < NMinerals) {
    set = MineralModels[static_cast<size_t>(ref.list)].get();
  } else {
    switch (static_cast<TModelList>(ref.list)) {
      case TModelList::Saturation: set = &SaturationModels; break;
      case TModelList::Oxidation: set = &OxidationModels; break;
      case TModelList::Trace: set = &TraceModels; break;
      case TModelList::Buffer:
        return ref.index < BufferModels.Getcount() ? BufferModels.getItemByIndex(ref.index) : nullptr;
      default: return nullptr;
    }
  }
  return ref.index < set->Count() ? set->At(ref.index) : nullptr;
}

TModelRef TRegistry::RefOf(const TModel* model) const {
  TModelRef found;
  if (model == nullptr) return found;
  ForEachModel([&](int list, int pos, const TModel* m) {
    if (m == model && found.IsNil()) found = {list, pos};
  });
  return found;
}

TModelRef TRegistry::DefaultOfType(const TSetOfModels& set, TModelList list, TModel_type type) const {
  TModelRef found;
  for (int i = 0; i < set.Count(); ++i)
    if (set.At(i)->BinUseDefault && set.At(i)->type_id == type) found = TModelRef::In(list, i);
  return found;
}

TModelRef TRegistry::DefaultBuffer() const {
  TModelRef found;
  for (int i = 0; i < BufferModels.Getcount(); ++i)
    if (BufferModels.getItemByIndex(i)->BinUseDefault) found = TModelRef::In(TModelList::Buffer, i);
  return found;
}

void TRegistry::CopyFlagsFrom(const TRegistry& other) {
  ForEachModel([&](int list, int pos, TModel* m) {
    if (const TModel* src = other.Resolve({list, pos})) {
      m->BInCalculations_MLA = src->BInCalculations_MLA;
      m->BInCalculations_M_Oxidation = src->BInCalculations_M_Oxidation;
    }
  });
}

}  // namespace magmarin
