// Whether the desktop's accessibility bus answers: what trust means on Linux, where no consent
// is asked and any client of the session may use the bus. Any thread.
#pragma once

namespace x11 {

// Asks the session bus for the accessibility bus's address (org.a11y.Bus GetAddress), at most
// every two seconds; a bus that does not answer within half a second counts as absent.
bool accessibilityBusAnswers();

}  // namespace x11
