// The general pasteboard on the CLIPBOARD selection. The helper's own items stay in this process
// and are converted on request (a lazy item's provider runs when another client asks); another
// owner's content is read target by target with deadlines.
#include "platform/pasteboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "platform/run_loop.h"
#include "platform/x11/clipboard_exit.h"
#include "platform/x11/clipboard_paste.h"
#include "platform/x11/clipboard_types.h"
#include "platform/x11/event_wait.h"
#include "platform/x11/main_connection.h"
#include "platform/x11/paste_read_rule.h"
#include "platform/x11/selection_reader.h"
#include "platform/x11/selection_server.h"
#include "platform/x11/server_time.h"

namespace types = x11::clipboard_types;
using Clock = std::chrono::steady_clock;

namespace {

// Per target of another owner, and for all the reads of one look at its content.
constexpr auto targetTimeout = std::chrono::seconds(1);
constexpr auto snapshotBudget = std::chrono::milliseconds(2500);
constexpr auto managerTimeout = std::chrono::seconds(3);

// Another owner's content as listed at one moment; its data is read on demand and kept.
struct ForeignContent {
  ::Atom selection = None;
  std::int64_t changeCount = 0;
  std::vector<std::string> targets;
  std::vector<platform::PasteboardType> types;
  Clock::time_point budgetEnd;
  bool stalled = false;  // one read timed out: the owner is not answering, so no more waiting
  std::map<platform::PasteboardType, std::optional<platform::PasteboardData>> read;
};

}  // namespace

namespace platform {

class PasteboardItemRef {
 public:
  struct Entry {
    PasteboardType type;
    std::optional<PasteboardData> data;
    std::shared_ptr<PasteboardItemDataProvider> provider;
  };

  std::mutex mutex;
  std::vector<Entry> entries;
  std::shared_ptr<ForeignContent> foreign;  // set on items that show another owner's content
  bool written = false;                     // it went onto the pasteboard once

  Entry* find(const PasteboardType& type) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const Entry& entry) { return entry.type == type; });
    return it == entries.end() ? nullptr : &*it;
  }
};

}  // namespace platform

namespace {

using platform::PasteboardData;
using platform::PasteboardItemRef;
using platform::PasteboardType;
using ItemRefs = std::vector<std::shared_ptr<PasteboardItemRef>>;
using Providers = std::vector<std::shared_ptr<platform::PasteboardItemDataProvider>>;

// Main thread only, as the seam says; the event handlers run there too.
class Clipboard {
 public:
  Clipboard();
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  std::int64_t changeCount();
  std::int64_t clear();
  bool write(const std::vector<platform::PasteboardItem>& items);
  ItemRefs items();
  bool owning();
  std::optional<PasteboardData> readForeign(ForeignContent& content, const PasteboardType& type);
  void handToManager();
  void offerOnPrimary();
  void notePasteChord(unsigned long serial, ::Window focus) {
    pasteRule_.chordPosted(serial, focus);
  }

 private:
  x11::Connection& connection() { return x11::mainConnection(); }
  ::Display* display() { return connection().display(); }
  void absorbPending();
  void onOwnerChange(const XEvent& event);
  void onSelectionClear(const XEvent& event);
  void onRequest(const XEvent& event);
  Providers takeItems();
  void restorePrimary();
  std::shared_ptr<ForeignContent> list(::Atom selection);
  ItemRefs snapshot(::Atom selection);
  ::Time serverTime();
  std::optional<x11::SelectionData> answer(::Atom target, const ItemRefs& items, ::Time since,
                                           const std::function<bool()>& mayProvide);
  void keepSweeping();

