// The whole helper when the session bus itself misbehaves: one that takes the connection and then
// never answers holds no command up for long.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "helper_process.h"
#include "real_desktop.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A listening socket nobody accepts on: the connection is made, the bus's greeting never comes.
class SilentBus {
 public:
  explicit SilentBus(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, 64) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
  }
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;
  ~SilentBus() { ::close(fd_); }

 private:
  int fd_;
};

TEST(SessionBus, OneThatNeverAnswersLeavesTheHelperAnsweringAndAccessibilityOff) {
  const desktop::ScratchFolder folder;
  const auto path = (folder.path() / "bus").string();
  const SilentBus bus(path);
  auto options = HelperProcess::onDemoDesktop();
  options.environment = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path}};
  HelperProcess helper(options);
  ASSERT_TRUE(helper.readMessage());  // hello
  // libdbus, left to itself, waits 25 s for the bus's greeting, on the thread that asked.
  int sent = 0;
  for (const std::string cmd : {"ping", "context", "field-context", "ping", "context"}) {
    SCOPED_TRACE(cmd);
    const std::string id = cmd + "-" + std::to_string(++sent);
    helper.send({{"cmd", cmd}, {"id", id}});
    const json reply = helper.resultFor(id, 10s);
    if (cmd == "context") {
      EXPECT_EQ(reply["data"].value("accessibility", true), false) << reply.dump();
    }
  }
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

}  // namespace
