// The general pasteboard on the CLIPBOARD selection. The helper's own items stay in this process
// and are converted on request (a lazy item's provider runs when another client asks); another
// owner's content is read target by target with deadlines. The clipboard (clipboard.h) serves
// the helper's content, ForeignSelection (foreign_selection.h) reads another owner's.
#include "platform/pasteboard.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/x11/clipboard.h"
#include "platform/x11/clipboard_exit.h"
#include "platform/x11/clipboard_paste.h"
#include "platform/x11/pasteboard_item.h"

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
  std::shared_ptr<x11::ForeignContent> foreign;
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
    return x11::clipboard().readForeign(*foreign, type);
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

std::int64_t Pasteboard::changeCount() const { return x11::clipboard().changeCount(); }

std::int64_t Pasteboard::clearContents() { return x11::clipboard().clear(); }

bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  return x11::clipboard().write(items);
}

std::vector<PasteboardItem> Pasteboard::pasteboardItems() const {
  std::vector<PasteboardItem> items;
  for (auto& ref : x11::clipboard().items()) items.emplace_back(std::move(ref));
  return items;
}

bool Pasteboard::setString(std::string_view utf8, const PasteboardType& type) {
  auto& self = x11::clipboard();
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
  for (auto& ref : x11::clipboard().items()) {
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

void x11::awaitTargetsAsked(::Window focus) { clipboard().awaitTargetsAsked(focus); }

void x11::notePasteChord(unsigned long serial, ::Window focus) {
  clipboard().notePasteChord(serial, focus);
}
