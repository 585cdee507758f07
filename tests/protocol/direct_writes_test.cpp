// Writes that skip the write queue must never wait on a host that is not reading, and must
// never lose or reorder a line. Each case runs in a child process whose standard output is the
// case's pipe, socket or file; an alarm turns a write that waits into a failed case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "protocol/helper_protocol.h"

namespace {

// Runs `body` in a child with `output` as its standard output; the child's exit status is the
// body's result, or 128 + the signal that ended it.
int inChild(int output, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(5);
    ::dup2(output, STDOUT_FILENO);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void setNonBlocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Fills what `fd` writes into until a write would wait; the descriptor stays blocking.
void fill(int fd) {
  setNonBlocking(fd, true);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  setNonBlocking(fd, false);
}

// Everything readable from `fd` now.
std::string drain(int fd) {
  setNonBlocking(fd, true);
  std::string all;
  char chunk[65536];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    all.append(chunk, static_cast<std::size_t>(got));
  }
  setNonBlocking(fd, false);
  return all;
}

struct Channel {
  int reader = -1;
  int writer = -1;
};

Channel makePipe() {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  return {fds[0], fds[1]};
}

Channel makeSocketPair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  return {fds[0], fds[1]};
}

TEST(DirectWrites, AWriteIfReadyTakesAllOrNothingAndNeverWaits) {
  struct Case {
    const char* name;
    Channel (*make)();
    bool full;
    std::size_t size;
    std::size_t expected;
  };
  const std::size_t line = 64;
  const Case cases[] = {
      {"pipe with room", makePipe, false, line, line},
      {"full pipe", makePipe, true, line, 0},
      {"pipe, longer than an atomic pipe write", makePipe, false, PIPE_BUF + 1, 0},
      {"socket with room", makeSocketPair, false, line, line},
      {"full socket", makeSocketPair, true, line, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto channel = test.make();
    if (test.full) fill(channel.writer);
    const std::string bytes(test.size, 'a');
    const int status = inChild(channel.writer, [&] {
      const auto written = platform::Process::writeStandardOutputIfReady(bytes);
      return written == test.expected ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << (status == 128 + SIGALRM ? "the write waited" : "wrong count");
    const auto left = drain(channel.reader);
    const auto tail = left.substr(left.size() - std::min(left.size(), test.expected));
    EXPECT_EQ(tail, bytes.substr(0, test.expected));
    ::close(channel.reader);
    ::close(channel.writer);
  }
}

TEST(DirectWrites, ARegularFileTakesTheLine) {
  char path[] = "/tmp/direct-writes-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  EXPECT_EQ(
      inChild(file,
              [] { return platform::Process::writeStandardOutputIfReady("line\n") == 5 ? 0 : 1; }),
      0);
  char back[8] = {};
  EXPECT_EQ(::pread(file, back, sizeof back, 0), 5);
  EXPECT_STREQ(back, "line\n");
  ::close(file);
}

// The reply is on the pipe when the emit returns, before any flush.
TEST(DirectWrites, AnEmitWithDirectWritesOpenIsWrittenBeforeItReturns) {
  const auto channel = makePipe();
  const int status = inChild(channel.writer, [&] {
    const HelperProtocol::DirectWrites direct;
    HelperProtocol::emitResult("a", {{"pong", true}});
    return drain(channel.reader) == R"({"data":{"pong":true},"id":"a","ok":true,"type":"result"})"
                                    "\n"
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  ::close(channel.reader);
  ::close(channel.writer);
}

// A host that stops reading: the emits return at once, and once it reads again every line
// comes, whole and in order, after what was already in the pipe.
TEST(DirectWrites, AFullOutputQueuesTheLineWithoutWaitingAndKeepsTheOrder) {
  const auto channel = makePipe();
  fill(channel.writer);
  const int status = inChild(channel.writer, [&] {
    {
      const HelperProtocol::DirectWrites direct;
      HelperProtocol::emitResult("first", {{"pong", true}});
      HelperProtocol::emit({{"type", "keys"}});
      HelperProtocol::emitFailure("second", "unknown_command:x");
    }
    std::string all;
    std::thread reader([&] {
      char chunk[65536];
      for (ssize_t got; (got = ::read(channel.reader, chunk, sizeof chunk)) > 0;) {
        all.append(chunk, static_cast<std::size_t>(got));
        if (all.ends_with("\"result\"}\n") && all.find("second") != std::string::npos) break;
      }
    });
    HelperProtocol::flush();
    reader.join();
    const auto lines = all.substr(all.find_first_not_of('x'));
    return lines == R"({"data":{"pong":true},"id":"first","ok":true,"type":"result"})"
                    "\n"
                    R"({"type":"keys"})"
                    "\n"
                    R"({"error":"unknown_command:x","id":"second","ok":false,"type":"result"})"
                    "\n"
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0) << (status == 128 + SIGALRM ? "an emit or the flush waited" : "lines");
  ::close(channel.reader);
  ::close(channel.writer);
}

}  // namespace
