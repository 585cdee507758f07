// Bytes from the host, cut into lines and dispatched against the demo desktop.
//
// Each input starts from the same state without paying for it when it need not: the desktop is
// reloaded only after a command that may change it, the key monitor is put back only after a
// keyboard command, and the output queue is waited for only when a command ran. Most mutated
// inputs run no command at all, and on a busy machine every wait for another thread costs a
// time slice.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "protocol/command_reader.h"
#include "protocol/dispatcher.h"
#include "protocol/helper_protocol.h"

namespace {

using nlohmann::json;

// Commands known to leave the simulated desktop as they found it. Anything else (including
// commands added later) reloads it.
const std::set<std::string, std::less<>> leavesDesktop = {
    "ping",
    "check-key-binding",
    "context",
    "selection",
    "dictation-context",
    "field-context",
    "anchor-bounds",
    "permissions",
    "reset-keys",
    "stop-keys",
    "watch-keys",
    "configure-key-monitor",
    "set-key-capture-mode",
    "set-return-observation",
    "watch-system-bar",
};

const std::set<std::string, std::less<>> keyboardCommands = {
    "watch-keys", "configure-key-monitor", "set-key-capture-mode", "set-return-observation",
    "reset-keys",
};

const json& demo() {
  static const json parsed = sim::demoDesktop();
  return parsed;
}

struct Touched {
  bool anyCommand = false;
  bool desktop = false;
  bool keyboard = false;
  bool systemBar = false;
};

void note(std::string_view line, Touched& touched) {
  const auto parsed = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return;
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return;
  const auto& name = cmd->get_ref<const std::string&>();
  touched.anyCommand = true;
  if (!leavesDesktop.contains(name)) touched.desktop = true;
  if (keyboardCommands.contains(name)) touched.keyboard = true;
  if (name == "watch-system-bar") touched.systemBar = true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::ManualTime::enable();
  sim::Desktop::shared().load(demo());
  HelperProtocol::setLineSink([](std::string_view line) {
    // Every reply must be one complete line of JSON.
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) __builtin_trap();
    if (!json::accept(line.substr(0, line.size() - 1))) __builtin_trap();
    return true;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Touched touched;
  LineSplitter splitter;
  splitter.append(std::string_view(reinterpret_cast<const char*>(data), size),
                  [&touched](std::string_view line) {
                    note(line, touched);
                    dispatch(line);
                  });
  if (!touched.anyCommand) return 0;
  sim::ManualTime::advance(5.0);  // let delayed work of the commands run out
  // Back to a stopped key monitor with no bindings and the default modes; the tap thread is
  // stopped so that no thread outlives its input.
  if (touched.keyboard) {
    dispatch(R"({"cmd":"stop-keys"})");
    dispatch(R"({"cmd":"configure-key-monitor","capturedBindings":[]})");
    dispatch(R"({"cmd":"set-key-capture-mode","enabled":false})");
    dispatch(R"({"cmd":"set-return-observation","enabled":false})");
  }
  // The system bar's timer has no stop; an empty region keeps its ticks cold.
  if (touched.systemBar) dispatch(R"({"cmd":"watch-system-bar"})");
  if (touched.desktop) sim::Desktop::shared().load(demo());
  sim::ManualTime::advance(5.0);
  HelperProtocol::flush();
  return 0;
}
