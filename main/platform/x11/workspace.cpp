// Applications on X11 are the processes behind top-level windows: a window names its process in
// _NET_WM_PID and its application in WM_CLASS. The bundle identifier is the WM_CLASS class part
// in lower case ("XTerm" gives "xterm"), the stable name a desktop file also keys on; the
// localized name is the class part as written, the application's name rather than a window
// title. A process that keeps a panel (a dock-type window) is the desktop's Dock and answers to
// the Dock's identifier, which is how the system bar looks it up. Windows without _NET_WM_PID
// name no process and are left out.
#include "platform/workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/posix/url.h"
#include "platform/run_loop.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/x11/desktop_windows.h"
#include "platform/x11/main_connection.h"
#include "platform/x11/thread_connection.h"

extern char** environ;

namespace platform::workspace {

namespace {

constexpr const char* kDockBundleIdentifier = "com.apple.dock";

std::optional<RunningApplication> describe(x11::Connection& connection, ::Window window) {
  const auto pid = x11::windowPid(connection, window);
  if (!pid) return std::nullopt;
  RunningApplication application;
  application.pid = *pid;
  if (const auto found = x11::windowClass(connection, window)) {
    application.localizedName = found->name;
    application.bundleIdentifier = platform::asciiLowercase(found->name);
  }
  if (x11::hasWindowType(connection, window, "_NET_WM_WINDOW_TYPE_DOCK")) {
    application.bundleIdentifier = kDockBundleIdentifier;
  }
  return application;
}

// One entry per process, from its first window that describes it.
std::vector<RunningApplication> allApplications(x11::Connection& connection) {
  std::vector<RunningApplication> found;
  auto windows = x11::clientWindows(connection, false);
  for (const ::Window panel : x11::panelWindows(connection)) {
    if (std::find(windows.begin(), windows.end(), panel) == windows.end()) windows.push_back(panel);
  }
  for (const ::Window window : windows) {
    const auto application = describe(connection, window);
    if (!application) continue;
    const bool known = std::any_of(found.begin(), found.end(), [&](const auto& entry) {
      return entry.pid == application->pid;
    });
    // A panel's owner stays the Dock even when another of its windows came first.
    if (!known) {
      found.push_back(*application);
    } else if (application->bundleIdentifier == kDockBundleIdentifier) {
      for (auto& entry : found) {
        if (entry.pid == application->pid) entry.bundleIdentifier = kDockBundleIdentifier;
      }
    }
  }
  return found;
}

}  // namespace

std::optional<RunningApplication> frontmostApplication() {
  auto* connection = x11::threadConnection();
  if (connection == nullptr) return std::nullopt;
  const auto active = x11::activeWindow(*connection);
  if (!active) return std::nullopt;
  return describe(*connection, *active);
}

std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) {
  auto* connection = x11::threadConnection();
  if (connection == nullptr) return {};
  auto found = allApplications(*connection);
  std::erase_if(found,
                [&](const auto& entry) { return entry.bundleIdentifier != bundleIdentifier; });
  return found;
}

std::optional<RunningApplication> runningApplication(std::int32_t pid) {
  auto* connection = x11::threadConnection();
  if (connection == nullptr) return std::nullopt;
  for (const auto& entry : allApplications(*connection)) {
    if (entry.pid == pid) return entry;
  }
  return std::nullopt;
}

}  // namespace platform::workspace

// ---- Activation notifications ----

namespace platform::workspace {

// Lives on the main thread once registered; `active` is read there and cleared by the token on
// any thread.
struct NotificationRegistration {
  std::function<void(const RunningApplication&)> block;
  std::atomic<bool> active{true};
};

namespace {

// Main thread only.
struct ActivationWatch {
  std::vector<std::weak_ptr<NotificationRegistration>> registrations;
  x11::EventSubscription subscription;
  std::optional<std::int32_t> lastPid;
};

ActivationWatch& activationWatch() {
  static ActivationWatch shared;
  return shared;
}

// An activation is a change of the process that owns the active window, as the platform tells
// of an application becoming active rather than of each window raised.
void onRootProperty(const XEvent& event) {
  auto& connection = x11::mainConnection();
  if (event.xproperty.atom != connection.atom("_NET_ACTIVE_WINDOW")) return;
  auto& watch = activationWatch();
  const auto active = x11::activeWindow(connection);
  const auto application = active ? describe(connection, *active) : std::nullopt;
  if (!application) {
    watch.lastPid.reset();
    return;
  }
  if (watch.lastPid == application->pid) return;
  watch.lastPid = application->pid;
  std::erase_if(watch.registrations, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : watch.registrations) {
    MainQueue::async([weak, described = *application] {
      const auto registration = weak.lock();
      if (registration && registration->active.load()) registration->block(described);
    });
  }
}

void startWatching(const std::shared_ptr<NotificationRegistration>& registration) {
  auto& watch = activationWatch();
  watch.registrations.push_back(registration);
  if (watch.subscription.isActive()) return;
  auto& connection = x11::mainConnection();
  x11::selectEvents(connection.root(), PropertyChangeMask);
  if (const auto active = x11::activeWindow(connection)) {
    if (const auto application = describe(connection, *active)) watch.lastPid = application->pid;
  }
  watch.subscription = x11::onEvent(connection.root(), PropertyNotify, onRootProperty);
}

}  // namespace

void NotificationToken::remove() {
  if (!registration_) return;
  registration_->active.store(false);
  registration_.reset();
}

NotificationToken observeDidActivateApplication(
    std::function<void(const RunningApplication& application)> block) {
  auto registration = std::make_shared<NotificationRegistration>();
  registration->block = std::move(block);
  if (Thread::isMainThread()) {
    startWatching(registration);
  } else {
    MainQueue::async([registration] { startWatching(registration); });
  }
  return NotificationToken(std::move(registration));
}

// ---- URLs ----

// Accepted means handed to xdg-open, which picks the handler; its exit status comes later and is
// collected off the caller's thread, so a slow handler never holds the main thread.
bool openUrl(const Url& url) {
  if (!posix::hasUrlScheme(url.string)) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string argument = url.string;
  char* arguments[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, "xdg-open", &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  Thread::detachNew("xdg-open reaper", QualityOfService::background, [child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return true;
}

}  // namespace platform::workspace
