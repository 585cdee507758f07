// File resource values on the real file system (the backup-exclusion mark).
// Filled in by the change that first needs it; the simulated desktop implements it in sim/.
#pragma once

namespace platform {}  // namespace platform
