// Synthetic input: keyboard event creation with flags, event sources and their suppression filter, posting at the HID event tap.
// Filled in by the change that first needs it; the simulated desktop implements it in sim/.
#pragma once

namespace platform {}  // namespace platform
