#include "insertion/insertion_method.h"

namespace InsertionMethod {

Method fromArgument(const std::optional<std::string>& argument) {
  if (argument == "accessibility") return Method::accessibility;
  if (argument == "type") return Method::type;
  if (argument == "auto") return Method::automatic;
  return Method::paste;
}

std::string_view wireName(Method method) {
  switch (method) {
    case Method::paste:
      return "paste";
    case Method::accessibility:
      return "accessibility";
    case Method::type:
      return "type";
    case Method::automatic:
      return "auto";
  }
  return "paste";
}

}  // namespace InsertionMethod
