#include "keyboard/keyboard_policy_self_test.h"

nlohmann::json selfTestKeyboardPolicy() { return selfTestKeyboardPolicy(KeyMonitor::shared()); }
