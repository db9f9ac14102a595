#pragma once
// The JavaScript runtime interface. The bridge's core talks to the JavaScript engine only through
// `Runtime` and the handles below; an engine plugs in by implementing `Runtime`.
//
// Ownership: every string, property name and object that native code holds is a
// `Runtime::PointerValue` owned by exactly one handle or `Value`. There is no reference count at this
// level; a second owner asks the runtime for a clone. Handles and values belong to the runtime that
// made them and must all be gone before it.
//
// Threads: a runtime, and everything made by it, is used by one thread at a time (the bridge's
// JavaScript thread). Host objects and host functions are called on that thread while script runs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace facebook::jsi {

class Runtime;
class Pointer;
class PropertyName;
class String;
class Object;
class WeakObject;
class Array;
class ArrayBuffer;
class Function;
class Value;

// Script bytes handed to `Runtime::evaluateScript`.
class Buffer {
 public:
  virtual ~Buffer();
  virtual size_t size() const = 0;
  virtual const uint8_t* data() const = 0;
};

class StringBuffer : public Buffer {
 public:
  explicit StringBuffer(std::string text) : m_text(std::move(text)) {}
  size_t size() const override { return m_text.size(); }
  const uint8_t* data() const override { return reinterpret_cast<const uint8_t*>(m_text.data()); }

 private:
  std::string m_text;
};

// A native callable that script calls like any function. `args` points to `count` values owned by
// the caller for the duration of the call.
using HostFunction =
    std::function<Value(Runtime& runtime, const Value& thisValue, const Value* args, unsigned int count)>;

// A native object that script sees as an ordinary object. The runtime keeps a share of it for as
// long as the JavaScript object lives.
class HostObject {
 public:
  virtual ~HostObject();
  // Default: undefined.
  virtual Value get(Runtime& runtime, const PropertyName& name);
  // Default: throws JSError, the object is read-only.
  virtual void set(Runtime& runtime, const PropertyName& name, const Value& value);
  // Default: no names.
  virtual std::vector<PropertyName> propertyNames(Runtime& runtime);
};

// Metrics of a runtime. The default one (Runtime::instrumentation) reports nothing.
class Instrumentation {
 public:
  virtual ~Instrumentation();
  virtual std::string gcStatistics() const = 0;
  virtual Value heapInfo(bool includeExpensive) = 0;
  virtual void collectGarbage() = 0;
  virtual bool writeHeapSnapshot(const std::string& path, bool compact) = 0;
  virtual void writeBridgeTrafficTrace(const std::string& fileName) = 0;
  virtual void writeBasicBlockProfile(const std::string& fileName) = 0;
  virtual void startSamplingProfiler() = 0;
  virtual void writeSampledTrace(const std::string& fileName) = 0;
  virtual void writeProfilerSymbols(const std::string& fileName) = 0;
};

class Runtime {
 public:
  // The engine's share of one string, property name or object. `release` drops that share and
  // deletes the pointer value.
  class PointerValue {
   public:
    virtual void release() = 0;

   protected:
    virtual ~PointerValue() = default;
  };
  // What pushScope hands out and popScope takes back; its meaning belongs to the implementation.
  struct ScopeState;

  virtual ~Runtime();

  // Runs a script; a JavaScript exception arrives as JSError.
  virtual void evaluateScript(std::unique_ptr<const Buffer> buffer, const std::string& sourceURL) = 0;
  virtual Object globalObject() = 0;
  // The engine's own context handle, for host code that uses the engine's native interface.
  virtual void* engineContext() = 0;
  // Short text naming this runtime instance, for logs.
  virtual std::string description() = 0;
  virtual bool inspectable() = 0;
  virtual Instrumentation& instrumentation();

 protected:
  virtual PointerValue* cloneString(const PointerValue* value) = 0;
  virtual PointerValue* cloneObject(const PointerValue* value) = 0;
  virtual PointerValue* clonePropertyName(const PointerValue* value) = 0;

