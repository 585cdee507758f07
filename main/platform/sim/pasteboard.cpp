#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/pasteboard.h"
#include "platform/posix/run_loop_testing.h"
#include "platform/run_loop.h"
#include "platform/sim/desktop.h"
#include "platform/sim/manual_time.h"
#include "platform/sim/pasteboard_model.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

using nlohmann::json;
using platform::PasteboardData;

thread_local int asAnotherApplication = 0;

// The platform serves pasteboard requests on the owner's main run loop, in the common modes, so
// they also run while a menu is tracking.
void onMainLoop(std::function<void()> block) {
  auto& main = platform::RunLoop::main();
  main.perform(platform::RunLoopMode::commonModes, std::move(block));
  main.wakeUp();
}

}  // namespace

void sim::onHelperMainLoopAndWait(const std::function<void()>& block) {
  if (platform::Thread::isMainThread()) {
    block();
    return;
  }
  std::promise<void> done;
  onMainLoop([&block, &done] {
    block();
    done.set_value();
  });
  done.get_future().wait();
}

namespace {

template <class F>
decltype(auto) withState(F&& body) {
  return sim::Desktop::shared().withState(std::forward<F>(body));
}

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const PasteboardData& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t chunk = 0;
    for (std::size_t k = 0; k < 3; ++k) chunk = chunk << 8 | (k < n ? bytes[i + k] : 0);
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? base64Alphabet[(chunk >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

PasteboardData base64Decode(std::string_view text) {
  PasteboardData out;
  std::uint32_t chunk = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto at = base64Alphabet.find(c);
    if (at == std::string_view::npos) throw std::invalid_argument("\"base64\" holds invalid data");
    chunk = chunk << 6 | static_cast<std::uint32_t>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(chunk >> bits & 0xFF));
    }
  }
  return out;
}

PasteboardData bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

bool isUtf8(const PasteboardData& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  return platform::utf8FromUtf16(platform::utf16FromUtf8(text)) == text;
}

// NSPasteboard is not safe off the main thread, so the helper's own calls must come from there.
void requireMainThread(const char* call) {
  if (asAnotherApplication > 0 || platform::Thread::isMainThread()) return;
  std::fprintf(stderr, "simulated desktop: Pasteboard::%s called off the main thread\n", call);
  std::abort();
}

// Whether the helper's own call made on this thread runs its callbacks right here.
bool callbacksOnCaller() {
  if (asAnotherApplication > 0) return false;
  return withState([](sim::DesktopState& s) {
    return s.pasteboard.callbacks == sim::PasteboardCallbacks::callerThread;
  });
}

// Runs the provider for one type of one item where the mode says, and waits for it.
void provide(const std::shared_ptr<platform::PasteboardItemDataProvider>& provider,
             const platform::PasteboardItem& item, const platform::PasteboardType& type) {
  auto call = [provider, item = platform::PasteboardItem(item), type]() mutable {
    provider->provideDataForType(platform::Pasteboard::general(), item, type);
  };
  if (callbacksOnCaller()) {
    call();
    return;
  }
  sim::onHelperMainLoopAndWait(call);
}

}  // namespace

namespace platform {

PasteboardItemRef::Entry* PasteboardItemRef::find(const PasteboardType& type) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& entry) { return entry.type == type; });
  return it == entries.end() ? nullptr : &*it;
}

PasteboardItem::PasteboardItem() : ref_(std::make_shared<PasteboardItemRef>()) {}

bool PasteboardItem::setDataProvider(std::shared_ptr<PasteboardItemDataProvider> provider,
                                     const std::vector<PasteboardType>& types) {
  sim::Providers replaced;  // released after the lock
  return withState([&](sim::DesktopState& s) {
    if (s.pasteboard.faults.refuseProvider || !provider) return false;
    for (const auto& type : types) {
      auto* entry = ref_->find(type);
      if (entry == nullptr) entry = &ref_->entries.emplace_back(PasteboardItemRef::Entry::of(type));
      if (entry->provider) replaced.push_back(std::move(entry->provider));
      *entry = PasteboardItemRef::Entry::of(type);
      entry->provider = provider;
    }
    return true;
  });
}

bool PasteboardItem::setData(PasteboardData data, const PasteboardType& type) {
  withState([&](sim::DesktopState&) {
    auto* entry = ref_->find(type);
    if (entry == nullptr) entry = &ref_->entries.emplace_back(PasteboardItemRef::Entry::of(type));
    entry->data = std::move(data);
    entry->unreadable = false;
  });
  return true;
}

