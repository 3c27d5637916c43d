#include "results/sample_conditions.h"

#include "core/library.h"

namespace magmarin {

namespace {

const TModel* BufferByLabel(const TRegistry& registry, const std::string& label) {
  for (int i = 0; i < registry.BufferModels.Getcount(); ++i) {
    const TModel* b = registry.BufferModels.getItemByIndex(i);
    if (SameLabel(b->SName, label) || SameLabel(b->SNameShort, label)) return b;
  }
  return nullptr;
}

}  // namespace

void ApplySampleRedox(TFugacity_control& f, const TSampleConditions& c, const TRegistry& registry) {
  if (c.Fe2Fe3) {
    f.Fe2_Fe3_const = *c.Fe2Fe3;
    f.Fe_ratio = true;
    f.buffer = f.Fe3Fo = f.Fe3_separate = false;
  } else if (c.BufferShift) {
    const TModel* buffer = BufferByLabel(registry, c.BufferName);
    if (buffer == nullptr) return;
    f.NBuf = registry.RefOf(buffer);
    f.BufShift = *c.BufferShift;
    f.buffer = true;
    f.Fe3Fo = f.Fe_ratio = f.Fe3_separate = false;
  }
}

void ApplySampleConditions(TParameters& param, TAssemblage& sample, const TRegistry& registry,
                           IUserChannel* ui) {
  const TSampleConditions& c = sample.FileConditions;
  if (!c.Any()) return;
  if (c.PKbar) {
    TPressureSettings& p = sample.Parameters.pressure;
    p.value = *c.PKbar;
    p.steps[0][0] = *c.PKbar;  // a path of pressure steps starts there
  }
  ApplySampleRedox(param.fugacity, c, registry);
  if (ui != nullptr)
    ui->ReportLine("Sample \"" + sample.Name + "\", from the data file: " + SampleConditionsText(c));
}

std::string SampleConditionsText(const TSampleConditions& c) {
  std::string s;
  auto add = [&s](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  if (c.PKbar) add("P " + FloatToStr(*c.PKbar) + " kbar");
  if (c.TC) add("T " + FloatToStr(*c.TC) + " °C");
  if (c.Fe2Fe3) add("melt Fe2+/Fe3+ " + FloatToStr(*c.Fe2Fe3));
  if (c.BufferShift)
    add("fO2 " + c.BufferName + (*c.BufferShift >= 0 ? "+" : "") + FloatToStr(*c.BufferShift));
  return s;
}

}  // namespace magmarin
