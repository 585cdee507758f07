// Round trips of "ping" through the helper's pipes, beside peers speaking the same protocol in
// the same run: a buffered line echo (one write per read: the pipe's floor), a per-line echo
// (one write per reply), a Node.js peer, and optionally another helper binary (--baseline).
//
//   build/default/bench/ping_roundtrip [--one N] [--pipelined N] [--window W] [--rounds R]
//                                      [--baseline PATH] [--memory N]
//
// One at a time: each ping is written after the previous reply arrived (latency median, p99).
// Pipelined: up to W pings in flight; more are written whenever half the window has come back
// (replies per second). Every round runs every peer once per mode, one mode after the other,
// starting from a different peer each round; the figures printed are the medians over the
// rounds, and each ratio is the median of the rounds' ratios, so it compares runs made seconds
// apart and a burst of load from elsewhere on the machine moves one round only.
// --memory N sends N pipelined pings to the helper (and the baseline) and prints the resident
// size as it goes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helper_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPing = "{\"cmd\":\"ping\",\"id\":\"p\"}\n";

struct Figures {
  double perSecond = 0, medianUs = 0, p99Us = 0;
};

double at(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

Figures summarise(const std::vector<double>& latencies, double seconds) {
  return {static_cast<double>(latencies.size()) / seconds, at(latencies, 0.5), at(latencies, 0.99)};
}

// The next reply; anything else on the line (an event) is passed over.
void awaitReply(HelperProcess& process) {
  for (;;) {
    const auto line = process.readLine();
    if (!line) {
      std::fprintf(stderr, "the peer stopped answering\n");
      std::exit(1);
    }
    if (line->find("\"pong\":true") != std::string::npos) return;
  }
}

Figures oneAtATime(HelperProcess& process, int count) {
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(count));
  const auto begin = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    process.write(kPing);
    awaitReply(process);
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  return summarise(latencies, std::chrono::duration<double>(Clock::now() - begin).count());
}

// `progress` is called after every reply with how many have come back.
Figures pipelined(HelperProcess& process, int count, int window,
                  const std::function<void(int)>& progress = {}) {
  std::vector<Clock::time_point> sentAt(static_cast<std::size_t>(count));
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(count));
  std::string batch;
  const auto begin = Clock::now();
  int sent = 0;
  while (static_cast<int>(latencies.size()) < count) {
    const int inFlight = sent - static_cast<int>(latencies.size());
    if (sent < count && inFlight <= window / 2) {
      batch.clear();
      const auto now = Clock::now();
      while (sent < count && sent - static_cast<int>(latencies.size()) < window) {
        sentAt[static_cast<std::size_t>(sent++)] = now;
        batch += kPing;
      }
      process.write(batch);
    }
    awaitReply(process);
    latencies.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - sentAt[latencies.size()]).count());
    if (progress) progress(static_cast<int>(latencies.size()));
  }
  return summarise(latencies, std::chrono::duration<double>(Clock::now() - begin).count());
}

// "VmRSS" or "VmHWM" of a process, in kB.
long statusKb(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == key + ":") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return -1;
}

struct Peer {
  std::string name;
  HelperProcess::Options options;
};

HelperProcess::Options program(std::string path, std::vector<std::string> arguments = {}) {
  HelperProcess::Options options;
  options.withControl = false;
  options.program = std::move(path);
  options.arguments = std::move(arguments);
  return options;
}

std::vector<Peer> peers(const std::optional<std::string>& baseline) {
  std::vector<Peer> all{{"helper", program({})},
                        {"buffered-echo", program(KESTRIO_LINE_ECHO_PATH)},
                        {"per-line-echo", program(KESTRIO_LINE_ECHO_PATH, {"--per-line"})}};
  if (const std::string node = KESTRIO_NODE_PATH; !node.empty()) {
    all.push_back({"node-peer", program(node, {KESTRIO_NODE_PEER_SCRIPT})});
  } else {
    std::printf("(no Node.js found when configuring: the Node.js peer is left out)\n");
  }
  if (baseline) all.push_back({"baseline", program(*baseline)});
  return all;
}

Figures run(const Peer& peer, bool pipelinedMode, int count, int window) {
  HelperProcess process(peer.options);
  process.showFocusEvents();  // replies are told apart by their text, not parsed
  if (!process.readLine()) {  // hello
    std::fprintf(stderr, "%s did not start\n", peer.name.c_str());
    std::exit(1);
  }
  return pipelinedMode ? pipelined(process, count, window) : oneAtATime(process, count);
}

