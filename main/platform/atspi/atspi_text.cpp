#include "platform/atspi/atspi_text.h"

#include <algorithm>
#include <utility>

#include "platform/atspi/atspi_calls.h"
#include "platform/text.h"

namespace atspi {

using dbus::ObjectRef;
using platform::ax::AXError;
using platform::ax::Number;
using platform::ax::Range;
using platform::ax::Read;

namespace {

Read fail(AXError error) { return Read{error, std::nullopt}; }
Read ok(platform::ax::Value value) { return Read{AXError::success, std::move(value)}; }

}  // namespace

std::variant<Text, AXError> textOf(const ObjectRef& object, Deadline deadline) {
  const auto units = textUnitsOf(object.name, deadline);
  // GTK 4's entries answer an empty text for the end -1, so the end is the count where known.
  const auto count =
      dbus::readInt32(property(object, "org.a11y.atspi.Text", "CharacterCount", deadline).message);
  const auto reply =
      invoke(object, "org.a11y.atspi.Text", "GetText", deadline, {0, count.value_or(-1)});
  const auto text = dbus::readString(reply.message);
  if (!text) return reply.ok() ? AXError::failure : errorOf(reply);
  return Text{platform::utf16FromUtf8(*text), units};
}

namespace {

// The text from `start` to `end`, in the toolkit's units.
std::variant<std::u16string, AXError> textBetween(const ObjectRef& object, std::int32_t start,
                                                  std::int32_t end, Deadline deadline) {
  const auto reply = invoke(object, "org.a11y.atspi.Text", "GetText", deadline, {start, end});
  const auto text = dbus::readString(reply.message);
  if (!text) return reply.ok() ? AXError::failure : errorOf(reply);
  return platform::utf16FromUtf8(*text);
}

// The selection's ends in the toolkit's units, or the caret's offset twice.
std::variant<std::pair<std::int32_t, std::int32_t>, AXError> selectionEnds(const ObjectRef& object,
                                                                           Deadline deadline) {
  const auto count = invoke(object, "org.a11y.atspi.Text", "GetNSelections", deadline);
  const auto selections = dbus::readInt32(count.message);
  if (!selections) return count.ok() ? AXError::failure : errorOf(count);
  if (*selections > 0) {
    const auto reply = invoke(object, "org.a11y.atspi.Text", "GetSelection", deadline, {0});
    const auto ends = dbus::readInt32s(reply.message);
    if (!ends || ends->size() != 2) return reply.ok() ? AXError::failure : errorOf(reply);
    return std::pair{std::min((*ends)[0], (*ends)[1]), std::max((*ends)[0], (*ends)[1])};
  }
  // GTK has the caret as a property only; Qt answers the method too.
  auto reply = property(object, "org.a11y.atspi.Text", "CaretOffset", deadline);
  if (reply.failure == dbus::Failure::unsupported || reply.failure == dbus::Failure::failed) {
    reply = invoke(object, "org.a11y.atspi.Text", "GetCaretOffset", deadline);
  }
  const auto caret = dbus::readInt32(reply.message);
  if (!caret) return reply.ok() ? AXError::failure : errorOf(reply);
  if (*caret < 0) return AXError::noValue;
  return std::pair{*caret, *caret};
}

}  // namespace

// Only what each answer needs is read: a 1 MB document's whole text takes tens of milliseconds
// from a toolkit, against a quarter second for the whole command.
Read textRead(const ObjectRef& object, std::string_view attribute, Deadline deadline) {
  const auto units = textUnitsOf(object.name, deadline);
  if (attribute == "AXSelectedText" || attribute == "AXSelectedTextRange") {
    auto ends = selectionEnds(object, deadline);
    if (const auto* error = std::get_if<AXError>(&ends)) return fail(*error);
    const auto [start, end] = std::get<std::pair<std::int32_t, std::int32_t>>(ends);
    if (attribute == "AXSelectedText") {
      if (start == end) return ok(std::u16string());
      auto selected = textBetween(object, start, end, deadline);
      if (const auto* error = std::get_if<AXError>(&selected)) return fail(*error);
      return ok(std::move(std::get<std::u16string>(selected)));
    }
    // A caret or selection the toolkit has not moved since its text shrank may lie beyond the
    // text: the range ends at the text's end.
    if (units == TextUnits::utf16) {
      const auto reply = property(object, "org.a11y.atspi.Text", "CharacterCount", deadline);
      const auto count = dbus::readInt32(reply.message);
      if (!count) return fail(reply.ok() ? AXError::failure : errorOf(reply));
      const std::int64_t last = std::max(*count, 0);
      const std::int64_t location = std::clamp<std::int64_t>(start, 0, last);
      return ok(Range{location, std::clamp<std::int64_t>(end, 0, last) - location});
    }
    auto before = textBetween(object, 0, end, deadline);
    if (const auto* error = std::get_if<AXError>(&before)) return fail(*error);
    const auto& prefix = std::get<std::u16string>(before);
    const auto last = static_cast<std::int64_t>(prefix.size());
    const std::int64_t location = std::min(utf16Offset(prefix, start, units), last);
    return ok(Range{location, std::min(utf16Offset(prefix, end, units), last) - location});
  }
  if (attribute == "AXNumberOfCharacters" && units == TextUnits::utf16) {
    const auto reply = property(object, "org.a11y.atspi.Text", "CharacterCount", deadline);
    if (const auto count = dbus::readInt32(reply.message)) {
      return ok(Number{static_cast<double>(*count)});
    }
    return fail(reply.ok() ? AXError::failure : errorOf(reply));
  }
  auto loaded = textOf(object, deadline);
  if (const auto* error = std::get_if<AXError>(&loaded)) return fail(*error);
  const Text& text = std::get<Text>(loaded);
  const auto size = static_cast<std::int64_t>(text.text.size());
  if (attribute == "AXValue") return ok(text.text);
  if (attribute == "AXNumberOfCharacters") return ok(Number{static_cast<double>(size)});
  // Nothing here knows what the window shows; the whole text is the widest honest answer.
  return ok(Range{0, size});
}

std::optional<bool> isEditableText(const ObjectRef& object, Deadline deadline) {
  const auto reply = invoke(object, "org.a11y.atspi.Accessible", "GetInterfaces", deadline);
  if (!reply.ok()) return std::nullopt;
  DBusMessageIter args;
  DBusMessageIter names;
  if (!dbus_message_iter_init(reply.message.get(), &args) ||
      dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&args) != DBUS_TYPE_STRING) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&args, &names);
  while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
    const char* name = nullptr;
    dbus_message_iter_get_basic(&names, &name);
    if (std::string_view(name) == "org.a11y.atspi.EditableText") return true;
    dbus_message_iter_next(&names);
  }
  return false;
}

