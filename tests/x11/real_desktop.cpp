#include "real_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/run_loop.h"

extern char** environ;

namespace desktop {

namespace fs = std::filesystem;

CommandResult shell(const std::string& command, const std::string& input) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    std::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::signal(SIGPIPE, SIG_IGN);
  std::string_view pending = input;
  bool inputOpen = true;
  if (pending.empty()) {
    ::close(in[1]);
    inputOpen = false;
  }
  CommandResult result;
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {inputOpen ? in[1] : -1, POLLOUT, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inputOpen && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n =
          ::write(in[1], pending.data(), std::min<std::size_t>(pending.size(), 65536));
      if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
      if (n < 0 || pending.empty()) {
        ::close(in[1]);
        inputOpen = false;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char chunk[65536];
      const ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      result.output.append(chunk, static_cast<std::size_t>(n));
    }
  }
  if (inputOpen) ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string shellQuoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    if (c == '\'') {
      result += "'\\''";
    } else {
      result += c;
    }
  }
  return result + "'";
}

bool runMainLoopUntil(const std::function<bool()>& done, double seconds) {
  auto& loop = platform::RunLoop::main();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    const auto pause =
        loop.after(0.01, platform::RunLoopMode::commonModes, [&loop] { loop.stop(); });
    loop.run();
    // Something else stopped the loop first: this stop must not end a later run.
    pause.cancel();
  }
  return true;
}

