// The window list of the simulated desktop: derived from the applications' windows, front to
// back, or the scene's own "windowList" with its malformed entries passed on as they are.
#include "platform/window_list.h"

#include "platform/sim/desktop.h"

namespace platform::windows {

namespace {

using nlohmann::json;

Property boundsDictionary(double x, double y, double width, double height) {
  return PropertyDictionary{
      {"X", Real{x}}, {"Y", Real{y}}, {"Width", Real{width}}, {"Height", Real{height}}};
}

// JSON as the window server would type it: integers stay integers, fractions are reals.
Property fromJson(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::number_integer:
      return Integer{value.get<std::int64_t>()};
    case json::value_t::number_unsigned:
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return Real{value.get<double>()};
      }
      return Integer{value.get<std::int64_t>()};
    case json::value_t::number_float:
      return Real{value.get<double>()};
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::array: {
      PropertyArray array;
      for (const auto& item : value) array.push_back(fromJson(item));
      return array;
    }
    case json::value_t::object: {
      PropertyDictionary dictionary;
      for (const auto& [key, item] : value.items()) dictionary.push_back({key, fromJson(item)});
      return dictionary;
    }
    default:
      return Unrepresented{};
  }
}

// A scene entry: the schema's short keys become the window server's; "bounds" given as
// [x, y, w, h] numbers becomes its dictionary, any other form is passed on unchanged.
Property entryFromJson(const json& entry) {
  if (!entry.is_object()) return fromJson(entry);
  PropertyDictionary dictionary;
  for (const auto& [key, value] : entry.items()) {
    if (key == "pid") {
      dictionary.push_back({std::string(kCGWindowOwnerPID), fromJson(value)});
    } else if (key == "layer") {
      dictionary.push_back({std::string(kCGWindowLayer), fromJson(value)});
    } else if (key == "alpha") {
      dictionary.push_back({std::string(kCGWindowAlpha), fromJson(value)});
    } else if (key == "bounds") {
      const bool rectangle = value.is_array() && value.size() == 4 && value[0].is_number() &&
                             value[1].is_number() && value[2].is_number() && value[3].is_number();
      dictionary.push_back({std::string(kCGWindowBounds),
                            rectangle
                                ? boundsDictionary(value[0].get<double>(), value[1].get<double>(),
                                                   value[2].get<double>(), value[3].get<double>())
                                : fromJson(value)});
    } else {
      dictionary.push_back({key, fromJson(value)});
    }
  }
  return dictionary;
}

PropertyArray derivedList(const sim::Scene& scene, bool onScreenOnly) {
  PropertyArray list;
  std::int64_t number = 0;
  for (const auto& app : scene.apps) {
    for (const auto& window : app.windows) {
      ++number;
      if (onScreenOnly && window->hidden.value_or(false)) continue;
      PropertyDictionary entry{
          {std::string(kCGWindowNumber), Integer{number}},
          {std::string(kCGWindowOwnerPID), Integer{app.pid}},
          {std::string(kCGWindowOwnerName), app.name},
          {std::string(kCGWindowLayer), Integer{static_cast<std::int64_t>(window->layer)}},
          {std::string(kCGWindowAlpha), Real{window->alpha}},
      };
      if (window->frame) {
        const auto& f = *window->frame;
        entry.push_back(
            {std::string(kCGWindowBounds), boundsDictionary(f.x, f.y, f.width, f.height)});
      }
      list.emplace_back(std::move(entry));
    }
  }
  return list;
}

std::optional<double> numberOf(const Property* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* integer = value->get<Integer>()) return static_cast<double>(integer->value);
  if (const auto* real = value->get<Real>()) return real->value;
  return std::nullopt;
}

}  // namespace

std::optional<Property> copyWindowInfo(std::uint32_t option, std::uint32_t) {
  return sim::Desktop::shared().withState([&](sim::DesktopState& s) -> std::optional<Property> {
    const auto& given = s.scene.windowList;
    if (!given) return derivedList(s.scene, (option & kCGWindowListOptionOnScreenOnly) != 0);
    if (given->is_null()) return std::nullopt;
    if (!given->is_array()) return fromJson(*given);
    PropertyArray list;
    for (const auto& entry : *given) list.push_back(entryFromJson(entry));
    return list;
  });
}

std::optional<Rect> rectFromDictionaryRepresentation(const Property& dictionary) {
  const auto x = numberOf(dictionary.find("X"));
  const auto y = numberOf(dictionary.find("Y"));
  const auto width = numberOf(dictionary.find("Width"));
  const auto height = numberOf(dictionary.find("Height"));
  if (!x || !y || !width || !height) return std::nullopt;
  return Rect{*x, *y, *width, *height};
}

}  // namespace platform::windows
