// Helpers for tests on the real X11 desktop: applications started and always stopped, commands
// run for their output, and waits with a deadline. Main thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_loop.h"

extern char** environ;

namespace x11test {

// A process started for a test, terminated (then killed) when it goes.
class Child {
 public:
  explicit Child(std::vector<std::string> arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

// The command's standard output, trailing line feeds removed.
inline std::string output(const std::string& command) {
  std::string result;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return result;
  char buffer[4096];
  while (const auto count = fread(buffer, 1, sizeof buffer, pipe.get())) {
    result.append(buffer, count);
  }
  while (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

// Polls `done` every 20 ms until it holds or `seconds` pass; returns whether it held.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs the main run loop until `done` holds or `seconds` pass; returns whether it held.
inline bool runMainLoopUntil(const std::function<bool()>& done, double seconds = 10) {
  auto& loop = platform::RunLoop::main();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const auto check = loop.every(0.02, platform::RunLoopMode::commonModes, [&] {
    if (done() || std::chrono::steady_clock::now() > deadline) loop.stop();
  });
  if (!done()) loop.run();
  return done();
}

// The editor with settings kept in memory: killed with unsaved text, it would otherwise offer to
// restore that text, in a dialog, at its next start in any later test.
inline std::vector<std::string> mousepad(std::vector<std::string> arguments = {}) {
  std::vector<std::string> command{"env", "GSETTINGS_BACKEND=memory", "mousepad"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// The X window id of the first window of process `pid` that xdotool sees, waiting for it.
inline std::optional<unsigned long> windowOf(pid_t pid, double seconds = 15) {
  std::string found;
  waitUntil(
      [&] {
        found = output("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                       " 2>/dev/null | head -n1");
        return !found.empty();
      },
      seconds);
  if (found.empty()) return std::nullopt;
  return std::stoul(found);
}

}  // namespace x11test
