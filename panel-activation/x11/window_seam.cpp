// The window seam on a real X11 display, over XCB. A "view" is an X window id and its window is
// that same window. XCB hands each request's error back to its caller, so a bad id or a window
// that goes away midway costs nothing process-wide: the host (a toolkit on Xlib) keeps its own
// error handler and its own connection untouched.
//
// The panel state is kept on the window itself: what making it a panel replaced is saved in the
// window's _KESTRIO_PANEL_SAVED property and put back from there, so the module keeps no record
// of its windows. The one thing kept between calls is the display connection, opened on first
// use; like every function here it is used on the main thread only.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_seam.h"

namespace kestrio::panel_activation::window_seam {

namespace {

constexpr std::string_view kSetPreventsActivation = "_setPreventsActivation:";
constexpr std::string_view kPreventsActivation = "_preventsActivation";

// ICCCM 4.1.2.4: WM_HINTS has nine 32-bit fields; the input field is used when InputHint is set.
constexpr std::size_t kWmHintsFields = 9;
constexpr std::uint32_t kInputHint = 1;
// ICCCM 4.1.3.1: WM_STATE's first field; 0 is Withdrawn, i.e. not managed.
constexpr std::uint32_t kWithdrawnState = 0;
// EWMH _NET_WM_STATE client message: actions and the source of a normal application.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;
// The Motif hints' flags and decoration bits that window managers still read.
constexpr std::uint32_t kMotifDecorationsFlag = 2;
constexpr std::uint32_t kMotifDecorateAll = 1;
constexpr std::uint32_t kMotifDecorateTitle = 8;
// X protocol: the top three bits of every resource id are zero.
constexpr std::uintptr_t kResourceIdLimit = 0x1fffffff;

// What _KESTRIO_PANEL_SAVED records in its first field; the earlier _NET_WM_USER_TIME (0 when
// there was none) and _NET_WM_WINDOW_TYPE atoms follow it.
enum SavedFlag : std::uint32_t {
  kHadWmHints = 1,
  kHadInputHint = 2,
  kInputWasTrue = 4,
  kHadTakeFocus = 8,
  kHadSkipTaskbar = 16,
  kHadSkipPager = 32,
  kHadWindowType = 64,
  kHadUserTime = 128,
};
constexpr std::size_t kSavedTypesFrom = 2;

constexpr std::array kAtomNames{
    "WM_PROTOCOLS",
    "WM_TAKE_FOCUS",
    "WM_STATE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_USER_TIME",
    "_MOTIF_WM_HINTS",
    "_KESTRIO_PANEL_SAVED",
};

struct Atoms {
  xcb_atom_t wmProtocols, wmTakeFocus, wmState, windowType, windowTypeUtility, netWmState,
      skipTaskbar, skipPager, userTime, motifHints, saved;
};
static_assert(sizeof(Atoms) == kAtomNames.size() * sizeof(xcb_atom_t));

struct Connection {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> handle{nullptr, &xcb_disconnect};
  std::string displayName;
  Atoms atoms{};
  std::vector<xcb_window_t> roots;

  xcb_connection_t* get() const { return handle.get(); }
};

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

std::optional<Connection> connect(const char* displayName) {
  Connection connection;
  connection.displayName = displayName;
  connection.handle.reset(xcb_connect(displayName, nullptr));
  xcb_connection_t* c = connection.get();
  if (xcb_connection_has_error(c) != 0) {
    return std::nullopt;
  }
  for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem > 0;
       xcb_screen_next(&screens)) {
    connection.roots.push_back(screens.data->root);
  }
  std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies{};
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                 kAtomNames[i]);
  }
  std::array<xcb_atom_t, kAtomNames.size()> values{};
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    auto reply = owned(xcb_intern_atom_reply(c, cookies[i], nullptr));
    if (!reply) {
      return std::nullopt;
    }
    values[i] = reply->atom;
  }
  std::memcpy(&connection.atoms, values.data(), sizeof connection.atoms);
  return connection;
}

// The connection to $DISPLAY, opened again when it broke or $DISPLAY names another display;
// null when there is no display to open.
Connection* display() {
  static std::optional<Connection> cached;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    cached.reset();
    return nullptr;
  }
  if (cached && (xcb_connection_has_error(cached->get()) != 0 || cached->displayName != name)) {
    cached.reset();
  }
  if (!cached) {
    cached = connect(name);
  }
  return cached ? &*cached : nullptr;
}

