#include "insertion/text_injector.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "insertion/pasteboard_archive.h"
#include "keyboard/posted_event_mark.h"
#include "platform/clock.h"
#include "platform/event_posting.h"
#include "platform/keyboard_layout.h"
#include "platform/run_loop.h"

namespace TextInjector {

namespace {

using platform::Pasteboard;
using platform::PasteboardItem;
using platform::PasteboardType;

constexpr double pasteTimeoutSeconds = 3.0;
constexpr double restoreDelaySeconds = 0.35;
// The V key of the ANSI layout, for a layout where no key types "v".
constexpr platform::KeyCode fallbackKeyCodeV = 9;

const PasteboardType& stringType() {
  static const PasteboardType type(platform::pasteboardTypeString);
  return type;
}

const PasteboardType& transientType() {
  static const PasteboardType type("org.nspasteboard.TransientType");
  return type;
}

struct PendingRestore {
  Archive archived;
  platform::WorkItem workItem;
  ClipboardActivity activity;
  std::int64_t changeCount = 0;  // of the consumed delivery's item
  std::uint64_t generation = 0;  // which scheduled restore this record belongs to
};

// Lock order: restoreLock, then a delivery's own mutex, then the platform's. Never read
// pasteboard data or clear the pasteboard under restoreLock: the provider and "finished" take
// the lock, and may run on this very thread inside that call, or on a thread the call waits for.
struct Shared {
  std::mutex restoreLock;
  std::shared_ptr<DeferredPaste> deferred;
  std::optional<PendingRestore> pendingRestore;
  std::uint64_t restoreGeneration = 0;
};

Shared& shared() {
  static Shared instance;
  return instance;
}

Archive archiveOfText(const std::string& text) {
  return {{ArchivedItem{{{stringType(), platform::PasteboardData(text.begin(), text.end())}}}}, {}};
}

// Command-V at the HID tap with exactly the Command flag, whatever modifiers the user holds.
// Applications match the shortcut by the character the key types with Command held, so the key
// is looked up in the layout in use now (on Dvorak, code 9 is Command-K). The events carry the
// helper's mark so that its own tap lets them through untouched.
bool postCommandV() {
  const auto source =
      platform::EventSource::create(platform::EventSourceStateID::combinedSessionState);
  if (!source) return false;
  source->setLocalEventsFilterDuringSuppressionState(
      platform::eventFilterMaskPermitLocalMouseEvents |
          platform::eventFilterMaskPermitSystemDefinedEvents,
      platform::EventSuppressionState::suppressionInterval);
  const platform::KeyCode keyV =
      platform::keyboard_layout::commandKeyCode(u'v').value_or(fallbackKeyCodeV);
  const auto down = platform::KeyboardEvent::create(*source, keyV, true);
  const auto up = platform::KeyboardEvent::create(*source, keyV, false);
  if (!down || !up) return false;
  for (const auto& event : {*down, *up}) {
    event.setFlags(platform::eventFlagMaskCommand);
    event.setSourceUserData(kPostedEventMark);
  }
  platform::postEvent(platform::EventPostLocation::hidEventTap, *down);
  platform::postEvent(platform::EventPostLocation::hidEventTap, *up);
  return true;
}

// `cleared` is the change count our clearContents gave: a write refused because another
// application took the pasteboard since leaves that application's newer content alone.
void failBeforeConsumption(DeferredPaste& delivery, Pasteboard& pasteboard, std::int64_t cleared) {
  delivery.settle(Outcome::failed("injection_failed"));
  if (pasteboard.changeCount() == cleared) restore(pasteboard, delivery.takeArchived());
}

void runRestore(std::uint64_t generation, std::int64_t changeCount) {
  std::optional<PendingRestore> taken;
  {
    auto& state = shared();
    const std::lock_guard lock(state.restoreLock);
    if (state.pendingRestore && state.pendingRestore->generation == generation) {
      taken = std::exchange(state.pendingRestore, std::nullopt);
    }
  }
  if (!taken) return;  // superseded by a newer record, which carries its own restore
  auto& pasteboard = Pasteboard::general();
  // Reading does not move the count; any write since the lazy item does, and then it wins.
  if (pasteboard.changeCount() == changeCount) restore(pasteboard, taken->archived);
  taken->activity.end();
}

}  // namespace

void insertViaPasteboard(std::string text, std::int64_t precheckMs, Completion completion) {
  auto& state = shared();
  auto& pasteboard = Pasteboard::general();

  // The clipboard to put back after this delivery.
  Archive archive;
  std::optional<PendingRestore> cancelledRestore;
  std::shared_ptr<DeferredPaste> superseded;
  bool archiveCurrent = false;
  std::int64_t countBefore = 0;
  {
    const std::lock_guard lock(state.restoreLock);
    countBefore = pasteboard.changeCount();
    if (state.pendingRestore) {
      cancelledRestore = std::exchange(state.pendingRestore, std::nullopt);
      cancelledRestore->workItem.cancel();
      // Carried over only while the consumed item is still there: a copy made since is the
      // user's newest clipboard, and bringing the older one back later would lose it.
      if (countBefore == cancelledRestore->changeCount) {
        archive = std::move(cancelledRestore->archived);
      } else {
        archiveCurrent = true;
      }
    } else if (state.deferred && countBefore == state.deferred->changeCount()) {
      const auto previous = std::exchange(state.deferred, nullptr);
      if (previous->changeState(DeferredPaste::State::waiting, DeferredPaste::State::abandoned)) {
        superseded = previous;
        archive = previous->takeArchived();
      } else {
        archive = archiveOfText(previous->text());
      }
    } else {
      archiveCurrent = true;
    }
  }
  if (cancelledRestore) cancelledRestore->activity.end();
  if (superseded) superseded->settle(Outcome::failed("paste_not_consumed"));
  // Another owner's promised data is rendered while this thread waits: one budget for every
  // look at the clipboard below.
  const double archiveDeadline = platform::Clock::uptime() + archiveBudgetSeconds;
  if (archiveCurrent) archive = archivePasteboard(pasteboard, archiveDeadline);
  // A copy made since the pasteboard was looked at is the user's newest clipboard: it is what
  // must come back, and the clear below would otherwise wipe it for good. A few tries, then the
  // newest archive goes.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto now = pasteboard.changeCount();
    if (now == countBefore) break;
    countBefore = now;
    archive = archivePasteboard(pasteboard, archiveDeadline);
  }

