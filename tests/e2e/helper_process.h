// Runs the built helper as the host would: pipes on standard input and output, and one end of
// a socketpair named by KESTRIO_SIM_CONTROL_FD for control lines. Single test thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class HelperProcess {
 public:
  struct Options {
    std::vector<std::string> arguments;  // after the program path
    bool withControl = true;             // false: the helper boots its demo desktop
    std::string program;                 // empty: the helper
    // Set in the helper's environment (name, value); an empty value removes the variable.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string standardErrorFile;  // empty: the test's own standard error
    std::string standardInputFile;  // empty: a pipe the test writes (closeInput ends it)
  };
  // The helper boots its own demo desktop: no control descriptor.
  static Options onDemoDesktop() {
    Options options;
    options.withControl = false;
    return options;
  }

  HelperProcess();  // normal mode with a control descriptor
  explicit HelperProcess(Options options);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  void write(std::string_view bytes);
  void send(const nlohmann::json& command) { write(command.dump() + "\n"); }
  void closeInput();
  void closeOutput();  // the host stops reading

  // Next line from standard output, or nullopt at end of output or after the time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<nlohmann::json> readMessage(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads messages until one has "type" = "result" and this id; earlier messages are kept
  // in `skipped`.
  nlohmann::json resultFor(const std::string& id,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The focus observer's "host-input-focus" events come whenever the desktop changes; they are
  // passed over unless a test asks for them.
  void showFocusEvents() { focusEvents_ = true; }

  // Sends one control line and returns its answer.
  nlohmann::json control(const nlohmann::json& op);

  // Waits for the process to end; its exit status, or nullopt when still running at time-out.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  pid_t pid() const { return pid_; }

  std::vector<nlohmann::json> skipped;

 private:
  // Lines not yet given out start at `start`: taking a line does not move the bytes behind it.
  struct LineBuffer {
    std::string bytes;
    std::size_t start = 0;
  };
  static std::optional<std::string> readLineFrom(int fd, LineBuffer& buffer,
                                                 std::chrono::milliseconds timeout);
  bool focusEvents_ = false;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, control_ = -1;
  LineBuffer outBuffer_, controlBuffer_;
  std::optional<int> status_;
};

// The helper binary this build made.
std::string helperPath();
