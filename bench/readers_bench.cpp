// Per-call cost of the context readers on the simulated desktop, in process: the
// "dictation-context" visible-text walk over a window of N elements and "field-context" on a
// field of N units, beside the bare platform read of that field's value. Reported per call
// (median and p99 counters, microseconds) besides Google Benchmark's own mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "focus/focus_context.h"
#include "platform/accessibility.h"
#include "platform/sim/ax_handles.h"
#include "platform/sim/desktop.h"
#include "readers/dictation_context_reader.h"
#include "readers/field_reader.h"

namespace {

using nlohmann::json;

json desktopWith(json children) {
  return {{"apps",
           {{{"pid", 812},
             {"bundleId", "com.example.notes"},
             {"name", "Notes"},
             {"frontmost", true},
             {"windows",
              {{{"id", "win"},
                {"role", "AXWindow"},
                {"title", "Window"},
                {"frame", {0, 0, 1000, 800}},
                {"children", std::move(children)}}}}}}},
          {"focused", "f"}};
}

// Times each call and reports the median and 99th percentile of the calls.
template <class Body>
void perCall(benchmark::State& state, Body&& body) {
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(body());
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// A window of N short texts (about 9 units each) around the focused field: the walk visits
// at most 1000 elements, and collects about 9000 units from as many pieces.
void BM_DictationContextVisibleWalk(benchmark::State& state) {
  json children = json::array();
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    children.push_back({{"role", "AXStaticText"},
                        {"value", "item " + std::to_string(i % 1000)},
                        {"frame", {0, 0, 100, 20}}});
    if (i == 10) children.push_back({{"id", "f"}, {"role", "AXTextArea"}, {"value", "focused"}});
  }
  sim::Desktop::shared().load(desktopWith(children));
  const std::string target = FocusContext::focusedTargetIdentity().value();
  if (DictationContextReader::snapshot("visible", target)["context"]["visibleText"].empty()) {
    state.SkipWithError("no visible text");
    return;
  }
  perCall(state, [&] { return DictationContextReader::snapshot("visible", target); });
}
BENCHMARK(BM_DictationContextVisibleWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The focused field holds N units, the caret in its middle.
json fieldDesktop(std::int64_t units) {
  return desktopWith({{{"id", "f"},
                       {"role", "AXTextArea"},
                       {"value", std::string(static_cast<std::size_t>(units), 'x')},
                       {"selection", {units / 2, 0}}}});
}

void BM_FieldContext(benchmark::State& state) {
  sim::Desktop::shared().load(fieldDesktop(state.range(0)));
  if (FieldReader::snapshot()["readable"] != true) {
    state.SkipWithError("not readable");
    return;
  }
  perCall(state, [] { return FieldReader::snapshot(); });
}
BENCHMARK(BM_FieldContext)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMicrosecond);

// The one platform read that grows with the field: its whole "AXValue".
void BM_FieldValueReadAlone(benchmark::State& state) {
  sim::Desktop::shared().load(fieldDesktop(state.range(0)));
  const auto field = sim::axElement("f").value();
  perCall(state, [&] { return platform::ax::copyAttributeValue(field, "AXValue"); });
}
BENCHMARK(BM_FieldValueReadAlone)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
