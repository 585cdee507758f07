// The UTF-16 text utility against its rules: clip and slice cut exactly where the rules say,
// never inside a surrogate pair; appendClipped equals clipping the whole; the UTF-8 form is
// valid and decodes back to the input with each lone surrogate as U+FFFD.
//
// Input: one byte of flags, three 16-bit numbers, then the text. Each text byte picks a unit
// from a small alphabet rich in surrogates, or (flag bit 1) two bytes make one raw unit.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "readers/utf16_text.h"

namespace {

using Utf16Text::isHighSurrogate;
using Utf16Text::isLowSurrogate;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::int64_t number(const std::uint8_t* bytes, bool extreme) {
  const auto raw = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
  if (!extreme) return raw;
  if (raw > 0x3FFF) return std::numeric_limits<std::int64_t>::max() - (raw & 0xFF);
  if (raw < -0x3FFF) return std::numeric_limits<std::int64_t>::min() + (-raw & 0xFF);
  return raw;
}

char16_t unitFrom(std::uint8_t b) {
  switch (b >> 6) {
    case 0:
      return static_cast<char16_t>(u'a' + (b & 0x1F));
    case 1:
      return static_cast<char16_t>(0xD800 + (b & 0x3F) * 0x10);  // high
    case 2:
      return static_cast<char16_t>(0xDC00 + (b & 0x3F) * 0x10);  // low
    default:
      return (b & 1) ? u'\uFFFF' : static_cast<char16_t>(0x4E00 + b);
  }
}

// Where `part` (a view into `text`) starts and ends within it.
std::pair<std::size_t, std::size_t> bounds(std::u16string_view text, std::u16string_view part) {
  if (part.empty()) return {0, 0};
  const auto start = static_cast<std::size_t>(part.data() - text.data());
  check(start + part.size() <= text.size());
  return {start, start + part.size()};
}

// A cut at `at` is inside a pair when a high surrogate is followed there by a low one.
bool cutsPair(std::u16string_view text, std::size_t at) {
  return at > 0 && at < text.size() && isHighSurrogate(text[at - 1]) && isLowSurrogate(text[at]);
}

void checkNoSplit(std::u16string_view text, std::u16string_view part) {
  if (part.empty()) return;
  const auto [start, end] = bounds(text, part);
  check(!cutsPair(text, start));
  check(!cutsPair(text, end));
}

void checkClip(std::u16string_view text, std::int64_t limit, bool suffix) {
  const auto got = Utf16Text::clip(text, limit, suffix);
  const auto n = static_cast<std::int64_t>(text.size());
  if (limit >= n) {
    check(got.data() == text.data() && got.size() == text.size());
    return;
  }
  if (limit <= 0) {
    check(got.empty());
    return;
  }
  std::int64_t start = 0;
  std::int64_t end = limit;
  if (suffix) {
    start = n - limit;
    if (isLowSurrogate(text[static_cast<std::size_t>(start)])) ++start;
    end = isHighSurrogate(text[static_cast<std::size_t>(n - 1)]) ? n - 1 : n;
    if (end < start) end = start;
  } else if (isHighSurrogate(text[static_cast<std::size_t>(limit - 1)])) {
    --end;
  }
  check(got == text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  check(static_cast<std::int64_t>(got.size()) <= limit);
  check(static_cast<std::int64_t>(got.size()) >= limit - (suffix ? 2 : 1));
  checkNoSplit(text, got);
}

void checkSlice(std::u16string_view text, std::int64_t from, std::int64_t to) {
  const auto got = Utf16Text::slice(text, from, to);
  const auto n = static_cast<std::int64_t>(text.size());
  std::int64_t f = from < 0 ? 0 : (from > n ? n : from);
  std::int64_t t = to < f ? f : (to > n ? n : to);
  if (f < t && isLowSurrogate(text[static_cast<std::size_t>(f)])) ++f;
  if (f < t && isHighSurrogate(text[static_cast<std::size_t>(t - 1)])) --t;
  check(got == text.substr(static_cast<std::size_t>(f), static_cast<std::size_t>(t - f)));
  checkNoSplit(text, got);
}

void checkAppendClipped(std::u16string_view text, std::size_t cut1, std::size_t cut2,
                        std::int64_t limit, bool suffix) {
  std::u16string accumulator(text.substr(0, cut1));
  const auto second = text.substr(cut1, cut2 - cut1);
  const auto third = text.substr(cut2);
  Utf16Text::appendClipped(accumulator, {second, third}, limit, suffix);
  check(accumulator == Utf16Text::clip(text, limit, suffix));
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

void checkUtf8(std::u16string_view text) {
  const auto utf8 = Utf16Text::toUtf8(text);
  check(validUtf8(utf8));
  std::u16string expected;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      expected += text[i];
      expected += text[++i];
    } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i])) {
      expected += u'\uFFFD';
    } else {
      expected += text[i];
    }
  }
  check(platform::utf16FromUtf8(utf8) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const std::uint8_t flags = data[0];
  const bool suffix = flags & 1;
  const bool rawUnits = flags & 2;
  const bool extreme = flags & 4;
  const std::int64_t a = number(data + 1, extreme);
  const std::int64_t b = number(data + 3, extreme);
  const std::int64_t c = number(data + 5, false);
  data += 7;
  size -= 7;

  std::u16string text;
  if (rawUnits) {
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
  } else {
    for (std::size_t i = 0; i < size; ++i) text += unitFrom(data[i]);
  }

  checkClip(text, a, suffix);
  checkSlice(text, a, b);
  const auto n = text.size();
  const auto cut1 = n == 0 ? 0 : static_cast<std::size_t>(static_cast<std::uint16_t>(c)) % (n + 1);
  const auto cut2 =
      cut1 +
      (n == cut1 ? 0 : static_cast<std::size_t>(static_cast<std::uint16_t>(b)) % (n - cut1 + 1));
  checkAppendClipped(text, cut1, cut2, a, suffix);
  checkUtf8(text);
  return 0;
}