 public:
  virtual PropertyName propertyNameFromAscii(const char* text, size_t length) = 0;
  virtual PropertyName propertyNameFromUtf8(const uint8_t* bytes, size_t length) = 0;
  virtual PropertyName propertyNameFromString(const String& string) = 0;
  virtual std::string propertyNameUtf8(const PropertyName& name) = 0;
  virtual bool propertyNamesEqual(const PropertyName& a, const PropertyName& b) = 0;

  virtual String stringFromAscii(const char* text, size_t length) = 0;
  virtual String stringFromUtf8(const uint8_t* bytes, size_t length) = 0;
  virtual std::string stringUtf8(const String& string) = 0;

  virtual Object createObject() = 0;
  virtual Object createObjectFromHost(std::shared_ptr<HostObject> hostObject) = 0;
  // Only for objects made by createObjectFromHost / functions made by createFunctionFromHost.
  virtual std::shared_ptr<HostObject> hostObjectOf(const Object& object) = 0;
  virtual HostFunction& hostFunctionOf(const Function& function) = 0;

  virtual Value getPropertyByName(const Object& object, const PropertyName& name) = 0;
  virtual Value getPropertyByString(const Object& object, const String& name) = 0;
  virtual bool hasPropertyByName(const Object& object, const PropertyName& name) = 0;
  virtual bool hasPropertyByString(const Object& object, const String& name) = 0;
  virtual void setPropertyByName(const Object& object, const PropertyName& name, const Value& value) = 0;
  virtual void setPropertyByString(const Object& object, const String& name, const Value& value) = 0;

  virtual bool isArray(const Object& object) = 0;
  virtual bool isArrayBuffer(const Object& object) = 0;
  virtual bool isFunction(const Object& object) = 0;
  virtual bool isHostObject(const Object& object) = 0;
  virtual bool isHostFunction(const Function& function) = 0;
  // The object's enumerable property names, as strings.
  virtual Array propertyNames(const Object& object) = 0;

  virtual WeakObject createWeakObject(const Object& object) = 0;
  virtual Value lockWeakObject(const WeakObject& weakObject) = 0;

  virtual Array createArray(size_t length) = 0;
  virtual size_t arraySize(const Array& array) = 0;
  virtual size_t arrayBufferSize(const ArrayBuffer& buffer) = 0;
  virtual uint8_t* arrayBufferData(const ArrayBuffer& buffer) = 0;
  virtual Value getElement(const Array& array, size_t index) = 0;
  virtual void setElement(const Array& array, size_t index, const Value& value) = 0;

  virtual Function createFunctionFromHost(const PropertyName& name, unsigned int paramCount, HostFunction function) = 0;
  // `thisValue` is undefined (no receiver) or an object. The arguments are not consumed.
  virtual Value call(const Function& function, const Value& thisValue, const Value* args, size_t count) = 0;
  virtual Value callAsConstructor(const Function& function, const Value* args, size_t count) = 0;

  virtual ScopeState* pushScope() = 0;
  virtual void popScope(ScopeState* scope) = 0;

  virtual bool stringsEqual(const String& a, const String& b) = 0;
  virtual bool objectsEqual(const Object& a, const Object& b) = 0;
  virtual bool instanceOf(const Object& object, const Function& constructor) = 0;

 protected:
  // For implementations: a handle taking over a new pointer value, and the pointer value inside a
  // handle or value.
  template <typename T>
  static T make(PointerValue* value) {
    return T(value);
  }
  static const PointerValue* getPointerValue(const Pointer& pointer);
  static const PointerValue* getPointerValue(const Value& value);

  friend class Pointer;
  friend class PropertyName;
  friend class String;
  friend class Object;
  friend class Value;
};

// Base of the handles: owns one pointer value, or none after a move.
class Pointer {
 public:
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

