// X server timestamps wrap at 32 bits, about every 49.7 days of the server's uptime.
#include <gtest/gtest.h>

// After gtest: X.h defines macros (None) that gtest's own names would meet.
#include "platform/x11/server_time.h"

namespace {

TEST(X11ServerTime, OrderHoldsAcrossTheWrap) {
  struct Case {
    const char* name;
    ::Time time;
    ::Time reference;
    bool atOrAfter;
  };
  const Case cases[] = {
      {"the same time", 1000, 1000, true},
      {"later", 1001, 1000, true},
      {"earlier", 999, 1000, false},
      {"just after the wrap, owned just before it", 5, 0xFFFFFFF0, true},
      {"just before the wrap, owned just after it", 0xFFFFFFF0, 5, false},
      {"nearly half the range later", 0x7FFFFFFF, 0, true},
      {"half the range later reads as earlier", 0x80000000, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x11::atOrAfter(c.time, c.reference), c.atOrAfter) << c.name;
  }
}

}  // namespace
