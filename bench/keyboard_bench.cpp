// The keyboard path: the cost of one handle call per event kind, and how long a key event takes
// from entering the tap to its "keys" line being written.
//
//   build/default/bench/keyboard_bench
//
// Per-event figures are medians and 99th percentiles of single calls (nanoseconds), reported as
// counters; Google Benchmark's own time column is per whole sequence (including the waits for
// the writer between strokes) or per round trip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "keyboard/key_code_table.h"
#include "keyboard/key_monitor.h"
#include "platform/event_taps.h"
#include "platform/sim/desktop.h"
#include "platform/sim/event_taps.h"
#include "platform/thread.h"
#include "protocol/helper_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::EventType;

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index),
                   samples.end());
  return samples[index];
}

void report(benchmark::State& state, const std::string& prefix, const std::vector<double>& ns) {
  state.counters[prefix + "median_ns"] = percentile(ns, 0.5);
  state.counters[prefix + "p99_ns"] = percentile(ns, 0.99);
}

platform::EventRecord event(EventType type, std::int64_t code, platform::EventFlags flags = 0,
                            bool autorepeat = false) {
  platform::EventRecord record;
  record.type = type;
  record.keyCode = code;
  record.flags = flags;
  record.autorepeat = autorepeat ? 1 : 0;
  return record;
}

// Lines go to /dev/null, written as standard output would be.
class NullOutput {
 public:
  NullOutput() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    HelperProtocol::setLineSink([fd = fd_](std::string_view line) {
      return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    });
  }
  ~NullOutput() {
    HelperProtocol::flush();
    HelperProtocol::setLineSink([](std::string_view) { return true; });
    ::close(fd_);
  }

 private:
  int fd_;
};

// handle per event: a hotkey (RightOption + Space) held with auto-repeat, then typing an
// unbound key with auto-repeat. Presses and releases change the reported set and emit.
void BM_HandlePerEvent(benchmark::State& state) {
  NullOutput output;
  const auto monitor = KeyMonitor::create();
  monitor->setBindings({{"RightOption", "Space"}, {"Command", "Shift", "K"}, {"Fn"}});
  enum Kind { press, repeat, release };
  const std::vector<std::pair<platform::EventRecord, Kind>> sequence = [] {
    std::vector<std::pair<platform::EventRecord, Kind>> events;
    events.emplace_back(event(EventType::flagsChanged, 61, 0x40), press);
    events.emplace_back(event(EventType::keyDown, 49), press);
    for (int i = 0; i < 8; ++i) events.emplace_back(event(EventType::keyDown, 49, 0, true), repeat);
    events.emplace_back(event(EventType::keyUp, 49), release);
    events.emplace_back(event(EventType::flagsChanged, 61, 0), release);
    events.emplace_back(event(EventType::keyDown, 0), press);
    for (int i = 0; i < 8; ++i) events.emplace_back(event(EventType::keyDown, 0, 0, true), repeat);
    events.emplace_back(event(EventType::keyUp, 0), release);
    return events;
  }();
  std::vector<double> all, presses, repeats, releases;
  for (auto _ : state) {
    for (const auto& [record, kind] : sequence) {
      const platform::Event e(record);
      const auto start = Clock::now();
      const bool swallowed = monitor->handle(record.type, e);
      const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      benchmark::DoNotOptimize(swallowed);
      all.push_back(elapsed);
      (kind == press ? presses : kind == repeat ? repeats : releases).push_back(elapsed);
      // Key strokes come milliseconds apart, so each finds the writer idle again.
      if (kind != repeat) HelperProtocol::flush();
    }
  }
  report(state, "", all);
  report(state, "press_", presses);
  report(state, "repeat_", repeats);
  report(state, "release_", releases);
  state.SetItemsProcessed(static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_HandlePerEvent);

// Timestamps the moment each "keys" line has been written.
class KeysLineClock {
 public:
  KeysLineClock() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    HelperProtocol::setLineSink([this](std::string_view line) {
      const bool written =
          ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      if (line.find(R"("type":"keys")") != std::string_view::npos) {
        const auto now = Clock::now();
        {
          const std::lock_guard lock(mutex_);
          last_ = now;
          ++count_;
        }
        arrived_.notify_all();
      }
      return written;
    });
  }
  ~KeysLineClock() {
    HelperProtocol::flush();
    HelperProtocol::setLineSink([](std::string_view) { return true; });
    ::close(fd_);
  }
  std::uint64_t count() {
    const std::lock_guard lock(mutex_);
    return count_;
  }
  // Waits for the line after `seen` lines and returns when it was written.
  Clock::time_point waitPast(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return count_ > seen; });
    return last_;
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t count_ = 0;
  Clock::time_point last_;
};

