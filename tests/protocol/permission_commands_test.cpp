// The permission commands through the dispatcher on the simulated desktop: status mappings, the
// prompts, the microphone reply from the platform's thread, the settings URL and its anchor,
// and "permissions" refreshing the focus observer.
#include "protocol/permission_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "focus/host_input_focus_observer.h"
#include "keyboard/key_monitor.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "protocol/dispatcher.h"
#include "protocol/helper_protocol.h"

namespace {

using nlohmann::json;
using platform::permissions::AuthorizationStatus;
using namespace std::chrono_literals;

// Every protocol line, with a way to wait for the ones written from other threads.
class Lines {
 public:
  Lines() {
    HelperProtocol::setLineSink([this](std::string_view line) {
      {
        const std::lock_guard lock(mutex_);
        messages_.push_back(json::parse(line));
      }
      arrived_.notify_all();
      return true;
    });
  }
  ~Lines() {
    HelperProtocol::flush();
    HelperProtocol::setLineSink([](std::string_view) { return true; });
  }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  // The data of the reply with `id`, waiting for it up to a cap.
  json reply(const std::string& id) {
    std::unique_lock lock(mutex_);
    const json* found = nullptr;
    arrived_.wait_for(lock, 10s, [&] {
      for (const auto& m : messages_) {
        if (m.value("type", "") == "result" && m.value("id", "") == id) found = &m;
      }
      return found != nullptr;
    });
    return found ? (*found)["data"] : json();
  }
  // Whether an event of `type` with "state" = `state` arrives, waiting up to a cap.
  bool waitForState(const std::string& type, const std::string& state) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 10s, [&] {
      return std::any_of(messages_.begin(), messages_.end(), [&](const json& m) {
        return m.value("type", "") == type && m.value("state", "") == state;
      });
    });
  }
  std::vector<json> ofType(const std::string& type) {
    HelperProtocol::flush();
    const std::lock_guard lock(mutex_);
    std::vector<json> found;
    for (const auto& m : messages_) {
      if (m.value("type", "") == type) found.push_back(m);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<json> messages_;
};

json notesDesktop() {
  return json::parse(R"({
    "apps": [{"pid": 812, "bundleId": "com.example.notes", "frontmost": true,
              "windows": [{"id": "w", "role": "AXWindow", "frame": [0, 0, 800, 600],
                           "children": [{"id": "t", "role": "AXTextArea", "value": "",
                                         "frame": [10, 10, 300, 300]}]}]}],
    "focused": "t"})");
}

class PermissionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ManualTime::enable();
    sim::Desktop::shared().load(notesDesktop());
    sim::Desktop::shared().withState([](sim::DesktopState& s) {
      s.openedUrls.clear();
      s.trustPrompts = 0;
      s.microphonePrompts = 0;
    });
  }
  void TearDown() override {
    KeyMonitor::shared().stop();
    // "permissions" refreshes the shared observer, which may start the pointer monitor.
    HostInputFocusObserver::shared().stop();
    EXPECT_TRUE(HostPointerMonitor::shared().waitUntilSettled(10s));
    sim::ManualTime::disable();
  }

  json run(const json& command) {
    dispatch(command.dump());
    return lines.reply(command.value("id", ""));
  }
  static void set(const std::function<void(sim::DesktopState&)>& change) {
    sim::Desktop::shared().withState(change);
  }
  static std::vector<std::string> openedUrls() {
    return sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.openedUrls; });
  }

  Lines lines;
};

TEST(MicrophoneStatus, EachPlatformStatusMapsToItsWord) {
  const std::vector<std::pair<AuthorizationStatus, std::string>> cases = {
      {AuthorizationStatus::notDetermined, "not-determined"},
      {AuthorizationStatus::restricted, "restricted"},
      {AuthorizationStatus::denied, "denied"},
      {AuthorizationStatus::authorized, "granted"},
      {static_cast<AuthorizationStatus>(4), "not-determined"},
      {static_cast<AuthorizationStatus>(-1), "not-determined"},
  };
  for (const auto& [status, word] : cases) {
    EXPECT_EQ(PermissionCommands::microphoneStatus(status), word)
        << static_cast<std::int64_t>(status);
  }
}

TEST(PrivacySettingsUrl, TheAnchorCanOnlyNameAnAnchor) {
  const std::string prefix(PermissionCommands::kSecurityPaneUrlPrefix);
  EXPECT_EQ(prefix.size(), 56u);
  EXPECT_EQ(prefix.back(), '?');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Privacy_Accessibility", "Privacy_Accessibility"},
      {"Privacy_Microphone", "Privacy_Microphone"},
      {"", ""},
      {"a-b.c_d~e09", "a-b.c_d~e09"},
      {"Privacy_Microphone&other=1", "Privacy_Microphone%26other%3D1"},
      {"x#fragment", "x%23fragment"},
      {"../../etc passwd", "..%2F..%2Fetc%20passwd"},
      {"%41", "%2541"},
      {"line\nbreak", "line%0Abreak"},
      {std::string("nul\0in", 6), "nul%00in"},
      {"\xC3\xA9\xFF", "%C3%A9%FF"},
  };
  for (const auto& [anchor, encoded] : cases) {
    EXPECT_EQ(PermissionCommands::privacySettingsUrl(anchor), prefix + encoded) << anchor;
  }
}

