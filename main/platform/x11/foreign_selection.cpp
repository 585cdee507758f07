#include "platform/x11/foreign_selection.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "platform/x11/clipboard_types.h"
#include "platform/x11/event_wait.h"

namespace x11 {

namespace types = clipboard_types;
using Clock = std::chrono::steady_clock;
using platform::PasteboardData;
using platform::PasteboardItemRef;
using platform::PasteboardType;

namespace {

// Per target, and for all the reads of one look at the content.
constexpr auto targetTimeout = std::chrono::seconds(1);
constexpr auto snapshotBudget = std::chrono::milliseconds(2500);

}  // namespace

ForeignSelection::ForeignSelection(Connection& connection, ::Window own, ::Atom clipboard,
                                   std::function<std::int64_t()> changeCount)
    : connection_(connection),
      own_(own),
      clipboard_(clipboard),
      changeCount_(std::move(changeCount)),
      reader_(connection) {}

std::shared_ptr<ForeignContent> ForeignSelection::list(::Atom selection) {
  const ::Window owner = XGetSelectionOwner(connection_.display(), selection);
  // The round trip brought in the notifications of every change up to this owner: counted
  // now, they cannot pass later for a newer copy than the one listed here.
  const auto changeCount = changeCount_();
  if (owner == None || owner == own_) return nullptr;
  auto content = std::make_shared<ForeignContent>();
  content->selection = selection;
  content->changeCount = changeCount;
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

ItemRefs ForeignSelection::snapshot(::Atom selection) {
  const auto content = list(selection);
  if (!content) return {};
  auto item = std::make_shared<PasteboardItemRef>();
  for (const auto& type : content->types) {
    if (auto data = read(*content, type)) {
      item->entries.push_back(PasteboardItemRef::Entry{type, std::move(data), {}});
    }
  }
  item->written = true;
  if (item->entries.empty()) return {};
  return {std::move(item)};
}

std::optional<PasteboardData> ForeignSelection::read(ForeignContent& content,
                                                     const PasteboardType& type) {
  if (const auto known = content.read.find(type); known != content.read.end()) {
    return known->second;
  }
  // A newer copy replaced what was listed: its data is not this item's.
  if (content.stalled ||
      (content.selection == clipboard_ && changeCount_() != content.changeCount)) {
    return std::nullopt;
  }
  std::optional<PasteboardData> result;
  for (const auto& target : types::readTargetsForType(type, content.targets)) {
    const auto deadline = std::min(Clock::now() + targetTimeout, content.budgetEnd);
    auto data = reader_.convert(content.selection, connection_.atom(target), CurrentTime, deadline);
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

}  // namespace x11
