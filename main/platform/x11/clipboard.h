// The CLIPBOARD selection as the helper keeps it: its change count, and the helper's own content
// served on request (offered on PRIMARY before a paste that reads it, handed to a clipboard
// manager at exit); another owner's content is read through ForeignSelection. Main thread only,
// the event handlers included; the clipboard owns its window, its items' providers until they
// are finished, and its reader and server.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/foreign_selection.h"
#include "platform/x11/main_connection.h"
#include "platform/x11/paste_read_rule.h"
#include "platform/x11/pasteboard_item.h"
#include "platform/x11/selection_server.h"

namespace x11 {

class Clipboard {
 public:
  Clipboard();
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  std::int64_t changeCount();
  std::int64_t clear();
  bool write(const std::vector<platform::PasteboardItem>& items);
  // The helper's items while it owns CLIPBOARD, else one item listing the other owner's.
  ItemRefs items();
  bool owning();
  std::optional<platform::PasteboardData> readForeign(ForeignContent& content,
                                                      const platform::PasteboardType& type) {
    return foreign_.read(content, type);
  }
  void handToManager();
  void offerOnPrimary();
  void awaitTargetsAsked(::Window focus);
  void notePasteChord(unsigned long serial, ::Window focus) {
    pasteRule_.chordPosted(serial, focus);
  }

 private:
  using Providers = std::vector<std::shared_ptr<platform::PasteboardItemDataProvider>>;

  Connection& connection() { return mainConnection(); }
  ::Display* display() { return connection().display(); }
  void absorbPending();
  void onOwnerChange(const XEvent& event);
  void onSelectionClear(const XEvent& event);
  void onRequest(const XEvent& event);
  Providers takeItems();
  void restorePrimary();
  ::Time serverTime();
  std::optional<SelectionData> answer(::Atom target, const ItemRefs& items, ::Time since,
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
  PasteReadRule pasteRule_;
  ForeignSelection foreign_;
  SelectionServer server_;
  std::vector<EventSubscription> subscriptions_;
  bool sweeping_ = false;
  // Who asked for the TARGETS of the current ownership of CLIPBOARD (a few, the first ones).
  std::vector<::Window> targetsAskers_;
};

// The one clipboard, made on first use.
Clipboard& clipboard();

}  // namespace x11
