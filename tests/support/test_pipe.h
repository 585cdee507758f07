// A pipe for tests that watch a descriptor; the test's thread writes and closes. Test threads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

// A pipe whose ends close with it; either end may be closed early.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int readEnd() const { return fds_[0]; }
  void write(std::string_view bytes) const {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWrite() { closeEnd(1); }
  void closeRead() { closeEnd(0); }

 private:
  void closeEnd(int end) {
    if (fds_[end] >= 0) ::close(fds_[end]);
    fds_[end] = -1;
  }
  int fds_[2] = {-1, -1};
};
