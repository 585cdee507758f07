// The keyboard tests end the way the helper does: tap threads started by a test may still be
// returning from their last emit, so the process leaves without running static destructors
// (which would tear down the writer's queue under them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "protocol/helper_protocol.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  HelperProtocol::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
