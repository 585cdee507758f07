// What a pasteboard item holds on X11: the helper's own entries (data, or the provider that
// makes it), or another owner's content listed at one moment. An item's fields are guarded by
// its mutex, so an item may be filled on any thread; a foreign content is the main thread's.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace x11 {

// Another owner's content as listed at one moment; its data is read on demand and kept.
struct ForeignContent {
  ::Atom selection = None;
  std::int64_t changeCount = 0;
  std::vector<std::string> targets;
  std::vector<platform::PasteboardType> types;
  std::chrono::steady_clock::time_point budgetEnd;
  bool stalled = false;  // one read timed out: the owner is not answering, so no more waiting
  std::map<platform::PasteboardType, std::optional<platform::PasteboardData>> read;
};

}  // namespace x11

namespace platform {

class PasteboardItemRef {
 public:
  struct Entry {
    PasteboardType type;
    std::optional<PasteboardData> data;
    std::shared_ptr<PasteboardItemDataProvider> provider;
  };

  std::mutex mutex;
  std::vector<Entry> entries;
  std::shared_ptr<x11::ForeignContent> foreign;  // set on items that show another owner's content
  bool written = false;                          // it went onto the pasteboard once

  Entry* find(const PasteboardType& type) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const Entry& entry) { return entry.type == type; });
    return it == entries.end() ? nullptr : &*it;
  }
};

}  // namespace platform

namespace x11 {

using ItemRefs = std::vector<std::shared_ptr<platform::PasteboardItemRef>>;

}  // namespace x11
