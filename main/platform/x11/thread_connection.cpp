#include "platform/x11/thread_connection.h"

#include <optional>

#include "platform/thread.h"
#include "platform/x11/main_connection.h"

namespace x11 {

Connection* threadConnection() {
  if (platform::Thread::isMainThread()) {
    auto& main = mainConnection();
    return main.broken() ? nullptr : &main;
  }
  thread_local std::optional<Connection> own;
  thread_local bool tried = false;
  if (!tried) {
    tried = true;
    own = Connection::open();
  }
  if (!own || own->broken()) return nullptr;
  return &*own;
}

}  // namespace x11
