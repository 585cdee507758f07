#include "platform/atspi/focus_search.h"

#include <atspi/atspi-constants.h>

#include <deque>
#include <set>
#include <string>
#include <utility>

#include "platform/atspi/atspi_calls.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_events.h"

namespace atspi {

using dbus::ObjectRef;
using platform::ax::AXError;
using platform::ax::Read;

namespace {

constexpr std::size_t kFocusSearchLimit = 2000;

Read fail(AXError error) { return Read{error, std::nullopt}; }
Read ok(platform::ax::Value value) { return Read{AXError::success, std::move(value)}; }
Read noValue() { return fail(AXError::noValue); }

}  // namespace

// Its windows, the active ones first, searched breadth first through what is shown. Qt also
// marks the current tab and a text view's viewport focused, so a focused editable element wins
// over the first focused one.
std::optional<ObjectRef> searchFocus(const ObjectRef& root, Deadline deadline) {
  const auto windows = childrenOf(root, deadline);
  if (!windows) return std::nullopt;
  std::deque<ObjectRef> queue;
  for (const auto& window : *windows) {
    const auto states = statesOf(window, deadline);
    if (states && states->has(ATSPI_STATE_ACTIVE)) {
      queue.push_front(window);
    } else {
      queue.push_back(window);
    }
  }
  std::optional<ObjectRef> firstFocused;
  std::set<std::pair<std::string, std::string>> seen;
  while (!queue.empty() && seen.size() < kFocusSearchLimit && Clock::now() < deadline) {
    ObjectRef object = std::move(queue.front());
    queue.pop_front();
    if (!seen.emplace(object.name, object.path).second) continue;
    const auto states = statesOf(object, deadline);
    if (!states) continue;
    if (states->has(ATSPI_STATE_FOCUSED)) {
      if (states->has(ATSPI_STATE_EDITABLE)) return object;
      if (!firstFocused) firstFocused = object;
    }
    // GTK 4 never sets "showing"; its hidden widgets still lack "visible".
    if (!states->has(ATSPI_STATE_SHOWING) && !states->has(ATSPI_STATE_VISIBLE)) continue;
    if (auto children = childrenOf(object, deadline)) {
      for (auto& child : *children) queue.push_back(std::move(child));
    }
  }
  return firstFocused;
}

// GTK 4 names objects in its events before it answers for them: one that does not answer yet is
// passed over, and searched for again later. Its role, read to tell, stays with the element.
std::optional<Read> announcedFocus(std::optional<std::int32_t> pid, Deadline deadline) {
  const auto last = lastFocused();
  if (!last) return std::nullopt;
  const auto owner = pidOf(last->name, deadline);
  if (!owner || (pid && *owner != *pid)) return std::nullopt;
  AXError error = AXError::failure;
  const auto role = roleOfObject(*last, deadline, &error);
  if (!role) {
    if (error == AXError::cannotComplete) return fail(error);
    searchFocusLater(last->name);
    return std::nullopt;
  }
  auto element = elementFor(*last, deadline);
  if (!element) return std::nullopt;
  element->ref()->role.store(*role, std::memory_order_relaxed);
  return ok(std::move(*element));
}

Read applicationFocus(std::int32_t pid, Deadline deadline) {
  if (auto announced = announcedFocus(pid, deadline)) return std::move(*announced);
  const auto root = rootOf(pid, deadline);
  if (!root) return noValue();
  if (Clock::now() >= deadline) return fail(AXError::cannotComplete);
  auto found = searchFocus(*root, deadline);
  if (!found && Clock::now() >= deadline) {
    searchFocusLater(root->name);
    return fail(AXError::cannotComplete);
  }
  return elementRead(std::move(found), deadline);
}

}  // namespace atspi
