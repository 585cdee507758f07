#include "helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

std::string helperPath() { return KESTRIO_HELPER_PATH; }

HelperProcess::HelperProcess() : HelperProcess(Options{}) {}

HelperProcess::HelperProcess(Options options) {
  std::signal(SIGPIPE, SIG_IGN);  // the test writes to pipes whose reader may be gone
  int inPipe[2], outPipe[2], sockets[2] = {-1, -1};
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (options.withControl && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  std::vector<std::string> argv{options.program.empty() ? helperPath() : options.program};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(inPipe[0], STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    std::signal(SIGPIPE, SIG_DFL);
    if (options.withControl) {
      const int fd = ::dup(sockets[1]);  // dup clears close-on-exec
      ::setenv("KESTRIO_SIM_CONTROL_FD", std::to_string(fd).c_str(), 1);
    } else {
      ::unsetenv("KESTRIO_SIM_CONTROL_FD");
    }
    for (const auto& [name, value] : options.environment) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!options.standardErrorFile.empty()) {
      const int fd = ::open(options.standardErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) ::_exit(126);
      ::dup2(fd, STDERR_FILENO);
    }
    if (!options.standardInputFile.empty()) {
      const int fd = ::open(options.standardInputFile.c_str(), O_RDONLY);
      if (fd < 0) ::_exit(126);
      ::dup2(fd, STDIN_FILENO);
    }
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  if (options.withControl) {
    ::close(sockets[1]);
    control_ = sockets[0];
  }
}

HelperProcess::~HelperProcess() {
  closeInput();
  if (!waitExit(std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    waitExit(std::chrono::seconds(5));
  }
  closeOutput();
  if (control_ >= 0) ::close(control_);
}

void HelperProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to helper failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void HelperProcess::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void HelperProcess::closeOutput() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

std::optional<std::string> HelperProcess::readLineFrom(int fd, LineBuffer& buffer,
                                                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = buffer.bytes.find('\n', buffer.start); end != std::string::npos) {
      std::string line = buffer.bytes.substr(buffer.start, end - buffer.start);
      buffer.start = end + 1;
      return line;
    }
    buffer.bytes.erase(0, buffer.start);
    buffer.start = 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fd < 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer.bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> HelperProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto line = readLineFrom(out_, outBuffer_, std::max(left, std::chrono::milliseconds(0)));
    if (!line || focusEvents_) return line;
    const auto message = nlohmann::json::parse(*line, nullptr, false);
    if (!message.is_object() || message.value("type", "") != "host-input-focus") return line;
  }
}

std::optional<nlohmann::json> HelperProcess::readMessage(std::chrono::milliseconds timeout) {
  const auto line = readLine(timeout);
  if (!line) return std::nullopt;
  return nlohmann::json::parse(*line);
}

nlohmann::json HelperProcess::resultFor(const std::string& id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto message = readMessage(left.count() > 0 ? left : std::chrono::milliseconds(0));
    if (!message) throw std::runtime_error("no result for id \"" + id + "\"");
    if (message->value("type", "") == "result" && message->value("id", "") == id) return *message;
    skipped.push_back(std::move(*message));
  }
}

nlohmann::json HelperProcess::control(const nlohmann::json& op) {
  if (control_ < 0) throw std::runtime_error("no control descriptor");
  const std::string line = op.dump() + "\n";
  if (::send(control_, line.data(), line.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("control write failed");
  }
  const auto answer = readLineFrom(control_, controlBuffer_, std::chrono::seconds(10));
  if (!answer) throw std::runtime_error("no control answer to " + op.dump());
  return nlohmann::json::parse(*answer);
}

std::optional<int> HelperProcess::waitExit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