bool PasteboardItem::setString(std::string_view utf8, const PasteboardType& type) {
  return setData(bytesOf(utf8), type);
}

std::vector<PasteboardType> PasteboardItem::types() const {
  return withState([&](sim::DesktopState&) {
    std::vector<PasteboardType> types;
    for (const auto& entry : ref_->entries) types.push_back(entry.type);
    return types;
  });
}

namespace {

void afterPasteboardCall(std::string_view call) {
  const auto hook = withState([](sim::DesktopState& s) { return s.afterPasteboardCall; });
  if (hook) hook(call);
}

}  // namespace

std::optional<PasteboardData> PasteboardItem::dataForType(const PasteboardType& type) const {
  std::shared_ptr<PasteboardItemDataProvider> provider;
  std::optional<double> promised;
  auto lookup = [&](bool remember) {
    return withState([&](sim::DesktopState&) -> std::optional<PasteboardData> {
      auto* entry = ref_->find(type);
      if (entry == nullptr || entry->unreadable) return std::nullopt;
      if (remember && entry->promisedSeconds) {
        promised = entry->promisedSeconds;
        return std::nullopt;
      }
      if (!remember && entry->promisedSeconds) {
        entry->promisedSeconds.reset();  // rendered now, kept from here on
        entry->unreadable = !entry->data;
      }
      if (!entry->data && remember) provider = entry->provider;
      return entry->data;
    });
  };
  auto data = lookup(true);
  if (promised) {
    // The reader waits for the owner, as a pasteboard read of promised data does.
    sim::blockFor(*promised);
    data = lookup(false);
  } else if (!data && provider) {
    provide(provider, *this, type);
    provider.reset();  // released here, never under the desktop lock
    data = lookup(false);
  }
  afterPasteboardCall("dataForType");
  return data;
}

Pasteboard& Pasteboard::general() {
  static Pasteboard pasteboard;
  return pasteboard;
}

std::int64_t Pasteboard::changeCount() const {
  requireMainThread("changeCount");
  return withState([](sim::DesktopState& s) { return s.pasteboard.changeCount; });
}

std::int64_t Pasteboard::clearContents() {
  requireMainThread("clearContents");
  sim::Providers finished;
  const auto count = withState([&](sim::DesktopState& s) {
    finished = sim::replacePasteboardItems(s.pasteboard, {});
    s.pasteboard.ownedByHelper = true;
    return s.pasteboard.changeCount;
  });
  if (callbacksOnCaller()) {
    for (auto& provider : finished) {
      provider->finishedWithDataProvider(*this);
      provider.reset();
    }
  } else {
    sim::notifyProvidersFinished(std::move(finished));
  }
  afterPasteboardCall("clearContents");
  return count;
}

bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  requireMainThread("writeObjects");
  return withState([&](sim::DesktopState& s) {
    if (std::exchange(s.pasteboard.faults.refuseWrite, false)) return false;
    if (!s.pasteboard.ownedByHelper) return false;
    auto& all = s.pasteboard.items;
    // The platform raises for an item that is on the pasteboard already; nothing is written.
    for (const auto& item : items) {
      if (std::find(all.begin(), all.end(), item.ref()) != all.end()) return false;
    }
    for (const auto& item : items) all.push_back(item.ref());
    return true;
  });
}

std::vector<PasteboardItem> Pasteboard::pasteboardItems() const {
  requireMainThread("pasteboardItems");
  return withState([](sim::DesktopState& s) {
    std::vector<PasteboardItem> items;
    for (const auto& ref : s.pasteboard.items) items.emplace_back(ref);
    return items;
  });
}

bool Pasteboard::setString(std::string_view utf8, const PasteboardType& type) {
  requireMainThread("setString");
  const auto first = withState([](sim::DesktopState& s) -> std::shared_ptr<PasteboardItemRef> {
    if (!s.pasteboard.ownedByHelper) return nullptr;
    if (s.pasteboard.items.empty()) {
      s.pasteboard.items.push_back(std::make_shared<PasteboardItemRef>());
    }
    return s.pasteboard.items.front();
  });
  return first != nullptr && PasteboardItem(first).setString(utf8, type);
}

std::optional<std::string> Pasteboard::stringForType(const PasteboardType& type) const {
  requireMainThread("stringForType");
  const auto holder = withState([&](sim::DesktopState& s) -> std::shared_ptr<PasteboardItemRef> {
    for (const auto& item : s.pasteboard.items) {
      if (item->find(type) != nullptr) return item;
    }
    return nullptr;
  });
  if (!holder) return std::nullopt;
  const auto data = PasteboardItem(holder).dataForType(type);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

}  // namespace platform

