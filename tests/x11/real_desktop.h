// Real applications on the X11 desktop the tests run in (scripts/x11-session.sh), and the
// command-line tools that play the user: xdotool for keys and windows, xclip for the clipboard.
// Test thread only, which is the main thread: some waits run the main run loop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace desktop {

struct CommandResult {
  int status = -1;
  std::string output;  // standard output
};
// /bin/sh -c `command`, its standard input from `input`; waits for it.
CommandResult shell(const std::string& command, const std::string& input = {});
// Single-quoted for the shell.
std::string shellQuoted(const std::string& text);

// Runs the main run loop, where code under test in this process serves other clients (a
// clipboard it owns, say), until `done` holds or `seconds` pass; returns done(). `done` is asked
// between runs of the loop, never inside one, so it may wait on the loop itself.
bool runMainLoopUntil(const std::function<bool()>& done, double seconds = 10);

// Where a windowless program's standard streams go. Input and output: /dev/null when empty.
// Errors: this test's own standard error when empty.
struct Streams {
  std::filesystem::path input = {};
  std::filesystem::path output = {};
  std::filesystem::path error = {};
};

// A program started in its own process group and stopped with it when this goes. Waiting for
// its window or its activation runs the main run loop: the application may ask this process
// for a selection meanwhile.
class RunningApp {
 public:
  // `windowClass`: the WM_CLASS to wait for, empty when the program shows no window; with
  // `windowName`, the window of that class with that title (where the class has other windows
  // too). Its standard streams go to /dev/null.
  RunningApp(std::vector<std::string> argv, std::string windowClass,
             std::chrono::milliseconds timeout = std::chrono::seconds(20),
             const std::string& windowName = {});
  // A program without a window.
  explicit RunningApp(std::vector<std::string> argv, const Streams& streams = {});
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;
  ~RunningApp() { stop(); }

  pid_t pid() const { return pid_; }
  const std::string& window() const { return window_; }  // decimal X window id
  // Gives the window the input focus and waits until the window manager reports it active.
  void activate() const;

  // Its exit status (128 + signal when a signal ended it) once it ended; nullopt while it runs.
  std::optional<int> exitStatus();
  // Waits for it to end, running the main loop meanwhile: it may be asking this process for
  // data.
  std::optional<int> waitForExit(double seconds);
  // Terminates its group now, killing what is left after two seconds. Nothing once stopped.
  void stop();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool stopped_ = false;
  std::string window_;
};

// Runs a program to its end (bounded, serving the main loop meanwhile) and returns its standard
// output; nullopt when it failed or did not end in time.
std::optional<std::string> capture(std::vector<std::string> argv, double seconds = 10);

// Mousepad with its settings kept in memory: killed with unsaved text, it would otherwise offer
// to restore that text, in a dialog, at its next start in any later test.
std::vector<std::string> mousepad(std::vector<std::string> arguments = {});

// A text editor under test and how its saved file relates to what was typed.
struct Editor {
  std::string name;
  std::vector<std::string> (*command)(const std::filesystem::path& file);
  std::string windowClass;
  bool savesTrailingNewline;  // the editor ends a saved document with a line feed of its own
};
const std::vector<Editor>& editors();  // GTK3, GTK4 and Qt5
inline void PrintTo(const Editor& editor, std::ostream* out) { *out << editor.name; }

// Saves the focused editor's document (Control+S) and returns the file once it changed from
// `before`, as the editor wrote it; nullopt when it did not change in time.
std::optional<std::string> saveAndRead(
    const std::filesystem::path& file, const std::string& before,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Presses (true) and releases (false) keys named by keysym, through XTest from another client: a
// second input source, key by key, where xdotool would add modifiers of its own.
void pressKeys(const std::vector<std::pair<std::string, bool>>& keys);

// The clipboard as another client sees it.
std::optional<std::string> clipboard(const std::string& target = "UTF8_STRING");
std::vector<std::string> clipboardTargets();
// Another client (xclip, left running in the background) takes the clipboard with `data`.
void copyToClipboard(const std::string& data, const std::string& target = "UTF8_STRING");

// The file's bytes; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& file);

// Polls `condition` until it holds or `timeout` passes, without running the main loop.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A scratch folder removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  std::filesystem::path file(const std::string& name, const std::string& contents = {}) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace desktop
