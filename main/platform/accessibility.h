// Accessibility: element handles, typed attribute values, attribute and parameterized reads with AXError codes, observers, trust, secure event input.
// Filled in by the change that first needs it; the simulated desktop implements it in sim/.
#pragma once

namespace platform {}  // namespace platform
