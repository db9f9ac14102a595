/*
 * Supplies the engine-independent half of the interface: handles and values forward their work to
 * virtual calls on the `Runtime` passed in, and what is kept here is ownership, kind checks and
 * error building. A const source is cloned through the runtime, while an rvalue source gives up
 * its pointer and is left empty, so each engine pointer is released once. Failed checks throw
 * JSError, whose constructors themselves call back into script to make the error value and read
 * its texts. A per-thread depth counter stops that from feeding on itself.
 */
#include "jsi/jsi.h"

namespace facebook::jsi {

namespace {

// Shared by every runtime that does not measure itself; it keeps no state.
class NoInstrumentation : public Instrumentation {
 public:
  std::string gcStatistics() const override { return ""; }
  Value heapInfo(bool) override { return Value(); }
  void collectGarbage() override {}
  bool writeHeapSnapshot(const std::string&, bool) override { return false; }
  void writeBridgeTrafficTrace(const std::string&) override {}
  void writeBasicBlockProfile(const std::string&) override {}
  void startSamplingProfiler() override {}
  void writeSampledTrace(const std::string&) override {}
  void writeProfilerSymbols(const std::string&) override {}
};

// Ends the sentence that asNumber throws, so a string gives "Value is not a Number but a string".
std::string kindName(Value::ValueKind kind) {
  switch (kind) {
    case Value::UndefinedKind:
      return "undefined";
    case Value::NullKind:
      return "null";
    case Value::BooleanKind:
      return "a boolean";
    case Value::NumberKind:
      return "a number";
    case Value::StringKind:
      return "a string";
    case Value::ObjectKind:
      return "an object";
  }
  return "of unknown kind";
}

// Making a JSError runs script (Error, String), and a failure there makes another JSError. When
// script has broken those globals that would recurse without end; past a small depth the texts
// are not derived.
thread_local int t_errorDepth = 0;
// Example with the global Error missing: the first JSError raises the depth to 1 and its lookup
// throws a second, which raises it to 2, then a third to 3. The fourth finds the depth exhausted,
// calls no script and is thrown. The third catches it, and the chain unwinds with undefined as the
// error value.
constexpr int kMaxErrorDepth = 3;

// Counts one nested derivation for the life of a scope. The destructor also runs during unwinding,
// so the count stays balanced when the script call inside the scope throws.
class ErrorDepth {
 public:
  ErrorDepth() { ++t_errorDepth; }
  ~ErrorDepth() { --t_errorDepth; }
  ErrorDepth(const ErrorDepth&) = delete;
  ErrorDepth& operator=(const ErrorDepth&) = delete;
  static bool exhausted() { return t_errorDepth >= kMaxErrorDepth; }
};

}  // namespace

Buffer::~Buffer() = default;
Instrumentation::~Instrumentation() = default;
Runtime::~Runtime() = default;
HostObject::~HostObject() = default;

Value HostObject::get(Runtime&, const PropertyName&) { return Value(); }

void HostObject::set(Runtime& runtime, const PropertyName& name, const Value&) {
  throw JSError(runtime,
                "TypeError: Cannot assign to property '" + name.utf8(runtime) + "' on HostObject with default setter");
}

std::vector<PropertyName> HostObject::propertyNames(Runtime&) { return {}; }

// One instance serves every runtime that does not override this, created on the first call.
Instrumentation& Runtime::instrumentation() {
  static NoInstrumentation instrumentation;
  return instrumentation;
}

const Runtime::PointerValue* Runtime::getPointerValue(const Pointer& pointer) { return pointer.m_value; }

// Reads the union without testing the kind, so the result means something only for a string or an
// object.
const Runtime::PointerValue* Runtime::getPointerValue(const Value& value) { return value.m_data.pointer; }

Pointer& Pointer::operator=(Pointer&& other) noexcept {
  // Without this test a self-move would release the pointer and then leave the handle empty.
  if (this != &other) {
    if (m_value) m_value->release();
    m_value = other.m_value;
    other.m_value = nullptr;
  }
  return *this;
}

PropertyName PropertyName::forString(Runtime& runtime, const String& string) {
  return runtime.propertyNameFromString(string);
}

// The const overload leaves this handle valid and gives the Array a clone of its own; the rvalue
// overload below hands over the same pointer without a clone.
Array Object::asArray(Runtime& runtime) const& {
  if (!isArray(runtime)) throw JSError(runtime, "Object is not an array");
  return Array(runtime.cloneObject(m_value));
}

Array Object::asArray(Runtime& runtime) && {
  if (!isArray(runtime)) throw JSError(runtime, "Object is not an array");
  return std::move(*this).getArray(runtime);
}

Function Object::asFunction(Runtime& runtime) const& {
  if (!isFunction(runtime)) throw JSError(runtime, "Object is not a function");
  return Function(runtime.cloneObject(m_value));
}

Function Object::asFunction(Runtime& runtime) && {
  if (!isFunction(runtime)) throw JSError(runtime, "Object is not a function");
  return std::move(*this).getFunction(runtime);
}

Array Object::getArray(Runtime&) && {
  Runtime::PointerValue* value = m_value;
  // Emptied so that this handle's destructor does not release the pointer the Array now owns.
  m_value = nullptr;
  return Array(value);
}

Function Object::getFunction(Runtime&) && {
  Runtime::PointerValue* value = m_value;
  m_value = nullptr;
  return Function(value);
}

Value Object::getProperty(Runtime& runtime, const char* name) const {
  return runtime.getPropertyByString(*this, String::createFromAscii(runtime, name));
}

Value Object::getProperty(Runtime& runtime, const PropertyName& name) const {
  return runtime.getPropertyByName(*this, name);
}

bool Object::hasProperty(Runtime& runtime, const char* name) const {
  return runtime.hasPropertyByString(*this, String::createFromAscii(runtime, name));
}

Object Object::getPropertyAsObject(Runtime& runtime, const char* name) const {
  Value value = getProperty(runtime, name);
  // A missing property reads as undefined and so ends in this error too.
  if (!value.isObject()) {
    throw JSError(runtime, std::string("getPropertyAsObject: property '") + name + "' is not an Object");
  }
  return std::move(value).getObject(runtime);
}

Function Object::getPropertyAsFunction(Runtime& runtime, const char* name) const {
  Object object = getPropertyAsObject(runtime, name);
  if (!object.isFunction(runtime)) {
    throw JSError(runtime, std::string("getPropertyAsFunction: property '") + name + "' is not a Function");
  }
  return std::move(object).getFunction(runtime);
}

Array Object::getPropertyNames(Runtime& runtime) const { return runtime.propertyNames(*this); }

bool Object::instanceOf(Runtime& runtime, const Function& constructor) const {
  return runtime.instanceOf(*this, constructor);
}

Value WeakObject::lock(Runtime& runtime) const { return runtime.lockWeakObject(*this); }

Value Array::getValueAtIndex(Runtime& runtime, size_t index) const { return runtime.getElement(*this, index); }

void Array::setValueAtIndex(Runtime& runtime, size_t index, const Value& value) const {
  runtime.setElement(*this, index, value);
}

Array Array::fromValues(Runtime& runtime, std::initializer_list<Value> values) {
  return fromValues(runtime, values.begin(), values.size());
}

Array Array::fromValues(Runtime& runtime, const std::vector<Value>& values) {
  return fromValues(runtime, values.data(), values.size());
}

Array Array::fromValues(Runtime& runtime, const Value* values, size_t count) {
  Array array = runtime.createArray(count);
  // The temporary clone lives only for the setElement call; the caller's values stay untouched.
  for (size_t i = 0; i < count; ++i) runtime.setElement(array, i, Value(runtime, values[i]));
  return array;
}

Value Function::call(Runtime& runtime, const Value* args, size_t count) const {
  return runtime.call(*this, Value(), args, count);
}

Value Function::callWithThis(Runtime& runtime, const Object& thisObject, const Value* args, size_t count) const {
  // The receiver is cloned into a Value that lasts for the call, so `thisObject` keeps its own
  // pointer.
  return runtime.call(*this, Value(runtime, thisObject), args, count);
}

Value Function::callAsConstructor(Runtime& runtime, const Value* args, size_t count) const {
  return runtime.callAsConstructor(*this, args, count);
}

Value::Value(Runtime& runtime, const Value& other) : m_kind(other.m_kind) {
  // Numbers, booleans, undefined and null are complete after this copy. For a string or object the
  // copied pointer still belongs to `other` and must be replaced by a clone, or both would release
  // it. If cloning throws, this object's destructor does not run, so the borrowed pointer is not
  // released.
  m_data = other.m_data;
  if (m_kind == StringKind) {
    m_data.pointer = runtime.cloneString(other.m_data.pointer);
  } else if (m_kind == ObjectKind) {
    m_data.pointer = runtime.cloneObject(other.m_data.pointer);
  }
}

Value::Value(Runtime& runtime, const String& string) : m_kind(StringKind) {
  m_data.pointer = runtime.cloneString(string.m_value);
}

Value::Value(Runtime& runtime, const Object& object) : m_kind(ObjectKind) {
  m_data.pointer = runtime.cloneObject(object.m_value);
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    if ((m_kind == StringKind || m_kind == ObjectKind) && m_data.pointer) m_data.pointer->release();
    m_kind = other.m_kind;
    m_data = other.m_data;
    // The old pointer stays in other's data, but the destructor looks at the kind first and so
    // leaves it alone.
    other.m_kind = UndefinedKind;
  }
  return *this;
}

