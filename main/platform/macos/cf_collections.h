// CFArray and CFDictionary between their CF form and vectors. Any thread.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <utility>
#include <vector>

#include "platform/macos/cf_ref.h"

namespace platform::macos {

// The items, borrowed from the array.
inline std::vector<CFTypeRef> arrayItems(CFArrayRef array) {
  std::vector<CFTypeRef> items(static_cast<std::size_t>(CFArrayGetCount(array)));
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i] = CFArrayGetValueAtIndex(array, static_cast<CFIndex>(i));
  }
  return items;
}

// The key and value pairs, borrowed from the dictionary, in no particular order.
inline std::vector<std::pair<CFTypeRef, CFTypeRef>> dictionaryEntries(CFDictionaryRef dictionary) {
  const auto count = static_cast<std::size_t>(CFDictionaryGetCount(dictionary));
  std::vector<const void*> keys(count);
  std::vector<const void*> values(count);
  CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
  std::vector<std::pair<CFTypeRef, CFTypeRef>> entries(count);
  for (std::size_t i = 0; i < count; ++i) entries[i] = {keys[i], values[i]};
  return entries;
}

// A CFArray retaining `items` (none of them null).
inline CfRef<CFArrayRef> makeArray(const std::vector<CfRef<CFTypeRef>>& items) {
  std::vector<const void*> refs;
  refs.reserve(items.size());
  for (const auto& item : items) refs.push_back(item.get());
  return CfRef<CFArrayRef>::adopt(CFArrayCreate(
      kCFAllocatorDefault, refs.data(), static_cast<CFIndex>(refs.size()), &kCFTypeArrayCallBacks));
}

// A CFDictionary retaining `entries` (no key or value null).
inline CfRef<CFDictionaryRef> makeDictionary(
    const std::vector<std::pair<CfRef<CFTypeRef>, CfRef<CFTypeRef>>>& entries) {
  std::vector<const void*> keys;
  std::vector<const void*> values;
  keys.reserve(entries.size());
  values.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    keys.push_back(key.get());
    values.push_back(value.get());
  }
  return CfRef<CFDictionaryRef>::adopt(CFDictionaryCreate(
      kCFAllocatorDefault, keys.data(), values.data(), static_cast<CFIndex>(keys.size()),
      &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

}  // namespace platform::macos
