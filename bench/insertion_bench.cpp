// Dictated-text insertion: our own part in process (an "insert-text" line through the gate to
// the posted Command-V), and the whole round trip through the real helper on the demo desktop
// with an application that pastes at once. Each reports the median and p99 of its iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "focus/focus_context.h"
#include "helper_process.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "platform/sim/pasteboard_model.h"
#include "protocol/dispatcher.h"
#include "protocol/helper_protocol.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

json instantDemoDesktop() {
  json desktop = sim::demoDesktop();
  desktop["apps"][0]["paste"]["delayMs"] = 0;
  return desktop;
}

void reportPercentiles(benchmark::State& state, std::vector<double> microseconds) {
  if (microseconds.empty()) return;
  std::sort(microseconds.begin(), microseconds.end());
  const auto at = [&](double q) {
    return microseconds[static_cast<std::size_t>(q * static_cast<double>(microseconds.size() - 1))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
}

// From handing the line to the dispatcher until it returns: parsing, the gate's checks, the
// clipboard archive, the lazy item and the posted key pair. Between iterations (untimed) the
// application reads the text, the reply goes out and the clipboard comes back.
void insertTextLineToKeysPosted(benchmark::State& state) {
  HelperProtocol::setLineSink([](std::string_view) { return true; });
  sim::ManualTime::enable();
  auto& desktop = sim::Desktop::shared();
  desktop.load(instantDemoDesktop());
  const auto target = FocusContext::focusedTargetIdentity();
  if (!target) {
    state.SkipWithError("no focused target on the demo desktop");
    return;
  }
  const std::string line = json{
      {"cmd", "insert-text"},
      {"id", "bench"},
      {"text", " Also buy eggs."},
      {"expectedTargetId",
       *target}}.dump();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    dispatch(line);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    samples.push_back(elapsed * 1e6);

    sim::ManualTime::advance(1.0);
    sim::drainPasteboardCallbacks();
    desktop.withState([](sim::DesktopState& s) {
      if (s.syntheticInput.posted.size() != 2) std::abort();  // the keys were posted
      s.syntheticInput.posted.clear();
      s.receivedKeys.clear();
      s.scene.focusedElement()->value = u"Buy milk and bread. Call the bakery about Saturday.";
      s.scene.focusedElement()->selection = sim::TextRange{19, 0};
    });
  }
  HelperProtocol::flush();
  sim::ManualTime::disable();
  reportPercentiles(state, std::move(samples));
}
BENCHMARK(insertTextLineToKeysPosted)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The host's view: writing the line to the helper's input until the reply line arrives.
void insertTextRoundTrip(benchmark::State& state) {
  HelperProcess helper;
  if (!helper.readMessage()) {
    state.SkipWithError("no hello");
    return;
  }
  helper.control({{"op", "load"}, {"desktop", instantDemoDesktop()}});
  helper.send({{"cmd", "context"}, {"id", "c"}});
  const json target = helper.resultFor("c")["data"]["focusTargetId"];
  const std::string line = json{{"cmd", "insert-text"},
                                {"id", "bench"},
                                {"text", " Also buy eggs."},
                                {"expectedTargetId", target}}
                               .dump() +
                           "\n";
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    helper.write(line);
    const auto reply = helper.readLine();
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    samples.push_back(elapsed * 1e6);
    if (!reply || json::parse(*reply)["data"]["inserted"] != true) {
      state.SkipWithError(("unexpected reply: " + reply.value_or("none")).c_str());
      break;
    }
  }
  reportPercentiles(state, std::move(samples));
}
BENCHMARK(insertTextRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
