// Quartz events: event taps and their run loop sources, keyboard event creation and posting, event sources, the pointer location.
// Filled in by the change that first needs it; the simulated desktop implements it in sim/.
#pragma once

namespace platform {}  // namespace platform
