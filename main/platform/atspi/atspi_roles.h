// The platform's roles for AT-SPI's. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace atspi {

struct AxRole {
  std::u16string_view role;
  std::optional<std::u16string_view> subrole;
};

AxRole axRoleOf(std::uint32_t atspiRole);
// A top-level window's role: where a walk up from an element ends.
bool isWindowRole(std::uint32_t atspiRole);
// The password role: such a field's text is never asked for.
bool isSecureRole(std::uint32_t atspiRole);

}  // namespace atspi
