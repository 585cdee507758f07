#include "platform/atspi/atspi_events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/atspi/atspi_bus.h"

namespace atspi {

namespace {

// A connection without a descriptor (no transport here has none) is polled.
constexpr int kPollWithoutDescriptorMs = 100;
constexpr auto kRegisterTimeout = std::chrono::milliseconds(1000);
constexpr auto kSearchFor = std::chrono::seconds(20);
constexpr auto kSearchAgainAfter = std::chrono::milliseconds(500);

// The events applications send only while someone listens for them, and the match rules that
// bring them to this connection.
constexpr const char* kEvents[] = {"object:state-changed:focused", "window:activate"};
constexpr const char* kMatches[] = {
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='focused'",
    "type='signal',interface='org.a11y.atspi.Event.Window',member='Activate'"};

// Wakes the event thread from its wait on the bus: to stop, or to look at a new errand.
class Wake {
 public:
  Wake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;
  ~Wake() {
    if (fd_ >= 0) ::close(fd_);
  }
  int descriptor() const { return fd_; }
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
  }
  void clear() const {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

class Events {
 public:
  ~Events() {
    stopping_.store(true);
    wake_.signal();
    if (thread_.joinable()) thread_.join();
  }

  void follow() {
    const std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
      if (running_.load()) return;
      thread_.join();  // its bus went away; follow the one there is now
    }
    const auto address = busAddress();
    if (!address) return;
    auto connection = dbus::connectAddress(*address, kRegisterTimeout);
    if (!connection) return;
    for (const char* match : kMatches) dbus_bus_add_match(connection.get(), match, nullptr);
    if (!dbus_connection_add_filter(connection.get(), &Events::filter, this, nullptr)) return;
    running_.store(true);
    thread_ = std::thread([this, connection] { run(connection); });
  }

  std::optional<dbus::ObjectRef> focused() const {
    const std::lock_guard lock(mutex_);
    return focused_;
  }

  void setHandler(EventHandler handler) {
    const std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  void setSearch(FocusSearch search) {
    const std::lock_guard lock(mutex_);
    search_ = std::move(search);
    // Errands may have been queued before there was a search to run them.
    wake_.signal();
  }

  void searchLater(const std::string& busName) {
    const std::lock_guard lock(mutex_);
    if (!running_.load()) return;
    const auto now = Clock::now();
    if (searches_.try_emplace(busName, Errand{now, now}).second) wake_.signal();
  }

 private:
  // The registry's method took the event name alone before it took properties and a bus name.
  static void registerEvent(DBusConnection& connection, const char* event) {
    auto message = dbus::methodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                    "org.a11y.atspi.Registry", "RegisterEvent");
    DBusMessageIter args;
    dbus_message_iter_init_append(message.get(), &args);
    DBusMessageIter properties;
    const char* noName = "";
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &event);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &properties);
    dbus_message_iter_close_container(&args, &properties);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &noName);
    if (dbus::call(connection, message, kRegisterTimeout).ok()) return;
    auto older = dbus::methodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                  "org.a11y.atspi.Registry", "RegisterEvent");
    dbus_message_append_args(older.get(), DBUS_TYPE_STRING, &event, DBUS_TYPE_INVALID);
    dbus::call(connection, older, kRegisterTimeout);
  }

  void run(dbus::Connection connection) {
    // The focus searches made here go over this thread's own connection.
    const ThreadConnection own(connection);
    // Here, not in follow(): the registry's answers would otherwise hold up the main thread at
    // the helper's start.
    for (const char* event : kEvents) registerEvent(*connection, event);
    int descriptor = -1;
    if (!dbus_connection_get_unix_fd(connection.get(), &descriptor)) descriptor = -1;
    while (!stopping_.load()) {
      // The searches' calls read the events that came meanwhile into the queue; they go first.
      while (dbus_connection_dispatch(connection.get()) == DBUS_DISPATCH_DATA_REMAINS) {
      }
      if (descriptor < 0) {
        if (!dbus_connection_read_write_dispatch(connection.get(), kPollWithoutDescriptorMs)) break;
      } else {
        dbus_connection_flush(connection.get());
        // Asleep until the bus sends something, a wake-up comes or an errand falls due.
        pollfd waits[] = {{descriptor, POLLIN, 0}, {wake_.descriptor(), POLLIN, 0}};
        if (::poll(waits, 2, timeUntilErrand()) < 0 && errno != EINTR) break;
        if (waits[1].revents != 0) wake_.clear();
        if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
        if (!dbus_connection_read_write_dispatch(connection.get(), 0)) break;
      }
      searchPending();
    }
    dbus_connection_remove_filter(connection.get(), &Events::filter, this);
    running_.store(false);
  }

  // Milliseconds until the next errand is due: 0 when one is, -1 (no limit) when none waits.
  int timeUntilErrand() const {
    const std::lock_guard lock(mutex_);
    if (searches_.empty() || !search_) return -1;
    auto next = Clock::time_point::max();
    for (const auto& [name, errand] : searches_) next = std::min(next, errand.next);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, kSearchAgainAfter.count()));
  }

  // One errand per turn; one that finds nothing is tried again, for a while: an application
  // that has just started may not answer for its objects yet (GTK 4).
  void searchPending() {
    const auto now = Clock::now();
    std::string busName;
    FocusSearch search;
    std::uint64_t eventsBefore = 0;
    {
      const std::lock_guard lock(mutex_);
      if (!search_) return;
      const auto due = std::find_if(searches_.begin(), searches_.end(),
                                    [&](const auto& entry) { return entry.second.next <= now; });
      if (due == searches_.end()) return;
      if (now - due->second.since > kSearchFor) {
        searches_.erase(due);
        return;
      }
      busName = due->first;
      due->second.next = now + kSearchAgainAfter;
      search = search_;
      eventsBefore = focusEvents_;
    }
    const auto found = search(busName);
    EventHandler handler;
    {
      const std::lock_guard lock(mutex_);
      if (!found) return;
      searches_.erase(busName);
      // An event during the search is fresher; the observers look again either way.
      if (focusEvents_ == eventsBefore) focused_ = *found;
      handler = handler_;
    }
    if (handler) handler(*found, "AXFocusedUIElementChanged");
  }

  static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data) {
    static_cast<Events*>(data)->handle(message);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  void handle(DBusMessage* message) {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) return;
    const char* sender = dbus_message_get_sender(message);
    const char* path = dbus_message_get_path(message);
    if (sender == nullptr || path == nullptr) return;
    const dbus::ObjectRef object{sender, path};
    std::string_view notification;
    if (dbus_message_is_signal(message, "org.a11y.atspi.Event.Object", "StateChanged")) {
      DBusMessageIter args;
      if (!dbus_message_iter_init(message, &args) ||
          dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING) {
        return;
      }
      const char* kind = nullptr;
      dbus_message_iter_get_basic(&args, &kind);
      if (kind == nullptr || std::strcmp(kind, "focused") != 0 || !dbus_message_iter_next(&args) ||
          dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_INT32) {
        return;
      }
      dbus_int32_t gained = 0;
      dbus_message_iter_get_basic(&args, &gained);
      const std::lock_guard lock(mutex_);
      ++focusEvents_;
      if (gained != 0) {
        focused_ = object;
      } else if (focused_ == object) {
        focused_.reset();
      }
      notification = "AXFocusedUIElementChanged";
    } else if (dbus_message_is_signal(message, "org.a11y.atspi.Event.Window", "Activate")) {
      notification = "AXFocusedWindowChanged";
    } else {
      return;
    }
    EventHandler handler;
    {
      const std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler(object, notification);
  }

  mutable std::mutex mutex_;
  std::optional<dbus::ObjectRef> focused_;
  EventHandler handler_;
  FocusSearch search_;
  struct Errand {
    Clock::time_point since;  // asked first
    Clock::time_point next;   // when to try
  };
  std::map<std::string, Errand> searches_;
  std::uint64_t focusEvents_ = 0;
  std::thread thread_;
  Wake wake_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
};

Events& events() {
  static Events shared;
  return shared;
}

}  // namespace

void followEvents() { events().follow(); }
std::optional<dbus::ObjectRef> lastFocused() { return events().focused(); }
void setEventHandler(EventHandler handler) { events().setHandler(std::move(handler)); }
void setFocusSearch(FocusSearch search) { events().setSearch(std::move(search)); }
void searchFocusLater(const std::string& busName) { events().searchLater(busName); }

}  // namespace atspi
