#include "platform/x11/connection.h"

#include <X11/Xatom.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/thread.h"

namespace x11 {

namespace {

// Before any other Xlib call, which a static initialiser is: libX11 1.7 leaves its locks off
// unless asked first, and the key tap's watchdog answers on the tap's connection from a thread
// of its own. libX11 1.8 does this itself.
[[maybe_unused]] const bool threadsInitialised = XInitThreads() != 0;

// This thread's open traps, innermost last; Xlib calls the error handler on the thread that
// reads the connection, which is the one that made the request.
thread_local std::vector<ErrorTrap*> traps;
std::atomic<void (*)(::Display*)> lostHandler{nullptr};

}  // namespace

int trapError(::Display* display, XErrorEvent* event) {
  // The innermost trap opened before the failed request was made owns the error.
  for (auto it = traps.rbegin(); it != traps.rend(); ++it) {
    ErrorTrap& trap = **it;
    if (trap.display_ != display || event->serial < trap.firstSerial_) continue;
    if (trap.error_ == Success) trap.error_ = event->error_code;
    break;
  }
  // Untrapped errors come from requests nobody waits on (a window gone meanwhile): ignored.
  return 0;
}

namespace {

std::mutex brokenMutex;
std::set<const ::Display*>& brokenDisplays() {
  static std::set<const ::Display*> displays;
  return displays;
}

// Set while XOpenDisplay runs on this thread: the new display has no exit handler of ours yet.
thread_local bool opening = false;

int onIoError(::Display* display) {
  if (opening && !platform::Thread::isMainThread()) {
    // Xlib would go on to exit() on this thread, running the static destructors under the
    // threads still using them. The session ends on the main thread instead; this one waits.
    if (auto* handler = lostHandler.load()) handler(display);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  // On the main thread the display can only break while the first connection opens, before
  // any other thread or queued line exists: Xlib's own message and exit status 1 are right.
  bool first = false;
  {
    const std::lock_guard lock(brokenMutex);
    first = brokenDisplays().insert(display).second;
  }
  if (first) {
    if (auto* handler = lostHandler.load()) handler(display);
  }
  return 0;
}

// Called by Xlib after the handler above; returning keeps the process alive, and Xlib answers
// later calls on the broken display without touching the socket.
void onIoErrorExit(::Display*, void*) {}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(trapError);
    XSetIOErrorHandler(onIoError);
  });
}

}  // namespace

void DisplayCloser::operator()(::Display* display) const {
  XCloseDisplay(display);
  const std::lock_guard lock(brokenMutex);
  brokenDisplays().erase(display);
}

std::optional<Connection> Connection::open(std::string* error) {
  installHandlers();
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    if (error) *error = "no X display: DISPLAY is not set";
    return std::nullopt;
  }
  opening = true;
  ::Display* display = XOpenDisplay(name);
  opening = false;
  if (display == nullptr) {
    if (error) *error = std::string("cannot open X display \"") + name + "\"";
    return std::nullopt;
  }
  XSetIOErrorExitHandler(display, onIoErrorExit, nullptr);
  return Connection(display);
}

::Window Connection::root() const { return DefaultRootWindow(display()); }

int Connection::descriptor() const { return ConnectionNumber(display()); }

bool Connection::broken() const {
  const std::lock_guard lock(brokenMutex);
  return brokenDisplays().contains(display());
}

::Atom Connection::atom(std::string_view name) {
  std::string key(name);
  if (const auto found = atoms_.find(key); found != atoms_.end()) return found->second;
  const ::Atom value = XInternAtom(display(), key.c_str(), False);
  atoms_.emplace(std::move(key), value);
  return value;
}

std::string Connection::atomName(::Atom atom) const {
  if (atom == None) return {};
  ErrorTrap trap(display());
  char* name = XGetAtomName(display(), atom);
  if (name == nullptr) return {};
  std::string result(name);
  XFree(name);
  return result;
}

std::vector<std::string> Connection::atomNames(const std::vector<::Atom>& atoms) const {
  std::vector<std::string> result(atoms.size());
  if (atoms.empty()) return result;
  std::vector<::Atom> asked(atoms);
  std::vector<char*> names(atoms.size(), nullptr);
  ErrorTrap trap(display());
  // One request per atom, but one wait for all the replies; unknown atoms stay null.
  XGetAtomNames(display(), asked.data(), static_cast<int>(asked.size()), names.data());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == nullptr) continue;
    result[i] = names[i];
    XFree(names[i]);
  }
  return result;
}

std::optional<Connection::Property> Connection::property(::Window window, ::Atom name, ::Atom type,
                                                         long maxLongs) const {
  ErrorTrap trap(display());
  ::Atom actualType = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display(), window, name, 0, maxLongs, False, type,
                                        &actualType, &format, &items, &after, &data);
  const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (status != Success || actualType == None || trap.check() != Success) return std::nullopt;
  Property result;
  result.type = actualType;
  result.format = format;
  result.items = items;
  const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  if (data != nullptr) result.bytes.assign(data, data + items * unit);
  return result;
}

std::optional<std::vector<long>> Connection::longs(::Window window, ::Atom name) const {
  const auto found = property(window, name);
  if (!found || found->format != 32) return std::nullopt;
  std::vector<long> values(found->items);
  std::memcpy(values.data(), found->bytes.data(), found->items * sizeof(long));
  return values;
}

std::optional<std::string> Connection::text(::Window window, ::Atom name) const {
  const auto found = property(window, name);
  if (!found || found->format != 8) return std::nullopt;
  return std::string(found->bytes.begin(), found->bytes.end());
}

ErrorTrap::ErrorTrap(::Display* display) : display_(display), firstSerial_(NextRequest(display)) {
  traps.push_back(this);
}

namespace {

// A reply or error to the last request means the server has answered every earlier one.
void awaitServer(::Display* display) {
  if (LastKnownRequestProcessed(display) + 1 < NextRequest(display)) XSync(display, False);
}

}  // namespace

// The trap's requests are done when it goes, as the services expect; after a check, or a
// request with a reply, that costs no second wait.
ErrorTrap::~ErrorTrap() {
  awaitServer(display_);
  std::erase(traps, this);
}

int ErrorTrap::check() {
  awaitServer(display_);
  return error_;
}

void setConnectionLostHandler(void (*handler)(::Display* display)) { lostHandler.store(handler); }

}  // namespace x11
