#include "props/DecoratorMap.h"

#include <sstream>

#include "dynamic/QxDynJson.h"

namespace qx::react {

std::string DynamicToString(const qx::dyn::Value& value, bool* failed) {
  std::ostringstream stream;
  switch (value.type()) {
    case qx::dyn::Type::Null:
      stream << "null";
      break;
    case qx::dyn::Type::Bool:
      stream << value.getBool();
      break;
    case qx::dyn::Type::Int64:
      stream << value.getInt();
      break;
    case qx::dyn::Type::Double:
      stream << value.getDouble();
      break;
    case qx::dyn::Type::String:
      stream << value.getString();
      break;
    case qx::dyn::Type::Array:
    case qx::dyn::Type::Object:
      // Only a value nested past the printer's limit fails; it goes into a log line, which must
      // not end the props application, so it counts as text the stream could not write.
      try {
        stream << qx::dyn::toRelaxedJson(value);
      } catch (const qx::dyn::JsonPrintError&) {
        stream.setstate(std::ios::failbit);
      }
      break;
  }
  if (failed != nullptr && stream.fail()) *failed = true;
  return stream.str();
}

}  // namespace qx::react
