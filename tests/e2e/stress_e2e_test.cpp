// The real binary under a pipelined flood of commands: every reply accounted for by id, no line
// torn or shared between messages. Sanitizer builds send fewer commands (same checks).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_invariant.h"
#include "helper_process.h"
#include "platform/sim/control_channel.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

#ifdef KESTRIO_SANITIZED
constexpr int kCommands = 20000;
constexpr int kInsertions = 300;
#else
constexpr int kCommands = 100000;
constexpr int kInsertions = 1000;
#endif

TEST(StressE2E, PipelinedMixedCommandsAreEachAnsweredOnceOnWholeLines) {
  HelperProcess helper(HelperProcess::onDemoDesktop());
  ASSERT_TRUE(helper.readMessage());  // hello

  // Mostly cheap commands, with readers, keyboard settings, unknown names and lines that must
  // get no reply mixed in; written from a second thread while this one reads.
  const std::vector<std::string> names = {"ping",
                                          "ping",
                                          "ping",
                                          "check-key-binding",
                                          "context",
                                          "selection",
                                          "field-context",
                                          "dictation-context",
                                          "set-return-observation",
                                          "reset-keys",
                                          "no-such-command"};
  std::thread writer([&] {
    std::string batch;
    for (int i = 0; i < kCommands; ++i) {
      const auto& name = names[static_cast<std::size_t>(i) % names.size()];
      batch += json{{"cmd", name}, {"id", std::to_string(i)}, {"enabled", i % 2 == 0}}.dump();
      batch += '\n';
      if (i % 97 == 0) batch += "{\"id\":\"x\"}\nnot json\n\n";
      if (batch.size() > 60000) {
        helper.write(batch);
        batch.clear();
      }
    }
    helper.write(batch);
    helper.closeInput();
  });

  std::vector<int> replies(kCommands, 0);
  int lines = 0;
  while (const auto line = helper.readLine(120s)) {
    ++lines;
    const auto message = json::parse(*line, nullptr, false);
    ASSERT_TRUE(message.is_object()) << *line;
    ASSERT_EQ(message["type"], "result") << *line;  // no event is due in this session
    const auto id = std::stoul(message["id"].get<std::string>());
    ASSERT_LT(id, replies.size());
    ++replies[id];
    const bool known = names[id % names.size()] != "no-such-command";
    EXPECT_EQ(message["ok"], known) << *line;
  }
  writer.join();
  EXPECT_EQ(lines, kCommands);
  for (int i = 0; i < kCommands; ++i) ASSERT_EQ(replies[static_cast<std::size_t>(i)], 1) << i;
  EXPECT_EQ(helper.waitExit(60s), 0);
}

// The demo desktop with its notes application and the Dock not answering, the pointer over the
// Dock so the system bar samples on every tick.
json hungDesktop() {
  json desktop = sim::demoDesktop();
  desktop["apps"][0]["hung"] = true;
  desktop.erase("dock");
  desktop["apps"].push_back({{"pid", 4711},
                             {"bundleId", "com.apple.dock"},
                             {"hung", true},
                             {"windows", {{{"role", "AXList"}, {"frame", {0, 1012, 1440, 68}}}}}});
  desktop["pointer"] = {700, 1050};
  return desktop;
}

