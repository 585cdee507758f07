// TextInjector::archivePasteboard: saves the user's clipboard before an insertion, within a time
// budget and a size cap. Main thread only: it reads the pasteboard.
#pragma once

#include <cstddef>

#include "insertion/archived_item.h"
#include "platform/pasteboard.h"

namespace TextInjector {

// Reading the clipboard stops once this much time has gone by, and an item may hold at most this
// many bytes of saved data: beyond either the clipboard is not saved at all.
inline constexpr double archiveBudgetSeconds = 0.5;
inline constexpr std::size_t maxArchivedItemBytes = std::size_t{32} << 20;

// Whether data of `type` is saved: plain and rich text, HTML, images, file URLs and the markers
// clipboard tools read. Any other type of an item is left out, and never read.
bool isArchivedType(const platform::PasteboardType& type);

// The archived types of each item, in order. A read of promised data cannot be cut short, so
// `deadline` (uptime) is checked before each read: the time spent is at most the budget plus
// one read. Past the deadline (a read that would start after it, or one that ends after it with
// no data) the archive is "clipboard_too_slow", past the cap "clipboard_too_large", with no items.
Archive archivePasteboard(const platform::Pasteboard& pasteboard, double deadline);

}  // namespace TextInjector
