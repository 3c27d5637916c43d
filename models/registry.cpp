#include "models/registry.h"

namespace magmarin {

std::unique_ptr<TRegistry> BuildRegistry() {
  auto reg = std::make_unique<TRegistry>();
  return reg;
}

std::unique_ptr<TContext> CreateContext(IUserChannel* ui) {
  auto ctx = std::make_unique<TContext>(BuildRegistry());
  ctx->SetUI(ui);
  DefaultParameters(*ctx, false, "FormCreate");
  ctx->ProgramStarted = true;
  return ctx;
}

}  // namespace magmarin
