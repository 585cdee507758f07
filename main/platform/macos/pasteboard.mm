// NSPasteboard and NSPasteboardItem. A lazy item's provider is a small Objective-C object that
// forwards to the C++ provider. Whether a pasteboard item keeps its data provider alive is not
// documented, so the forwarders whose items were written are kept here until the pasteboard
// says it is finished with them. The C++ provider (a delivery and its dictated text) does not
// wait for that: it goes when its write fails, and when the helper's own clear takes its item
// off, told "finished" then if the platform has not told it yet. A forwarder the platform never
// finishes stays as an empty object. Which thread the platform calls a provider on, and whether
// it calls the provider and "finished" inside the caller's own pasteboard call (a read of its
// own lazy item, clearContents), is not documented either.
#include "platform/pasteboard.h"

#import <AppKit/AppKit.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/macos/ns_string.h"

@class KestrioPasteboardProvider;

namespace platform {

class PasteboardItemRef {
 public:
  explicit PasteboardItemRef(NSPasteboardItem* object) : item(object) {}
  NSPasteboardItem* const item;

  // The forwarders set on the item through this handle; they live as long as it unless a
  // write puts them in the pasteboard's keeping.
  void addForwarder(KestrioPasteboardProvider* forwarder) {
    const std::lock_guard lock(mutex_);
    forwarders_.push_back(forwarder);
  }
  std::vector<KestrioPasteboardProvider*> forwarders() const {
    const std::lock_guard lock(mutex_);
    return forwarders_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<KestrioPasteboardProvider*> forwarders_;
};

}  // namespace platform

@interface KestrioPasteboardProvider : NSObject <NSPasteboardItemDataProvider>
- (instancetype)initWithProvider:(std::shared_ptr<platform::PasteboardItemDataProvider>)provider;
// Tells the C++ provider it is finished, once, and lets it go.
- (void)finish;
// Lets the C++ provider go without telling it: its item never properly reached the pasteboard.
- (void)releaseProvider;
@end

namespace platform {
namespace {

// The forwarders the platform may still message: from the write that put their item on the
// general pasteboard until the platform's "finished". Any thread.
class KeptForwarders {
 public:
  static KeptForwarders& shared() {
    static KeptForwarders kept;
    return kept;
  }
  // False when it was kept already.
  bool keep(KestrioPasteboardProvider* forwarder) {
    const std::lock_guard lock(mutex_);
    if (std::find(kept_.begin(), kept_.end(), forwarder) != kept_.end()) return false;
    kept_.push_back(forwarder);
    return true;
  }
  void forget(KestrioPasteboardProvider* forwarder) {
    const std::lock_guard lock(mutex_);
    std::erase(kept_, forwarder);
  }
  std::vector<KestrioPasteboardProvider*> all() const {
    const std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<KestrioPasteboardProvider*> kept_;
};

}  // namespace
}  // namespace platform

// The platform calls these from AppKit's frames: an exception out of the C++ provider ends here.
@implementation KestrioPasteboardProvider {
  std::mutex _mutex;
  std::shared_ptr<platform::PasteboardItemDataProvider> _provider;  // null once let go
}

- (instancetype)initWithProvider:(std::shared_ptr<platform::PasteboardItemDataProvider>)provider {
  self = [super init];
  if (self != nil) _provider = std::move(provider);
  return self;
}

- (std::shared_ptr<platform::PasteboardItemDataProvider>)takeProvider {
  const std::lock_guard lock(_mutex);
  return std::exchange(_provider, nullptr);
}

- (void)finish {
  const auto provider = [self takeProvider];
  if (!provider) return;
  try {
    provider->finishedWithDataProvider(platform::Pasteboard::general());
  } catch (...) {
  }
}

- (void)releaseProvider {
  [self takeProvider];
}

- (void)pasteboard:(NSPasteboard*)pasteboard
                  item:(NSPasteboardItem*)item
    provideDataForType:(NSPasteboardType)type {
  std::shared_ptr<platform::PasteboardItemDataProvider> provider;
  {
    const std::lock_guard lock(_mutex);
    provider = _provider;
  }
  if (!provider) return;
  @autoreleasepool {
    try {
      platform::PasteboardItem wrapped(std::make_shared<platform::PasteboardItemRef>(item));
      provider->provideDataForType(platform::Pasteboard::general(), wrapped,
                                   platform::macos::utf8String(type));
    } catch (...) {
    }
  }
}

- (void)pasteboardFinishedWithDataProvider:(NSPasteboard*)pasteboard {
  // Released when this method returns, not while it runs.
  KestrioPasteboardProvider* lastReference = self;
  [self finish];
  platform::KeptForwarders::shared().forget(lastReference);
}

@end

namespace platform {

namespace {

NSArray<NSPasteboardType>* nsTypes(const std::vector<PasteboardType>& types) {
  NSMutableArray<NSPasteboardType>* array = [NSMutableArray arrayWithCapacity:types.size()];
  for (const auto& type : types) {
    NSString* string = macos::nsString(type);
    if (string == nil) return nil;
    [array addObject:string];
  }
  return array;
}

}  // namespace

PasteboardItem::PasteboardItem()
    : ref_(std::make_shared<PasteboardItemRef>([[NSPasteboardItem alloc] init])) {}

bool PasteboardItem::setDataProvider(std::shared_ptr<PasteboardItemDataProvider> provider,
                                     const std::vector<PasteboardType>& types) {
  @autoreleasepool {
    NSArray<NSPasteboardType>* forTypes = nsTypes(types);
    if (!provider || forTypes == nil) return false;
    KestrioPasteboardProvider* forwarder =
        [[KestrioPasteboardProvider alloc] initWithProvider:std::move(provider)];
    if ([ref_->item setDataProvider:forwarder forTypes:forTypes] != YES) return false;
    ref_->addForwarder(forwarder);
    return true;
  }
}

bool PasteboardItem::setData(PasteboardData data, const PasteboardType& type) {
  @autoreleasepool {
    NSString* forType = macos::nsString(type);
    if (forType == nil) return false;
    return [ref_->item setData:[NSData dataWithBytes:data.data() length:data.size()]
                       forType:forType] == YES;
  }
}

bool PasteboardItem::setString(std::string_view utf8, const PasteboardType& type) {
  @autoreleasepool {
    NSString* string = macos::nsString(utf8);
    NSString* forType = macos::nsString(type);
    if (string == nil || forType == nil) return false;
    return [ref_->item setString:string forType:forType] == YES;
  }
}

std::vector<PasteboardType> PasteboardItem::types() const {
  @autoreleasepool {
    std::vector<PasteboardType> types;
    NSArray<NSPasteboardType>* all = ref_->item.types;
    for (NSUInteger i = 0; i < all.count; ++i) {
      types.push_back(macos::utf8String([all objectAtIndex:i]));
    }
    return types;
  }
}

std::optional<PasteboardData> PasteboardItem::dataForType(const PasteboardType& type) const {
  @autoreleasepool {
    NSString* forType = macos::nsString(type);
    NSData* data = forType != nil ? [ref_->item dataForType:forType] : nil;
    if (data == nil) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data.bytes);
    return PasteboardData(bytes, bytes + data.length);
  }
}

Pasteboard& Pasteboard::general() {
  static Pasteboard pasteboard;
  return pasteboard;
}

std::int64_t Pasteboard::changeCount() const { return NSPasteboard.generalPasteboard.changeCount; }

// The items on the pasteboard before the clear are off it after: their providers are finished
// by the time this returns, whether or not the platform said so inside the call.
std::int64_t Pasteboard::clearContents() {
  const auto onThePasteboard = KeptForwarders::shared().all();
  std::int64_t count = 0;
  @autoreleasepool {
    count = [NSPasteboard.generalPasteboard clearContents];
  }
  for (KestrioPasteboardProvider* forwarder : onThePasteboard) [forwarder finish];
  return count;
}

// writeObjects: raises for an item that is on a pasteboard already; what such a write has
// added before it raised is not documented, so its new providers are let go but their
// forwarders stay kept, in case the platform still messages them.
bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  auto& kept = KeptForwarders::shared();
  std::vector<KestrioPasteboardProvider*> newlyKept;
  bool written = false;
  bool raised = false;
  @autoreleasepool {
    NSMutableArray<NSPasteboardItem*>* objects = [NSMutableArray arrayWithCapacity:items.size()];
    for (const auto& item : items) {
      [objects addObject:item.ref()->item];
      // Kept before the write, so that a "finished" coming at once finds them kept.
      for (KestrioPasteboardProvider* forwarder : item.ref()->forwarders()) {
        if (kept.keep(forwarder)) newlyKept.push_back(forwarder);
      }
    }
    @try {
      written = [NSPasteboard.generalPasteboard writeObjects:objects] == YES;
    } @catch (...) {
      raised = true;
    }
  }
  if (written) return true;
  for (KestrioPasteboardProvider* forwarder : newlyKept) {
    if (raised) {
      [forwarder releaseProvider];
    } else {
      kept.forget(forwarder);  // not on the pasteboard: it goes with its item
    }
  }
  return false;
}

std::vector<PasteboardItem> Pasteboard::pasteboardItems() const {
  @autoreleasepool {
    std::vector<PasteboardItem> items;
    NSArray<NSPasteboardItem*>* all = NSPasteboard.generalPasteboard.pasteboardItems;
    for (NSUInteger i = 0; i < all.count; ++i) {
      items.emplace_back(std::make_shared<PasteboardItemRef>([all objectAtIndex:i]));
    }
    return items;
  }
}

bool Pasteboard::setString(std::string_view utf8, const PasteboardType& type) {
  @autoreleasepool {
    NSString* string = macos::nsString(utf8);
    NSString* forType = macos::nsString(type);
    if (string == nil || forType == nil) return false;
    return [NSPasteboard.generalPasteboard setString:string forType:forType] == YES;
  }
}

std::optional<std::string> Pasteboard::stringForType(const PasteboardType& type) const {
  @autoreleasepool {
    NSString* forType = macos::nsString(type);
    NSString* string =
        forType != nil ? [NSPasteboard.generalPasteboard stringForType:forType] : nil;
    if (string == nil) return std::nullopt;
    return macos::utf8String(string);
  }
}

}  // namespace platform
