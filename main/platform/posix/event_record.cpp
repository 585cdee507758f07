#include "platform/posix/event_record.h"

namespace platform {

std::int64_t Event::integerValueField(EventField field) const {
  switch (field) {
    case EventField::keyboardEventAutorepeat:
      return record_->autorepeat;
    case EventField::keyboardEventKeycode:
      return record_->keyCode;
    case EventField::eventSourceUserData:
      return record_->sourceUserData;
  }
  return 0;
}

EventFlags Event::flags() const { return record_->flags; }
EventLocation Event::location() const { return record_->location; }

}  // namespace platform
