#include "platform/x11/client_ids.h"

#include <X11/extensions/XRes.h>
#include <dlfcn.h>

#include <memory>
#include <type_traits>

#include "platform/x11/connection.h"

namespace x11 {

namespace {

// The few entry points used, resolved once; all null when the library or one of them is absent.
struct XResLibrary {
  decltype(&::XResQueryExtension) queryExtension = nullptr;
  decltype(&::XResQueryClientIds) queryClientIds = nullptr;
  decltype(&::XResClientIdsDestroy) clientIdsDestroy = nullptr;
  decltype(&::XResGetClientIdType) clientIdType = nullptr;
  decltype(&::XResGetClientPid) clientPid = nullptr;
};

XResLibrary load() {
  // Kept loaded for the process's life: its functions may be in use on any thread.
  void* const handle = ::dlopen("libXRes.so.1", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {};
  XResLibrary found;
  const auto bind = [handle](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
    return function != nullptr;
  };
  const bool complete = bind(found.queryExtension, "XResQueryExtension") &&
                        bind(found.queryClientIds, "XResQueryClientIds") &&
                        bind(found.clientIdsDestroy, "XResClientIdsDestroy") &&
                        bind(found.clientIdType, "XResGetClientIdType") &&
                        bind(found.clientPid, "XResGetClientPid");
  return complete ? found : XResLibrary{};
}

const XResLibrary& library() {
  static const XResLibrary loaded = load();
  return loaded;
}

}  // namespace

std::optional<ClientIds> clientIdsOf(::Display* display, ::XID resource) {
  const XResLibrary& xres = library();
  if (xres.queryExtension == nullptr) return std::nullopt;
  int event = 0, error = 0;
  if (!xres.queryExtension(display, &event, &error)) return std::nullopt;
  ::XResClientIdSpec spec{resource, XRES_CLIENT_ID_XID_MASK | XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  ::XResClientIdValue* values = nullptr;
  ErrorTrap trap(display);
  const Status status = xres.queryClientIds(display, 1, &spec, &count, &values);
  const auto destroy = [&xres, count](::XResClientIdValue* owned) {
    xres.clientIdsDestroy(count, owned);
  };
  const std::unique_ptr<::XResClientIdValue, decltype(destroy)> owned(values, destroy);
  if (status != Success || trap.check() != Success || values == nullptr) return std::nullopt;
  std::optional<ClientIds> ids;
  for (long i = 0; i < count; ++i) {
    if (!ids) ids = ClientIds{values[i].spec.client, std::nullopt};
    // -1 for an answer that is not a process.
    if (xres.clientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
      if (const pid_t pid = xres.clientPid(&values[i]); pid > 0) ids->pid = pid;
    }
  }
  return ids;
}

bool sameClient(const std::optional<ClientIds>& a, const std::optional<ClientIds>& b) {
  return a && b && (a->base == b->base || (a->pid && a->pid == b->pid));
}

}  // namespace x11
