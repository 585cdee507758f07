// TextInjector: puts text into the focused application through the general pasteboard and a
// synthetic Command-V, and puts the user's clipboard back afterwards.
// Main thread only: insertViaPasteboard, the restore and materializeBeforeExit, and the provider
// call-backs of DeferredPaste that call deferredRead and forgetDeferred (the pasteboard serves
// them on the main run loop). `restoreLock` still guards the process-wide `deferred` and
// `pendingRestore`: isPasteDeferred is read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "insertion/archived_item.h"
#include "insertion/deferred_paste.h"
#include "insertion/outcome.h"
#include "insertion/timing.h"
#include "platform/pasteboard.h"

namespace TextInjector {

using Completion = DeferredPaste::Completion;

// `text` must not be empty. Returns without waiting for the paste; `completion` runs exactly
// once: before returning when the keys could not be posted, otherwise on the thread that
// settles the delivery.
void insertViaPasteboard(std::string text, std::int64_t precheckMs, Completion completion);

// Whole milliseconds of uptime since `since`, halves rounded away from zero.
std::int64_t elapsedMs(double since);

// The first read of `delivery`'s data: settles it as inserted and schedules the restore.
void deferredRead(const std::shared_ptr<DeferredPaste>& delivery);
// `deferred` no longer names `delivery` (its item left the pasteboard).
void forgetDeferred(const DeferredPaste& delivery);
// Replaces the pasteboard's contents with archived items; an empty archive leaves it empty, and
// one that could not be saved leaves the pasteboard untouched.
void restore(platform::Pasteboard& pasteboard, const Archive& archived);
// End of input: a delivery whose lazy item is still on the pasteboard becomes plain text there.
void materializeBeforeExit();

// Whether a delivery is waiting to be read with its item on the pasteboard (for the focus
// observer, which holds its refreshes back meanwhile).
bool isPasteDeferred();

}  // namespace TextInjector
