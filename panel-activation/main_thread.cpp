#include "main_thread.h"

#include "window_seam.h"

namespace kestrio::panel_activation {

bool requireMainThread(napi_env env) {
  if (window_seam::isMainThread()) {
    return true;
  }
  napi_throw_error(env, kNotMainThreadCode, kNotMainThread);
  return false;
}

}  // namespace kestrio::panel_activation
