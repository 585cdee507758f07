#include "readers/utf16_text.h"

#include <algorithm>

#include "platform/text.h"

namespace Utf16Text {

std::u16string_view clip(std::u16string_view text, std::int64_t limit, bool suffix) {
  const auto n = static_cast<std::int64_t>(text.size());
  limit = std::max<std::int64_t>(limit, 0);
  if (limit >= n) return text;
  std::int64_t start = 0;
  std::int64_t end = limit;
  if (suffix) {
    start = n - limit;
    if (isLowSurrogate(text[static_cast<std::size_t>(start)])) ++start;
    end = n;
    if (n > 0 && isHighSurrogate(text[static_cast<std::size_t>(n - 1)])) --end;
  } else if (limit > 0 && isHighSurrogate(text[static_cast<std::size_t>(limit - 1)])) {
    --end;
  }
  end = std::max(end, start);
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::u16string_view slice(std::u16string_view text, std::int64_t from, std::int64_t to) {
  const auto n = static_cast<std::int64_t>(text.size());
  from = std::clamp<std::int64_t>(from, 0, n);
  to = std::clamp<std::int64_t>(to, from, n);
  if (from < to && isLowSurrogate(text[static_cast<std::size_t>(from)])) ++from;
  if (from < to && isHighSurrogate(text[static_cast<std::size_t>(to - 1)])) --to;
  return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

void appendClipped(std::u16string& accumulator, std::initializer_list<std::u16string_view> pieces,
                   std::int64_t limit, bool suffix) {
  limit = std::max<std::int64_t>(limit, 0);
  const auto limitUnits = static_cast<std::size_t>(limit);
  std::size_t added = 0;
  for (const auto piece : pieces) added += piece.size();
  const std::size_t total = accumulator.size() + added;
  if (total <= limitUnits) {
    for (const auto piece : pieces) accumulator.append(piece);
    return;
  }
  if (!suffix) {
    // The head of the whole is its first `limit` units, less a pair cut at the end.
    if (accumulator.size() > limitUnits) accumulator.resize(limitUnits);
    for (const auto piece : pieces) {
      accumulator.append(piece.substr(0, limitUnits - accumulator.size()));
    }
    if (limit > 0 && isHighSurrogate(accumulator.back())) accumulator.pop_back();
    return;
  }
  // The tail of the whole: its last `limit` units, taken from the pieces' end backwards.
  std::u16string tail(limitUnits, u'\0');
  std::size_t need = limitUnits;
  for (auto piece = std::rbegin(pieces); piece != std::rend(pieces) && need > 0; ++piece) {
    const std::size_t take = std::min(need, piece->size());
    std::copy(piece->end() - static_cast<std::ptrdiff_t>(take), piece->end(),
              tail.begin() + static_cast<std::ptrdiff_t>(need - take));
    need -= take;
  }
  if (need > 0) {
    std::copy(accumulator.end() - static_cast<std::ptrdiff_t>(need), accumulator.end(),
              tail.begin());
  }
  std::size_t start = 0;
  std::size_t end = tail.size();
  if (end > 0 && isLowSurrogate(tail.front())) ++start;
  if (end > start && isHighSurrogate(tail.back())) --end;
  accumulator = tail.substr(start, end - start);
}

std::string toUtf8(std::u16string_view text) { return platform::utf8FromUtf16(text); }

}  // namespace Utf16Text
