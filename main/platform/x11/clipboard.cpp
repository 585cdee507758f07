#include "platform/x11/clipboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/run_loop.h"
#include "platform/x11/client_ids.h"
#include "platform/x11/clipboard_types.h"
#include "platform/x11/event_wait.h"
#include "platform/x11/main_connection.h"
#include "platform/x11/server_time.h"

namespace x11 {

namespace types = clipboard_types;
using Clock = std::chrono::steady_clock;
using platform::PasteboardData;
using platform::PasteboardItemRef;
using platform::PasteboardType;

namespace {

constexpr auto timestampTimeout = std::chrono::seconds(1);
constexpr auto managerTimeout = std::chrono::seconds(3);
// The terminals that need it asked within 1 ms of the owner change here.
constexpr auto targetsWait = std::chrono::milliseconds(300);
constexpr std::size_t targetsAskersKept = 16;

// A type whose data comes from a provider: the text of a paste.
bool isProvided(PasteboardItemRef& item, const PasteboardType& type) {
  const std::lock_guard lock(item.mutex);
  const auto* entry = item.find(type);
  return entry != nullptr && entry->provider;
}

::Window makeWindow(Connection& connection) {
  ::Display* display = connection.display();
  const ::Window window = XCreateSimpleWindow(display, connection.root(), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  return window;
}

void finish(std::vector<std::shared_ptr<platform::PasteboardItemDataProvider>> providers) {
  for (auto& provider : providers) {
    platform::MainQueue::async([provider = std::move(provider)] {
      provider->finishedWithDataProvider(platform::Pasteboard::general());
    });
  }
}

}  // namespace

Clipboard& clipboard() {
  static Clipboard shared;
  return shared;
}

Clipboard::Clipboard()
    : window_(makeWindow(mainConnection())),
      clipboard_(mainConnection().atom("CLIPBOARD")),
      pasteRule_(mainConnection()),
      foreign_(mainConnection(), window_, clipboard_, [this] { return changeCount(); }),
      server_(mainConnection()) {
  int errorBase = 0;
  if (XFixesQueryExtension(display(), &fixesEvent_, &errorBase)) {
    XFixesSelectSelectionInput(display(), window_, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    subscriptions_.push_back(onEvent(window_, fixesEvent_ + XFixesSelectionNotify,
                                     [this](const XEvent& e) { onOwnerChange(e); }));
  }
  subscriptions_.push_back(
      onEvent(window_, SelectionClear, [this](const XEvent& e) { onSelectionClear(e); }));
  subscriptions_.push_back(
      onEvent(window_, SelectionRequest, [this](const XEvent& e) { onRequest(e); }));
  // INCR requestors' deletions arrive on their windows.
  subscriptions_.push_back(onEvent(None, PropertyNotify, [this](const XEvent& e) {
    if (e.xproperty.window != window_) server_.onPropertyNotify(e.xproperty);
  }));
  XFlush(display());
}

Clipboard::~Clipboard() {
  subscriptions_.clear();
  if (mainConnectionAlive()) XDestroyWindow(display(), window_);
}

// Owner changes and losses that Xlib has read but the main loop has not dispatched yet: the
// count must be current whenever it is asked for.
void Clipboard::absorbPending() {
  ::Display* d = display();
  if (connection().broken()) return;
  XEventsQueued(d, QueuedAfterReading);
  struct Match {
    ::Window window;
    int fixesType;
  } match{window_, fixesEvent_ + XFixesSelectionNotify};
  XEvent event;
  while (XCheckIfEvent(
      d, &event,
      [](::Display*, XEvent* e, XPointer argument) -> Bool {
        const auto& m = *reinterpret_cast<Match*>(argument);
        return e->xany.window == m.window && (e->type == m.fixesType || e->type == SelectionClear);
      },
      reinterpret_cast<XPointer>(&match))) {
    if (event.type == SelectionClear) {
      onSelectionClear(event);
    } else {
      onOwnerChange(event);
    }
  }
}

void Clipboard::onOwnerChange(const XEvent& event) {
  const auto& change = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
  if (change.selection != clipboard_) return;
  // Our own clear counted itself already.
  if (change.subtype == XFixesSetSelectionOwnerNotify && change.owner == window_) return;
  ++changeCount_;
}

void Clipboard::onSelectionClear(const XEvent& event) {
  if (event.xselectionclear.selection == XA_PRIMARY && owningPrimary_) {
    if (XGetSelectionOwner(display(), XA_PRIMARY) == window_) return;
    // The user selected something: that selection stays, nothing is given back.
    owningPrimary_ = false;
    primaryItems_.clear();
    primaryArchive_.reset();
    return;
  }
  if (event.xselectionclear.selection != clipboard_ || !owning_) return;
  // A late clear from an earlier ownership must not end the current one.
  if (XGetSelectionOwner(display(), clipboard_) == window_) return;
  owning_ = false;
  finish(takeItems());
}

Clipboard::Providers Clipboard::takeItems() {
  restorePrimary();
  Providers providers;
  for (const auto& item : items_) {
    const std::lock_guard lock(item->mutex);
    for (auto& entry : item->entries) {
      if (entry.provider &&
          std::find(providers.begin(), providers.end(), entry.provider) == providers.end()) {
        providers.push_back(entry.provider);
      }
      entry.provider.reset();
    }
  }
  items_.clear();
  return providers;
}

// The content that leaves CLIPBOARD leaves PRIMARY too, which holds again what it held before.
void Clipboard::restorePrimary() {
  if (!primaryArchive_) return;
  auto archive = std::move(*primaryArchive_);
  primaryArchive_.reset();
  if (!owningPrimary_ || connection().broken()) return;
  if (!archive.empty()) {
    primaryItems_ = std::move(archive);
    return;
  }
  primaryItems_.clear();
  owningPrimary_ = false;
  XSetSelectionOwner(display(), XA_PRIMARY, None, primarySince_);
  XFlush(display());
}

void Clipboard::offerOnPrimary() {
  absorbPending();
  if (!owning_ || items_.empty() || connection().broken()) return;
  if (!primaryArchive_) {
    primaryArchive_ = owningPrimary_ ? primaryItems_ : foreign_.snapshot(XA_PRIMARY);
  }
  if (!owningPrimary_) {
    const ::Time time = serverTime();
    XSetSelectionOwner(display(), XA_PRIMARY, window_, time);
    owningPrimary_ = XGetSelectionOwner(display(), XA_PRIMARY) == window_;
    primarySince_ = time;
    if (!owningPrimary_) {
      primaryArchive_.reset();
      return;
    }
  }
  primaryItems_ = items_;
}

// A server timestamp for ownership: the time of a property change on our own window.
::Time Clipboard::serverTime() {
  const ::Atom property = connection().atom("KESTRIO_TIMESTAMP");
  XChangeProperty(display(), window_, property, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
  XFlush(display());
  const ::Window window = window_;
  const auto event = waitForEvent(
      connection(),
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window &&
               e.xproperty.atom == property;
      },
      Clock::now() + timestampTimeout);
  return event ? event->xproperty.time : CurrentTime;
}

std::int64_t Clipboard::changeCount() {
  absorbPending();
  return changeCount_;
}

std::int64_t Clipboard::clear() {
  absorbPending();
  auto finished = takeItems();
  if (!connection().broken()) {
    const ::Time time = serverTime();
    XSetSelectionOwner(display(), clipboard_, window_, time);
    owning_ = XGetSelectionOwner(display(), clipboard_) == window_;
    ownedSince_ = time;
    pasteRule_.reset();
    targetsAskers_.clear();
    // Changes from before ours, now all read, count before our own.
    absorbPending();
  } else {
    owning_ = false;
  }
  const auto count = ++changeCount_;
  // The seam lets "finished" run inside the clear that removed the item.
  for (auto& provider : finished) {
    provider->finishedWithDataProvider(platform::Pasteboard::general());
    provider.reset();
  }
  return count;
}

bool Clipboard::owning() {
  absorbPending();
  return owning_;
}

bool Clipboard::write(const std::vector<platform::PasteboardItem>& items) {
  if (!owning()) return false;
  for (const auto& item : items) {
    const std::lock_guard lock(item.ref()->mutex);
    if (item.ref()->written || item.ref()->foreign) return false;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (items[i].ref() == items[j].ref()) return false;
    }
  }
  for (const auto& item : items) {
    const std::lock_guard lock(item.ref()->mutex);
    item.ref()->written = true;
    items_.push_back(item.ref());
  }
  return true;
}

ItemRefs Clipboard::items() {
  absorbPending();
  if (owning_) return items_;
  if (connection().broken()) return {};
  auto content = foreign_.list(clipboard_);
  if (!content) return {};
  auto item = std::make_shared<PasteboardItemRef>();
  item->foreign = std::move(content);
  return {std::move(item)};
}

// The reply to one target of a request for our content.
std::optional<SelectionData> Clipboard::answer(::Atom target, const ItemRefs& items, ::Time since,
                                               const std::function<bool()>& mayProvide) {
  const auto name = connection().atomName(target);
  if (name == "TARGETS") {
    std::vector<::Atom> atoms{target, connection().atom("TIMESTAMP"),
                              connection().atom("MULTIPLE")};
    for (const auto& item : items) {
      for (const auto& type : platform::PasteboardItem(item).types()) {
        for (const auto& offered : types::targetsForType(type)) {
          const auto atom = connection().atom(offered);
          if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
        }
      }
    }
    SelectionData data{XA_ATOM, 32, {}};
    for (const auto atom : atoms) {
      const auto item = static_cast<std::uint32_t>(atom);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&item);
      data.bytes.insert(data.bytes.end(), bytes, bytes + 4);
    }
    return data;
  }
  if (name == "TIMESTAMP") {
    const auto time = static_cast<std::uint32_t>(since);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&time);
    return SelectionData{XA_INTEGER, 32, {bytes, bytes + 4}};
  }
  // The first item offering the target answers it (the selection has one item).
  for (const auto& ref : ItemRefs(items)) {
    const platform::PasteboardItem item(ref);
    for (const auto& type : item.types()) {
      const auto offered = types::targetsForType(type);
      if (std::find(offered.begin(), offered.end(), name) == offered.end()) continue;
      if (isProvided(*ref, type) && !mayProvide()) return std::nullopt;
      auto data = item.dataForType(type);  // a lazy item's provider runs here
      if (!data) return std::nullopt;
      if (name == types::latin1Target) {
        const auto latin1 = types::latin1FromUtf8(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        if (!latin1) return std::nullopt;
        data = PasteboardData(latin1->begin(), latin1->end());
      } else if (type == types::concealedType && data->empty()) {
        const std::string_view secret = "secret";
        data = PasteboardData(secret.begin(), secret.end());
      }
      return SelectionData{target, 8, std::move(*data)};
    }
  }
  return std::nullopt;
}

void Clipboard::onRequest(const XEvent& event) {
  const auto& request = event.xselectionrequest;
  const bool primary = request.selection == XA_PRIMARY;
  const bool owned = primary ? owningPrimary_ : owning_ && request.selection == clipboard_;
  const ::Time since = primary ? primarySince_ : ownedSince_;
  const bool current = owned && (request.time == CurrentTime || since == CurrentTime ||
                                 atOrAfter(request.time, since));
  if (!primary && current && targetsAskers_.size() < targetsAskersKept &&
      request.target == connection().atom("TARGETS")) {
    targetsAskers_.push_back(request.requestor);
  }
  const ItemRefs items = primary ? primaryItems_ : items_;
  // Decided once per request, at its first provided target.
  std::optional<bool> allowed;
  const auto mayProvide = [&] {
    if (!allowed) allowed = pasteRule_.mayRead(request);
    return *allowed;
  };
  server_.serve(request, [&](::Atom target) -> std::optional<SelectionData> {
    if (!current) return std::nullopt;
    return answer(target, items, since, mayProvide);
  });
  keepSweeping();
}

// A requestor that stops reading an INCR transfer is dropped after a while.
void Clipboard::keepSweeping() {
  if (sweeping_ || !server_.transferring()) return;
  sweeping_ = true;
  platform::RunLoop::main().after(1.0, platform::RunLoopMode::commonModes, [] {
    auto& self = clipboard();
    self.sweeping_ = false;
    self.server_.dropStalled();
    self.keepSweeping();
  });
}

void Clipboard::awaitTargetsAsked(::Window focus) {
  absorbPending();
  if (!owning_ || focus == None || connection().broken()) return;
  const auto focusClient = clientIdsOf(display(), focus);
  // Without the X Resource extension the asker cannot be told apart: any asker will do.
  const auto asked = [&] {
    return std::any_of(targetsAskers_.begin(), targetsAskers_.end(), [&](::Window requestor) {
      return !focusClient || sameClient(clientIdsOf(display(), requestor), focusClient);
    });
  };
  const auto deadline = Clock::now() + targetsWait;
  const ::Window window = window_;
  const ::Atom targets = connection().atom("TARGETS");
  // Only TARGETS is answered meanwhile: a read of the text (a clipboard manager's) stays queued
  // for after the chord, where the paste rule refuses it as made before the keys.
  while (owning_ && !asked()) {
    const auto event = waitForEvent(
        connection(),
        [&](const XEvent& e) {
          return (e.type == SelectionRequest && e.xselectionrequest.owner == window &&
                  e.xselectionrequest.target == targets) ||
                 (e.type == SelectionClear && e.xselectionclear.window == window);
        },
        deadline);
    if (!event) return;
    if (event->type == SelectionRequest) onRequest(*event);
    if (event->type == SelectionClear) onSelectionClear(*event);
  }
}

void Clipboard::handToManager() {
  if (!mainConnectionAlive() || !owning()) return;
  // Concealed content (a password, the helper's own paste) is meant to vanish, not be kept.
  for (const auto& item : items_) {
    const auto held = platform::PasteboardItem(item).types();
    if (std::find(held.begin(), held.end(), types::concealedType) != held.end()) return;
  }
  const ::Atom manager = connection().atom("CLIPBOARD_MANAGER");
  if (XGetSelectionOwner(display(), manager) == None) return;
  const ::Atom save = connection().atom("SAVE_TARGETS");
  XConvertSelection(display(), manager, save, connection().atom("KESTRIO_SAVE"), window_,
                    CurrentTime);
  XFlush(display());
  const auto deadline = Clock::now() + managerTimeout;
  const ::Window window = window_;
  // The main loop has stopped: the manager's requests are served here until it answers.
  for (;;) {
    const auto event = waitForEvent(
        connection(),
        [&](const XEvent& e) {
          return (e.type == SelectionNotify && e.xselection.requestor == window &&
                  e.xselection.selection == manager) ||
                 (e.type == SelectionRequest && e.xselectionrequest.owner == window) ||
                 (e.type == SelectionClear && e.xselectionclear.window == window) ||
                 (e.type == PropertyNotify && e.xproperty.window != window);
        },
        deadline);
    if (!event || event->type == SelectionNotify) return;
    if (event->type == SelectionRequest) onRequest(*event);
    if (event->type == SelectionClear) onSelectionClear(*event);
    if (event->type == PropertyNotify) server_.onPropertyNotify(event->xproperty);
  }
}

}  // namespace x11