 protected:
  explicit Pointer(Runtime::PointerValue* value) noexcept : m_value(value) {}
  Pointer(Pointer&& other) noexcept : m_value(other.m_value) { other.m_value = nullptr; }
  Pointer& operator=(Pointer&& other) noexcept;
  ~Pointer() {
    if (m_value) m_value->release();
  }

  Runtime::PointerValue* m_value;

  friend class Runtime;
  friend class Value;
};

class PropertyName : public Pointer {
 public:
  PropertyName(PropertyName&&) noexcept = default;
  PropertyName& operator=(PropertyName&&) noexcept = default;

  static PropertyName forAscii(Runtime& runtime, const char* text, size_t length) {
    return runtime.propertyNameFromAscii(text, length);
  }
  static PropertyName forAscii(Runtime& runtime, const char* text) {
    return forAscii(runtime, text, std::strlen(text));
  }
  static PropertyName forAscii(Runtime& runtime, const std::string& text) {
    return forAscii(runtime, text.data(), text.size());
  }
  static PropertyName forUtf8(Runtime& runtime, const uint8_t* bytes, size_t length) {
    return runtime.propertyNameFromUtf8(bytes, length);
  }
  static PropertyName forUtf8(Runtime& runtime, const std::string& text) {
    return forUtf8(runtime, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  static PropertyName forString(Runtime& runtime, const String& string);

  std::string utf8(Runtime& runtime) const { return runtime.propertyNameUtf8(*this); }
  // Same text.
  static bool compare(Runtime& runtime, const PropertyName& a, const PropertyName& b) {
    return runtime.propertyNamesEqual(a, b);
  }

 private:
  friend class Runtime;
  explicit PropertyName(Runtime::PointerValue* value) noexcept : Pointer(value) {}
};

class String : public Pointer {
 public:
  String(String&&) noexcept = default;
  String& operator=(String&&) noexcept = default;

  static String createFromAscii(Runtime& runtime, const char* text, size_t length) {
    return runtime.stringFromAscii(text, length);
  }
  static String createFromAscii(Runtime& runtime, const char* text) {
    return createFromAscii(runtime, text, std::strlen(text));
  }
  static String createFromAscii(Runtime& runtime, const std::string& text) {
    return createFromAscii(runtime, text.data(), text.size());
  }
  static String createFromUtf8(Runtime& runtime, const uint8_t* bytes, size_t length) {
    return runtime.stringFromUtf8(bytes, length);
  }
  static String createFromUtf8(Runtime& runtime, const std::string& text) {
    return createFromUtf8(runtime, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  std::string utf8(Runtime& runtime) const { return runtime.stringUtf8(*this); }

 private:
  friend class Runtime;
  friend class Value;
  explicit String(Runtime::PointerValue* value) noexcept : Pointer(value) {}
};

class Object : public Pointer {
 public:
  Object(Object&&) noexcept = default;
  Object& operator=(Object&&) noexcept = default;

  // A new empty object.
  explicit Object(Runtime& runtime) : Object(runtime.createObject()) {}
  static Object createFromHostObject(Runtime& runtime, std::shared_ptr<HostObject> hostObject) {
    return runtime.createObjectFromHost(std::move(hostObject));
  }

  bool isArray(Runtime& runtime) const { return runtime.isArray(*this); }
  bool isFunction(Runtime& runtime) const { return runtime.isFunction(*this); }
  bool isHostObject(Runtime& runtime) const { return runtime.isHostObject(*this); }
  std::shared_ptr<HostObject> getHostObject(Runtime& runtime) const { return runtime.hostObjectOf(*this); }

  // Checked conversions: JSError "Object is not an array" / "Object is not a function".
  Array asArray(Runtime& runtime) const&;
  Array asArray(Runtime& runtime) &&;
  Function asFunction(Runtime& runtime) const&;
  Function asFunction(Runtime& runtime) &&;
  // Unchecked: the caller has tested isArray / isFunction.
  Array getArray(Runtime& runtime) &&;
  Function getFunction(Runtime& runtime) &&;

  Value getProperty(Runtime& runtime, const char* name) const;
  Value getProperty(Runtime& runtime, const PropertyName& name) const;
  bool hasProperty(Runtime& runtime, const char* name) const;
  // JSError "getPropertyAsObject: property '<name>' is not an Object" when it is not.
  Object getPropertyAsObject(Runtime& runtime, const char* name) const;
  // As getPropertyAsObject, then JSError "getPropertyAsFunction: property '<name>' is not a
  // Function" when the object is not callable.
  Function getPropertyAsFunction(Runtime& runtime, const char* name) const;

  // Text values become strings through stringFromAscii, numbers doubles.
  template <typename T>
  void setProperty(Runtime& runtime, const char* name, T&& value);

  Array getPropertyNames(Runtime& runtime) const;
  bool instanceOf(Runtime& runtime, const Function& constructor) const;

 protected:
  friend class Runtime;
  friend class Value;
  explicit Object(Runtime::PointerValue* value) noexcept : Pointer(value) {}
};

// Present in the interface; the JavaScriptCore runtime does not support it.
class WeakObject : public Pointer {
 public:
  WeakObject(WeakObject&&) noexcept = default;
  WeakObject& operator=(WeakObject&&) noexcept = default;

  WeakObject(Runtime& runtime, const Object& object) : WeakObject(runtime.createWeakObject(object)) {}
  Value lock(Runtime& runtime) const;

 private:
  friend class Runtime;
  explicit WeakObject(Runtime::PointerValue* value) noexcept : Pointer(value) {}
};

class Array : public Object {
 public:
  Array(Array&&) noexcept = default;
  Array& operator=(Array&&) noexcept = default;

  Array(Runtime& runtime, size_t length) : Array(runtime.createArray(length)) {}

  size_t size(Runtime& runtime) const { return runtime.arraySize(*this); }
  Value getValueAtIndex(Runtime& runtime, size_t index) const;
  void setValueAtIndex(Runtime& runtime, size_t index, const Value& value) const;

  // A new array holding copies of the values, in order.
  static Array fromValues(Runtime& runtime, std::initializer_list<Value> values);
  static Array fromValues(Runtime& runtime, const std::vector<Value>& values);

 private:
  friend class Runtime;
  friend class Object;
  explicit Array(Runtime::PointerValue* value) noexcept : Object(value) {}
  static Array fromValues(Runtime& runtime, const Value* values, size_t count);
};

// Present in the interface; the JavaScriptCore runtime does not support it.
class ArrayBuffer : public Object {
 public:
  ArrayBuffer(ArrayBuffer&&) noexcept = default;
  ArrayBuffer& operator=(ArrayBuffer&&) noexcept = default;

  size_t size(Runtime& runtime) const { return runtime.arrayBufferSize(*this); }
  uint8_t* data(Runtime& runtime) const { return runtime.arrayBufferData(*this); }

 private:
  friend class Runtime;
  explicit ArrayBuffer(Runtime::PointerValue* value) noexcept : Object(value) {}
};

namespace detail {
template <typename T>
inline constexpr bool kIsValuePointer = std::is_pointer_v<std::decay_t<T>> &&
                                        std::is_same_v<std::remove_cv_t<std::remove_pointer_t<std::decay_t<T>>>, Value>;
}  // namespace detail

class Function : public Object {
 public:
  Function(Function&&) noexcept = default;
  Function& operator=(Function&&) noexcept = default;

  static Function createFromHostFunction(Runtime& runtime, const PropertyName& name, unsigned int paramCount,
                                         HostFunction function) {
    return runtime.createFunctionFromHost(name, paramCount, std::move(function));
  }

  // Calls with no receiver.
  Value call(Runtime& runtime, const Value* args, size_t count) const;
  // Each argument becomes a Value in order: text through stringFromAscii, numbers as doubles.
  template <typename... Args>
    requires(!(detail::kIsValuePointer<Args> || ...))
  Value call(Runtime& runtime, Args&&... args) const;
  Value callWithThis(Runtime& runtime, const Object& thisObject, const Value* args, size_t count) const;
  Value callAsConstructor(Runtime& runtime, const Value* args, size_t count) const;
  template <typename... Args>
    requires(!(detail::kIsValuePointer<Args> || ...))
  Value callAsConstructor(Runtime& runtime, Args&&... args) const;

  bool isHostFunction(Runtime& runtime) const { return runtime.isHostFunction(*this); }
  HostFunction& getHostFunction(Runtime& runtime) const { return runtime.hostFunctionOf(*this); }

 private:
  friend class Runtime;
  friend class Object;
  explicit Function(Runtime::PointerValue* value) noexcept : Object(value) {}
};

// A JavaScript value: undefined, null, boolean, number (always a double), string or object.
// Moving leaves the source undefined; copying needs the runtime.
class Value {
 public:
  enum ValueKind : int32_t { UndefinedKind = 0, NullKind, BooleanKind, NumberKind, StringKind, ObjectKind };

  Value() noexcept : m_kind(UndefinedKind) { m_data.number = 0; }
  Value(std::nullptr_t) noexcept : m_kind(NullKind) { m_data.number = 0; }
  Value(bool flag) noexcept : m_kind(BooleanKind) {
    m_data.number = 0;
    m_data.boolean = flag;
  }
  Value(double number) noexcept : m_kind(NumberKind) { m_data.number = number; }
  Value(int number) noexcept : Value(static_cast<double>(number)) {}
  // Text would silently become a boolean through the pointer conversion; strings need the runtime.
  Value(const char*) = delete;
  Value(String&& string) noexcept : m_kind(StringKind) { m_data.pointer = take(string); }
  Value(Object&& object) noexcept : m_kind(ObjectKind) { m_data.pointer = take(object); }

  Value(Runtime& runtime, const Value& other);
  Value(Runtime& runtime, const String& string);
  Value(Runtime& runtime, const Object& object);

  Value(Value&& other) noexcept : m_kind(other.m_kind), m_data(other.m_data) { other.m_kind = UndefinedKind; }
  Value& operator=(Value&& other) noexcept;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value();

  // JSON.parse of the UTF-8 text.
  static Value fromJsonUtf8(Runtime& runtime, const uint8_t* json, size_t length);
  // The === test.
  static bool strictlyEqual(Runtime& runtime, const Value& a, const Value& b);

  ValueKind kind() const noexcept { return m_kind; }
  bool isUndefined() const noexcept { return m_kind == UndefinedKind; }
  bool isNull() const noexcept { return m_kind == NullKind; }
  bool isBool() const noexcept { return m_kind == BooleanKind; }
  bool isNumber() const noexcept { return m_kind == NumberKind; }
  bool isString() const noexcept { return m_kind == StringKind; }
  bool isObject() const noexcept { return m_kind == ObjectKind; }

  // Unchecked payload accessors: the caller has tested the kind.
  bool getBool() const noexcept { return m_data.boolean; }
  double getNumber() const noexcept { return m_data.number; }
  String getString(Runtime& runtime) const&;
  String getString(Runtime& runtime) &&;
  Object getObject(Runtime& runtime) const&;
  Object getObject(Runtime& runtime) &&;

  // Checked: JSError "Value is not an Object" / "Value is not a String"; JSINativeException for a
  // value that is not a number.
  Object asObject(Runtime& runtime) const&;
  Object asObject(Runtime& runtime) &&;
  String asString(Runtime& runtime) const&;
  String asString(Runtime& runtime) &&;
  double asNumber() const;

 private:
  friend class Runtime;

  static Runtime::PointerValue* take(Pointer& pointer) noexcept {
    Runtime::PointerValue* value = pointer.m_value;
    pointer.m_value = nullptr;
    return value;
  }
  Runtime::PointerValue* takePointer() noexcept {
    m_kind = UndefinedKind;
    return m_data.pointer;
  }

  union Data {
    bool boolean;
    double number;
    Runtime::PointerValue* pointer;
  };

  ValueKind m_kind;
  Data m_data;
};

// Calls the global function of that name with one argument.
Value callGlobal(Runtime& runtime, const char* name, const Value& arg);

class JSIException : public std::exception {
 public:
  explicit JSIException(std::string what) : m_what(std::move(what)) {}
  const char* what() const noexcept override { return m_what.c_str(); }

 protected:
  JSIException() = default;
  std::string m_what;
};

// An error detected on the native side.
class JSINativeException : public JSIException {
 public:
  explicit JSINativeException(std::string what) : JSIException(std::move(what)) {}
};

// A JavaScript error: the thrown value, shared between copies of the exception, with its message
// and stack text. Deriving the texts never throws; when script makes it fail, fixed texts stand in.
class JSError : public JSIException {
 public:
  // The value is a new Error with the message (undefined if that fails).
  JSError(Runtime& runtime, std::string message);
  JSError(Runtime& runtime, const char* message);
  // Message and stack are read from the value.
  JSError(Runtime& runtime, Value&& value);
  JSError(std::string what, Runtime& runtime, Value&& value);
  // The value is a plain object with "message" and "stack" (undefined if that fails).
  JSError(Runtime& runtime, std::string message, std::string stack);

  const Value& value() const { return *m_value; }
  const std::string& message() const noexcept { return m_message; }
  const std::string& stack() const noexcept { return m_stack; }

 private:
  void setValue(Runtime& runtime, Value&& value);

  std::shared_ptr<Value> m_value;
  std::string m_message;
  std::string m_stack;
};

namespace detail {
inline Value toValue(Runtime&, std::nullptr_t) { return Value(nullptr); }
inline Value toValue(Runtime&, bool flag) { return Value(flag); }
template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
Value toValue(Runtime&, T number) {
  return Value(static_cast<double>(number));
}
inline Value toValue(Runtime& runtime, const char* text) { return Value(String::createFromAscii(runtime, text)); }
inline Value toValue(Runtime& runtime, const std::string& text) {
  return Value(String::createFromAscii(runtime, text));
}
inline Value toValue(Runtime& runtime, const Value& value) { return Value(runtime, value); }
inline Value toValue(Runtime&, Value&& value) { return std::move(value); }
inline Value toValue(Runtime& runtime, const String& string) { return Value(runtime, string); }
inline Value toValue(Runtime&, String&& string) { return Value(std::move(string)); }
inline Value toValue(Runtime& runtime, const Object& object) { return Value(runtime, object); }
inline Value toValue(Runtime&, Object&& object) { return Value(std::move(object)); }
}  // namespace detail

template <typename T>
void Object::setProperty(Runtime& runtime, const char* name, T&& value) {
  String key = String::createFromAscii(runtime, name);
  runtime.setPropertyByString(*this, key, detail::toValue(runtime, std::forward<T>(value)));
}

template <typename... Args>
  requires(!(detail::kIsValuePointer<Args> || ...))
Value Function::call(Runtime& runtime, Args&&... args) const {
  if constexpr (sizeof...(Args) == 0) {
    return call(runtime, static_cast<const Value*>(nullptr), 0);
  } else {
    const Value values[] = {detail::toValue(runtime, std::forward<Args>(args))...};
    return call(runtime, values, sizeof...(Args));
  }
}

template <typename... Args>
  requires(!(detail::kIsValuePointer<Args> || ...))
Value Function::callAsConstructor(Runtime& runtime, Args&&... args) const {
  if constexpr (sizeof...(Args) == 0) {
    return callAsConstructor(runtime, static_cast<const Value*>(nullptr), 0);
  } else {
    const Value values[] = {detail::toValue(runtime, std::forward<Args>(args))...};
    return callAsConstructor(runtime, values, sizeof...(Args));
  }
}

}  // namespace facebook::jsi