  const auto delivery = std::make_shared<DeferredPaste>(std::move(text), std::move(archive),
                                                        precheckMs, std::move(completion));

  PasteboardItem item;
  const auto cleared = pasteboard.clearContents();
  if (!item.setDataProvider(delivery, {stringType()})) {
    failBeforeConsumption(*delivery, pasteboard, cleared);
    return;
  }
  item.setData({}, transientType());

  // Held until the time-out is armed, so a read that comes at once finds the delivery
  // deferred, its keys posted and its time-out there to cancel.
  std::unique_lock lock(state.restoreLock);
  // The write must land on our own clear: a frozen count or another owner since means the item
  // is not (only) ours.
  if (!pasteboard.writeObjects({item}) || cleared <= countBefore ||
      pasteboard.changeCount() != cleared) {
    lock.unlock();
    failBeforeConsumption(*delivery, pasteboard, cleared);
    return;
  }
  delivery->setChangeCount(pasteboard.changeCount());
  state.deferred = delivery;
  if (!postCommandV()) {
    delivery->changeState(DeferredPaste::State::waiting, DeferredPaste::State::abandoned);
    lock.unlock();
    failBeforeConsumption(*delivery, pasteboard, cleared);
    return;
  }
  const std::weak_ptr<DeferredPaste> weak = delivery;
  delivery->keysPosted(platform::Clock::uptime(),
                       platform::MainQueue::after(pasteTimeoutSeconds, [weak] {
                         if (const auto waiting = weak.lock()) waiting->timeOut();
                       }));
}

std::int64_t elapsedMs(double since) {
  const double ms = (platform::Clock::uptime() - since) * 1000.0;
  // Whole nanoseconds first, so binary noise in the uptimes cannot turn an exact half into less.
  return std::llround(std::round(ms * 1e6) / 1e6);
}

void deferredRead(const std::shared_ptr<DeferredPaste>& delivery) {
  auto& state = shared();
  std::optional<PendingRestore> replaced;  // dropped after the lock; its work item finds nothing
  {
    const std::lock_guard lock(state.restoreLock);
    if (!delivery->changeState(DeferredPaste::State::waiting, DeferredPaste::State::read)) return;
    if (state.deferred == delivery) state.deferred.reset();
    const auto generation = ++state.restoreGeneration;
    const auto changeCount = delivery->changeCount();
    replaced = std::exchange(
        state.pendingRestore,
        PendingRestore{delivery->takeArchived(),
                       platform::MainQueue::after(
                           restoreDelaySeconds,
                           [generation, changeCount] { runRestore(generation, changeCount); }),
                       delivery->takeActivity(), changeCount, generation});
  }
  delivery->settle(Outcome::inserted());
}

void forgetDeferred(const DeferredPaste& delivery) {
  auto& state = shared();
  std::shared_ptr<DeferredPaste> forgotten;
  const std::lock_guard lock(state.restoreLock);
  if (state.deferred.get() == &delivery) forgotten = std::exchange(state.deferred, nullptr);
}

void restore(Pasteboard& pasteboard, const Archive& archived) {
  // Nothing was saved: the dictated text is better left than an empty pasteboard.
  if (archived.notSaved) return;
  pasteboard.clearContents();
  if (archived.items.empty()) return;
  std::vector<PasteboardItem> items;
  for (const auto& saved : archived.items) {
    PasteboardItem item;
    for (const auto& [type, bytes] : saved.contents) item.setData(bytes, type);
    items.push_back(std::move(item));
  }
  pasteboard.writeObjects(items);
}

void materializeBeforeExit() {
  auto& state = shared();
  auto& pasteboard = Pasteboard::general();
  std::shared_ptr<DeferredPaste> delivery;
  {
    const std::lock_guard lock(state.restoreLock);
    delivery = state.deferred;
    if (!delivery || delivery->state() == DeferredPaste::State::read) return;
    if (pasteboard.changeCount() != delivery->changeCount()) return;
    // One that timed out is abandoned already: its reply has gone, only its text is kept.
    delivery->changeState(DeferredPaste::State::waiting, DeferredPaste::State::abandoned);
  }
  // Outside the lock: the clear may call "finished" right here, and that takes the lock. A
  // read that comes in between finds the delivery abandoned and gets the same text.
  pasteboard.clearContents();
  pasteboard.setString(delivery->text(), stringType());
  delivery->settle(Outcome::failed("paste_not_consumed"));
}

bool isPasteDeferred() {
  auto& state = shared();
  const std::lock_guard lock(state.restoreLock);
  // An abandoned delivery may stay deferred until its item leaves the pasteboard; only a
  // waiting one holds the focus observer back.
  return state.deferred != nullptr && state.deferred->state() == DeferredPaste::State::waiting;
}

}  // namespace TextInjector
