// NSPasteboard and NSPasteboardItem. A lazy item's provider is a small Objective-C object that
// forwards to the C++ provider. Whether a pasteboard item keeps its data provider alive is not
// documented, so the forwarder keeps itself until the pasteboard says it is finished with it
// (a provider set on an item that never reaches the pasteboard is then never freed). Which
// thread the platform calls a provider on, and whether it calls the provider and "finished"
// inside the caller's own pasteboard call (a read of its own lazy item, clearContents), is not
// documented either.
#include "platform/pasteboard.h"

#import <AppKit/AppKit.h>

#include "platform/macos/ns_string.h"

namespace platform {

class PasteboardItemRef {
 public:
  explicit PasteboardItemRef(NSPasteboardItem* object) : item(object) {}
  NSPasteboardItem* const item;
};

}  // namespace platform

@interface KestrioPasteboardProvider : NSObject <NSPasteboardItemDataProvider>
- (instancetype)initWithProvider:(std::shared_ptr<platform::PasteboardItemDataProvider>)provider;
// Lets the forwarder go when the item refused it.
- (void)abandon;
@end

@implementation KestrioPasteboardProvider {
  std::shared_ptr<platform::PasteboardItemDataProvider> _provider;
  KestrioPasteboardProvider* _keptUntilFinished;
}

- (instancetype)initWithProvider:(std::shared_ptr<platform::PasteboardItemDataProvider>)provider {
  self = [super init];
  if (self != nil) {
    _provider = std::move(provider);
    _keptUntilFinished = self;
  }
  return self;
}

- (void)abandon {
  _keptUntilFinished = nil;
}

- (void)pasteboard:(NSPasteboard*)pasteboard
                  item:(NSPasteboardItem*)item
    provideDataForType:(NSPasteboardType)type {
  platform::PasteboardItem wrapped(std::make_shared<platform::PasteboardItemRef>(item));
  _provider->provideDataForType(platform::Pasteboard::general(), wrapped,
                                platform::macos::utf8String(type));
}

- (void)pasteboardFinishedWithDataProvider:(NSPasteboard*)pasteboard {
  _provider->finishedWithDataProvider(platform::Pasteboard::general());
  // Released when this method returns, not while it runs.
  KestrioPasteboardProvider* lastReference = _keptUntilFinished;
  _keptUntilFinished = nil;
  (void)lastReference;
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
    if ([ref_->item setDataProvider:forwarder forTypes:forTypes] == YES) return true;
    [forwarder abandon];
    return false;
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

std::int64_t Pasteboard::clearContents() {
  @autoreleasepool {
    return [NSPasteboard.generalPasteboard clearContents];
  }
}

bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  @autoreleasepool {
    NSMutableArray<NSPasteboardItem*>* objects = [NSMutableArray arrayWithCapacity:items.size()];
    for (const auto& item : items) [objects addObject:item.ref()->item];
    return [NSPasteboard.generalPasteboard writeObjects:objects] == YES;
  }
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
