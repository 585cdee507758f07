// How simulated applications take a paste: a Command-V reaching an application whose paste
// behaviour is "insert" makes it read the plain string after its delay and insert it at its
// focused element's selection. Any thread; never call while holding the desktop lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// The application `pid` received a Command-V key-down; reacts per its paste behaviour.
// With the manual clock the reaction is main-loop work (driven by ManualTime::advance);
// otherwise it runs on the simulated applications' own thread in real time.
void commandVReceived(std::int32_t pid);

// The user's own Command-V in the frontmost application, taken at once: reads the plain string
// (calling a lazy provider) and inserts it at the focused element of that application.
std::optional<std::string> pasteNow();

}  // namespace sim
