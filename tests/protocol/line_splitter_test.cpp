#include <gtest/gtest.h>

#include "protocol/command_reader.h"

namespace {

std::vector<std::string> feed(LineSplitter& splitter, const std::vector<std::string>& writes) {
  std::vector<std::string> lines;
  for (const auto& w : writes)
    splitter.append(w, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(LineSplitter, CutsAtLineFeedsOnly) {
  struct Case {
    std::vector<std::string> writes;
    std::vector<std::string> lines;
    std::size_t pending;
  };
  const std::vector<Case> cases = {
      {{"a\nb\n"}, {"a", "b"}, 0},                                // two lines in one write
      {{"{\"cmd\":", "\"ping\"}\n"}, {"{\"cmd\":\"ping\"}"}, 0},  // one line over two writes
      {{"a\r\n"}, {"a\r"}, 0},                                    // the carriage return stays
      {{"\n\n a\n\n"}, {" a"}, 0},                                // empty lines are skipped
      {{"a\nlast"}, {"a"}, 4},  // no line feed: kept, not given out
      {{"", "\n"}, {}, 0},
  };
  for (const auto& c : cases) {
    LineSplitter splitter;
    EXPECT_EQ(feed(splitter, c.writes), c.lines);
    EXPECT_EQ(splitter.pendingBytes(), c.pending);
  }
}

TEST(LineSplitter, LongLineInManySmallWrites) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  const std::string chunk(1000, 'x');
  for (int i = 0; i < 5000; ++i) {
    splitter.append(chunk, [&](std::string_view line) { lines.emplace_back(line); });
  }
  splitter.append("\nnext\n", [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 5'000'000u);
  EXPECT_EQ(lines[1], "next");
}

}  // namespace
