#include "jsi/JSIDynamic.h"

#include <optional>
#include <string>
#include <vector>

#include "jsi/JSCRuntime.h"

namespace facebook::jsi {

namespace {

// The objects on the path from the top value to the one being converted. Script can build a
// structure that contains itself, or nests deeper than a thread's stack allows; neither has a
// dynamic form, and both are refused with an error instead of running out of stack.
class Path {
 public:
  static constexpr size_t kMaxDepth = 1000;

  Path(Runtime& runtime, std::vector<const Object*>& objects, const Object& object) : m_objects(objects) {
    if (objects.size() >= kMaxDepth) {
      throw JSError(runtime, "Structures nested deeper than " + std::to_string(kMaxDepth) +
                                 " levels are not convertible to dynamic");
    }
    for (const Object* ancestor : objects) {
      if (runtime.objectsEqual(*ancestor, object)) {
        throw JSError(runtime, "Structures that contain themselves are not convertible to dynamic");
      }
    }
    objects.push_back(&object);
  }
  ~Path() { m_objects.pop_back(); }
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

 private:
  std::vector<const Object*>& m_objects;
};

qx::dyn::Value toDynamic(Runtime& runtime, const Value& value, std::vector<const Object*>& path, bool inObject) {
  switch (value.kind()) {
    case Value::UndefinedKind:
    case Value::NullKind:
      return qx::dyn::Value();
    case Value::BooleanKind:
      return qx::dyn::Value(value.getBool());
    case Value::NumberKind:
      return qx::dyn::Value(value.getNumber());
    case Value::StringKind:
      return qx::dyn::Value(value.getString(runtime).utf8(runtime));
    case Value::ObjectKind:
      break;
  }

  Object object = value.getObject(runtime);
  if (object.isArray(runtime)) {
    const Array array = std::move(object).getArray(runtime);
    const Path entry(runtime, path, array);
    const size_t size = array.size(runtime);
    qx::dyn::Value result = qx::dyn::Value::makeArray();
    result.reserve(size);
    for (size_t i = 0; i < size; ++i) result.append(toDynamic(runtime, array.getValueAtIndex(runtime, i), path, false));
    return result;
  }
  if (object.isFunction(runtime)) {
    // A function among an object's members stands for nothing; anywhere else it is a mistake.
    if (inObject) return qx::dyn::Value();
    throw JSError(runtime, "JS Functions are not convertible to dynamic");
  }

  const Path entry(runtime, path, object);
  const Array names = object.getPropertyNames(runtime);
  const size_t count = names.size(runtime);
  qx::dyn::Value result = qx::dyn::Value::makeObject();
  result.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const String name = names.getValueAtIndex(runtime, i).asString(runtime);
    const Value property = runtime.getPropertyByString(object, name);
    if (property.isUndefined()) continue;
    result.insert(qx::dyn::Value(name.utf8(runtime)), toDynamic(runtime, property, path, true));
  }
  return result;
}

}  // namespace

qx::dyn::Value valueToDynamic(Runtime& runtime, const Value& value) {
  // Every script-to-native call crosses here: JavaScriptCore's runtime has a walk of its own that
  // spares the handle, lock and copy of each value that the walk below pays.
  if (std::optional<qx::dyn::Value> direct = jsc::valueToDynamicDirect(runtime, value)) return std::move(*direct);
  std::vector<const Object*> path;
  return toDynamic(runtime, value, path, false);
}

Value dynamicToValue(Runtime& runtime, const qx::dyn::Value& value) {
  switch (value.type()) {
    case qx::dyn::Type::Null:
      return Value(nullptr);
    case qx::dyn::Type::Bool:
      return Value(value.getBool());
    case qx::dyn::Type::Double:
      return Value(value.getDouble());
    case qx::dyn::Type::Int64:
      return Value(static_cast<double>(value.getInt()));
    case qx::dyn::Type::String: {
      const std::string_view text = value.getString();
      return Value(String::createFromUtf8(runtime, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    case qx::dyn::Type::Array: {
      Array array = runtime.createArray(value.size());
      size_t index = 0;
      for (const qx::dyn::Value& element : value) runtime.setElement(array, index++, dynamicToValue(runtime, element));
      return Value(std::move(array));
    }
    case qx::dyn::Type::Object: {
      Object object(runtime);
      for (const auto& member : value.members()) {
        Value converted = dynamicToValue(runtime, member.value());
        const qx::dyn::Type keyType = member.key().type();
        if (keyType != qx::dyn::Type::Int64 && keyType != qx::dyn::Type::Double && keyType != qx::dyn::Type::String) {
          continue;
        }
        // By its whole text: a key may hold a NUL.
        const std::string key = member.key().asString();
        runtime.setPropertyByString(object, String::createFromUtf8(runtime, key), converted);
      }
      return Value(std::move(object));
    }
  }
  return Value();
}

}  // namespace facebook::jsi