Value::~Value() {
  if ((m_kind == StringKind || m_kind == ObjectKind) && m_data.pointer) m_data.pointer->release();
}

// Looks up JSON.parse on the global object at each call, so a replacement installed by script is
// what runs. A missing JSON or parse raises JSError from the lookup.
Value Value::fromJsonUtf8(Runtime& runtime, const uint8_t* json, size_t length) {
  Function parse = runtime.globalObject().getPropertyAsObject(runtime, "JSON").getPropertyAsFunction(runtime, "parse");
  return parse.call(runtime, String::createFromUtf8(runtime, json, length));
}

bool Value::strictlyEqual(Runtime& runtime, const Value& a, const Value& b) {
  // There is no conversion between kinds: null and undefined differ, as do 1 and "1".
  if (a.m_kind != b.m_kind) return false;
  switch (a.m_kind) {
    case UndefinedKind:
    case NullKind:
      return true;
    case BooleanKind:
      return a.m_data.boolean == b.m_data.boolean;
    case NumberKind:
      // The double comparison already follows ===: NaN is unequal to itself, and 0 equals -0.
      return a.m_data.number == b.m_data.number;
    case StringKind:
      return runtime.stringsEqual(a.getString(runtime), b.getString(runtime));
    case ObjectKind:
      return runtime.objectsEqual(a.getObject(runtime), b.getObject(runtime));
  }
  return false;
}

