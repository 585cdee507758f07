// Control lines: one JSON object with "op" in, exactly one answer line out.
// Ops run on the control thread; each is applied atomically and answers after its
// effects are visible to the helper.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

class Desktop;

// Thrown by an op to answer {"ok": false, "error": message}.
struct OpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns the answer's fields besides "ok" (an object, possibly empty).
using ControlOp = std::function<nlohmann::json(Desktop&, const nlohmann::json& request)>;

// The op table: one entry an op.
const std::map<std::string, ControlOp, std::less<>>& controlOps();

// Applies one control line and returns its answer.
nlohmann::json applyControlLine(std::string_view line);

// For an op whose effect may end the process: runs `action` on the control thread once the
// answer of the line being served has been written; at once when no descriptor is served.
void afterAnswer(std::function<void()> action);

// Serves control lines on `fd` on a thread of its own until the descriptor closes.
void serveControlDescriptor(int fd);

// Prepares the desktop for a helper run: the control descriptor named by
// KESTRIO_SIM_CONTROL_FD, or else the built-in demo desktop.
void bootDesktop();
nlohmann::json demoDesktop();

}  // namespace sim
