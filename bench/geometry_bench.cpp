// Cost of one system bar timer tick, in process on the simulated desktop with manual time.
// A hot tick samples the Dock (the pointer is in the region's bottom band); a cold tick only
// asks where the pointer is, and every 15th cold tick samples, so the cold figure is the mean
// over whole 15-tick cycles. Each tick includes the run loop's timer dispatch.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "geometry/system_bar.h"
#include "geometry/window_anchor.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"

namespace {

using nlohmann::json;

constexpr ScreenRect kRegion{0, 800, 1440, 250};

void runTicks(benchmark::State& state, json pointer) {
  sim::ManualTime::enable();
  sim::Desktop::shared().load({{"dock", {0, 1012, 1440, 68}}, {"pointer", pointer}});
  {
    SystemBar bar;
    bar.watch(kRegion);
    sim::ManualTime::advance(1.0);  // past the hot half second after any change
    for (auto _ : state) sim::ManualTime::advance(SystemBar::kTimerInterval);
    state.SetItemsProcessed(state.iterations());
  }
  sim::ManualTime::disable();
}

void BM_SystemBarHotTick(benchmark::State& state) { runTicks(state, {700, 1000}); }
void BM_SystemBarColdTick(benchmark::State& state) { runTicks(state, {700, 100}); }

void BM_WindowAnchorQuery(benchmark::State& state) {
  json apps = json::array();
  for (int i = 0; i < 20; ++i) {
    apps.push_back(
        {{"pid", 1000 + i},
         {"frontmost", i == 19},
         {"windows", {{{"frame", {10 * i, 10 * i, 40, 300}}}, {{"frame", {0, 0, 800, 600}}}}}});
  }
  sim::Desktop::shared().load({{"apps", apps}});
  for (auto _ : state) benchmark::DoNotOptimize(WindowAnchor::query(std::nullopt, std::nullopt));
}

BENCHMARK(BM_SystemBarHotTick)->Iterations(15 * 20000);
BENCHMARK(BM_SystemBarColdTick)->Iterations(15 * 20000);
BENCHMARK(BM_WindowAnchorQuery);

}  // namespace

BENCHMARK_MAIN();
