#include <cstdlib>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "main/run_modes.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const int status = std::visit(
      [](const auto& mode) {
        using M = std::decay_t<decltype(mode)>;
        if constexpr (std::is_same_v<M, RunModes::ExcludeBackup>) {
          return RunModes::runExcludeBackup(mode.path);
        } else if constexpr (std::is_same_v<M, RunModes::SelfTest>) {
          return RunModes::runSelfTest();
        } else {
          return RunModes::runNormal();
        }
      },
      RunModes::select(arguments));
  // Other threads (the reader, taps) may still be running: leave without static destructors.
  std::_Exit(status);
}
