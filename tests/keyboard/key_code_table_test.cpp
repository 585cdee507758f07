#include "keyboard/key_code_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(KeyCodeTable, NamesTheNinetyNineKeysWithDistinctNames) {
  const auto& table = KeyCodeTable::table();
  EXPECT_EQ(table.size(), 99u);
  std::set<std::string_view> names;
  for (const auto& [code, name] : table) {
    names.insert(name);
    EXPECT_NE(name.front(), '_') << code;
    EXPECT_FALSE(KeyCodeTable::modifier(code)) << "modifier " << code << " is in the table";
  }
  EXPECT_EQ(names.size(), 99u);
}

TEST(KeyCodeTable, CodesThatAreEasyToGetWrong) {
  const std::vector<std::pair<std::int64_t, std::optional<std::string_view>>> cases = {
      {36, "Return"},
      {76, "KeypadEnter"},
      {90, "F20"},
      {91, "Keypad8"},
      {92, "Keypad9"},
      {64, "F17"},
      {122, "F1"},
      {111, "F12"},
      {0, "A"},
      {29, "0"},
      {50, "Grave"},
      {117, "ForwardDelete"},
      {71, "KeypadClear"},
      {53, "Escape"},
      {57, std::nullopt},   // Caps Lock
      {179, std::nullopt},  // Globe
      {10, std::nullopt},
      {63, std::nullopt},
      {-1, std::nullopt},
      {INT64_MAX, std::nullopt},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(KeyCodeTable::name(code), name) << code;
}

TEST(KeyCodeTable, ModifiersAndTheirFlagBits) {
  const std::vector<std::tuple<std::int64_t, std::string_view, platform::EventFlags, bool>> cases =
      {
          {59, "LeftControl", 0x1, true},   {56, "LeftShift", 0x2, true},
          {60, "RightShift", 0x4, true},    {55, "LeftCommand", 0x8, true},
          {54, "RightCommand", 0x10, true}, {58, "LeftOption", 0x20, true},
          {61, "RightOption", 0x40, true},  {62, "RightControl", 0x2000, true},
          {63, "Fn", 0x800000, false},
      };
  for (const auto& [code, name, flag, inert] : cases) {
    const auto modifier = KeyCodeTable::modifier(code);
    ASSERT_TRUE(modifier) << code;
    EXPECT_EQ(modifier->name, name);
    EXPECT_EQ(modifier->flagBit, flag) << name;
    EXPECT_EQ(KeyCodeTable::isInertModifier(code), inert) << name;
  }
  EXPECT_FALSE(KeyCodeTable::modifier(57));
  EXPECT_FALSE(KeyCodeTable::isInertModifier(57));
  EXPECT_FALSE(KeyCodeTable::isInertModifier(49));
}

TEST(KeyCodeTable, PhysicalSidesExpandOnlyTheFourGenericNamesExactly) {
  using Names = std::vector<std::string>;
  const std::vector<std::pair<std::string, Names>> cases = {
      {"Command", {"LeftCommand", "RightCommand"}},
      {"Shift", {"LeftShift", "RightShift"}},
      {"Control", {"LeftControl", "RightControl"}},
      {"Option", {"LeftOption", "RightOption"}},
      {"option", {"option"}},
      {"LeftOption", {"LeftOption"}},
      {"Fn", {"Fn"}},
      {"__KestrioOtherKey__", {"__KestrioOtherKey__"}},
      {"", {""}},
  };
  for (const auto& [name, sides] : cases) EXPECT_EQ(KeyCodeTable::physicalSides(name), sides);
  EXPECT_EQ(KeyCodeTable::otherKeyName.size(), 19u);
}

TEST(KeyCodeTable, CodesOfNamesRoundTripAndUnknownNamesHaveNone) {
  for (const auto& [code, name] : KeyCodeTable::table()) {
    EXPECT_EQ(KeyCodeTable::code(name), code) << name;
  }
  for (const auto& modifier : KeyCodeTable::modifiers) {
    EXPECT_EQ(KeyCodeTable::code(modifier.name), modifier.keyCode) << modifier.name;
  }
  EXPECT_FALSE(KeyCodeTable::code("Option"));  // a generic name stands for two keys
  EXPECT_FALSE(KeyCodeTable::code(KeyCodeTable::otherKeyName));
  EXPECT_FALSE(KeyCodeTable::code(""));
}

}  // namespace
