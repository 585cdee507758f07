// The key tap's notice that an unswallowed, non-repeated Tab key-down went to the frontmost
// application, so keyboard focus there may have moved. Called on the key tap thread; it may
// only queue work and must return at once.
#pragma once

void reportHostFocusNavigation();
