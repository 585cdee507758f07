#include "protocol/arguments.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using nlohmann::json;

struct Case {
  const char* value;  // JSON text of the argument, or nullptr when the key is absent
  std::optional<std::string> string;
  std::optional<bool> boolean;
  std::optional<std::int64_t> integer;
  std::optional<double> number;
};

void PrintTo(const Case& c, std::ostream* os) { *os << (c.value ? c.value : "<absent>"); }

class ArgumentReadingRule : public testing::TestWithParam<Case> {};

TEST_P(ArgumentReadingRule, AbsentOrMistypedReadsAsAbsent) {
  const Case& c = GetParam();
  json command = {{"cmd", "x"}};
  if (c.value != nullptr) command["a"] = json::parse(c.value);
  const Arguments args(command);
  EXPECT_EQ(args.string("a"), c.string);
  EXPECT_EQ(args.boolean("a"), c.boolean);
  EXPECT_EQ(args.integer("a"), c.integer);
  EXPECT_EQ(args.number("a"), c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentReadingRule,
    testing::Values(Case{nullptr, {}, {}, {}, {}}, Case{"null", {}, {}, {}, {}},
                    Case{R"("text")", "text", {}, {}, {}}, Case{R"("")", "", {}, {}, {}},
                    Case{R"("5")", "5", {}, {}, {}}, Case{"true", {}, true, {}, {}},
                    Case{"false", {}, false, {}, {}}, Case{"0", {}, {}, 0, 0.0},
                    Case{"-7", {}, {}, -7, -7.0}, Case{"5.0", {}, {}, 5, 5.0},
                    Case{"1e3", {}, {}, 1000, 1000.0}, Case{"2.5", {}, {}, {}, 2.5},
                    Case{"9223372036854775807", {}, {}, INT64_MAX, 9223372036854775807.0},
                    Case{"18446744073709551615", {}, {}, {}, 18446744073709551615.0},
                    Case{"1e300", {}, {}, {}, 1e300}, Case{"[1]", {}, {}, {}, {}},
                    Case{"{}", {}, {}, {}, {}}));

TEST(ArgumentReadingRule, ArrayOfArraysOfStringsIsAllOrNothing) {
  const json command = json::parse(R"({
    "good": [["a", "b"], [], ["c"]], "empty": [],
    "stray": [["a"], ["b", 1]], "flat": ["a", "b"], "mixed": [["a"], "b"], "object": {"a": ["b"]}
  })");
  const Arguments args(command);
  using Lists = std::vector<std::vector<std::string>>;
  EXPECT_EQ(args.stringArrays("good"), (Lists{{"a", "b"}, {}, {"c"}}));
  EXPECT_EQ(args.stringArrays("empty"), Lists{});
  for (const char* key : {"stray", "flat", "mixed", "object", "absent"}) {
    EXPECT_EQ(args.stringArrays(key), std::nullopt) << key;
  }
}

}  // namespace