String Value::getString(Runtime& runtime) const& { return String(runtime.cloneString(m_data.pointer)); }

// takePointer also turns this value undefined, so the new String is the only owner.
String Value::getString(Runtime&) && { return String(takePointer()); }

Object Value::getObject(Runtime& runtime) const& { return Object(runtime.cloneObject(m_data.pointer)); }

Object Value::getObject(Runtime&) && { return Object(takePointer()); }

Object Value::asObject(Runtime& runtime) const& {
  if (!isObject()) throw JSError(runtime, "Value is not an Object");
  return getObject(runtime);
}

Object Value::asObject(Runtime& runtime) && {
  if (!isObject()) throw JSError(runtime, "Value is not an Object");
  return std::move(*this).getObject(runtime);
}

String Value::asString(Runtime& runtime) const& {
  if (!isString()) throw JSError(runtime, "Value is not a String");
  return getString(runtime);
}

String Value::asString(Runtime& runtime) && {
  if (!isString()) throw JSError(runtime, "Value is not a String");
  return std::move(*this).getString(runtime);
}

double Value::asNumber() const {
  // There is no runtime parameter here to build a JSError with, hence the native exception.
  if (!isNumber()) throw JSINativeException("Value is not a Number but " + kindName(m_kind));
  return m_data.number;
}