TEST_F(PermissionCommandsTest, PermissionsReportsEachMicrophoneStatusAndTrust) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not-determined", "not-determined"},
      {"granted", "granted"},
      {"denied", "denied"},
      {"restricted", "restricted"},
      {"something new", "not-determined"},
  };
  int n = 0;
  for (const auto& [name, word] : cases) {
    const std::string& status = name;  // lambdas cannot capture a structured binding in C++20
    set([&](sim::DesktopState& s) { s.scene.microphone.status = status; });
    const std::string id = "p" + std::to_string(n++);
    EXPECT_EQ(run({{"cmd", "permissions"}, {"id", id}}),
              (json{{"accessibility", true}, {"microphone", word}, {"keyMonitorRunning", false}}))
        << status;
  }
  set([](sim::DesktopState& s) { s.scene.trusted = false; });
  EXPECT_EQ(run({{"cmd", "permissions"}, {"id", "untrusted"}})["accessibility"], false);
}

TEST_F(PermissionCommandsTest, KeyMonitorRunningFollowsWatchKeysAndStopKeys) {
  EXPECT_EQ(run({{"cmd", "permissions"}, {"id", "1"}})["keyMonitorRunning"], false);
  EXPECT_EQ(run({{"cmd", "watch-keys"}, {"id", "w"}})["running"], true);
  EXPECT_EQ(run({{"cmd", "permissions"}, {"id", "2"}})["keyMonitorRunning"], true);
  // Past its announcement the tap thread writes nothing more, so none of its lines can outlive
  // the test process's output.
  EXPECT_TRUE(lines.waitForState("key-monitor", "started"));
  EXPECT_EQ(run({{"cmd", "stop-keys"}, {"id", "s"}})["running"], false);
  EXPECT_EQ(run({{"cmd", "permissions"}, {"id", "3"}})["keyMonitorRunning"], false);
}

TEST_F(PermissionCommandsTest, RequestAccessibilityPromptsOnlyWhenNotTrusted) {
  EXPECT_EQ(run({{"cmd", "request-accessibility"}, {"id", "a"}}), (json{{"accessibility", true}}));
  set([](sim::DesktopState& s) { s.scene.trusted = false; });
  EXPECT_EQ(run({{"cmd", "request-accessibility"}, {"id", "b"}}), (json{{"accessibility", false}}));
  EXPECT_EQ(sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.trustPrompts; }),
            1);
}

TEST_F(PermissionCommandsTest, RequestMicrophoneRepliesFromThePlatformThreadEachWithItsId) {
  // Undecided: the prompt is answered "denied", which the system then remembers.
  set([](sim::DesktopState& s) { s.scene.microphone = {"not-determined", "denied"}; });
  dispatch(R"({"cmd": "request-microphone", "id": "m1"})");
  dispatch(R"({"cmd": "request-microphone", "id": "m2"})");
  EXPECT_EQ(lines.reply("m1"), (json{{"microphone", "denied"}}));
  EXPECT_EQ(lines.reply("m2"), (json{{"microphone", "denied"}}));
  EXPECT_EQ(
      sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.microphonePrompts; }),
      1);

  for (const auto& [name, answer] : std::vector<std::pair<std::string, std::string>>{
           {"granted", "granted"}, {"denied", "denied"}, {"restricted", "denied"}}) {
    const std::string& status = name;  // lambdas cannot capture a structured binding in C++20
    set([&](sim::DesktopState& s) { s.scene.microphone = {status, "granted"}; });
    dispatch(json{{"cmd", "request-microphone"}, {"id", status}}.dump());
    EXPECT_EQ(lines.reply(status), (json{{"microphone", answer}})) << status;
  }
  EXPECT_EQ(
      sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.microphonePrompts; }),
      1);
}

TEST_F(PermissionCommandsTest, OpenPrivacySettingsOpensOnePaneUrlWhateverThePane) {
  const std::string prefix(PermissionCommands::kSecurityPaneUrlPrefix);
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), prefix + "Privacy_Accessibility"},
      {{{"pane", 5}}, prefix + "Privacy_Accessibility"},
      {{{"pane", nullptr}}, prefix + "Privacy_Accessibility"},
      {{{"pane", "Privacy_Microphone"}}, prefix + "Privacy_Microphone"},
      {{{"pane", ""}}, prefix},
      {{{"pane", "x&y=1 #z"}}, prefix + "x%26y%3D1%20%23z"},
  };
  int n = 0;
  for (auto [command, url] : cases) {
    command["cmd"] = "open-privacy-settings";
    command["id"] = "o" + std::to_string(n++);
    EXPECT_EQ(run(command), json::object());
    EXPECT_EQ(openedUrls().back(), url);
  }
  EXPECT_EQ(openedUrls().size(), cases.size());
}

TEST_F(PermissionCommandsTest, PermissionsBindsTheObserverOnceTrustIsGranted) {
  auto& observer = HostInputFocusObserver::shared();
  set([](sim::DesktopState& s) { s.scene.trusted = false; });
  observer.start();
  EXPECT_EQ(observer.observedPid(), std::nullopt);
  const auto before = lines.ofType("host-input-focus").size();

  set([](sim::DesktopState& s) { s.scene.trusted = true; });
  run({{"cmd", "permissions"}, {"id", "p"}});
  EXPECT_EQ(observer.observedPid(), 812);
  const auto events = lines.ofType("host-input-focus");
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back()["hostInputFocused"], true);
}

}  // namespace
