// Round trips of "ping" through the real helper's pipes, beside a minimal line-echo process.
// Prints commands per second and latency (median, p99) pipelined and one at a time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper_process.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double perSecond = 0, medianUs = 0, p99Us = 0;
};

Figures summarise(std::vector<double> latencies, double seconds) {
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
  };
  return {static_cast<double>(latencies.size()) / seconds, at(0.5), at(0.99)};
}

Figures oneAtATime(HelperProcess& process, int count) {
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(count));
  const auto begin = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    process.write("{\"cmd\":\"ping\",\"id\":\"p\"}\n");
    if (!process.readLine()) std::abort();
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  return summarise(latencies, std::chrono::duration<double>(Clock::now() - begin).count());
}

Figures pipelined(HelperProcess& process, int count, int window) {
  std::vector<Clock::time_point> sentAt(static_cast<std::size_t>(count));
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(count));
  const auto begin = Clock::now();
  int sent = 0;
  while (static_cast<int>(latencies.size()) < count) {
    std::string batch;
    const auto now = Clock::now();
    while (sent < count && sent - static_cast<int>(latencies.size()) < window) {
      sentAt[static_cast<std::size_t>(sent++)] = now;
      batch += "{\"cmd\":\"ping\",\"id\":\"p\"}\n";
    }
    if (!batch.empty()) process.write(batch);
    if (!process.readLine()) std::abort();
    latencies.push_back(std::chrono::duration<double, std::micro>(
                            Clock::now() - sentAt[latencies.size()])
                            .count());
  }
  return summarise(latencies, std::chrono::duration<double>(Clock::now() - begin).count());
}

void print(const char* mode, const char* who, const Figures& f) {
  std::printf("%-12s %-10s %12.0f /s   median %8.1f us   p99 %8.1f us\n", mode, who, f.perSecond,
              f.medianUs, f.p99Us);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string echo = KESTRIO_LINE_ECHO_PATH;
  for (const char* mode : {"one-at-a-time", "pipelined"}) {
    Figures helper, floor;
    for (int which = 0; which < 2; ++which) {
      HelperProcess process(HelperProcess::Options{{}, false, which == 0 ? std::string() : echo});
      if (!process.readLine()) return 1;  // hello
      const Figures f = std::string(mode) == "pipelined" ? pipelined(process, count, 256)
                                                          : oneAtATime(process, count);
      (which == 0 ? helper : floor) = f;
    }
    print(mode, "helper", helper);
    print(mode, "line-echo", floor);
    std::printf("%-12s helper/floor median latency ratio: %.2f\n\n", mode,
                helper.medianUs / floor.medianUs);
  }
  return 0;
}