Value callGlobal(Runtime& runtime, const char* name, const Value& arg) {
  return runtime.globalObject().getPropertyAsFunction(runtime, name).call(runtime, arg);
}

// The message is stored first, so setValue normally has only the stack left to read from the new
// Error.
JSError::JSError(Runtime& runtime, std::string message) : m_message(std::move(message)) {
  Value error;
  try {
    // Thrown only to reach the handler below, which leaves the error value undefined.
    if (ErrorDepth::exhausted()) throw JSINativeException(m_message);
    ErrorDepth depth;
    error = runtime.globalObject().getPropertyAsFunction(runtime, "Error").call(runtime, m_message);
  } catch (...) {
    error = Value();
  }
  // The depth guard above is already gone, so setValue counts again from the caller's depth.
  setValue(runtime, std::move(error));
}

JSError::JSError(Runtime& runtime, const char* message) : JSError(runtime, std::string(message)) {}

JSError::JSError(Runtime& runtime, Value&& value) { setValue(runtime, std::move(value)); }

// The given text survives because setValue composes one only when it is empty; a failure while
// deriving still overwrites it.
JSError::JSError(std::string what, Runtime& runtime, Value&& value) : JSIException(std::move(what)) {
  setValue(runtime, std::move(value));
}

JSError::JSError(Runtime& runtime, std::string message, std::string stack)
    : m_message(std::move(message)), m_stack(std::move(stack)) {
  Value error;
  try {
    // A plain object avoids calling the global Error, so the given stack is kept instead of one
    // the engine would make.
    Object object(runtime);
    object.setProperty(runtime, "message", String::createFromUtf8(runtime, m_message));
    object.setProperty(runtime, "stack", String::createFromUtf8(runtime, m_stack));
    error = Value(std::move(object));
  } catch (...) {
    error = Value();
  }
  setValue(runtime, std::move(error));
}

void JSError::setValue(Runtime& runtime, Value&& value) {
  // Set before anything can fail below, because value() dereferences it unconditionally. Sharing
  // is what makes the exception copyable, as a Value cannot be copied without its runtime.
  m_value = std::make_shared<Value>(std::move(value));
  try {
    if (ErrorDepth::exhausted()) throw JSINativeException(m_message);
    ErrorDepth depth;
    // Property reads may run script getters, so they are skipped when both texts are known or the
    // value is not an object.
    if ((m_message.empty() || m_stack.empty()) && m_value->isObject()) {
      Object object = m_value->getObject(runtime);
      if (m_message.empty()) {
        Value message = object.getProperty(runtime, "message");
        // Script may store any type under "message", so it goes through the global String first.
        if (!message.isUndefined()) m_message = callGlobal(runtime, "String", message).getString(runtime).utf8(runtime);
      }
      if (m_stack.empty()) {
        Value stack = object.getProperty(runtime, "stack");
        if (!stack.isUndefined()) m_stack = callGlobal(runtime, "String", stack).getString(runtime).utf8(runtime);
      }
    }
    // Covers thrown primitives and objects without a usable message. Throwing 42 gives the message
    // "42", the stack "no stack" and the what text "42", a blank line, "no stack".
    if (m_message.empty()) m_message = callGlobal(runtime, "String", *m_value).getString(runtime).utf8(runtime);
    if (m_stack.empty()) m_stack = "no stack";
    if (m_what.empty()) m_what = m_message + "\n\n" + m_stack;
  } catch (...) {
    // All three texts are replaced together, even those the constructor was given; the error value
    // itself is kept.
    m_message = "[Exception caught creating message string]";
    m_stack = "[Exception caught creating stack string]";
    m_what = "[Exception caught getting value fields]";
  }
}

}  // namespace facebook::jsi
