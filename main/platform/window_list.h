// The window server's list of windows (CGWindowListCopyWindowInfo) and the bounds dictionary
// conversion (CGRectMakeWithDictionaryRepresentation). Any thread.
// The list comes back as the property list the window server gives, typed but unchecked, so
// that callers meet absent keys and values of unexpected types as the platform hands them over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::windows {

inline constexpr std::uint32_t kCGWindowListOptionOnScreenOnly = 1u << 0;
inline constexpr std::uint32_t kCGWindowListExcludeDesktopElements = 1u << 4;
// kCGNullWindowID, under a name of its own: the platform's is a macro.
inline constexpr std::uint32_t nullWindowID = 0;

inline constexpr std::string_view kCGWindowNumber = "kCGWindowNumber";
inline constexpr std::string_view kCGWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr std::string_view kCGWindowOwnerName = "kCGWindowOwnerName";
inline constexpr std::string_view kCGWindowLayer = "kCGWindowLayer";
inline constexpr std::string_view kCGWindowAlpha = "kCGWindowAlpha";
inline constexpr std::string_view kCGWindowBounds = "kCGWindowBounds";

struct Integer {  // a CFNumber of an integer type
  std::int64_t value = 0;
};
struct Real {  // a CFNumber of a floating-point type
  double value = 0;
};
// A value of a type this vocabulary does not carry (data, dates, a dictionary whose keys are
// not all strings).
struct Unrepresented {};

class Property;
struct DictionaryEntry;
using PropertyArray = std::vector<Property>;
using PropertyDictionary = std::vector<DictionaryEntry>;  // string keys, in no particular order

// One property-list value.
class Property {
 public:
  using Variant = std::variant<Unrepresented, bool, Integer, Real, std::string, PropertyArray,
                               PropertyDictionary>;
  template <class T>
  Property(T value) : variant_(std::move(value)) {}  // NOLINT: implicit like a CFTypeRef

  template <class T>
  const T* get() const {
    return std::get_if<T>(&variant_);
  }
  const Variant& variant() const { return variant_; }
  // The value under `key` when this is a dictionary holding it.
  const Property* find(std::string_view key) const;

 private:
  Variant variant_;
};

struct DictionaryEntry {
  std::string key;
  Property value;
};

inline const Property* Property::find(std::string_view key) const {
  const auto* dictionary = get<PropertyDictionary>();
  if (dictionary == nullptr) return nullptr;
  for (const auto& entry : *dictionary) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// nullopt when the window server gives no list at all.
std::optional<Property> copyWindowInfo(std::uint32_t option, std::uint32_t relativeToWindow);

struct Rect {  // CGRect as the dictionary holds it, not standardised
  double x = 0, y = 0, width = 0, height = 0;
};
// nullopt when `dictionary` is no dictionary with numbers under "X", "Y", "Width" and "Height".
std::optional<Rect> rectFromDictionaryRepresentation(const Property& dictionary);

}  // namespace platform::windows