namespace {
// Starts `argv` in a process group of its own, so that stopping it takes its children too.
pid_t spawn(std::vector<std::string>& argv, const Streams& streams) {
  const auto orNull = [](const fs::path& path) {
    return path.empty() ? std::string("/dev/null") : path.string();
  };
  const std::string input = orNull(streams.input);
  const std::string output = orNull(streams.output);
  const std::string error = streams.error.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!error.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> raw;
  for (auto& argument : argv) raw.push_back(argument.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, raw[0], &actions, &attributes, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw std::runtime_error(argv[0] + " could not be started");
  return pid;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

double secondsOf(std::chrono::milliseconds duration) {
  return std::chrono::duration<double>(duration).count();
}
}  // namespace

RunningApp::RunningApp(std::vector<std::string> argv, const Streams& streams)
    : pid_(spawn(argv, streams)) {}

RunningApp::RunningApp(std::vector<std::string> argv, std::string windowClass,
                       std::chrono::milliseconds timeout, const std::string& windowName)
    : pid_(spawn(argv, {.error = "/dev/null"})) {
  if (windowClass.empty()) return;
  // The newest visible window of that class; toolkits may map helper windows first.
  const bool shown = runMainLoopUntil(
      [&] {
        const auto found = shell("xdotool search --onlyvisible --class " +
                                 shellQuoted(windowClass) + " 2>/dev/null");
        if (found.status != 0 || found.output.empty()) return false;
        std::istringstream windows(found.output);
        for (std::string window; std::getline(windows, window);) {
          if (windowName.empty() ||
              firstLine(shell("xdotool getwindowname " + window).output) == windowName) {
            window_ = window;
          }
        }
        return !window_.empty();
      },
      secondsOf(timeout));
  if (!shown) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error(argv[0] + " showed no window of class " + windowClass);
  }
}

std::optional<int> RunningApp::exitStatus() {
  if (status_) return status_;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

std::optional<int> RunningApp::waitForExit(double seconds) {
  runMainLoopUntil([this] { return exitStatus().has_value(); }, seconds);
  return exitStatus();
}

void RunningApp::stop() {
  if (stopped_) return;
  stopped_ = true;
  // Also when it has ended: what it left in its group goes too.
  ::kill(-pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (exitStatus()) {
      ::kill(-pid_, SIGKILL);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  status_ = 128 + SIGKILL;
}

void RunningApp::activate() const {
  const bool active = runMainLoopUntil([&] {
    shell("xdotool windowactivate --sync " + window_ + " >/dev/null 2>&1");
    return firstLine(shell("xdotool getactivewindow 2>/dev/null").output) == window_;
  });
  if (!active) throw std::runtime_error("window " + window_ + " could not be activated");
  // Toolkits give the text view its focus just after the window is activated.
  runMainLoopUntil([] { return false; }, 0.3);
}

std::optional<std::string> capture(std::vector<std::string> argv, double seconds) {
  const ScratchFolder folder;
  const auto out = folder.path() / "out";
  RunningApp program(std::move(argv), Streams{.output = out});
  const auto status = program.waitForExit(seconds);
  if (status != 0) return std::nullopt;
  return readFile(out);
}

std::vector<std::string> mousepad(std::vector<std::string> arguments) {
  std::vector<std::string> command{"env", "GSETTINGS_BACKEND=memory", "mousepad"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

namespace {
// Each start is an editor's first: settings in memory, and its data and configuration in the
// document's folder. gnome-text-editor reopens every document of its earlier runs, even with
// --standalone; after a few dozen tests it spent its first seconds opening tabs, and its focus
// events named objects it had not yet published.
std::vector<std::string> firstStart(const fs::path& file, std::vector<std::string> command) {
  const fs::path state = file.parent_path() / ".editor-state";
  std::vector<std::string> argv = {"env", "GSETTINGS_BACKEND=memory",
                                   "XDG_DATA_HOME=" + (state / "data").string(),
                                   "XDG_CONFIG_HOME=" + (state / "config").string(),
                                   "XDG_STATE_HOME=" + (state / "state").string()};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}
}  // namespace

const std::vector<Editor>& editors() {
  static const std::vector<Editor> list = {
      {"mousepad",
       [](const fs::path& file) {
         return firstStart(file, {"mousepad", "--disable-server", file.string()});
       },
       "mousepad", false},
      {"gnome-text-editor",
       [](const fs::path& file) {
         return firstStart(file, {"gnome-text-editor", "--standalone", file.string()});
       },
       "gnome-text-editor", true},
      {"featherpad",
       [](const fs::path& file) {
         return firstStart(file, {"featherpad", "--standalone", file.string()});
       },
       "featherpad", true},
  };
  return list;
}

std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::optional<std::string> saveAndRead(const fs::path& file, const std::string& before,
                                       std::chrono::milliseconds timeout) {
  // An editor still busy with a long paste may miss the keystroke: it is sent again until the
  // file changes or the time runs out.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<std::string> contents;
  bool changed = false;
  while (!changed && std::chrono::steady_clock::now() < deadline) {
    shell("xdotool key --clearmodifiers ctrl+s");
    changed = eventually(
        [&] {
          contents = readFile(file);
          return contents && *contents != before;
        },
        std::chrono::seconds(3));
  }
  if (!changed) return std::nullopt;
  // An editor may write in more than one step: wait until two reads agree.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto again = readFile(file);
    if (again == contents) return contents;
    contents = std::move(again);
  }
}

void pressKeys(const std::vector<std::pair<std::string, bool>>& keys) {
  std::string script = R"(
import sys, time
from Xlib import X, XK, display
from Xlib.ext import xtest
d = display.Display()
for line in sys.stdin.read().split():
    name, down = line.split(':')
    code = d.keysym_to_keycode(XK.string_to_keysym(name))
    if code == 0:
        sys.exit('no key for ' + name)
    xtest.fake_input(d, X.KeyPress if down == '1' else X.KeyRelease, code)
    d.sync()
    time.sleep(0.03)
)";
  std::string input;
  for (const auto& [name, down] : keys) input += name + (down ? ":1\n" : ":0\n");
  if (shell("/usr/bin/python3 -c " + shellQuoted(script), input).status != 0) {
    throw std::runtime_error("the keys could not be pressed");
  }
}

std::optional<std::string> clipboard(const std::string& target) {
  const auto result = shell("timeout 5 xclip -selection clipboard -o -t " + shellQuoted(target));
  if (result.status != 0) return std::nullopt;
  return result.output;
}

std::vector<std::string> clipboardTargets() {
  const auto listed = clipboard("TARGETS");
  std::vector<std::string> targets;
  if (!listed) return targets;
  std::istringstream lines(*listed);
  for (std::string line; std::getline(lines, line);) targets.push_back(line);
  return targets;
}

void copyToClipboard(const std::string& data, const std::string& target) {
  // xclip forks a child that owns the selection until another client takes it.
  const auto result =
      shell("xclip -selection clipboard -t " + shellQuoted(target) + " -i >/dev/null 2>&1", data);
  if (result.status != 0) throw std::runtime_error("xclip could not take the clipboard");
  if (!eventually([&] { return clipboard(target) == data; })) {
    throw std::runtime_error("the clipboard does not hold what xclip copied");
  }
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "kestrio-x11-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path ScratchFolder::file(const std::string& name, const std::string& contents) const {
  const auto path = path_ / name;
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

}  // namespace desktop
