// TextInjector::ArchivedItem and Archive: the user's clipboard as saved before an insertion.
// Value types.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace TextInjector {

struct ArchivedItem {
  std::map<platform::PasteboardType, platform::PasteboardData> contents;
  bool operator==(const ArchivedItem&) const = default;
};

// The clipboard to put back after a delivery. When it could not be saved, `notSaved` says why
// ("clipboard_too_slow", "clipboard_too_large"), `items` is empty and nothing is put back.
struct Archive {
  std::vector<ArchivedItem> items;
  std::optional<std::string> notSaved;
  bool operator==(const Archive&) const = default;
};

}  // namespace TextInjector
