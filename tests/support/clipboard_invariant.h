// The clipboard invariant in the pasteboard's description form (the control op "pasteboard"):
// what the user may find on the pasteboard at any moment around an insertion.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace clipboard_invariant {

// What a restore of `items` can give back: types that cannot be read are left out.
inline nlohmann::json readable(const nlohmann::json& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : items) {
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [type, value] : item.items()) {
      if (value != nlohmann::json{{"unreadable", true}}) kept[type] = value;
    }
    out.push_back(kept);
  }
  return out;
}

// One item of plain text (still lazy, or one of the `dictated` texts) and the transient marker.
inline bool isDictated(const nlohmann::json& items, const std::set<std::string>& dictated) {
  if (items.size() != 1 || !items[0].contains("public.utf8-plain-text")) return false;
  for (const auto& [type, value] : items[0].items()) {
    if (type == "org.nspasteboard.TransientType") continue;
    if (type != "public.utf8-plain-text") return false;
    if (value == nlohmann::json{{"lazy", true}}) continue;
    if (!value.is_string() || !dictated.contains(value.get<std::string>())) return false;
  }
  return true;
}

// The user's latest own content (as copied, or as a restore gives it back) or a dictated text.
inline bool holds(const nlohmann::json& items, const nlohmann::json& latestCopy,
                  const std::set<std::string>& dictated) {
  return items == latestCopy || items == readable(latestCopy) || isDictated(items, dictated);
}

// Clipboards a user copies besides plain text: nothing at all, rich text, several items with a
// type whose data cannot be read.
inline std::vector<nlohmann::json> userCopies() {
  using nlohmann::json;
  return {json::array(),
          json::array({{{"public.html", "<i>styled</i>"}, {"public.utf8-plain-text", "styled"}}}),
          json::array({{{"public.png", {{"base64", "iVBORw0KGgo="}}}},
                       {{"com.example.private", {{"unreadable", true}}},
                        {"public.utf8-plain-text", "with a secret"}}})};
}

}  // namespace clipboard_invariant
