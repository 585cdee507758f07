// Real programs started by the X11 tests: spawned with their output in a file, waited for with
// deadlines, and killed when the handle goes, so a failing test leaves nothing running. The
// test's main thread only: waiting runs the main run loop.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_loop.h"

extern char** environ;

namespace x11test {

using Clock = std::chrono::steady_clock;

// Runs the main run loop (where the helper serves selection requests) until `done` or the time
// is up; returns done().
inline bool runMainLoopUntil(const std::function<bool()>& done, double seconds) {
  auto& main = platform::RunLoop::main();
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() >= deadline) return done();
    main.after(0.01, platform::RunLoopMode::commonModes, [&main] { main.stop(); });
    main.run();
  }
  return true;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh directory for one test's files.
inline std::string scratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrio-x11-XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

class Process {
 public:
  // stdin from `input` (a path; /dev/null when empty), stdout to `output` (a path; discarded
  // when empty).
  explicit Process(std::vector<std::string> argv, const std::string& output = {},
                   const std::string& input = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that killing it takes its children too.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { kill(); }

  bool started() const { return pid_ > 0; }

  // The exit status once it ended; nullopt while it still runs.
  std::optional<int> poll() {
    if (status_ || pid_ <= 0) return status_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
  }
  // Waits, running the main loop meanwhile (the program may be asking the helper for data).
  std::optional<int> waitServing(double seconds) {
    runMainLoopUntil([this] { return poll().has_value(); }, seconds);
    return poll();
  }

  void kill() {
    if (pid_ <= 0 || poll()) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = 128 + SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a command to its end (bounded) and returns its standard output.
inline std::optional<std::string> capture(std::vector<std::string> argv, double seconds = 10) {
  const std::string dir = scratchDirectory();
  const std::string out = dir + "/out";
  Process process(std::move(argv), out);
  const auto status = process.waitServing(seconds);
  if (!status || *status != 0) return std::nullopt;
  return readFile(out);
}

}  // namespace x11test
