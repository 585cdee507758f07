#include "platform/x11/clipboard_types.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/pasteboard.h"

namespace x11::clipboard_types {

namespace {

// Types whose conventional MIME name differs from their pasteboard name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> mimeTypes{{
    {"public.png", "image/png"},
    {"public.jpeg", "image/jpeg"},
    {"public.tiff", "image/tiff"},
    {"public.svg-image", "image/svg+xml"},
    {"public.html", "text/html"},
    {"public.rtf", "text/rtf"},
    {"com.adobe.pdf", "application/pdf"},
    {concealedType, concealedTarget},
}};

// Targets that describe or act on the selection instead of holding data.
constexpr std::array<std::string_view, 8> metaTargets{
    "TARGETS",          "MULTIPLE",        "TIMESTAMP", "SAVE_TARGETS",
    "INSERT_SELECTION", "INSERT_PROPERTY", "DELETE",    "TEXT",  // TEXT: an alias, typeless
};

// The other spellings of plain text, all read as the one plain text type.
constexpr std::array<std::string_view, 6> textTargets{
    utf8Target,   mimeUtf8Target, "text/plain;charset=UTF-8",
    latin1Target, "text/plain",   "COMPOUND_TEXT"};

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::vector<std::string> targetsForType(std::string_view type) {
  if (type == platform::pasteboardTypeString) {
    return {std::string(utf8Target), std::string(mimeUtf8Target), std::string(latin1Target)};
  }
  for (const auto& [pasteboardType, mime] : mimeTypes) {
    if (type == pasteboardType) return {std::string(mime)};
  }
  return {std::string(type)};
}

std::optional<std::string> typeForTarget(std::string_view target) {
  if (std::find(metaTargets.begin(), metaTargets.end(), target) != metaTargets.end()) {
    return std::nullopt;
  }
  if (std::find(textTargets.begin(), textTargets.end(), target) != textTargets.end()) {
    return std::string(platform::pasteboardTypeString);
  }
  for (const auto& [pasteboardType, mime] : mimeTypes) {
    if (target == mime) return std::string(pasteboardType);
  }
  return std::string(target);
}

std::vector<std::string> readTargetsForType(std::string_view type,
                                            const std::vector<std::string>& offered) {
  std::vector<std::string> result;
  if (type == platform::pasteboardTypeString) {
    // Spellings whose encoding is known first (UTF-8, Latin-1 for STRING); a bare text/plain,
    // nowadays UTF-8 or ASCII, only when nothing else is offered.
    for (const auto target :
         {utf8Target, mimeUtf8Target, std::string_view("text/plain;charset=UTF-8"), latin1Target,
          std::string_view("text/plain")}) {
      if (contains(offered, target)) result.emplace_back(target);
    }
    return result;
  }
  for (const auto& target : targetsForType(type)) {
    if (contains(offered, target)) result.push_back(target);
  }
  return result;
}

std::optional<std::string> latin1FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      continue;
    }
    // Two-byte sequences C2 80..C3 BF are exactly U+0080..U+00FF; anything longer is beyond.
    if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      out.push_back(static_cast<char>(((byte & 0x1F) << 6) | (next & 0x3F)));
      ++i;
      continue;
    }
    return std::nullopt;
  }
  return out;
}

std::string utf8FromLatin1(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

}  // namespace x11::clipboard_types
