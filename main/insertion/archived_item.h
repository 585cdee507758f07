// TextInjector::ArchivedItem: one saved pasteboard item, its raw bytes per type. A value type.
#pragma once

#include <map>
#include <vector>

#include "platform/pasteboard.h"

namespace TextInjector {

struct ArchivedItem {
  std::map<platform::PasteboardType, platform::PasteboardData> contents;
  bool operator==(const ArchivedItem&) const = default;
};

using Archive = std::vector<ArchivedItem>;

}  // namespace TextInjector
