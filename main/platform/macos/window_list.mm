// The window server's window list, converted from its property list as it comes.
#include "platform/window_list.h"

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include <utility>

#include "platform/macos/cf_collections.h"
#include "platform/macos/cf_ref.h"
#include "platform/macos/cf_string.h"

namespace platform::windows {

static_assert(kCGWindowListOptionOnScreenOnly == ::kCGWindowListOptionOnScreenOnly);
static_assert(kCGWindowListExcludeDesktopElements == ::kCGWindowListExcludeDesktopElements);
static_assert(nullWindowID == kCGNullWindowID);

namespace {

// The seam names the required window keys by their constants' names; the strings the
// constants hold are the platform's business, so keys are matched by CFEqual.
std::string keyName(CFStringRef key) {
  const std::pair<CFStringRef, std::string_view> known[] = {
      {::kCGWindowNumber, kCGWindowNumber},       {::kCGWindowOwnerPID, kCGWindowOwnerPID},
      {::kCGWindowOwnerName, kCGWindowOwnerName}, {::kCGWindowLayer, kCGWindowLayer},
      {::kCGWindowAlpha, kCGWindowAlpha},         {::kCGWindowBounds, kCGWindowBounds},
  };
  for (const auto& [constant, name] : known) {
    if (CFEqual(key, constant)) return std::string(name);
  }
  return macos::utf8String(key);
}

Property fromCf(CFTypeRef value) {
  if (value == nullptr) return Unrepresented{};
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
  if (type == CFNumberGetTypeID()) {
    const auto number = static_cast<CFNumberRef>(value);
    if (CFNumberIsFloatType(number)) {
      double real = 0;
      CFNumberGetValue(number, kCFNumberFloat64Type, &real);
      return Real{real};
    }
    std::int64_t integer = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &integer);
    return Integer{integer};
  }
  if (type == CFStringGetTypeID()) return macos::utf8String(static_cast<CFStringRef>(value));
  if (type == CFArrayGetTypeID()) {
    PropertyArray items;
    for (const CFTypeRef item : macos::arrayItems(static_cast<CFArrayRef>(value))) {
      items.push_back(fromCf(item));
    }
    return items;
  }
  if (type == CFDictionaryGetTypeID()) {
    PropertyDictionary entries;
    for (const auto& [key, item] : macos::dictionaryEntries(static_cast<CFDictionaryRef>(value))) {
      if (CFGetTypeID(key) != CFStringGetTypeID()) return Unrepresented{};
      entries.push_back({keyName(static_cast<CFStringRef>(key)), fromCf(item)});
    }
    return entries;
  }
  return Unrepresented{};
}

// The scalar values of a dictionary back as CF objects; what CGRectMakeWithDictionary-
// Representation reads is numbers, so nested values are left out.
macos::CfRef<CFTypeRef> toCf(const Property& value) {
  if (const auto* flag = value.get<bool>()) {
    return macos::CfRef<CFTypeRef>::retain(*flag ? kCFBooleanTrue : kCFBooleanFalse);
  }
  if (const auto* integer = value.get<Integer>()) {
    return macos::CfRef<CFTypeRef>::adopt(
        CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &integer->value));
  }
  if (const auto* real = value.get<Real>()) {
    return macos::CfRef<CFTypeRef>::adopt(
        CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &real->value));
  }
  if (const auto* string = value.get<std::string>()) {
    return macos::cfString(*string);
  }
  return {};
}

}  // namespace

std::optional<Property> copyWindowInfo(std::uint32_t option, std::uint32_t relativeToWindow) {
  const auto list =
      macos::CfRef<CFArrayRef>::adopt(CGWindowListCopyWindowInfo(option, relativeToWindow));
  if (!list) return std::nullopt;
  return fromCf(list.get());
}

// Whether CGRectMakeWithDictionaryRepresentation answers false, rather than zeros, for a
// dictionary that lacks one of its keys is not documented.
std::optional<Rect> rectFromDictionaryRepresentation(const Property& dictionary) {
  const auto* entries = dictionary.get<PropertyDictionary>();
  if (entries == nullptr) return std::nullopt;
  std::vector<std::pair<macos::CfRef<CFTypeRef>, macos::CfRef<CFTypeRef>>> converted;
  for (const auto& entry : *entries) {
    macos::CfRef<CFTypeRef> key = macos::cfString(entry.key);
    auto value = toCf(entry.value);
    if (key && value) converted.emplace_back(std::move(key), std::move(value));
  }
  const auto cfDictionary = macos::makeDictionary(converted);
  CGRect rect{};
  if (!cfDictionary || !CGRectMakeWithDictionaryRepresentation(cfDictionary.get(), &rect)) {
    return std::nullopt;
  }
  return Rect{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

}  // namespace platform::windows
