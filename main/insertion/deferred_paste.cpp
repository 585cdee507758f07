#include "insertion/deferred_paste.h"

#include <utility>

#include "focus/host_input_focus_observer.h"
#include "insertion/paste_hold.h"
#include "insertion/text_injector.h"

DeferredPaste::DeferredPaste(std::string text, TextInjector::Archive archived,
                             std::int64_t precheckMs, Completion completion)
    : text_(std::move(text)),
      precheckMs_(precheckMs),
      clipboardNotSaved_(archived.notSaved),
      archived_(std::move(archived)),
      activity_(ClipboardActivity::begin()),
      completion_(std::move(completion)) {}

DeferredPaste::State DeferredPaste::state() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

bool DeferredPaste::changeState(State from, State to) {
  const std::lock_guard lock(mutex_);
  if (state_ != from) return false;
  state_ = to;
  return true;
}

std::int64_t DeferredPaste::changeCount() const {
  const std::lock_guard lock(mutex_);
  return changeCount_;
}

void DeferredPaste::setChangeCount(std::int64_t changeCount) {
  const std::lock_guard lock(mutex_);
  changeCount_ = changeCount;
}

TextInjector::Archive DeferredPaste::takeArchived() {
  const std::lock_guard lock(mutex_);
  return std::exchange(archived_, {});
}

ClipboardActivity DeferredPaste::takeActivity() {
  const std::lock_guard lock(mutex_);
  return std::move(activity_);
}

void DeferredPaste::keysPosted(double uptime, platform::WorkItem timeout) {
  const std::lock_guard lock(mutex_);
  keyPostedAt_ = uptime;
  timeout_ = std::move(timeout);
}

void DeferredPaste::settle(const TextInjector::Outcome& outcome) {
  Completion completion;
  TextInjector::Timing timing;
  {
    const std::lock_guard lock(mutex_);
    // A consumed delivery's activity travels with its pending restore instead.
    if (!outcome.isInserted()) activity_.end();
    if (timeout_) timeout_->cancel();
    timeout_.reset();
    if (!completion_) return;
    completion = std::exchange(completion_, nullptr);
    timing.precheckMs = precheckMs_;
    if (keyPostedAt_) timing.readWaitMs = TextInjector::elapsedMs(*keyPostedAt_);
  }
  completion(clipboardNotSaved_ ? outcome.withClipboardNotRestored(*clipboardNotSaved_) : outcome,
             timing);
  // The focus refresh and the commands held back while this paste waited run now.
  platform::MainQueue::async([] {
    HostInputFocusObserver::shared().pasteSettled();
    PasteHold::release();
  });
}

void DeferredPaste::timeOut() {
  if (changeState(State::waiting, State::abandoned)) {
    settle(TextInjector::Outcome::failed("paste_not_consumed"));
  }
}

void DeferredPaste::provideDataForType(platform::Pasteboard&, platform::PasteboardItem& item,
                                       const platform::PasteboardType& type) {
  TextInjector::deferredRead(shared_from_this());
  // Every request gets the text, so an abandoned delivery still pastes by hand later.
  item.setString(text_, type);
}

void DeferredPaste::finishedWithDataProvider(platform::Pasteboard&) {
  TextInjector::forgetDeferred(*this);
  if (changeState(State::waiting, State::abandoned)) {
    settle(TextInjector::Outcome::failed("paste_not_consumed"));
  }
}
