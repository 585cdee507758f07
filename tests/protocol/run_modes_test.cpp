#include "main/run_modes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "keyboard/key_monitor.h"

namespace {

enum class Kind { normal, selfTest, exclude };

struct Case {
  std::vector<std::string> arguments;
  Kind kind;
  std::string path;
};

Kind kindOf(const RunModes::Mode& mode) {
  if (std::holds_alternative<RunModes::SelfTest>(mode)) return Kind::selfTest;
  if (std::holds_alternative<RunModes::ExcludeBackup>(mode)) return Kind::exclude;
  return Kind::normal;
}

TEST(ModeSelection, Table) {
  const std::string p = "/helper";
  const std::vector<Case> cases = {
      {{p}, Kind::normal, ""},
      {{p, "--exclude-backup", "/rec"}, Kind::exclude, "/rec"},
      {{p, "--exclude-backup"}, Kind::normal, ""},
      {{p, "--exclude-backup", "/a", "/b"}, Kind::normal, ""},
      {{p, "/rec", "--exclude-backup"}, Kind::normal, ""},
      {{p, "--self-test-keyboard"}, Kind::selfTest, ""},
      {{p, "unrelated", "--self-test-keyboard"}, Kind::selfTest, ""},
      {{p, "--exclude-backup", "--self-test-keyboard"}, Kind::exclude, "--self-test-keyboard"},
      {{p, "--exclude-backup", "/a", "--self-test-keyboard"}, Kind::selfTest, ""},
      {{p, "--exclude-backup", "--self-test-keyboard", "x"}, Kind::selfTest, ""},
      {{"--self-test-keyboard"}, Kind::selfTest, ""},
      {{p, "--Self-Test-Keyboard"}, Kind::normal, ""},
      {{p, "--EXCLUDE-BACKUP", "/rec"}, Kind::normal, ""},
      {{p, "--self-test-keyboard="}, Kind::normal, ""},
      {{}, Kind::normal, ""},
  };
  for (const auto& c : cases) {
    const auto mode = RunModes::select(c.arguments);
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(kindOf(mode), c.kind);
    if (c.kind == Kind::exclude) {
      EXPECT_EQ(std::get<RunModes::ExcludeBackup>(mode).path, c.path);
    }
  }
}

// The exit status follows the result. The monitor left in capture mode, where nothing is ever
// swallowed, is a state in which the policy's checks genuinely fail.
TEST(SelfTestMode, ExitsOneWhenTheResultDoesNotPass) {
  for (const bool captureMode : {true, false}) {
    SCOPED_TRACE(captureMode ? "capture mode" : "normal");
    KeyMonitor::shared().withPolicyState(
        [&](KeyMonitor::PolicyState& s) { s.captureMode = captureMode; });
    testing::internal::CaptureStdout();
    const int status = RunModes::runSelfTest();
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(output.find('\n'), output.size() - 1);
    const auto line = nlohmann::json::parse(output);
    EXPECT_EQ(line["result"]["passed"], !captureMode);
    EXPECT_EQ(status, captureMode ? 1 : 0);
  }
}

}  // namespace
