#include "platform/sim/attribute_ops.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/pasteboard_ops.h"
#include "platform/sim/scene_ops.h"
#include "platform/sim/tap_ops.h"

namespace sim {

const std::map<std::string, ControlOp, std::less<>>& controlOps() {
  static const std::map<std::string, ControlOp, std::less<>> table = {
      {"load", opLoad},
      {"set", opSet},
      {"activate", opActivate},
      {"focus", opFocus},
      {"state", opState},
      {"copy", opCopy},
      {"paste", opPaste},
      {"pasteboard", opPasteboard},
      {"faults", opFaults},
      {"set-attribute", opSetAttribute},
      {"key", opKey},
      {"disable-taps", opDisableTaps},
      {"invalidate-taps", opInvalidateTaps},
      {"click", opClick},
      {"end-session", opEndSession},
      {"quit", opQuit},
  };
  return table;
}

}  // namespace sim
