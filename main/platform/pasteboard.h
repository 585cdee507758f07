// The general pasteboard: items of typed data, change count, lazy data providers.
// Filled in by the change that first needs it; the simulated desktop implements it in sim/.
#pragma once

namespace platform {}  // namespace platform