// Figure by figure, the median over the rounds of `of(round)`.
Figures medians(std::size_t rounds, const std::function<Figures(std::size_t)>& of) {
  std::vector<double> perSecond, median, p99;
  for (std::size_t r = 0; r < rounds; ++r) {
    const Figures f = of(r);
    perSecond.push_back(f.perSecond);
    median.push_back(f.medianUs);
    p99.push_back(f.p99Us);
  }
  return {at(perSecond, 0.5), at(median, 0.5), at(p99, 0.5)};
}

Figures ratio(const Figures& a, const Figures& b) {
  return {a.perSecond / b.perSecond, a.medianUs / b.medianUs, a.p99Us / b.p99Us};
}

void memoryRun(const Peer& peer, int count, int window) {
  HelperProcess process(peer.options);
  process.showFocusEvents();
  if (!process.readLine()) {
    std::fprintf(stderr, "%s did not start\n", peer.name.c_str());
    std::exit(1);
  }
  std::printf("resident size of %s over %d pipelined pings (kB)\n", peer.name.c_str(), count);
  std::printf("  after hello %ld\n", statusKb(process.pid(), "VmRSS"));
  const int step = std::max(1, count / 10);
  const Figures f = pipelined(process, count, window, [&](int done) {
    if (done % step == 0) {
      std::printf("  after %8d replies: %ld\n", done, statusKb(process.pid(), "VmRSS"));
    }
  });
  std::printf("  peak (VmHWM): %ld   replies/s %.0f\n\n", statusKb(process.pid(), "VmHWM"),
              f.perSecond);
}

}  // namespace

int main(int argc, char** argv) {
  int one = 20000, many = 200000, window = 256, rounds = 5, memory = 0;
  std::optional<std::string> baseline;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--one")
      one = std::atoi(value);
    else if (option == "--pipelined")
      many = std::atoi(value);
    else if (option == "--window")
      window = std::max(2, std::atoi(value));
    else if (option == "--rounds")
      rounds = std::max(1, std::atoi(value));
    else if (option == "--baseline")
      baseline = value;
    else if (option == "--memory")
      memory = std::atoi(value);
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (memory > 0) {
    memoryRun({"helper", program({})}, memory, window);
    if (baseline) memoryRun({"baseline", program(*baseline)}, memory, window);
    return 0;
  }

  const auto all = peers(baseline);
  const auto roundCount = static_cast<std::size_t>(rounds);
  // [round][peer]
  std::vector<std::vector<Figures>> oneRounds(roundCount, std::vector<Figures>(all.size()));
  auto manyRounds = oneRounds;
  for (std::size_t r = 0; r < roundCount; ++r) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::size_t p = (r + i) % all.size();
      if (one > 0) oneRounds[r][p] = run(all[p], false, one, window);
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::size_t p = (r + i) % all.size();
      if (many > 0) manyRounds[r][p] = run(all[p], true, many, window);
    }
  }

  std::printf("%d rounds; medians over the rounds\n", rounds);
  std::vector<Figures> oneFigures, manyFigures;
  if (one > 0) {
    std::printf("\none at a time, %d pings\n", one);
    for (std::size_t p = 0; p < all.size(); ++p) {
      oneFigures.push_back(medians(roundCount, [&](std::size_t r) { return oneRounds[r][p]; }));
      std::printf("  %-14s median %7.1f us   p99 %7.1f us\n", all[p].name.c_str(),
                  oneFigures[p].medianUs, oneFigures[p].p99Us);
    }
  }
  if (many > 0) {
    std::printf("\npipelined, %d pings, window %d\n", many, window);
    for (std::size_t p = 0; p < all.size(); ++p) {
      manyFigures.push_back(medians(roundCount, [&](std::size_t r) { return manyRounds[r][p]; }));
      std::printf("  %-14s %10.0f replies/s   median %8.1f us   p99 %8.1f us\n",
                  all[p].name.c_str(), manyFigures[p].perSecond, manyFigures[p].medianUs,
                  manyFigures[p].p99Us);
    }
  }

  std::printf("\nratios (helper / peer), medians of the rounds' ratios\n");
  for (std::size_t p = 1; p < all.size(); ++p) {
    std::printf("  vs %-14s", all[p].name.c_str());
    if (one > 0) {
      const Figures r = medians(
          roundCount, [&](std::size_t i) { return ratio(oneRounds[i][0], oneRounds[i][p]); });
      std::printf(" one-at-a-time median %5.2fx  p99 %5.2fx", r.medianUs, r.p99Us);
    }
    if (many > 0) {
      const Figures r = medians(
          roundCount, [&](std::size_t i) { return ratio(manyRounds[i][0], manyRounds[i][p]); });
      std::printf("   pipelined throughput %5.2fx", r.perSecond);
    }
    std::printf("\n");
  }
  return 0;
}
