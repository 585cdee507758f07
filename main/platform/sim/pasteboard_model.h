// The simulated general pasteboard: items of typed data, a change count and lazy providers.
// The model lives in DesktopState and is touched only under the desktop lock; providers are
// called (and released) only outside it: on the helper's main run loop, or, in the caller-thread
// mode, inside the helper's own call on its own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/pasteboard.h"

namespace platform {

class PasteboardItemRef {
 public:
  struct Entry {
    PasteboardType type;
    std::optional<PasteboardData> data;  // absent: unreadable, or lazy and not provided yet
    bool unreadable = false;
    std::shared_ptr<PasteboardItemDataProvider> provider;  // until the item leaves the pasteboard
    // Another owner's promise: `data` is rendered at the first read, which waits this long.
    std::optional<double> promisedSeconds;

    static Entry of(PasteboardType type) {
      Entry entry;
      entry.type = std::move(type);
      return entry;
    }
  };

  Entry* find(const PasteboardType& type);
  std::vector<Entry> entries;
};

}  // namespace platform

namespace sim {

using ItemRefs = std::vector<std::shared_ptr<platform::PasteboardItemRef>>;
using Providers = std::vector<std::shared_ptr<platform::PasteboardItemDataProvider>>;

// Faults that make pasteboard calls fail, for the paths that must survive them.
struct PasteboardFaults {
  bool refuseProvider = false;     // setDataProvider:forTypes: fails
  bool refuseWrite = false;        // the next writeObjects: fails
  bool freezeChangeCount = false;  // clearContents leaves the change count where it was
};

// Where the helper's own pasteboard calls run its providers and "finished": on its main run loop
// (inline when the caller is the main thread, which would serve it; a clear's "finished" comes
// later), or synchronously on the calling thread as the platform may do in process. Another
// application's reads and copies are always served on the helper's main run loop.
enum class PasteboardCallbacks { mainRunLoop, callerThread };

struct PasteboardModel {
  std::int64_t changeCount = 0;
  PasteboardCallbacks callbacks = PasteboardCallbacks::mainRunLoop;
  // Whether the helper's clearContents made it the owner and nobody took over since: only the
  // owner's writes are accepted, as the pasteboard server refuses a stale writer.
  bool ownedByHelper = false;
  ItemRefs items;
  PasteboardFaults faults;
};

// Items in their description form: type -> text, {"base64": "..."}, {"size": n} (n bytes of
// filler), {"unreadable": true}, or {"promised": any of these, "delayMs": n} (another owner
// renders it at the first read, which waits that long; a promised {"unreadable": true} is an
// owner that never answers). Throws std::invalid_argument on anything else.
ItemRefs pasteboardItemsFromJson(const nlohmann::json& items);
// The description form of the items; a lazy type not provided yet shows as {"lazy": true}, a
// promise not read yet as it was described.
nlohmann::json pasteboardItemsToJson(const ItemRefs& items);

// Replaces every item for another application (a new owner, so the change count moves unless
// frozen and the helper's writes are refused until its next clearContents). Returns the
// providers of the items that left, to be told with notifyProvidersFinished outside the lock.
Providers replacePasteboardItems(PasteboardModel& model, ItemRefs items);
void notifyProvidersFinished(Providers providers);

// While one lives, the calling thread's pasteboard reads are another application's.
class AsAnotherApplication {
 public:
  AsAnotherApplication();
  ~AsAnotherApplication();
  AsAnotherApplication(const AsAnotherApplication&) = delete;
  AsAnotherApplication& operator=(const AsAnotherApplication&) = delete;
};

// Runs `block` on the helper's main run loop (in the common modes) and waits for it; on the main
// thread itself it runs at once, as that thread is the one that would serve it.
void onHelperMainLoopAndWait(const std::function<void()>& block);

// Blocks the calling thread for `seconds`: on the manual clock the time passes with nothing run.
void blockFor(double seconds);

// Waits until every provider call-back submitted so far has run; on the main thread (tests with
// the manual clock) it runs the main loop's pending work instead.
void drainPasteboardCallbacks();

}  // namespace sim
