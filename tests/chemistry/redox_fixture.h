// A registry holding what the redox code reads: the eight buffers and the ten oxidation models in
// their registry order, and parameters pointing at models chosen by name.
#pragma once

#include <memory>
#include <string>

#include "chemistry/models_buffers.h"
#include "chemistry/models_oxidations.h"
#include "core/model.h"

namespace magmarin::testing_redox {

// Each call builds a new registry owned by the caller. The Add order fixes each model's place in
// the registry, and the reference values of the tests depend on that order.
inline std::unique_ptr<TRegistry> RedoxRegistry() {
  auto reg = std::make_unique<TRegistry>();
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Sack1980>());
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Kilinc1983>());
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Kress1988>());
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Kress1991>());
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Borisov1990>());
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Borisov2018>());
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Oneill2022>());
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Boulliung2023>());
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Nash2019>());
  reg->Add(reg->OxidationModels, std::make_unique<TModelOxidation_Jugo2009>());
  reg->AddBuffer(std::make_unique<TModelBuffer_NNO>());
  reg->AddBuffer(std::make_unique<TModelBuffer_QFM>());
  reg->AddBuffer(std::make_unique<TModelBuffer_WM>());
  reg->AddBuffer(std::make_unique<TModelBuffer_FeW>());
  reg->AddBuffer(std::make_unique<TModelBuffer_MH>());
  reg->AddBuffer(std::make_unique<TModelBuffer_CCO>());
  reg->AddBuffer(std::make_unique<TModelBuffer_Fe3>());
  reg->AddBuffer(std::make_unique<TModelBuffer_QFFe>());
  return reg;
}

// Oxidation models are found with getByName, while buffers below are found with getItem, the same
// lookup the buffer tests call directly; RefOf turns the found model into the reference form the
// parameters hold.
inline TModelRef OxidationRef(const TRegistry& reg, const std::string& name) {
  return reg.RefOf(reg.OxidationModels.getByName(name));
}

inline TModelRef BufferRef(const TRegistry& reg, const std::string& name) {
  return reg.RefOf(reg.BufferModels.getItem(name));
}

// Buffer mode with the given models and buffer.
inline TParameters RedoxParameters(const TRegistry& reg, const std::string& feModel, const std::string& sModel,
                                   const std::string& bufferName, double shift = 0) {
  // Only the fugacity fields are filled; every other parameter keeps its default.
  TParameters p;
  // Turns buffer mode on, so the redox code follows the buffer named by NBuf, offset by BufShift;
  // shift defaults to 0 and stays on the buffer itself.
  p.fugacity.buffer = true;
  p.fugacity.ModFor_Fe_Oxidation = OxidationRef(reg, feModel);
  p.fugacity.ModFor_S_Oxidation = OxidationRef(reg, sModel);
  p.fugacity.NBuf = BufferRef(reg, bufferName);
  p.fugacity.BufShift = shift;
  return p;
}

}  // namespace magmarin::testing_redox
