// POSIX standard streams and process identifier: the same calls on Linux and macOS.
#include "platform/process.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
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
namespace {

enum class OutputKind { socket, pipe, other };

OutputKind outputKind() {
  static const OutputKind kind = [] {
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0) return OutputKind::other;
    if (S_ISSOCK(status.st_mode)) return OutputKind::socket;
    if (S_ISFIFO(status.st_mode)) return OutputKind::pipe;
    return OutputKind::other;
  }();
  return kind;
}

std::size_t countWritten(ssize_t written) {
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

// Linux and XNU report a pipe or a terminal writable only with PIPE_BUF bytes free.
std::size_t writeIfPollSaysReady(std::string_view bytes) {
  pollfd output{STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&output, 1, 0) != 1 || (output.revents & (POLLOUT | POLLERR | POLLHUP)) != POLLOUT) {
    return 0;
  }
  return countWritten(::write(STDOUT_FILENO, bytes.data(), bytes.size()));
}

}  // namespace

// One call where the kernel has a per-call "do not wait" (a socket, which is what a host's
// child-process pipes usually are; a pipe on Linux); a readiness check first elsewhere. The
// descriptor's own flags are never changed: its file description may be shared.
std::size_t writeStandardOutputIfReady(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > PIPE_BUF) return 0;
  switch (outputKind()) {
    case OutputKind::socket:
      return countWritten(::send(STDOUT_FILENO, bytes.data(), bytes.size(), MSG_DONTWAIT));
    case OutputKind::pipe: {
#ifdef RWF_NOWAIT
      static std::atomic<bool> noWaitWorks{true};
      if (noWaitWorks.load(std::memory_order_relaxed)) {
        iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
        const ssize_t written = ::pwritev2(STDOUT_FILENO, &piece, 1, -1, RWF_NOWAIT);
        if (written >= 0 || (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)) {
          return countWritten(written);
        }
        noWaitWorks.store(false, std::memory_order_relaxed);  // an older kernel
      }
#endif
      return writeIfPollSaysReady(bytes);
    }
    case OutputKind::other:
      return writeIfPollSaysReady(bytes);
  }
  return 0;
}

bool writeStandardError(std::string_view bytes) { return writeAll(STDERR_FILENO, bytes); }

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform::Process
