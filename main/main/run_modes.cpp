#include "main/run_modes.h"

#include <algorithm>

#include "focus/host_input_focus_observer.h"
#include "keyboard/keyboard_policy_self_test.h"
#include "platform/activities.h"
#include "platform/application.h"
#include "platform/process.h"
#include "platform/run_loop.h"
#include "protocol/backup_exclusion.h"
#include "protocol/command_reader.h"
#include "protocol/helper_protocol.h"

namespace RunModes {

Mode select(const std::vector<std::string>& arguments) {
  if (arguments.size() == 3 && arguments[1] == "--exclude-backup") {
    return ExcludeBackup{arguments[2]};
  }
  if (std::find(arguments.begin(), arguments.end(), "--self-test-keyboard") != arguments.end()) {
    return SelfTest{};
  }
  return Normal{};
}

namespace {

// The end of a normal run, however it came: the run's activity ends, and a desktop session that
// failed under the helper is said on standard error and gives status 1.
int endOfRun(const platform::ActivityToken& awake) {
  platform::endActivity(awake);
  if (const auto failure = platform::Application::shared().sessionFailure()) {
    platform::Process::writeStandardError("kestrio-mac-helper: " + *failure + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

int runNormal() {
  auto& application = platform::Application::shared();
  application.setActivationPolicyAccessory();
  // A windowless accessory process is a candidate for App Nap, which throttles its timers (the
  // key monitor's watchdog, the system bar's polling, the time-outs) and lowers its priority,
  // under key taps that the user's keystrokes wait for. A user-initiated activity keeps it out;
  // idle system sleep stays allowed. Held for the whole run: the focus observer runs all along.
  const auto awake = platform::beginActivity(
      platform::activityUserInitiatedAllowingIdleSystemSleep | platform::activityLatencyCritical,
      kRunActivityReason);
  // When the host goes away mid-run, shut down as at the end of input so nothing is lost.
  platform::Process::ignoreBrokenPipe();
  HelperProtocol::setOnOutputClosed([] { platform::MainQueue::async(endOfInput); });
  CommandReader reader;
  reader.start();
  HelperProtocol::emit({{"type", "hello"}, {"pid", platform::Process::processIdentifier()}});
  HostInputFocusObserver::shared().start();
  // A logout, a restart or a Quit from elsewhere ends the process from inside run(): the same
  // orderly stop as at the end of input, without waiting long on a host that no longer reads.
  application.setTerminationHandler([awake] {
    stopInOrder(kQuitFlushBound);
    return endOfRun(awake);
  });
  application.run();
  HelperProtocol::flush();
  return endOfRun(awake);
}

int runSelfTest() {
  const nlohmann::json result = selfTestKeyboardPolicy();
  std::string line;
  try {
    line = nlohmann::json{{"type", "self-test"}, {"name", "keyboard"}, {"result", result}}.dump();
  } catch (const nlohmann::json::exception&) {
    return 1;
  }
  // Nothing else writes in this mode, so the line goes straight out, then its line feed.
  platform::Process::writeStandardOutput(line);
  platform::Process::writeStandardOutput("\n");
  const auto passed = result.find("passed");
  return passed != result.end() && passed->is_boolean() && passed->get<bool>() ? 0 : 1;
}

int runExcludeBackup(const std::string& path) {
  const auto failure = BackupExclusion::exclude(path);
  if (!failure) return 0;
  platform::Process::writeStandardError(BackupExclusion::failureMessage(path, *failure));
  return 1;
}

}  // namespace RunModes
