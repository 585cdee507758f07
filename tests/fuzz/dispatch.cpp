// Bytes from the host, cut into lines and dispatched against the demo desktop.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "protocol/command_reader.h"
#include "protocol/dispatcher.h"
#include "protocol/helper_protocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::ManualTime::enable();
  HelperProtocol::setLineSink([](std::string_view line) {
    // Every reply must be one complete line of JSON.
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) __builtin_trap();
    if (!nlohmann::json::accept(line.substr(0, line.size() - 1))) __builtin_trap();
    return true;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::Desktop::shared().load(sim::demoDesktop());
  LineSplitter splitter;
  splitter.append(std::string_view(reinterpret_cast<const char*>(data), size),
                  [](std::string line) { dispatch(line); });
  sim::ManualTime::advance(5.0);  // let delayed work of the commands run out
  HelperProtocol::flush();
  return 0;
}