// Hung applications while the focus observer, the readers and the system bar all run: every
// command still answers, each within the time-outs of its own reads plus what may already be
// on the main thread ahead of it (one system bar sample, the observer's delayed refreshes).
TEST(StressE2E, HungApplicationsDelayEachCommandOnlyByItsTimeOuts) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());  // hello
  ASSERT_EQ(helper.control({{"op", "load"}, {"desktop", hungDesktop()}})["ok"], true);

  // Seconds of accessibility time-outs each command may spend on its own: two quarter-second
  // focus reads for the readers and the gate, a paste nobody takes waits out its 3 s time-out,
  // the Dock answers within 0.2 s.
  struct Command {
    json line;
    double bound;
  };
  const json watch = {
      {"cmd", "watch-system-bar"}, {"x", 0}, {"y", 800}, {"width", 1440}, {"height", 250}};
  const std::vector<Command> commands = {
      {{{"cmd", "ping"}}, 0},
      {{{"cmd", "context"}}, 0.5},
      {{{"cmd", "selection"}}, 0.5},
      {{{"cmd", "field-context"}}, 0.5},
      {{{"cmd", "dictation-context"}, {"mode", "visible"}}, 0.5},
      {{{"cmd", "dictation-context"}, {"mode", "related"}}, 0.5},
      {watch, 0.2},
      {{{"cmd", "anchor-bounds"}}, 0},
      {{{"cmd", "permissions"}}, 0},
      {{{"cmd", "check-key-binding"}, {"binding", {"Command", "A"}}}, 0},
      {{{"cmd", "insert-text"}, {"text", "dictated"}}, 3.0 + 0.5},
  };
  // A sample of the hung Dock and the three delayed observer refreshes of one change.
  constexpr double kAhead = 0.2 + 3 * 0.5;
#ifdef KESTRIO_SANITIZED
  constexpr double kSlack = 2.0;
  constexpr int kRounds = 3;
#else
  constexpr double kSlack = 1.0;
  constexpr int kRounds = 6;
#endif

  std::map<std::string, double> worst;
  int n = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& command : commands) {
      // Keep the observer busy: switch between the hung application and the browser, click.
      const int pid = (n % 3 == 0) ? 913 : 812;
      ASSERT_EQ(helper.control({{"op", "activate"}, {"pid", pid}})["ok"], true);
      ASSERT_EQ(helper.control({{"op", "click"}, {"x", 300}, {"y", 200}})["ok"], true);

      json line = command.line;
      const std::string id = std::to_string(n++);
      line["id"] = id;
      const auto sent = std::chrono::steady_clock::now();
      helper.send(line);
      const json reply = helper.resultFor(id, std::chrono::seconds(30));
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
      const std::string name = command.line.dump();
      ASSERT_EQ(reply.value("id", ""), id) << name << " got no reply";
      EXPECT_LE(took, command.bound + kAhead + kSlack) << name;
      worst[name] = std::max(worst[name], took);
    }
  }
  for (const auto& [name, seconds] : worst) std::printf("%8.3f s  %s\n", seconds, name.c_str());

  helper.closeInput();
  EXPECT_EQ(helper.waitExit(std::chrono::seconds(30)), 0);
}