namespace sim {

namespace {

// A data form: text, {"base64": "..."} or {"size": n}; nullopt for anything else.
std::optional<PasteboardData> dataFromJson(const json& value) {
  if (value.is_string()) return bytesOf(value.get_ref<const std::string&>());
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  if (const auto it = value.find("base64"); it != value.end() && it->is_string()) {
    return base64Decode(it->get_ref<const std::string&>());
  }
  if (const auto it = value.find("size");
      it != value.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return PasteboardData(it->get<std::size_t>(), 'x');
  }
  return std::nullopt;
}

json dataToJson(const PasteboardData& data) {
  if (isUtf8(data)) return std::string(data.begin(), data.end());
  return {{"base64", base64Encode(data)}};
}

}  // namespace

ItemRefs pasteboardItemsFromJson(const json& items) {
  if (!items.is_array()) throw std::invalid_argument("pasteboard items must be an array");
  ItemRefs refs;
  for (const auto& item : items) {
    if (!item.is_object()) throw std::invalid_argument("a pasteboard item must be an object");
    auto ref = std::make_shared<platform::PasteboardItemRef>();
    for (const auto& [type, value] : item.items()) {
      auto entry = platform::PasteboardItemRef::Entry::of(type);
      const auto promise = value.find("promised");
      const auto delay = value.find("delayMs");
      if (value == json{{"unreadable", true}}) {
        entry.unreadable = true;
      } else if (value.is_object() && value.size() == 2 && promise != value.end() &&
                 delay != value.end() && delay->is_number() && delay->get<double>() >= 0) {
        entry.data = dataFromJson(*promise);
        entry.promisedSeconds = delay->get<double>() / 1000.0;
        // {"unreadable": true} promised: an owner that never answers; the read waits for nothing.
        if (!entry.data && *promise != json{{"unreadable", true}}) entry.promisedSeconds.reset();
      } else {
        entry.data = dataFromJson(value);
      }
      if (!entry.unreadable && !entry.data && !entry.promisedSeconds) {
        throw std::invalid_argument(
            "pasteboard data must be a text, {\"base64\": ...}, {\"size\": n}, "
            "{\"unreadable\": true} or {\"promised\": ..., \"delayMs\": n}");
      }
      ref->entries.push_back(std::move(entry));
    }
    refs.push_back(std::move(ref));
  }
  return refs;
}

json pasteboardItemsToJson(const ItemRefs& items) {
  json out = json::array();
  for (const auto& item : items) {
    json object = json::object();
    for (const auto& entry : item->entries) {
      if (entry.promisedSeconds) {
        object[entry.type] = {
            {"promised", entry.data ? dataToJson(*entry.data) : json{{"unreadable", true}}},
            {"delayMs", *entry.promisedSeconds * 1000.0}};
      } else if (entry.unreadable) {
        object[entry.type] = {{"unreadable", true}};
      } else if (!entry.data) {
        object[entry.type] = {{"lazy", true}};
      } else {
        object[entry.type] = dataToJson(*entry.data);
      }
    }
    out.push_back(std::move(object));
  }
  return out;
}

Providers replacePasteboardItems(PasteboardModel& model, ItemRefs items) {
  Providers finished;
  for (const auto& item : model.items) {
    for (auto& entry : item->entries) {
      if (!entry.provider) continue;
      if (std::find(finished.begin(), finished.end(), entry.provider) == finished.end()) {
        finished.push_back(entry.provider);
      }
      entry.provider.reset();
    }
  }
  model.items = std::move(items);
  model.ownedByHelper = false;
  if (!model.faults.freezeChangeCount) ++model.changeCount;
  return finished;
}

void notifyProvidersFinished(Providers providers) {
  for (auto& provider : providers) {
    onMainLoop([provider = std::move(provider)]() mutable {
      provider->finishedWithDataProvider(platform::Pasteboard::general());
      provider.reset();
    });
  }
}

void blockFor(double seconds) {
  if (ManualTime::isEnabled()) {
    ManualTime::elapse(seconds);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

void drainPasteboardCallbacks() {
  if (platform::Thread::isMainThread()) {
    while (posix::RunLoopTesting::runPending(platform::RunLoop::main()) > 0) {
    }
    return;
  }
  sim::onHelperMainLoopAndWait([] {});
}

AsAnotherApplication::AsAnotherApplication() { ++asAnotherApplication; }
AsAnotherApplication::~AsAnotherApplication() { --asAnotherApplication; }

}  // namespace sim
