#include "platform/x11/main_connection.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/run_loop.h"

namespace x11 {

namespace {

struct Handler {
  std::uint64_t id;
  ::Window window;
  int type;
  std::function<void(const XEvent&)> call;
};

// Main thread only, like everything in this file.
struct MainState {
  std::optional<Connection> connection;
  platform::DescriptorSource source;
  std::vector<Handler> handlers;
  std::uint64_t nextId = 1;
  bool drainScheduled = false;
  bool drainContinues = false;
};

MainState& state() {
  static MainState shared;
  return shared;
}

void dispatch(const XEvent& event) {
  // Handlers may register or remove handlers: call by id, looking each one up again.
  std::vector<std::uint64_t> matching;
  for (const auto& handler : state().handlers) {
    if (handler.type == event.type &&
        (handler.window == None || handler.window == event.xany.window)) {
      matching.push_back(handler.id);
    }
  }
  for (const auto id : matching) {
    for (const auto& handler : state().handlers) {
      if (handler.id != id) continue;
      const auto call = handler.call;  // the handler may remove itself while it runs
      call(event);
      break;
    }
  }
}

// Events handled in one pass. Another client can send events faster than they are handled
// (a flood of SelectionRequests): the rest waits for a later pass, queued behind the timers and
// blocks already due, so the run loop's other work, standard input among its sources, keeps
// its turn.
constexpr int eventsPerPass = 64;

void drain();

void continueDrain() {
  auto& shared = state();
  if (shared.drainContinues) return;
  shared.drainContinues = true;
  (void)platform::RunLoop::main().after(0, platform::RunLoopMode::commonModes, [] {
    state().drainContinues = false;
    drain();
  });
}

void drain() {
  auto& shared = state();
  if (!shared.connection) return;
  ::Display* display = shared.connection->display();
  for (int handled = 0; !shared.connection->broken() && XPending(display) > 0; ++handled) {
    if (handled == eventsPerPass) {
      continueDrain();
      return;
    }
    XEvent event;
    XNextEvent(display, &event);
    dispatch(event);
  }
  if (shared.connection->broken()) shared.source.invalidate();
}

void scheduleDrain() {
  auto& shared = state();
  if (shared.drainScheduled) return;
  shared.drainScheduled = true;
  auto& loop = platform::RunLoop::main();
  loop.perform(platform::RunLoopMode::commonModes, [] {
    state().drainScheduled = false;
    drain();
  });
  loop.wakeUp();
}

}  // namespace

Connection& mainConnection() {
  auto& shared = state();
  if (!shared.connection) {
    std::string error;
    shared.connection = Connection::open(&error);
    if (!shared.connection) {
      platform::Process::writeStandardError("kestrio-mac-helper: " + error + "\n");
      std::_Exit(1);
    }
    shared.source = platform::RunLoop::main().watchReadable(
        shared.connection->descriptor(), platform::RunLoopMode::commonModes, drain);
  }
  scheduleDrain();
  return *shared.connection;
}

bool mainConnectionAlive() {
  const auto& shared = state();
  return shared.connection && !shared.connection->broken();
}

void dispatchPendingEvents() { drain(); }

void selectEvents(::Window window, long mask) {
  auto& connection = mainConnection();
  ErrorTrap trap(connection.display());
  XWindowAttributes attributes{};
  const long current = XGetWindowAttributes(connection.display(), window, &attributes) != 0
                           ? attributes.your_event_mask
                           : 0;
  XSelectInput(connection.display(), window, current | mask);
}

EventSubscription onEvent(::Window window, int type, std::function<void(const XEvent&)> handler) {
  auto& shared = state();
  const auto id = shared.nextId++;
  shared.handlers.push_back({id, window, type, std::move(handler)});
  return EventSubscription(id);
}

EventSubscription::EventSubscription(EventSubscription&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

EventSubscription::~EventSubscription() { reset(); }

void EventSubscription::reset() {
  if (id_ == 0) return;
  auto& handlers = state().handlers;
  std::erase_if(handlers, [this](const Handler& handler) { return handler.id == id_; });
  id_ = 0;
}

}  // namespace x11
