#include "real_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

RunningApp::RunningApp(std::vector<std::string> argv, std::string windowClass,
                       std::chrono::milliseconds timeout) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
  if (windowClass.empty()) return;
  // The newest visible window of that class; toolkits may map helper windows first.
  const bool shown = eventually(
      [&] {
        const auto found = shell("xdotool search --onlyvisible --class " +
                                 shellQuoted(windowClass) + " 2>/dev/null | tail -n1");
        if (found.status != 0 || found.output.empty()) return false;
        window_ = found.output.substr(0, found.output.find('\n'));
        return true;
      },
      timeout);
  if (!shown) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error(argv[0] + " showed no window of class " + windowClass);
  }
}

RunningApp::~RunningApp() {
  ::kill(-pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      ::kill(-pid_, SIGKILL);  // what the application left in its group
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void RunningApp::activate() const {
  const bool active = eventually([&] {
    shell("xdotool windowactivate --sync " + window_ + " >/dev/null 2>&1");
    const auto now = shell("xdotool getactivewindow 2>/dev/null");
    return now.output.substr(0, now.output.find('\n')) == window_;
  });
  if (!active) throw std::runtime_error("window " + window_ + " could not be activated");
  // Toolkits give the text view its focus just after the window is activated.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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

namespace {
std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}
}  // namespace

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
