#include "insertion/timing.h"

namespace TextInjector {

nlohmann::json Timing::wireFields() const {
  auto fields = nlohmann::json::object();
  if (precheckMs) fields["precheckMs"] = *precheckMs;
  if (readWaitMs) fields["readWaitMs"] = *readWaitMs;
  return fields;
}

}  // namespace TextInjector