AXError replaceSelection(const ObjectRef& object, std::u16string_view text, Deadline deadline) {
  const auto units = textUnitsOf(object.name, deadline);
  auto ends = selectionEnds(object, deadline);
  if (const auto* error = std::get_if<AXError>(&ends)) return *error;
  const auto [start, end] = std::get<std::pair<std::int32_t, std::int32_t>>(ends);
  if (start != end) {
    const auto removed =
        invoke(object, "org.a11y.atspi.EditableText", "DeleteText", deadline, {start, end});
    if (!removed.ok()) return errorOf(removed);
    if (!dbus::readBool(removed.message).value_or(false)) return AXError::cannotComplete;
  }
  if (!text.empty()) {
    auto message =
        dbus::methodCall(object.name, object.path, "org.a11y.atspi.EditableText", "InsertText");
    if (!message) return AXError::failure;
    const std::string utf8 = platform::utf8FromUtf16(text);
    const char* bytes = utf8.c_str();
    const dbus_int32_t position = start;
    // ATK counts the length in bytes; Qt cuts or pads the string to its length in UTF-16 units
    // (padding with NULs that end the field's text there).
    const auto length =
        static_cast<dbus_int32_t>(units == TextUnits::utf16 ? text.size() : utf8.size());
    dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &position, DBUS_TYPE_STRING, &bytes,
                             DBUS_TYPE_INT32, &length, DBUS_TYPE_INVALID);
    const auto inserted = callBus(message, deadline);
    if (!inserted.ok()) return errorOf(inserted);
    if (!dbus::readBool(inserted.message).value_or(false)) return AXError::cannotComplete;
  }
  // GTK's entries leave the caret before the inserted text, so a second insertion would land
  // in front of the first.
  const auto after = static_cast<std::int32_t>(
      start + toolkitOffset(text, static_cast<std::int64_t>(text.size()), units));
  auto caret = selectionEnds(object, deadline);
  const auto* now = std::get_if<std::pair<std::int32_t, std::int32_t>>(&caret);
  if (now == nullptr || now->first != after || now->second != after) {
    invoke(object, "org.a11y.atspi.Text", "SetCaretOffset", deadline, {after});
  }
  return AXError::success;
}

}  // namespace atspi