xcb_window_t idOf(Window window) {
  return static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(window.object));
}

// A 32-bit property's items; empty when the window lacks it, it has another type or format, or
// the window is gone.
std::optional<std::vector<std::uint32_t>> read32(const Connection& x, xcb_window_t window,
                                                 xcb_atom_t property, xcb_atom_t type) {
  auto reply = owned(xcb_get_property_reply(
      x.get(), xcb_get_property(x.get(), 0, window, property, type, 0, 1 << 16), nullptr));
  if (!reply || reply->type != type || reply->format != 32) {
    return std::nullopt;
  }
  const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return std::vector<std::uint32_t>(items, items + xcb_get_property_value_length(reply.get()) / 4);
}

bool write32(const Connection& x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
             const std::vector<std::uint32_t>& items) {
  auto error = owned(xcb_request_check(
      x.get(),
      xcb_change_property_checked(x.get(), XCB_PROP_MODE_REPLACE, window, property, type, 32,
                                  static_cast<std::uint32_t>(items.size()), items.data())));
  return !error;
}

void remove(const Connection& x, xcb_window_t window, xcb_atom_t property) {
  owned(xcb_request_check(x.get(), xcb_delete_property_checked(x.get(), window, property)));
}

bool contains(const std::vector<std::uint32_t>& items, std::uint32_t item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Whether the window manager manages the window: EWMH then wants state changes as messages.
bool isManaged(const Connection& x, xcb_window_t window) {
  const auto state = read32(x, window, x.atoms.wmState, x.atoms.wmState);
  return state && !state->empty() && state->front() != kWithdrawnState;
}

std::optional<xcb_window_t> rootOf(const Connection& x, xcb_window_t window) {
  auto reply = owned(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
  if (!reply) {
    return std::nullopt;
  }
  return reply->root;
}

// Adds or removes skip-taskbar and skip-pager, each only where `which` says so.
void changeSkipState(const Connection& x, xcb_window_t window, bool add,
                     const std::vector<xcb_atom_t>& which) {
  if (which.empty()) {
    return;
  }
  if (isManaged(x, window)) {
    const std::optional<xcb_window_t> root = rootOf(x, window);
    if (!root) {
      return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.atoms.netWmState;
    message.data.data32[0] = add ? kStateAdd : kStateRemove;
    message.data.data32[1] = which[0];
    message.data.data32[2] = which.size() > 1 ? which[1] : xcb_atom_t{XCB_ATOM_NONE};
    message.data.data32[3] = kSourceApplication;
    char event[32] = {};
    static_assert(sizeof message == sizeof event);
    std::memcpy(event, &message, sizeof event);
    owned(xcb_request_check(
        x.get(),
        xcb_send_event_checked(
            x.get(), 0, *root,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, event)));
    return;
  }
  // A window not yet managed carries its initial state in the property.
  std::vector<std::uint32_t> state =
      read32(x, window, x.atoms.netWmState, XCB_ATOM_ATOM).value_or(std::vector<std::uint32_t>{});
  for (const xcb_atom_t atom : which) {
    if (add && !contains(state, atom)) {
      state.push_back(atom);
    } else if (!add) {
      std::erase(state, atom);
    }
  }
  write32(x, window, x.atoms.netWmState, XCB_ATOM_ATOM, state);
}

// Nine WM_HINTS fields, zero where the window has fewer; empty when it has no WM_HINTS.
std::optional<std::vector<std::uint32_t>> wmHints(const Connection& x, xcb_window_t window) {
  auto hints = read32(x, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
  if (hints) {
    hints->resize(std::max(hints->size(), kWmHintsFields));
  }
  return hints;
}

std::vector<std::uint32_t> protocols(const Connection& x, xcb_window_t window) {
  return read32(x, window, x.atoms.wmProtocols, XCB_ATOM_ATOM)
      .value_or(std::vector<std::uint32_t>{});
}

// Records what becoming a panel replaces; false when the window could not be written.
bool savePanelState(const Connection& x, xcb_window_t window) {
  std::uint32_t flags = 0;
  if (const auto hints = wmHints(x, window)) {
    flags |= kHadWmHints;
    if (((*hints)[0] & kInputHint) != 0) {
      flags |= kHadInputHint;
      if ((*hints)[1] != 0) {
        flags |= kInputWasTrue;
      }
    }
  }
  if (contains(protocols(x, window), x.atoms.wmTakeFocus)) {
    flags |= kHadTakeFocus;
  }
  const auto state = read32(x, window, x.atoms.netWmState, XCB_ATOM_ATOM);
  if (state && contains(*state, x.atoms.skipTaskbar)) {
    flags |= kHadSkipTaskbar;
  }
  if (state && contains(*state, x.atoms.skipPager)) {
    flags |= kHadSkipPager;
  }
  const auto types = read32(x, window, x.atoms.windowType, XCB_ATOM_ATOM);
  if (types) {
    flags |= kHadWindowType;
  }
  const auto userTime = read32(x, window, x.atoms.userTime, XCB_ATOM_CARDINAL);
  if (userTime && !userTime->empty()) {
    flags |= kHadUserTime;
  }
  std::vector<std::uint32_t> saved{flags, userTime && !userTime->empty() ? userTime->front() : 0};
  if (types) {
    saved.insert(saved.end(), types->begin(), types->end());
  }
  return write32(x, window, x.atoms.saved, XCB_ATOM_CARDINAL, saved);
}

void makePanel(const Connection& x, xcb_window_t window) {
  if (!read32(x, window, x.atoms.saved, XCB_ATOM_CARDINAL) && !savePanelState(x, window)) {
    return;  // gone, or not ours to write
  }
  // The "No Input" model of ICCCM 4.1.7: neither the window manager nor the toolkit (through
  // WM_TAKE_FOCUS) gives the window the focus.
  std::vector<std::uint32_t> hints =
      wmHints(x, window).value_or(std::vector<std::uint32_t>(kWmHintsFields, 0));
  hints[0] |= kInputHint;
  hints[1] = 0;
  write32(x, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
  std::vector<std::uint32_t> wmProtocols = protocols(x, window);
  if (std::erase(wmProtocols, x.atoms.wmTakeFocus) > 0) {
    write32(x, window, x.atoms.wmProtocols, XCB_ATOM_ATOM, wmProtocols);
  }
  write32(x, window, x.atoms.windowType, XCB_ATOM_ATOM, {x.atoms.windowTypeUtility});
  // EWMH: a user time of 0 asks not to be focused when mapped. Toolkits keep their own user time
  // on a separate window (_NET_WM_USER_TIME_WINDOW), so this one outlives their next show.
  write32(x, window, x.atoms.userTime, XCB_ATOM_CARDINAL, {0});
  changeSkipState(x, window, true, {x.atoms.skipTaskbar, x.atoms.skipPager});
}

void undoPanel(const Connection& x, xcb_window_t window) {
  const auto saved = read32(x, window, x.atoms.saved, XCB_ATOM_CARDINAL);
  if (!saved || saved->size() < kSavedTypesFrom) {
    return;  // not a panel made here: nothing to put back
  }
  const std::uint32_t flags = saved->front();
  if (auto hints = wmHints(x, window)) {
    if ((flags & kHadInputHint) != 0) {
      (*hints)[1] = (flags & kInputWasTrue) != 0 ? 1 : 0;
    } else {
      (*hints)[0] &= ~kInputHint;
      (*hints)[1] = 0;
    }
    if ((flags & kHadWmHints) == 0 && (*hints)[0] == 0) {
      remove(x, window, XCB_ATOM_WM_HINTS);
    } else {
      write32(x, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, *hints);
    }
  }
  std::vector<std::uint32_t> wmProtocols = protocols(x, window);
  if ((flags & kHadTakeFocus) != 0 && !contains(wmProtocols, x.atoms.wmTakeFocus)) {
    wmProtocols.push_back(x.atoms.wmTakeFocus);
    write32(x, window, x.atoms.wmProtocols, XCB_ATOM_ATOM, wmProtocols);
  }
  if ((flags & kHadWindowType) != 0) {
    write32(x, window, x.atoms.windowType, XCB_ATOM_ATOM,
            std::vector<std::uint32_t>(saved->begin() + kSavedTypesFrom, saved->end()));
  } else {
    remove(x, window, x.atoms.windowType);
  }
  if ((flags & kHadUserTime) != 0) {
    write32(x, window, x.atoms.userTime, XCB_ATOM_CARDINAL, {(*saved)[1]});
  } else {
    remove(x, window, x.atoms.userTime);
  }
  std::vector<xcb_atom_t> skips;
  if ((flags & kHadSkipTaskbar) == 0) {
    skips.push_back(x.atoms.skipTaskbar);
  }
  if ((flags & kHadSkipPager) == 0) {
    skips.push_back(x.atoms.skipPager);
  }
  changeSkipState(x, window, false, skips);
  remove(x, window, x.atoms.saved);
}

}  // namespace

// A worker's script thread is another thread of the same process.
bool isMainThread() { return gettid() == getpid(); }

bool isView(void* view) {
  const auto id = reinterpret_cast<std::uintptr_t>(view);
  if (id > kResourceIdLimit) {
    return false;
  }
  const Connection* x = display();
  if (x == nullptr) {
    return false;
  }
  auto attributes = owned(xcb_get_window_attributes_reply(
      x->get(), xcb_get_window_attributes(x->get(), static_cast<xcb_window_t>(id)), nullptr));
  return attributes != nullptr;
}

std::string unknownViewMessage() {
  if (display() == nullptr) {
    return "native window handle is not a window this platform can reach: no X display could "
           "be opened (DISPLAY is unset, or its server refuses the connection)";
  }
  return "native window handle is not a window this platform can reach: not a window of this "
         "process's X display";
}

std::optional<Window> windowOfView(void* view) {
  const Connection* x = display();
  const auto id = static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(view));
  // A screen's root is the desktop itself, no application's window.
  if (x == nullptr || contains(x->roots, id)) {
    return std::nullopt;
  }
  return Window{view};
}

bool respondsToSelector(Window, const char* selectorName) {
  return selectorName == kSetPreventsActivation || selectorName == kPreventsActivation;
}

void sendBool(Window window, const char* selectorName, bool value) {
  const Connection* x = display();
  if (x == nullptr || selectorName != kSetPreventsActivation) {
    return;
  }
  if (value) {
    makePanel(*x, idOf(window));
  } else {
    undoPanel(*x, idOf(window));
  }
}

std::uint8_t sendReturningBool(Window window, const char* selectorName) {
  const Connection* x = display();
  if (x == nullptr || selectorName != kPreventsActivation) {
    return 0;
  }
  return read32(*x, idOf(window), x->atoms.saved, XCB_ATOM_CARDINAL) ? 1 : 0;
}

std::uint64_t styleMask(Window window) {
  constexpr std::uint64_t kTitled = 1;                // NSWindowStyleMaskTitled
  constexpr std::uint64_t kNonactivatingPanel = 128;  // NSWindowStyleMaskNonactivatingPanel
  const Connection* x = display();
  if (x == nullptr) {
    return 0;
  }
  const xcb_window_t id = idOf(window);
  std::uint64_t mask = 0;
  const auto motif = read32(*x, id, x->atoms.motifHints, x->atoms.motifHints);
  bool titled = true;
  if (motif && motif->size() >= 3 && ((*motif)[0] & kMotifDecorationsFlag) != 0) {
    const std::uint32_t decorations = (*motif)[2];
    // With "all" set, the other bits name what is left out.
    titled = (decorations & kMotifDecorateAll) != 0 ? (decorations & kMotifDecorateTitle) == 0
                                                    : (decorations & kMotifDecorateTitle) != 0;
  }
  if (titled) {
    mask |= kTitled;
  }
  const auto hints = wmHints(*x, id);
  const bool noInput = hints && ((*hints)[0] & kInputHint) != 0 && (*hints)[1] == 0;
  if (noInput && !contains(protocols(*x, id), x->atoms.wmTakeFocus)) {
    mask |= kNonactivatingPanel;
  }
  return mask;
}

bool isKindOfPanel(Window window) {
  const Connection* x = display();
  if (x == nullptr) {
    return false;
  }
  const auto types = read32(*x, idOf(window), x->atoms.windowType, XCB_ATOM_ATOM);
  return types && !types->empty() && types->front() == x->atoms.windowTypeUtility;
}

std::string className(Window window) {
  const Connection* x = display();
  if (x == nullptr) {
    return {};
  }
  auto reply = owned(xcb_get_property_reply(
      x->get(),
      xcb_get_property(x->get(), 0, idOf(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1 << 12),
      nullptr));
  if (!reply || reply->format != 8) {
    return {};
  }
  // "instance\0class\0": the class is the second string.
  const std::string_view value(
      static_cast<const char*>(xcb_get_property_value(reply.get())),
      static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  const std::size_t end = value.find('\0');
  if (end == std::string_view::npos) {
    return {};
  }
  const std::string_view rest = value.substr(end + 1);
  return std::string(rest.substr(0, rest.find('\0')));
}

}  // namespace kestrio::panel_activation::window_seam
