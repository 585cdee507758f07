#include "platform/sim/tap_ops.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sim/control_channel.h"
#include "platform/sim/event_taps.h"

namespace sim {

using nlohmann::json;

json opKey(Desktop&, const json& request) {
  const auto code = request.find("code");
  if (code == request.end() || !code->is_number_integer()) {
    throw OpError("\"code\" must be an integer");
  }
  const auto kind = request.find("kind");
  if (kind == request.end() || !kind->is_string()) {
    throw OpError("\"kind\" must be \"down\", \"up\" or \"flags\"");
  }
  KeyKind keyKind = KeyKind::down;
  if (*kind == "down") {
    keyKind = KeyKind::down;
  } else if (*kind == "up") {
    keyKind = KeyKind::up;
  } else if (*kind == "flags") {
    keyKind = KeyKind::flags;
  } else {
    throw OpError("\"kind\" must be \"down\", \"up\" or \"flags\"");
  }
  platform::EventFlags flags = 0;
  if (const auto it = request.find("flags"); it != request.end()) {
    if (!it->is_number_integer()) throw OpError("\"flags\" must be an integer");
    flags = it->is_number_unsigned() ? it->get<std::uint64_t>()
                                     : static_cast<platform::EventFlags>(it->get<std::int64_t>());
  }
  bool autorepeat = false;
  if (const auto it = request.find("autorepeat"); it != request.end()) {
    if (!it->is_boolean()) throw OpError("\"autorepeat\" must be a boolean");
    autorepeat = it->get<bool>();
  }
  // Codes beyond 64 bits arrive as unsigned JSON numbers; the event field is signed.
  const std::int64_t keyCode = code->is_number_unsigned()
                                   ? static_cast<std::int64_t>(code->get<std::uint64_t>())
                                   : code->get<std::int64_t>();
  return {{"delivered", postKeyEvent(keyCode, keyKind, flags, autorepeat)}};
}

json opClick(Desktop&, const json& request) {
  const auto x = request.find("x");
  const auto y = request.find("y");
  if (x == request.end() || y == request.end() || !x->is_number() || !y->is_number()) {
    throw OpError("\"x\" and \"y\" must be numbers");
  }
  MouseButton button = MouseButton::left;
  if (const auto it = request.find("button"); it != request.end()) {
    if (*it == "left") {
      button = MouseButton::left;
    } else if (*it == "right") {
      button = MouseButton::right;
    } else if (*it == "other") {
      button = MouseButton::other;
    } else {
      throw OpError("\"button\" must be \"left\", \"right\" or \"other\"");
    }
  }
  postClick(x->get<double>(), y->get<double>(), button);
  return json::object();
}

json opDisableTaps(Desktop&, const json& request) {
  const auto reason = request.find("reason");
  if (reason == request.end() || !reason->is_string() ||
      (*reason != "timeout" && *reason != "user-input")) {
    throw OpError("\"reason\" must be \"timeout\" or \"user-input\"");
  }
  bool silent = false;
  if (const auto it = request.find("silent"); it != request.end()) {
    if (!it->is_boolean()) throw OpError("\"silent\" must be a boolean");
    silent = it->get<bool>();
  }
  disableTaps(*reason == "timeout" ? platform::EventType::tapDisabledByTimeout
                                   : platform::EventType::tapDisabledByUserInput,
              silent);
  return json::object();
}

json opInvalidateTaps(Desktop&, const json& request) {
  std::optional<platform::TapLocation> location;
  if (const auto it = request.find("location"); it != request.end()) {
    if (*it == "hid") {
      location = platform::TapLocation::hid;
    } else if (*it == "session") {
      location = platform::TapLocation::session;
    } else if (*it == "annotated-session") {
      location = platform::TapLocation::annotatedSession;
    } else {
      throw OpError("\"location\" must be \"hid\", \"session\" or \"annotated-session\"");
    }
  }
  return {{"invalidated", invalidateTaps(location)}};
}

}  // namespace sim