  ::Window window_ = None;
  ::Atom clipboard_ = None;
  int fixesEvent_ = 0;
  std::int64_t changeCount_ = 0;
  bool owning_ = false;
  ::Time ownedSince_ = CurrentTime;
  ItemRefs items_;
  // PRIMARY offers items_ while a paste into a window that reads PRIMARY may come, and gets back
  // what it held (primaryArchive_) once they leave.
  bool owningPrimary_ = false;
  ::Time primarySince_ = CurrentTime;
  ItemRefs primaryItems_;
  std::optional<ItemRefs> primaryArchive_;
  x11::PasteReadRule pasteRule_;
  x11::SelectionReader reader_;
  x11::SelectionServer server_;
  std::vector<x11::EventSubscription> subscriptions_;
  bool sweeping_ = false;
};

// A type whose data comes from a provider: the text of a paste.
bool isProvided(PasteboardItemRef& item, const PasteboardType& type) {
  const std::lock_guard lock(item.mutex);
  const auto* entry = item.find(type);
  return entry != nullptr && entry->provider;
}

::Window makeWindow(x11::Connection& connection) {
  ::Display* display = connection.display();
  const ::Window window = XCreateSimpleWindow(display, connection.root(), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  return window;
}

Clipboard& clipboard() {
  static Clipboard shared;
  return shared;
}

void finish(Providers providers) {
  for (auto& provider : providers) {
    platform::MainQueue::async([provider = std::move(provider)] {
      provider->finishedWithDataProvider(platform::Pasteboard::general());
    });
  }
}

Clipboard::Clipboard()
    : window_(makeWindow(x11::mainConnection())),
      clipboard_(x11::mainConnection().atom("CLIPBOARD")),
      pasteRule_(x11::mainConnection()),
      reader_(x11::mainConnection()),
      server_(x11::mainConnection()) {
  int errorBase = 0;
  if (XFixesQueryExtension(display(), &fixesEvent_, &errorBase)) {
    XFixesSelectSelectionInput(display(), window_, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    subscriptions_.push_back(x11::onEvent(window_, fixesEvent_ + XFixesSelectionNotify,
                                          [this](const XEvent& e) { onOwnerChange(e); }));
  }
  subscriptions_.push_back(
      x11::onEvent(window_, SelectionClear, [this](const XEvent& e) { onSelectionClear(e); }));
  subscriptions_.push_back(
      x11::onEvent(window_, SelectionRequest, [this](const XEvent& e) { onRequest(e); }));
  // INCR requestors' deletions arrive on their windows.
  subscriptions_.push_back(x11::onEvent(None, PropertyNotify, [this](const XEvent& e) {
    if (e.xproperty.window != window_) server_.onPropertyNotify(e.xproperty);
  }));
  XFlush(display());
}

Clipboard::~Clipboard() {
  subscriptions_.clear();
  if (x11::mainConnectionAlive()) XDestroyWindow(display(), window_);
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

Providers Clipboard::takeItems() {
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
    primaryArchive_ = owningPrimary_ ? primaryItems_ : snapshot(XA_PRIMARY);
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
  const auto event = x11::waitForEvent(
      connection(),
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window &&
               e.xproperty.atom == property;
      },
      Clock::now() + targetTimeout);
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
  auto content = list(clipboard_);
  if (!content) return {};
  auto item = std::make_shared<PasteboardItemRef>();
  item->foreign = std::move(content);
  return {std::move(item)};
}

// Another owner's targets on `selection`, their data not read yet; nullptr when nobody else owns
// it or the owner does not list them.
std::shared_ptr<ForeignContent> Clipboard::list(::Atom selection) {
  const ::Window owner = XGetSelectionOwner(display(), selection);
  // The round trip brought in the notifications of every change up to this owner: counted
  // now, they cannot pass later for a newer copy than the one listed here.
  absorbPending();
  if (owner == None || owner == window_) return nullptr;
  auto content = std::make_shared<ForeignContent>();
  content->selection = selection;
  content->changeCount = changeCount_;
  const auto now = Clock::now();
  content->budgetEnd = now + snapshotBudget;
  auto offer = reader_.offer(selection, now + targetTimeout);
  content->stalled = offer.stalled;
  for (auto& name : offer.targets) {
    if (const auto type = types::typeForTarget(name);
        type &&
        std::find(content->types.begin(), content->types.end(), *type) == content->types.end()) {
      content->types.push_back(*type);
    }
    content->targets.push_back(std::move(name));
  }
  return content;
}

// Another owner's content on `selection`, read in full now: it is about to lose the selection.
ItemRefs Clipboard::snapshot(::Atom selection) {
  const auto content = list(selection);
  if (!content) return {};
  auto item = std::make_shared<PasteboardItemRef>();
  for (const auto& type : content->types) {
    if (auto data = readForeign(*content, type)) {
      item->entries.push_back(PasteboardItemRef::Entry{type, std::move(data), {}});
    }
  }
  item->written = true;
  if (item->entries.empty()) return {};
  return {std::move(item)};
}

std::optional<PasteboardData> Clipboard::readForeign(ForeignContent& content,
                                                     const PasteboardType& type) {
  if (const auto known = content.read.find(type); known != content.read.end()) {
    return known->second;
  }
  // A newer copy replaced what was listed: its data is not this item's.
  if (content.stalled ||
      (content.selection == clipboard_ && changeCount() != content.changeCount)) {
    return std::nullopt;
  }
  std::optional<PasteboardData> result;
  for (const auto& target : types::readTargetsForType(type, content.targets)) {
    const auto deadline = std::min(Clock::now() + targetTimeout, content.budgetEnd);
    auto data =
        reader_.convert(content.selection, connection().atom(target), CurrentTime, deadline);
    if (!data) {
      if (Clock::now() >= deadline) {
        content.stalled = true;
        break;
      }
      continue;
    }
    if (target == types::latin1Target) {
      const auto text = types::utf8FromLatin1(
          std::string_view(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size()));
      result = PasteboardData(text.begin(), text.end());
    } else {
      result = std::move(data->bytes);
    }
    break;
  }
  content.read.emplace(type, result);
  return result;
}

// The reply to one target of a request for our content.
std::optional<x11::SelectionData> Clipboard::answer(::Atom target, const ItemRefs& items,
                                                    ::Time since,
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
    x11::SelectionData data{XA_ATOM, 32, {}};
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
    return x11::SelectionData{XA_INTEGER, 32, {bytes, bytes + 4}};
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
      return x11::SelectionData{target, 8, std::move(*data)};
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
                                 x11::atOrAfter(request.time, since));
  const ItemRefs items = primary ? primaryItems_ : items_;
  // Decided once per request, at its first provided target.
  std::optional<bool> allowed;
  const auto mayProvide = [&] {
    if (!allowed) allowed = pasteRule_.mayRead(request);
    return *allowed;
  };
  server_.serve(request, [&](::Atom target) -> std::optional<x11::SelectionData> {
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

void Clipboard::handToManager() {
  if (!x11::mainConnectionAlive() || !owning()) return;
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
    const auto event = x11::waitForEvent(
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

}  // namespace

namespace platform {

PasteboardItem::PasteboardItem() : ref_(std::make_shared<PasteboardItemRef>()) {}

bool PasteboardItem::setDataProvider(std::shared_ptr<PasteboardItemDataProvider> provider,
                                     const std::vector<PasteboardType>& types) {
  if (!provider) return false;
  std::shared_ptr<PasteboardItemDataProvider> replaced;  // released after the lock
  const std::lock_guard lock(ref_->mutex);
  if (ref_->foreign) return false;
  for (const auto& type : types) {
    auto* entry = ref_->find(type);
    if (entry == nullptr)
      entry = &ref_->entries.emplace_back(PasteboardItemRef::Entry{type, {}, {}});
    entry->data.reset();
    entry->provider = provider;
  }
  return true;
}

bool PasteboardItem::setData(PasteboardData data, const PasteboardType& type) {
  const std::lock_guard lock(ref_->mutex);
  if (ref_->foreign) return false;
  auto* entry = ref_->find(type);
  if (entry == nullptr) entry = &ref_->entries.emplace_back(PasteboardItemRef::Entry{type, {}, {}});
  entry->data = std::move(data);
  return true;
}

bool PasteboardItem::setString(std::string_view utf8, const PasteboardType& type) {
  return setData(PasteboardData(utf8.begin(), utf8.end()), type);
}

std::vector<PasteboardType> PasteboardItem::types() const {
  const std::lock_guard lock(ref_->mutex);
  if (ref_->foreign) return ref_->foreign->types;
  std::vector<PasteboardType> types;
  for (const auto& entry : ref_->entries) types.push_back(entry.type);
  return types;
}

std::optional<PasteboardData> PasteboardItem::dataForType(const PasteboardType& type) const {
  std::shared_ptr<ForeignContent> foreign;
  std::shared_ptr<PasteboardItemDataProvider> provider;
  {
    const std::lock_guard lock(ref_->mutex);
    foreign = ref_->foreign;
    if (!foreign) {
      const auto* entry = ref_->find(type);
      if (entry == nullptr) return std::nullopt;
      if (entry->data) return entry->data;
      provider = entry->provider;
    }
  }
  if (foreign) {
    if (std::find(foreign->types.begin(), foreign->types.end(), type) == foreign->types.end()) {
      return std::nullopt;
    }
    return clipboard().readForeign(*foreign, type);
  }
  if (!provider) return std::nullopt;
  PasteboardItem self(ref_);
  provider->provideDataForType(Pasteboard::general(), self, type);
  provider.reset();
  const std::lock_guard lock(ref_->mutex);
  const auto* entry = ref_->find(type);
  return entry == nullptr ? std::nullopt : entry->data;
}

Pasteboard& Pasteboard::general() {
  static Pasteboard pasteboard;
  return pasteboard;
}

std::int64_t Pasteboard::changeCount() const { return clipboard().changeCount(); }

std::int64_t Pasteboard::clearContents() { return clipboard().clear(); }

bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  return clipboard().write(items);
}

std::vector<PasteboardItem> Pasteboard::pasteboardItems() const {
  std::vector<PasteboardItem> items;
  for (auto& ref : clipboard().items()) items.emplace_back(std::move(ref));
  return items;
}

bool Pasteboard::setString(std::string_view utf8, const PasteboardType& type) {
  auto& self = clipboard();
  if (!self.owning()) return false;
  auto items = self.items();
  if (items.empty()) {
    PasteboardItem fresh;
    if (!self.write({fresh})) return false;
    return fresh.setString(utf8, type);
  }
  return PasteboardItem(items.front()).setString(utf8, type);
}

std::optional<std::string> Pasteboard::stringForType(const PasteboardType& type) const {
  for (auto& ref : clipboard().items()) {
    const PasteboardItem item(std::move(ref));
    const auto types = item.types();
    if (std::find(types.begin(), types.end(), type) == types.end()) continue;
    const auto data = item.dataForType(type);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
  }
  return std::nullopt;
}

}  // namespace platform

void x11::handClipboardToManager() { clipboard().handToManager(); }

void x11::offerClipboardOnPrimary() { clipboard().offerOnPrimary(); }

void x11::notePasteChord(unsigned long serial, ::Window focus) {
  clipboard().notePasteChord(serial, focus);
}
