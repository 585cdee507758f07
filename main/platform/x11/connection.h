// One Xlib connection to the display, owned by the thread that opened it: Xlib connections are
// not shared between threads here, so each service that runs on its own thread (the key tap)
// opens its own. Errors are trapped per call instead of ending the process.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace x11 {

struct DisplayCloser {
  void operator()(::Display* display) const;
};

class Connection {
 public:
  // nullopt, with the reason in `error`, when $DISPLAY names no display that answers.
  static std::optional<Connection> open(std::string* error = nullptr);

  ::Display* display() const { return display_.get(); }
  ::Window root() const;
  int descriptor() const;
  // True once the server has gone away under this connection; every request then fails.
  bool broken() const;
  // Interned once per connection.
  ::Atom atom(std::string_view name);
  std::string atomName(::Atom atom) const;
  // The names of `atoms` in one round trip, in their order; empty for an atom the server does
  // not know.
  std::vector<std::string> atomNames(const std::vector<::Atom>& atoms) const;

  // A window property as raw items of `format` bits (longs for 32); nullopt when absent.
  struct Property {
    ::Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;  // format 32 items are stored as `long`
    std::size_t items = 0;
  };
  std::optional<Property> property(::Window window, ::Atom name, ::Atom type = AnyPropertyType,
                                   long maxLongs = 1L << 20) const;
  std::optional<std::vector<long>> longs(::Window window, ::Atom name) const;
  std::optional<std::string> text(::Window window, ::Atom name) const;

 private:
  explicit Connection(::Display* display) : display_(display) {}
  std::unique_ptr<::Display, DisplayCloser> display_;
  std::unordered_map<std::string, ::Atom> atoms_;
};

// Catches the X errors of the requests made on `display` while it lives, told apart by request
// serial: an error of an earlier request that arrives meanwhile is not this trap's, and an error
// of a nested trap's request is the nested trap's. Errors nobody traps are ignored, never fatal.
// The thread that owns `display`.
class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* display);
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  ~ErrorTrap();
  // The first error code of this trap's requests (Success when none); waits for the server
  // only when it has not answered the last request yet. The destructor waits the same way.
  int check();

 private:
  friend int trapError(::Display*, XErrorEvent*);
  ::Display* display_;
  unsigned long firstSerial_;
  int error_ = Success;
};

// Called once per connection, on the thread whose connection broke, when the server goes away
// (the display killed, the connection closed under us). The process does not exit: the handler
// ends the session, and the connection's owner stops using it once broken() says so.
void setConnectionLostHandler(void (*handler)(::Display* display));

}  // namespace x11
