// POSIX standard streams and process identifier: the same calls on Linux and macOS.
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform::Process {

namespace {
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
}  // namespace

std::int32_t processIdentifier() { return static_cast<std::int32_t>(::getpid()); }

int standardInputDescriptor() { return STDIN_FILENO; }

std::optional<std::size_t> readStandardInput(std::span<char> into) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

bool writeStandardOutput(std::string_view bytes) { return writeAll(STDOUT_FILENO, bytes); }
bool writeStandardError(std::string_view bytes) { return writeAll(STDERR_FILENO, bytes); }

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform::Process
