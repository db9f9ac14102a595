#include "jsi/JSIDynamic.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jsi/JSCRuntime.h"

namespace facebook::jsi {

namespace {

// The objects on the path from the top value to the one being converted. Script can build a
// structure that contains itself, or nests deeper than the bridge carries; neither has a dynamic
// form, and both are refused with an error instead of running out of stack.
class Path {
 public:
  Path(Runtime& runtime, std::vector<const Object*>& objects, const Object& object) : m_objects(objects) {
    if (objects.size() >= kMaxDynamicDepth) {
      throw JSError(runtime, "Structures nested deeper than " + std::to_string(kMaxDynamicDepth) +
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

// The value of null, a boolean, a number or a string.
Value scalarToValue(Runtime& runtime, const qx::dyn::Value& value) {
  switch (value.type()) {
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
    default:
      return Value(nullptr);
  }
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
  // The containers being filled, outermost first: a value of any depth converts without taking
  // one native stack frame per level (the JavaScript thread's stack is small).
  struct Frame {
    const qx::dyn::Value* source;
    std::optional<Array> array;
    std::optional<Object> object;
    // The element, or member, to convert next.
    size_t next = 0;
  };
  auto open = [&runtime](const qx::dyn::Value& source) {
    Frame frame{&source, std::nullopt, std::nullopt};
    if (source.isArray()) {
      frame.array.emplace(runtime.createArray(source.size()));
    } else {
      frame.object.emplace(runtime);
    }
    return frame;
  };
  if (!value.isArray() && !value.isObject()) return scalarToValue(runtime, value);

  std::vector<Frame> frames;
  frames.push_back(open(value));
  while (true) {
    Frame& frame = frames.back();
    const qx::dyn::Value* child = nullptr;
    if (frame.array) {
      if (frame.next < frame.source->size()) child = &(*frame.source)[frame.next++];
    } else {
      const std::span<const qx::dyn::Member> members = frame.source->members();
      // Members whose keys name no property are skipped.
      while (frame.next < members.size() && !child) {
        const qx::dyn::Member& member = members[frame.next++];
        const qx::dyn::Type keyType = member.key().type();
        if (keyType == qx::dyn::Type::Int64 || keyType == qx::dyn::Type::Double || keyType == qx::dyn::Type::String) {
          child = &member.value();
        }
      }
    }
    Value converted;
    if (child != nullptr) {
      if (child->isArray() || child->isObject()) {
        frames.push_back(open(*child));
        continue;
      }
      converted = scalarToValue(runtime, *child);
    } else {
      // The container is complete: it becomes its parent's element or member, or the result.
      converted = frame.array ? Value(std::move(*frame.array)) : Value(std::move(*frame.object));
      frames.pop_back();
      if (frames.empty()) return converted;
    }
    Frame& parent = frames.back();
    if (parent.array) {
      runtime.setElement(*parent.array, parent.next - 1, converted);
    } else {
      const qx::dyn::Member& member = parent.source->members()[parent.next - 1];
      // By its whole text: a key may hold a NUL.
      const std::string key = member.key().asString();
      runtime.setPropertyByString(*parent.object, String::createFromUtf8(runtime, key), converted);
    }
  }
}

}  // namespace facebook::jsi