// Insertions on the real binary, its pasteboard callbacks on their own threads, interleaved
// with the user's copies (which drop a waiting item or race a restore), pastes by hand and
// time-outs: after every step the pasteboard holds the user's latest copy or one dictated text,
// never an older copy, and every insertion is answered exactly once.
TEST(StressE2E, InsertionsAmongUserCopiesNeverLoseTheLatestCopy) {
  HelperProcess helper;
  ASSERT_TRUE(helper.readMessage());  // hello
  json desktop = sim::demoDesktop();
  desktop["apps"][0]["paste"] = {{"mode", "insert"}, {"delayMs", 10}};
  desktop["apps"][1]["paste"] = {{"mode", "ignore"}};
  ASSERT_EQ(helper.control({{"op", "load"}, {"desktop", desktop}})["ok"], true);

  json latest = desktop["pasteboard"];
  std::set<std::string> dictated;
  std::deque<std::string> recent;
  const auto check = [&](const std::string& step) {
    // Writing (an insertion, a restore) clears the pasteboard first: an empty one is only a
    // fault when it stays empty.
    json items = helper.control({{"op", "pasteboard"}})["items"];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (items.empty() && !latest.empty() && std::chrono::steady_clock::now() < deadline) {
      items = helper.control({{"op", "pasteboard"}})["items"];
    }
    const bool holds = clipboard_invariant::holds(items, latest, dictated);
    std::string trace;
    for (const auto& line : recent) trace += "  " + line + "\n";
    EXPECT_TRUE(holds) << "after " << step << ": " << items.dump() << ", latest copy "
                       << latest.dump() << "\nlast steps:\n"
                       << trace;
    return holds;
  };
  const std::vector<json> copies = clipboard_invariant::userCopies();

  std::mt19937 random(20261216);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::map<std::string, int> replies;
  const auto count = [&](const json& message) {
    if (message.value("type", "") == "result") ++replies[message.value("id", "")];
  };
  std::map<std::string, int> done;  // what the run did, by kind
  int inserted = 0;
  for (int step = 0; inserted < kInsertions; ++step) {
    const int roll = pick(100);
    std::string description;
    if (roll < 60) {
      const std::string text = "dictated " + std::to_string(step);
      const std::string id = "i" + std::to_string(step);
      dictated.insert(text);
      const bool timeOut = inserted % (kInsertions / 3) == kInsertions / 6;
      if (timeOut) {  // into the application that never takes the paste
        // A Command-V posted to the notes application just before is read after its 10 ms
        // paste delay and would take this insertion's item, as on the platform: let it land.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        helper.control({{"op", "activate"}, {"pid", 913}});
        helper.control({{"op", "focus"}, {"element", "browser-address"}});
      }
      helper.send({{"cmd", "insert-text"}, {"id", id}, {"text", text}});
      ++inserted;
      if (timeOut || pick(3) > 0) {
        const json reply = helper.resultFor(id, std::chrono::seconds(10));
        count(reply);
        if (reply["data"].value("inserted", false)) ++done["consumed"];
        if (timeOut) {
          EXPECT_EQ(reply["data"].value("reason", ""), "paste_not_consumed") << reply.dump();
          ++done["timed out"];
          helper.control({{"op", "activate"}, {"pid", 812}});
          helper.control({{"op", "focus"}, {"element", "notes-text"}});
        }
      } else {
        // Commands run in order: once the ping is answered the item is written and the keys
        // posted. A copy in the microseconds between the helper's look at the pasteboard and
        // its clear would be wiped, as on the platform, which has no write-if-unchanged; the
        // user cannot copy while dictating, so the run does not race that window.
        const std::string ping = "p" + std::to_string(step);
        helper.send({{"cmd", "ping"}, {"id", ping}});
        helper.resultFor(ping);
      }
      description = "insert " + text;
    } else if (roll < 85) {
      latest = pick(2) == 0
                   ? json::array({{{"public.utf8-plain-text", "copied " + std::to_string(step)}}})
                   : copies[static_cast<std::size_t>(pick(3))];
      const bool dropsAnItem = helper.control({{"op", "pasteboard"}})["lazy"] == true;
      helper.control({{"op", "copy"}, {"items", latest}});
      if (dropsAnItem) ++done["copies over a waiting item"];
      ++done["copies"];
      description = "copy " + latest.dump();
    } else if (roll < 95) {
      helper.control({{"op", "paste"}});
      ++done["pastes by hand"];
      description = "paste by hand";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(pick(400)));
      description = "wait";
    }
    recent.push_back(description);
    if (recent.size() > 12) recent.pop_front();
    if (!check(description)) break;
  }

  // The last insertion is taken and its restore brings back the latest copy.
  helper.send({{"cmd", "insert-text"}, {"id", "last"}, {"text", "the end"}});
  count(helper.resultFor("last"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  json items;
  do {
    items = helper.control({{"op", "pasteboard"}})["items"];
  } while (items != clipboard_invariant::readable(latest) &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(items, clipboard_invariant::readable(latest));

  helper.closeInput();
  while (const auto message = helper.readMessage()) count(*message);
  for (const auto& message : helper.skipped) count(message);
  EXPECT_EQ(helper.waitExit(std::chrono::seconds(30)), 0);
  EXPECT_EQ(replies.size(), static_cast<std::size_t>(inserted + 1));
  for (const auto& [id, n] : replies) EXPECT_EQ(n, 1) << id;
  for (const auto& [kind, n] : done) std::printf("%6d %s\n", n, kind.c_str());
  EXPECT_GE(done["copies over a waiting item"], 1);
  EXPECT_GE(done["timed out"], 2);
}

}  // namespace
