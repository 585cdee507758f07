// Another owner's content on a selection: its targets listed at one moment, each type's data
// read on first demand within the deadlines, and kept with the listing. Main thread only (the
// main connection's thread); the reader owns its SelectionReader, the listings are shared with
// the items that show them.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/pasteboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/pasteboard_item.h"
#include "platform/x11/selection_reader.h"

namespace x11 {

class ForeignSelection {
 public:
  // `own` is the helper's selection window, whose content is never foreign. `changeCount` gives
  // CLIPBOARD's count, current: a listing of CLIPBOARD reads nothing once it has moved on.
  ForeignSelection(Connection& connection, ::Window own, ::Atom clipboard,
                   std::function<std::int64_t()> changeCount);

  // The targets on `selection`, their data not read yet; nullptr when nobody else owns it or
  // the owner does not list them.
  std::shared_ptr<ForeignContent> list(::Atom selection);
  // The content on `selection`, read in full now: it is about to lose the selection.
  ItemRefs snapshot(::Atom selection);
  // One type of a listing, read once and kept.
  std::optional<platform::PasteboardData> read(ForeignContent& content,
                                               const platform::PasteboardType& type);

 private:
  Connection& connection_;
  ::Window own_;
  ::Atom clipboard_;
  std::function<std::int64_t()> changeCount_;
  SelectionReader reader_;
};

}  // namespace x11
