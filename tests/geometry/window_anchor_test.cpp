// Window choice from the window server's list, on the simulated desktop.
#include "geometry/window_anchor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "captured_output.h"
#include "platform/sim/desktop.h"
#include "protocol/dispatcher.h"

using nlohmann::json;

namespace {

constexpr std::int32_t kNotes = 812;
constexpr std::int32_t kHost = 700;

json found(double x, double y, double w, double h) {
  return {{"found", true}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
}
json notFound(const char* reason) { return {{"found", false}, {"reason", reason}}; }

json window(double x, double y, double w, double h, json extra = json::object()) {
  json entry = {{"pid", kNotes}, {"layer", 0}, {"alpha", 1.0}, {"bounds", {x, y, w, h}}};
  entry.update(extra);
  return entry;
}

// A desktop whose frontmost application is Notes (812), with `windowList` as given.
void loadWithList(json windowList) {
  sim::Desktop::shared().load(
      {{"apps",
        {{{"pid", kNotes}, {"bundleId", "com.example.notes"}, {"frontmost", true}},
         {{"pid", kHost}, {"bundleId", "com.kestrio.app"}},
         {{"pid", 913}, {"bundleId", "com.example.browser"}}}},
       {"windowList", std::move(windowList)}});
}

struct Case {
  const char* name;
  json windowList;
  json expected;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WindowChoice : public ::testing::TestWithParam<Case> {};

TEST_P(WindowChoice, OfTheFrontmostApplication) {
  loadWithList(GetParam().windowList);
  EXPECT_EQ(WindowAnchor::query(std::nullopt, std::nullopt), GetParam().expected);
}

const json kOther = {{"pid", 913}, {"layer", 0}, {"alpha", 1.0}, {"bounds", {0, 0, 1440, 900}}};

INSTANTIATE_TEST_SUITE_P(
    Lists, WindowChoice,
    ::testing::Values(
        Case{"NarrowWindowAlone", json::array({kOther, window(10, 20, 40, 300)}),
             found(10, 20, 40, 300)},
        Case{"LargeWindowBehindANarrowOne",
             json::array({window(10, 20, 40, 300), window(100, 80, 800, 600)}),
             found(100, 80, 800, 600)},
        Case{"FrontmostOfTwoSmallWindows",
             json::array({window(10, 20, 40, 300), window(5, 5, 300, 63)}), found(10, 20, 40, 300)},
        Case{"OtherLayersNeverQualify",
             json::array({window(0, 0, 1440, 24, {{"layer", 25}}),
                          window(0, 0, 500, 500, {{"layer", -1}}),
                          window(100, 80, 800, 600, {{"layer", 3}}), window(10, 20, 40, 300)}),
             found(10, 20, 40, 300)},
        Case{"TransparentWindowsNeverQualify",
             json::array({window(0, 0, 1440, 900, {{"alpha", 0}}),
                          window(0, 0, 1440, 900, {{"alpha", -0.5}}),
                          window(100, 80, 800, 600, {{"alpha", 0.01}})}),
             found(100, 80, 800, 600)},
        Case{"AlphaAbsentOrNotANumberCounts",
             json::array({window(0, 0, 10, 10),
                          json{{"pid", kNotes}, {"layer", 0}, {"bounds", {1, 2, 300, 200}}},
                          window(100, 80, 800, 600)}),
             found(1, 2, 300, 200)},
        Case{"AlphaOfAnotherTypeCounts", json::array({window(1, 2, 300, 200, {{"alpha", "0"}})}),
             found(1, 2, 300, 200)},
        Case{"WindowsUnderTwoPointsAreNoCandidates",
             json::array({window(0, 0, 1.5, 300), window(0, 0, 300, 1), window(7, 8, 2, 2)}),
             found(7, 8, 2, 2)},
        Case{"NoWindowOfTheTarget", json::array({kOther}), notFound("no_window")},
        Case{"EmptyList", json::array(), notFound("no_window")},
        Case{"UnavailableList", nullptr, notFound("unavailable")},
        Case{"ListThatIsNoArray", json::object({{"pid", kNotes}}), notFound("unavailable")},
        Case{"EntryThatIsNoDictionary", json::array({window(100, 80, 800, 600), 5}),
             notFound("unavailable")},
        Case{
            "MalformedEntriesAreSkipped",
            json::array(
                {json{{"layer", 0}, {"bounds", {0, 0, 900, 900}}},
                 window(0, 0, 900, 900, {{"pid", "812"}}), window(0, 0, 900, 900, {{"pid", 812.5}}),
                 json{{"pid", kNotes}, {"bounds", {0, 0, 900, 900}}},
                 window(0, 0, 900, 900, {{"layer", "0"}}), window(0, 0, 900, 900, {{"layer", 0.5}}),
                 json{{"pid", kNotes}, {"layer", 0}},
                 window(0, 0, 900, 900, {{"bounds", "0 0 900 900"}}),
                 window(0, 0, 900, 900, {{"bounds", {{"X", 0}, {"Y", 0}, {"Width", 900}}}}),
                 window(0, 0, 900, 900,
                        {{"bounds", {{"X", 0}, {"Y", 0}, {"Width", 900}, {"Height", "9"}}}}),
                 window(100, 80, 800, 600)}),
            found(100, 80, 800, 600)},
        Case{"BoundsAsADictionaryOfIntegers",
             json::array({window(
                 0, 0, 0, 0, {{"bounds", {{"X", 3}, {"Y", 4}, {"Width", 500}, {"Height", 400}}}})}),
             found(3, 4, 500, 400)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowAnchor, DerivesTheListFromTheApplicationsWindows) {
  sim::Desktop::shared().load(json::parse(R"({
    "apps": [
      {"pid": 812, "frontmost": true, "windows": [
        {"id": "palette", "frame": [0, 0, 40, 300], "layer": 0},
        {"id": "hidden", "frame": [0, 0, 900, 900], "layer": 0, "hidden": true},
        {"id": "main", "frame": [100, 80, 800, 600], "layer": 0, "alpha": 1}]},
      {"pid": 913, "windows": [{"id": "other", "frame": [0, 0, 1440, 900]}]}]})"));
  EXPECT_EQ(WindowAnchor::query(std::nullopt, std::nullopt), found(100, 80, 800, 600));
  EXPECT_EQ(WindowAnchor::query(913, std::nullopt), found(0, 0, 1440, 900));
  EXPECT_EQ(WindowAnchor::query(4242, std::nullopt), notFound("no_window"));
}

TEST(WindowAnchor, TargetChoice) {
  loadWithList(json::array({window(100, 80, 800, 600),
                            json{{"pid", kHost}, {"layer", 0}, {"bounds", {5, 5, 300, 300}}}}));
  EXPECT_EQ(WindowAnchor::query(std::nullopt, kNotes), notFound("self"));
  EXPECT_EQ(WindowAnchor::query(std::nullopt, kHost), found(100, 80, 800, 600));
  // A given pid wins over the exclusion, even when both name the frontmost application.
  EXPECT_EQ(WindowAnchor::query(kNotes, kNotes), found(100, 80, 800, 600));
  EXPECT_EQ(WindowAnchor::query(kHost, kNotes), found(5, 5, 300, 300));

  sim::Desktop::shared().load({{"apps", {{{"pid", kNotes}}}}});
  EXPECT_EQ(WindowAnchor::query(std::nullopt, std::nullopt), notFound("no_frontmost"));
  EXPECT_EQ(WindowAnchor::query(std::nullopt, kNotes), notFound("no_frontmost"));
}

// The command through the dispatcher, as the host sends it.
class AnchorBoundsCommand : public ::testing::Test {
 protected:
  json reply(const json& command) {
    output_.clear();
    dispatch(command.dump());
    const auto lines = output_.messages();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? json() : lines.front();
  }

  CapturedOutput output_;
};

TEST_F(AnchorBoundsCommand, ProcessIdsOutside32BitsOrOfAnotherTypeAreAbsent) {
  loadWithList(json::array({window(100, 80, 800, 600),
                            json{{"pid", kHost}, {"layer", 0}, {"bounds", {5, 5, 300, 300}}}}));
  const auto frontmost = found(100, 80, 800, 600);
  const std::int64_t wrapsToHost = (std::int64_t{1} << 32) + kHost;
  struct {
    json arguments;
    json data;
  } cases[] = {
      {json::object(), frontmost},
      {{{"pid", kHost}}, found(5, 5, 300, 300)},
      {{{"pid", 700.0}}, found(5, 5, 300, 300)},
      {{{"pid", wrapsToHost}}, frontmost},
      {{{"pid", "700"}}, frontmost},
      {{{"pid", 2147483648LL}}, frontmost},
      {{{"pid", -2147483649LL}}, frontmost},
      {{{"excludePid", kNotes}}, notFound("self")},
      {{{"excludePid", (std::int64_t{1} << 32) + kNotes}}, frontmost},
      {{{"excludePid", kNotes}, {"pid", wrapsToHost}}, notFound("self")},
  };
  for (const auto& c : cases) {
    json command = {{"cmd", "anchor-bounds"}, {"id", "a"}};
    command.update(c.arguments);
    SCOPED_TRACE(command.dump());
    EXPECT_EQ(reply(command),
              (json{{"type", "result"}, {"id", "a"}, {"ok", true}, {"data", c.data}}));
  }
}

}  // namespace
