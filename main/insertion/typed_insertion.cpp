#include "insertion/typed_insertion.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/text.h"
#include "platform/typing.h"

namespace TypedInsertion {

using platform::isHighSurrogate;
using platform::isLowSurrogate;

std::vector<Key> keysFor(std::u16string_view text, std::size_t maxUnits) {
  maxUnits = std::max<std::size_t>(maxUnits, 2);  // a surrogate pair must fit one key
  std::vector<Key> keys;
  std::u16string run;
  const auto flush = [&] {
    if (!run.empty()) keys.push_back({std::exchange(run, {})});
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == u'\n' || unit == u'\r') {
      flush();
      keys.push_back({});
      if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      continue;
    }
    const bool pair = isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1]);
    if (run.size() + (pair ? 2 : 1) > maxUnits) flush();
    run += unit;
    if (pair) run += text[++i];
  }
  flush();
  return keys;
}

TextInjector::Outcome type(std::u16string_view text) {
  const auto pause = std::chrono::duration<double>(kPauseBetweenKeysSeconds);
  for (const Key& key : keysFor(text, platform::maxTypedUnits())) {
    const bool posted = key.isReturn() ? platform::typeReturn() : platform::typeUnits(key.units);
    if (!posted) return TextInjector::Outcome::failed("injection_failed");
    std::this_thread::sleep_for(pause);
  }
  return TextInjector::Outcome::inserted();
}

}  // namespace TypedInsertion
