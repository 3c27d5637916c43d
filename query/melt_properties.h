// Density and viscosity of one melt at one temperature under both density models (Nelson &
// Carmichael with its thermal expansion) and both viscosity models.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "query/melt.h"

namespace magmarin::query {

struct TMeltPropertiesSettings {
  double TC = 1200;  // degrees C
  // The density and viscosity models to ask, by name; empty: every one.
  std::vector<std::string> Models;
};

// One answer: Density_g_cm3 (Lange, Nelson & Carmichael), Expansion_1_K (Nelson & Carmichael),
// LnViscosity_poise and Log10Viscosity_Pa_s (Bottinga & Weill, Giordano et al.), in this order for every
// melt and for the models asked; Warning names
// the components of the melt the model takes no account of ("" none), as a model that does not
// read the melt's H2O is warned about wherever its answer goes.
struct TMeltProperty {
  std::string Model, Quantity;
  double Value = 0;
  std::string Warning;
};

struct TMeltPropertiesResult {
  std::vector<TMeltProperty> Values;  // empty when not calculated
  std::string NotCalculated;
};

class TMeltPropertiesQuery {
 public:
  // Raises TSettingError for a temperature out of range or a model no one has.
  explicit TMeltPropertiesQuery(const TMeltPropertiesSettings& settings);
  double TC() const { return settings_.TC; }
  // Needs no models: any context serves (for its settings of the working melt).
  TMeltPropertiesResult Calculate(TContext& context, const TAssemblage& sample) const;

 private:
  TMeltPropertiesSettings settings_;
  std::vector<bool> ask_;  // whether each model is asked, in the order of their rows
};

}  // namespace magmarin::query