// A key typed on the simulated desktop until its "keys" line is written, through the real
// monitor's tap; this includes the simulated window server handing the event to the tap thread.
void BM_KeyEventToKeysLine(benchmark::State& state) {
  sim::Desktop::shared().load(
      nlohmann::json::parse(R"({"apps": [{"pid": 9, "frontmost": true}]})"));
  KeysLineClock lines;
  const auto monitor = KeyMonitor::create();
  monitor->setBindings({{"RightOption", "Space"}});
  if (!monitor->start()) {
    state.SkipWithError("the tap did not start");
    return;
  }
  std::vector<double> ns;
  for (auto _ : state) {
    for (const auto kind : {sim::KeyKind::down, sim::KeyKind::up}) {
      const auto seen = lines.count();
      const auto start = Clock::now();
      sim::postKeyEvent(0, kind, 0, false);
      ns.push_back(std::chrono::duration<double, std::nano>(lines.waitPast(seen) - start).count());
    }
  }
  monitor->stop();
  report(state, "", ns);
}
BENCHMARK(BM_KeyEventToKeysLine)->UseRealTime();

// The same, timed from the moment the tap callback is entered on the tap thread: a tap like the
// monitor's whose callback notes the time and calls the monitor's handle.
void BM_TapEntryToKeysLine(benchmark::State& state) {
  sim::Desktop::shared().load(
      nlohmann::json::parse(R"({"apps": [{"pid": 9, "frontmost": true}]})"));
  KeysLineClock lines;
  const auto monitor = KeyMonitor::create();
  monitor->setBindings({{"RightOption", "Space"}});
  std::mutex entryMutex;
  Clock::time_point entered;
  auto tap = platform::EventTap::create(
      platform::TapLocation::hid, platform::TapPlacement::headInsert,
      platform::TapOptions::defaultFilter, 0x1C00, [&](EventType type, const platform::Event& e) {
        {
          const std::lock_guard lock(entryMutex);
          entered = Clock::now();
        }
        return monitor->handle(type, e) ? platform::TapResult::drop : platform::TapResult::pass;
      });
  if (!tap) {
    state.SkipWithError("no tap");
    return;
  }
  std::promise<std::shared_ptr<platform::RunLoop>> started;
  auto loopFuture = started.get_future();
  platform::Thread::detachNew("bench.keytap", platform::QualityOfService::userInteractive,
                              [&started] {
                                auto loop = platform::RunLoop::current();
                                started.set_value(loop);
                                loop->run();
                              });
  const auto loop = loopFuture.get();
  tap->createRunLoopSource().addTo(loop);
  std::vector<double> ns;
  for (auto _ : state) {
    for (const auto kind : {sim::KeyKind::down, sim::KeyKind::up}) {
      const auto seen = lines.count();
      sim::postKeyEvent(0, kind, 0, false);
      const auto written = lines.waitPast(seen);
      const std::lock_guard lock(entryMutex);
      ns.push_back(std::chrono::duration<double, std::nano>(written - entered).count());
    }
  }
  tap->invalidate();
  // Stopped from inside, so the stop cannot come before the thread has entered run().
  loop->perform(platform::RunLoopMode::commonModes, [] { platform::RunLoop::current()->stop(); });
  loop->wakeUp();
  report(state, "", ns);
}
BENCHMARK(BM_TapEntryToKeysLine)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
