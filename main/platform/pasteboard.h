// The general pasteboard: items of typed data, change count, lazy data providers.
// Main thread only: NSPasteboard is not safe to use from other threads.
//
// Call-backs: a lazy provider's provideDataForType and finishedWithDataProvider run on the main
// thread. Another application's read of the helper's lazy item is served by the helper's main
// run loop (in the common modes), and so is "finished" once another application takes the
// pasteboard. For the helper's own call they may run synchronously inside that call: a read of
// the helper's own lazy item (dataForType, stringForType) calls the provider, and clearContents
// or a write that replaces the item calls "finished". So never make a pasteboard call while
// holding a lock that a provider or "finished" takes.
//
// While another application waits for the data its own main thread is blocked in that read, and
// the read waits for the helper's main run loop: nothing on the main thread may wait on that
// application meanwhile (an accessibility call into it stalls for the whole messaging time-out).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A pasteboard type (a uniform type identifier).
using PasteboardType = std::string;
// The raw bytes of one type of one item.
using PasteboardData = std::vector<std::uint8_t>;

// NSPasteboardTypeString: UTF-8 plain text.
inline constexpr std::string_view pasteboardTypeString = "public.utf8-plain-text";

class Pasteboard;
class PasteboardItem;

// NSPasteboardItemDataProvider. The pasteboard holds the provider strongly until it has called
// finishedWithDataProvider, which it does once every type the provider promised has been
// provided, or once the provider's item has left the pasteboard (possibly inside the
// clearContents or write that removed it, on that caller's thread). A provider whose item was
// refused by writeObjects is held no longer than the item's handles and is not told.
class PasteboardItemDataProvider {
 public:
  // The pasteboard needs the data of `type` for `item` now; answer with item.setData/setString.
  virtual void provideDataForType(Pasteboard& pasteboard, PasteboardItem& item,
                                  const PasteboardType& type) = 0;
  virtual void finishedWithDataProvider(Pasteboard& pasteboard) = 0;

 protected:
  ~PasteboardItemDataProvider() = default;
};

class PasteboardItemRef;  // the implementation's item

// NSPasteboardItem: a handle; copies name the same item.
class PasteboardItem {
 public:
  PasteboardItem();  // a new, empty item
  explicit PasteboardItem(std::shared_ptr<PasteboardItemRef> ref) : ref_(std::move(ref)) {}

  // setDataProvider:forTypes:; false when the provider is refused.
  bool setDataProvider(std::shared_ptr<PasteboardItemDataProvider> provider,
                       const std::vector<PasteboardType>& types);
  bool setData(PasteboardData data, const PasteboardType& type);
  bool setString(std::string_view utf8, const PasteboardType& type);
  std::vector<PasteboardType> types() const;
  // nullopt when the type is absent, unreadable, or its provider gave nothing.
  std::optional<PasteboardData> dataForType(const PasteboardType& type) const;

  const std::shared_ptr<PasteboardItemRef>& ref() const { return ref_; }

 private:
  std::shared_ptr<PasteboardItemRef> ref_;
};

// NSPasteboard.
class Pasteboard {
 public:
  static Pasteboard& general();

  std::int64_t changeCount() const;
  // Empties the pasteboard and takes ownership of it; returns the new change count.
  std::int64_t clearContents();
  // writeObjects: appends the items; false when the write is refused, and when one of the items
  // is on a pasteboard already (the platform raises an exception for it, which ends here).
  // Give it new items.
  bool writeObjects(const std::vector<PasteboardItem>& items);
  std::vector<PasteboardItem> pasteboardItems() const;
  // setString:forType: on the pasteboard's first item (after clearContents).
  bool setString(std::string_view utf8, const PasteboardType& type);
  // stringForType: the first item holding the type, as UTF-8.
  std::optional<std::string> stringForType(const PasteboardType& type) const;

 private:
  Pasteboard() = default;
};

}  // namespace platform
