// DeferredPaste: one delivery of text through the pasteboard, and the lazy provider of its
// plain-text item. Created on the main thread; the provider call-backs run there too, served by
// the main run loop or inside the helper's own pasteboard call. Its own mutex guards its changing
// fields (the completion may still be read from a test's thread); TextInjector's lock, when needed,
// is always taken before it, and neither is held while the completion runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "insertion/archived_item.h"
#include "insertion/clipboard_activity.h"
#include "insertion/outcome.h"
#include "insertion/timing.h"
#include "platform/pasteboard.h"
#include "platform/run_loop.h"

class DeferredPaste final : public platform::PasteboardItemDataProvider,
                            public std::enable_shared_from_this<DeferredPaste> {
 public:
  enum class State { waiting, read, abandoned };
  using Completion = std::function<void(TextInjector::Outcome, TextInjector::Timing)>;

  // Begins the delivery's activity; the state starts as waiting.
  DeferredPaste(std::string text, TextInjector::Archive archived, std::int64_t precheckMs,
                Completion completion);

  const std::string& text() const { return text_; }

  State state() const;
  // Moves from `from` to `to` atomically; false (and no change) when the state is not `from`.
  bool changeState(State from, State to);
  std::int64_t changeCount() const;
  void setChangeCount(std::int64_t changeCount);
  // The clipboard to put back after this delivery; handed over once.
  TextInjector::Archive takeArchived();
  // The activity, handed to the pending restore when the delivery is read.
  ClipboardActivity takeActivity();
  void keysPosted(double uptime, platform::WorkItem timeout);

  // Finishes the reporting: ends the activity on failure, cancels the time-out, calls the
  // completion on this thread. Later calls report nothing.
  void settle(const TextInjector::Outcome& outcome);
  // The time-out step (main queue, 3.0 s after the keys were posted).
  void timeOut();

  void provideDataForType(platform::Pasteboard& pasteboard, platform::PasteboardItem& item,
                          const platform::PasteboardType& type) override;
  void finishedWithDataProvider(platform::Pasteboard& pasteboard) override;

 private:
  const std::string text_;
  const std::int64_t precheckMs_;
  // Why the clipboard this delivery carries could not be saved: every report tells it.
  const std::optional<std::string> clipboardNotSaved_;

  mutable std::mutex mutex_;
  TextInjector::Archive archived_;
  ClipboardActivity activity_;
  std::int64_t changeCount_ = 0;
  State state_ = State::waiting;
  std::optional<platform::WorkItem> timeout_;
  std::optional<double> keyPostedAt_;
  Completion completion_;
};
