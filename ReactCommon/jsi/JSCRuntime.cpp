#include "jsi/JSCRuntime.h"

#include <JavaScriptCore/JavaScript.h>
#include <glog/logging.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jsi/JSCScriptWatch.h"
#include "jsi/JSIDynamic.h"

namespace facebook::jsc {

namespace {

constexpr size_t kNoOffset = static_cast<size_t>(-1);

// Offset of the first byte that does not start a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF are not well-formed), or kNoOffset.
size_t invalidUtf8Offset(const unsigned char* bytes, size_t length) {
  size_t i = 0;
  while (i < length) {
    // Bundles are mostly ASCII: skip it a word at a time.
    while (i + 8 <= length) {
      uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= length) break;
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t sequence = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      sequence = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      sequence = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      sequence = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + 1 >= length || bytes[i + 1] < low || bytes[i + 1] > high) return i;
    for (size_t k = 2; k < sequence; ++k) {
      if (i + k >= length || (bytes[i + k] & 0xC0) != 0x80) return i;
    }
    i += sequence;
  }
  return kNoOffset;
}

// UTF-16 of UTF-8 text in which every ill-formed part becomes U+FFFD, one per maximal ill-formed
// subpart, as text decoders on the web do.
std::u16string utf8ToUtf16Lossy(const unsigned char* bytes, size_t length) {
  std::u16string result;
  result.reserve(length);
  size_t i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      result.push_back(lead);
      ++i;
      continue;
    }
    size_t sequence = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      sequence = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      sequence = 3;
      codePoint = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      sequence = 4;
      codePoint = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      result.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    size_t taken = 1;
    while (taken < sequence && i + taken < length) {
      const unsigned char next = bytes[i + taken];
      const bool fits = taken == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
      if (!fits) break;
      codePoint = (codePoint << 6) | (next & 0x3F);
      ++taken;
    }
    if (taken < sequence) {
      result.push_back(u'\uFFFD');
    } else if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
      result.push_back(static_cast<char16_t>(codePoint));
    }
    i += taken;
  }
  return result;
}

// UTF-8 of UTF-16 text in which every unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8Lossy(const JSChar* units, size_t length) {
  std::string result;
  result.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    char32_t codePoint = units[i];
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      codePoint = 0xFFFD;
    }
    if (codePoint < 0x80) {
      result.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
      result.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
      result.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
      result.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
      result.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
      result.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
      result.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
  }
  return result;
}

// How many UTF-16 units well-formed UTF-8 text stands for.
size_t utf16LengthOfUtf8(const char* text, size_t length) {
  size_t units = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// An engine string of text, whole, with one reference for the caller. The engine's UTF-8 entry
// point stops at the first NUL and turns ill-formed UTF-8 into an empty string, so such text is
// converted here: a NUL is a character like any other, and ill-formed parts become U+FFFD.
JSStringRef createEngineString(const char* text, size_t length) {
  if (length == 0) return JSStringCreateWithUTF8CString("");
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (std::memchr(text, 0, length) == nullptr && invalidUtf8Offset(bytes, length) == kNoOffset) {
    const std::string terminated(text, length);
    return JSStringCreateWithUTF8CString(terminated.c_str());
  }
  const std::u16string units = utf8ToUtf16Lossy(bytes, length);
  return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

// The UTF-8 text of an engine string handed to `use` as a string_view, which is valid only during
// the call. Short texts are converted on the stack, so the caller's own copy is the only one.
template <typename Use>
auto withEngineStringUtf8(JSStringRef string, Use&& use) {
  constexpr size_t kStackCapacity = 256;
  char stackBuffer[kStackCapacity];
  std::unique_ptr<char[]> heapBuffer;
  const size_t capacity = JSStringGetMaximumUTF8CStringSize(string);
  char* buffer = stackBuffer;
  if (capacity > kStackCapacity) {
    heapBuffer = std::make_unique_for_overwrite<char[]>(capacity);
    buffer = heapBuffer.get();
  }
  const size_t written = JSStringGetUTF8CString(string, buffer, capacity);
  const std::string_view text(buffer, written > 0 ? written - 1 : 0);
  // The engine stops its conversion at an unpaired surrogate; the rest of the text is not lost.
  const size_t units = JSStringGetLength(string);
  if (utf16LengthOfUtf8(text.data(), text.size()) != units) {
    const std::string lossy = utf16ToUtf8Lossy(JSStringGetCharactersPtr(string), units);
    return use(std::string_view(lossy));
  }
  return use(text);
}

std::string engineStringToUtf8(JSStringRef string) {
  return withEngineStringUtf8(string, [](std::string_view text) { return std::string(text); });
}

qx::dyn::Value engineStringToDynamic(JSStringRef string) {
  return withEngineStringUtf8(string, [](std::string_view text) { return qx::dyn::Value(text); });
}

// Fixed engine strings, made on first use and kept for the life of the process.
JSStringRef internedString(const char* text) { return JSStringCreateWithUTF8CString(text); }
JSStringRef lengthString() {
  static const JSStringRef string = internedString("length");
  return string;
}
JSStringRef nameString() {
  static const JSStringRef string = internedString("name");
  return string;
}
JSStringRef functionString() {
  static const JSStringRef string = internedString("Function");
  return string;
}
JSStringRef arrayString() {
  static const JSStringRef string = internedString("Array");
  return string;
}
JSStringRef isArrayString() {
  static const JSStringRef string = internedString("isArray");
  return string;
}
JSStringRef emptyString() {
  static const JSStringRef string = internedString("");
  return string;
}

uint32_t toUint32(double number) {
  if (!(number > 0)) return 0;
  if (number >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(number);
}

// Numbers of the engine read without its lock. JSValueToNumber takes the lock; JSValueMakeNumber
// does not, and on a 64-bit engine the value it makes is the number's own bits, not a reference.
// So a candidate is read from the value's bits as the engine encodes integers or doubles, and it
// is the value's number exactly when the engine, making that number, gives back the same value.
// Any value that does not confirm (another encoding, an integral double kept as a double) is read
// through the engine, so the result never depends on the encoding being the one expected.
// Integers, most of what a batch carries, need no confirmation once their tag is known to lie
// above every address a reference can have and to make 1 and -1 as expected: no other value then
// has those upper bits.
class EngineNumbers {
 public:
  double read(JSContextRef context, JSValueRef value) const {
    if constexpr (sizeof(JSValueRef) == sizeof(uint64_t)) {
      const auto bits = reinterpret_cast<uint64_t>(value);
      double candidate;
      if ((bits & kIntegerTagMask) == integerTag(context)) {
        candidate = static_cast<int32_t>(static_cast<uint32_t>(bits));
        if (integersKnown(context)) return candidate;
      } else {
        const uint64_t doubleBits = bits - doubleOffset(context);
        std::memcpy(&candidate, &doubleBits, sizeof candidate);
      }
      if (JSValueMakeNumber(context, candidate) == value) return candidate;
    }
    return JSValueToNumber(context, value, nullptr);
  }

 private:
  static constexpr uint64_t kIntegerTagMask = 0xFFFFFFFF00000000ull;
  // What the engine adds to an integer and to a double's bits, learnt from numbers it makes.
  static uint64_t integerTag(JSContextRef context) {
    static const uint64_t tag = reinterpret_cast<uint64_t>(JSValueMakeNumber(context, 0.0)) & kIntegerTagMask;
    return tag;
  }
  static bool integersKnown(JSContextRef context) {
    static const bool known = [context] {
      const uint64_t tag = integerTag(context);
      const auto made = [context](double number) {
        return reinterpret_cast<uint64_t>(JSValueMakeNumber(context, number));
      };
      // No user-space address has any of its upper 7 bits set (57 bits of address at most).
      return (tag >> 57) != 0 && made(1.0) == (tag | 1u) && made(-1.0) == (tag | 0xFFFFFFFFu);
    }();
    return known;
  }
  static uint64_t doubleOffset(JSContextRef context) {
    static const uint64_t offset = [context] {
      constexpr double kHalf = 0.5;
      uint64_t halfBits;
      std::memcpy(&halfBits, &kHalf, sizeof halfBits);
      return reinterpret_cast<uint64_t>(JSValueMakeNumber(context, kHalf)) - halfBits;
    }();
    return offset;
  }
};

// Reads an array's elements in one engine call: Reflect.apply calls the collector with all of them
// as its arguments, which the collector hands to the sink set for this thread. The sink is taken
// as the call starts, so an array read while the elements are converted sets its own.
class SpreadSink {
 public:
  // True asks the script that hands the values over to stop.
  virtual bool take(const JSValueRef* values, size_t count) = 0;

 protected:
  ~SpreadSink() = default;
};

thread_local SpreadSink* t_spreadSink = nullptr;

JSValueRef spreadCollect(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef values[],
                         JSValueRef*) {
  bool stop = false;
  if (SpreadSink* sink = std::exchange(t_spreadSink, nullptr)) stop = sink->take(values, count);
  return JSValueMakeBoolean(context, stop);
}

// A script function (apply, sink, o) with the given body, or null if the engine refuses to make
// it. Reading a value through one call into script costs less than asking the engine from native
// code for each part, which takes and gives back the engine's lock at every call.
JSObjectRef makeReaderFunction(JSGlobalContextRef context, const char* source) {
  JSStringRef names[] = {JSStringCreateWithUTF8CString("apply"), JSStringCreateWithUTF8CString("sink"),
                         JSStringCreateWithUTF8CString("o")};
  JSStringRef body = JSStringCreateWithUTF8CString(source);
  JSObjectRef function = JSObjectMakeFunction(context, nullptr, 3, names, body, nullptr, 0, nullptr);
  JSStringRelease(body);
  for (JSStringRef name : names) JSStringRelease(name);
  return function;
}

// Hands the object's enumerable members, as for-in and JSObjectCopyPropertyNames list them, to
// sink as name, value, name, value... in one call.
constexpr const char* kMemberSpreaderSource =
    "var a = [], n = 0; for (var k in o) { a[n++] = k; a[n++] = o[k]; } apply(sink, undefined, a);";

// Hands the elements of the array o to sink as one sequence of kinds and values, some two thousand
// at a time, and stops when sink answers true. Each element, down to three levels, in kinds
// numbered as the reader's TapeKind numbers them:
//   0 n   a number                    1 s   a string
//   2     true                        3     false
//   4     null (undefined, a symbol or a big integer: what an array holds in their place)
//   5 a k the array a of k elements, which follow
//   6 o k the object o of k members, each a 7 and its name, then its value (undefined, symbol and
//         big-integer members left out; the rest as for-in and JSObjectCopyPropertyNames list them)
//   8 v   anything else (a function, a long array, what lies deeper), for the native reader
// An array's length counts as the native reader counts it (a number, clamped; else none). An
// element whose sequence would be long goes whole as an 8. One array holds every part in turn: a
// fresh one for each part grew from empty each time, a tenth of the JavaScript thread's time on a
// batch of a thousand updates.
constexpr const char* kTapeWalkerSource = R"JS(
  var t = [], n = 0;
  function put(v, depth) {
    var kind = typeof v;
    if (kind === 'number') { t[n++] = 0; t[n++] = v; return; }
    if (kind === 'string') { t[n++] = 1; t[n++] = v; return; }
    if (kind === 'boolean') { t[n++] = v ? 2 : 3; return; }
    if (v === null || kind === 'undefined' || kind === 'symbol' || kind === 'bigint') { t[n++] = 4; return; }
    if (kind !== 'object' || depth >= 3) { t[n++] = 8; t[n++] = v; return; }
    if (Array.isArray(v)) {
      var length = v.length;
      var count = typeof length !== 'number' || !(length > 0) ? 0 : length >= 4294967295 ? 4294967295 : length - length % 1;
      if (count > 256) { t[n++] = 8; t[n++] = v; return; }
      t[n++] = 5; t[n++] = v; t[n++] = count;
      for (var i = 0; i < count; i++) put(v[i], depth + 1);
      return;
    }
    var at = n, members = 0;
    t[n++] = 6; t[n++] = v; t[n++] = 0;
    for (var key in v) {
      var member = v[key], memberKind = typeof member;
      if (memberKind === 'undefined' || memberKind === 'symbol' || memberKind === 'bigint') continue;
      t[n++] = 7; t[n++] = key; put(member, depth + 1); members++;
    }
    t[at + 2] = members;
  }
  for (var e = 0; e < o.length; e++) {
    var start = n, element = o[e];
    put(element, 0);
    if (n - start > 2048) { n = start; t[n++] = 8; t[n++] = element; }
    if (n >= 2048) { t.length = n; if (apply(sink, undefined, t)) return; n = 0; }
  }
  if (n > 0) { t.length = n; apply(sink, undefined, t); }
)JS";

// The context's own Reflect.apply, taken before script runs; null if it cannot be found.
JSObjectRef intrinsicReflectApply(JSGlobalContextRef context) {
  JSStringRef reflectName = JSStringCreateWithUTF8CString("Reflect");
  JSStringRef applyName = JSStringCreateWithUTF8CString("apply");
  JSObjectRef apply = nullptr;
  JSValueRef reflect = JSObjectGetProperty(context, JSContextGetGlobalObject(context), reflectName, nullptr);
  if (reflect && JSValueIsObject(context, reflect)) {
    JSValueRef found = JSObjectGetProperty(context, const_cast<JSObjectRef>(reflect), applyName, nullptr);
    if (found && JSValueIsObject(context, found) && JSObjectIsFunction(context, const_cast<JSObjectRef>(found))) {
      apply = const_cast<JSObjectRef>(found);
    }
  }
  JSStringRelease(applyName);
  JSStringRelease(reflectName);
  return apply;
}

class JSCRuntime;

struct HostObjectRecord {
  JSCRuntime* runtime;
  std::shared_ptr<jsi::HostObject> hostObject;
};

struct HostFunctionRecord {
  HostFunctionRecord(jsi::HostFunction function, JSCRuntime* runtime, uint32_t paramCount, JSStringRef name)
      : function(std::move(function)), runtime(runtime), paramCount(paramCount), name(JSStringRetain(name)) {}
  ~HostFunctionRecord() {
    if (name) JSStringRelease(name);
  }
  HostFunctionRecord(const HostFunctionRecord&) = delete;
  HostFunctionRecord& operator=(const HostFunctionRecord&) = delete;

  jsi::HostFunction function;
  JSCRuntime* runtime;
  uint32_t paramCount;
  // Held only until the function object is initialised.
  JSStringRef name;
};

JSValueRef hostObjectGetProperty(JSContextRef, JSObjectRef, JSStringRef, JSValueRef*);
bool hostObjectSetProperty(JSContextRef, JSObjectRef, JSStringRef, JSValueRef, JSValueRef*);
void hostObjectGetPropertyNames(JSContextRef, JSObjectRef, JSPropertyNameAccumulatorRef);
void hostObjectFinalize(JSObjectRef);
void hostFunctionInitialize(JSContextRef, JSObjectRef);
void hostFunctionFinalize(JSObjectRef);
JSValueRef hostFunctionCall(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*);

// The two engine classes: made once per process, shared by all runtimes, never released.
std::once_flag g_hostObjectClassOnce;
std::atomic<JSClassRef> g_hostObjectClass{nullptr};
std::once_flag g_hostFunctionClassOnce;
std::atomic<JSClassRef> g_hostFunctionClass{nullptr};

JSClassRef ensureHostObjectClass() {
  std::call_once(g_hostObjectClassOnce, [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.version = 0;
    definition.attributes = kJSClassAttributeNoAutomaticPrototype;
    definition.finalize = hostObjectFinalize;
    definition.getProperty = hostObjectGetProperty;
    definition.setProperty = hostObjectSetProperty;
    definition.getPropertyNames = hostObjectGetPropertyNames;
    g_hostObjectClass.store(JSClassCreate(&definition));
  });
  return g_hostObjectClass.load();
}

JSClassRef ensureHostFunctionClass() {
  std::call_once(g_hostFunctionClassOnce, [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.version = 0;
    definition.attributes = kJSClassAttributeNoAutomaticPrototype;
    definition.initialize = hostFunctionInitialize;
    definition.finalize = hostFunctionFinalize;
    definition.callAsFunction = hostFunctionCall;
    g_hostFunctionClass.store(JSClassCreate(&definition));
  });
  return g_hostFunctionClass.load();
}

class JSCRuntime : public jsi::Runtime {
 public:
  JSCRuntime(JSGlobalContextRef context, ScriptLimits limits)
      : m_context(JSGlobalContextRetain(context)),
        m_watch(context, limits),
        m_objectPrototype(JSObjectGetPrototype(context, JSObjectMake(context, nullptr, nullptr))),
        m_lengthKey(JSValueMakeString(context, lengthString())),
        m_reflectApply(intrinsicReflectApply(context)),
        m_spreadCollector(JSObjectMakeFunctionWithCallback(context, nullptr, spreadCollect)),
        m_memberSpreader(makeReaderFunction(context, kMemberSpreaderSource)),
        m_tapeWalker(makeReaderFunction(context, kTapeWalkerSource)) {
    // For the reader of values (DynamicReader): the context's own Object.prototype and
    // Reflect.apply, taken before script can replace the globals, "length" as a key value, which
    // the engine looks up faster than a name string, and the collector of spread elements.
    JSValueProtect(m_context, m_objectPrototype);
    JSValueProtect(m_context, m_lengthKey);
    if (m_reflectApply) JSValueProtect(m_context, m_reflectApply);
    JSValueProtect(m_context, m_spreadCollector);
    if (m_memberSpreader) JSValueProtect(m_context, m_memberSpreader);
    if (m_tapeWalker) JSValueProtect(m_context, m_tapeWalker);
  }

  ~JSCRuntime() override {
    // Finalizers that run while the context goes must leave the engine alone.
    m_contextGone.store(true, std::memory_order_seq_cst);
    if (m_tapeWalker) JSValueUnprotect(m_context, m_tapeWalker);
    if (m_memberSpreader) JSValueUnprotect(m_context, m_memberSpreader);
    JSValueUnprotect(m_context, m_spreadCollector);
    if (m_reflectApply) JSValueUnprotect(m_context, m_reflectApply);
    JSValueUnprotect(m_context, m_lengthKey);
    JSValueUnprotect(m_context, m_objectPrototype);
    JSGlobalContextRelease(m_context);
  }

  JSCRuntime(const JSCRuntime&) = delete;
  JSCRuntime& operator=(const JSCRuntime&) = delete;

  void evaluateScript(std::unique_ptr<const jsi::Buffer> buffer, const std::string& sourceURL) override;
  jsi::Object globalObject() override { return createObject(JSContextGetGlobalObject(m_context)); }
  void* engineContext() override { return m_context; }
  std::string description() override;
  bool inspectable() override { return false; }

 protected:
  PointerValue* cloneString(const PointerValue* value) override;
  PointerValue* cloneObject(const PointerValue* value) override;
  PointerValue* clonePropertyName(const PointerValue* value) override { return cloneString(value); }

 public:
  jsi::PropertyName propertyNameFromAscii(const char* text, size_t length) override;
  jsi::PropertyName propertyNameFromUtf8(const uint8_t* bytes, size_t length) override;
  jsi::PropertyName propertyNameFromString(const jsi::String& string) override;
  std::string propertyNameUtf8(const jsi::PropertyName& name) override { return engineStringToUtf8(stringRef(name)); }
  bool propertyNamesEqual(const jsi::PropertyName& a, const jsi::PropertyName& b) override {
    return JSStringIsEqual(stringRef(a), stringRef(b));
  }

  jsi::String stringFromAscii(const char* text, size_t length) override;
  jsi::String stringFromUtf8(const uint8_t* bytes, size_t length) override;
  std::string stringUtf8(const jsi::String& string) override { return engineStringToUtf8(stringRef(string)); }

  jsi::Object createObject() override { return createObject(JSObjectMake(m_context, nullptr, nullptr)); }
  jsi::Object createObjectFromHost(std::shared_ptr<jsi::HostObject> hostObject) override;
  std::shared_ptr<jsi::HostObject> hostObjectOf(const jsi::Object& object) override;
  jsi::HostFunction& hostFunctionOf(const jsi::Function& function) override;

  jsi::Value getPropertyByName(const jsi::Object& object, const jsi::PropertyName& name) override {
    return getProperty(object, stringRef(name));
  }
  jsi::Value getPropertyByString(const jsi::Object& object, const jsi::String& name) override {
    return getProperty(object, stringRef(name));
  }
  bool hasPropertyByName(const jsi::Object& object, const jsi::PropertyName& name) override {
    return JSObjectHasProperty(m_context, objectRef(object), stringRef(name));
  }
  bool hasPropertyByString(const jsi::Object& object, const jsi::String& name) override {
    return JSObjectHasProperty(m_context, objectRef(object), stringRef(name));
  }
  void setPropertyByName(const jsi::Object& object, const jsi::PropertyName& name, const jsi::Value& value) override {
    setProperty(object, stringRef(name), value);
  }
  void setPropertyByString(const jsi::Object& object, const jsi::String& name, const jsi::Value& value) override {
    setProperty(object, stringRef(name), value);
  }

  bool isArray(const jsi::Object& object) override;
  bool isArrayBuffer(const jsi::Object&) override { throw std::runtime_error("Unsupported"); }
  bool isFunction(const jsi::Object& object) override { return JSObjectIsFunction(m_context, objectRef(object)); }
  bool isHostObject(const jsi::Object& object) override;
  bool isHostFunction(const jsi::Function& function) override;
  jsi::Array propertyNames(const jsi::Object& object) override;

  jsi::WeakObject createWeakObject(const jsi::Object&) override { throw std::logic_error("Not implemented"); }
  jsi::Value lockWeakObject(const jsi::WeakObject&) override { throw std::logic_error("Not implemented"); }

  jsi::Array createArray(size_t length) override;
  size_t arraySize(const jsi::Array& array) override;
  size_t arrayBufferSize(const jsi::ArrayBuffer&) override { throw std::runtime_error("Unsupported"); }
  uint8_t* arrayBufferData(const jsi::ArrayBuffer&) override { throw std::runtime_error("Unsupported"); }
  jsi::Value getElement(const jsi::Array& array, size_t index) override;
  void setElement(const jsi::Array& array, size_t index, const jsi::Value& value) override;

  jsi::Function createFunctionFromHost(const jsi::PropertyName& name, unsigned int paramCount,
                                       jsi::HostFunction function) override;
  jsi::Value call(const jsi::Function& function, const jsi::Value& thisValue, const jsi::Value* args,
                  size_t count) override;
  jsi::Value callAsConstructor(const jsi::Function& function, const jsi::Value* args, size_t count) override;

  ScopeState* pushScope() override { return nullptr; }
  void popScope(ScopeState*) override {}

  bool stringsEqual(const jsi::String& a, const jsi::String& b) override {
    return JSStringIsEqual(stringRef(a), stringRef(b));
  }
  bool objectsEqual(const jsi::Object& a, const jsi::Object& b) override { return objectRef(a) == objectRef(b); }
  bool instanceOf(const jsi::Object& object, const jsi::Function& constructor) override;

  qx::dyn::Value toDynamic(const jsi::Value& value);

  // Used by the engine callbacks.
  jsi::Value createValue(JSValueRef value);
  JSValueRef valueRef(const jsi::Value& value);
  jsi::PropertyName createPropertyName(JSStringRef string) { return make<jsi::PropertyName>(makeStringValue(string)); }
  jsi::Object createObject(JSObjectRef object) { return make<jsi::Object>(makeObjectValue(object)); }
  // The engine value of Error(message); a plain string when script has made Error unusable.
  JSValueRef errorValue(const std::string& message);
  static JSStringRef stringRef(const jsi::Pointer& pointer) {
    return static_cast<const JSCStringValue*>(getPointerValue(pointer))->m_string;
  }

 private:
  class JSCStringValue final : public PointerValue {
   public:
    explicit JSCStringValue(JSStringRef string) : m_string(JSStringRetain(string)) {}
    void release() override {
      JSStringRelease(m_string);
      delete this;
    }
    JSStringRef m_string;
  };

  class JSCObjectValue final : public PointerValue {
   public:
    JSCObjectValue(JSGlobalContextRef context, const std::atomic<bool>& contextGone, JSObjectRef object)
        : m_context(context), m_contextGone(contextGone), m_object(object) {
      JSValueProtect(m_context, m_object);
    }
    void release() override {
      if (!m_contextGone.load()) JSValueUnprotect(m_context, m_object);
      delete this;
    }
    JSGlobalContextRef m_context;
    const std::atomic<bool>& m_contextGone;
    JSObjectRef m_object;
  };

  // Engine values of call arguments, in order. Up to eight live on the stack, where the engine's
  // collector sees them; longer lists live on the heap and are protected until the call is over.
  class EngineArguments {
   public:
    static constexpr size_t kInline = 8;
    EngineArguments(JSCRuntime& runtime, const jsi::Value* args, size_t count)
        : m_context(runtime.m_context), m_count(count) {
      if (count > kInline) {
        m_heap = std::make_unique<JSValueRef[]>(count);
        for (size_t i = 0; i < count; ++i) {
          m_heap[i] = runtime.valueRef(args[i]);
          JSValueProtect(m_context, m_heap[i]);
        }
      } else {
        for (size_t i = 0; i < count; ++i) m_inline[i] = runtime.valueRef(args[i]);
      }
    }
    ~EngineArguments() {
      if (m_heap) {
        for (size_t i = 0; i < m_count; ++i) JSValueUnprotect(m_context, m_heap[i]);
      }
    }
    EngineArguments(const EngineArguments&) = delete;
    EngineArguments& operator=(const EngineArguments&) = delete;
    const JSValueRef* data() const { return m_heap ? m_heap.get() : m_inline; }

   private:
    JSGlobalContextRef m_context;
    size_t m_count;
    JSValueRef m_inline[kInline] = {};
    std::unique_ptr<JSValueRef[]> m_heap;
  };

  class DynamicReader;

  PointerValue* makeStringValue(JSStringRef string) { return new JSCStringValue(string ? string : emptyString()); }
  PointerValue* makeObjectValue(JSObjectRef object) {
    if (!object) object = JSObjectMake(m_context, nullptr, nullptr);
    return new JSCObjectValue(m_context, m_contextGone, object);
  }
  jsi::String createString(JSStringRef string) { return make<jsi::String>(makeStringValue(string)); }
  static JSObjectRef objectRef(const jsi::Pointer& pointer) {
    return static_cast<const JSCObjectValue*>(getPointerValue(pointer))->m_object;
  }
  void throwIfException(JSValueRef exception) {
    if (exception) throw jsi::JSError(*this, createValue(exception));
  }
  // The error of an entry into script that ended in the exception: the watch's when it stopped
  // the script.
  jsi::JSError entryError(JSValueRef exception) {
    if (m_watch.stopped() != ScriptWatch::Stop::none) return jsi::JSError(*this, m_watch.stopMessage());
    return jsi::JSError(*this, createValue(exception));
  }
  jsi::Value getProperty(const jsi::Object& object, JSStringRef name);
  // Script's Array.isArray, and what it answers: true for an engine array or a proxy of one.
  JSObjectRef arrayIsArrayFunction();
  bool isArrayInScript(JSObjectRef object, JSObjectRef isArrayFunction);
  void setProperty(const jsi::Object& object, JSStringRef name, const jsi::Value& value);

  JSGlobalContextRef m_context;
  ScriptWatch m_watch;
  JSValueRef m_objectPrototype;
  JSValueRef m_lengthKey;
  JSObjectRef m_reflectApply;
  JSObjectRef m_spreadCollector;
  JSObjectRef m_memberSpreader;
  JSObjectRef m_tapeWalker;
  std::atomic<bool> m_contextGone{false};
  std::string m_description;
};

void JSCRuntime::evaluateScript(std::unique_ptr<const jsi::Buffer> buffer, const std::string& sourceURL) {
  if (!buffer) throw jsi::JSINativeException("evaluateScript was given no script");
  const std::string text(reinterpret_cast<const char*>(buffer->data()), buffer->size());
  // The engine turns a script that is not well-formed UTF-8 into an empty one: refuse that rather
  // than run nothing.
  const size_t invalid = invalidUtf8Offset(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (invalid != kNoOffset) {
    std::ostringstream message;
    message << "Cannot evaluate " << (sourceURL.empty() ? std::string("script") : "\"" + sourceURL + "\"")
            << ": it is not valid UTF-8 (byte 0x" << std::hex
            << static_cast<unsigned>(static_cast<unsigned char>(text[invalid])) << std::dec << " at byte offset "
            << invalid << ")";
    throw jsi::JSINativeException(message.str());
  }
  // The whole script runs, also past a NUL, at which the engine's UTF-8 entry point would stop.
  JSStringRef source = std::memchr(text.data(), 0, text.size()) == nullptr
                           ? JSStringCreateWithUTF8CString(text.c_str())
                           : createEngineString(text.data(), text.size());
  JSStringRef url = sourceURL.empty() ? nullptr : createEngineString(sourceURL.data(), sourceURL.size());
  JSValueRef exception = nullptr;
  JSValueRef result = nullptr;
  {
    const ScriptWatch::Entry entry(m_watch);
    result = JSEvaluateScript(m_context, source, nullptr, url, 0, &exception);
  }
  JSStringRelease(source);
  if (url) JSStringRelease(url);
  if (!result) throw entryError(exception);
}

std::string JSCRuntime::description() {
  if (m_description.empty()) {
    std::ostringstream text;
    text << "<JSCRuntime@" << static_cast<const void*>(this) << ">";
    m_description = text.str();
  }
  return m_description;
}

jsi::Runtime::PointerValue* JSCRuntime::cloneString(const PointerValue* value) {
  if (!value) return nullptr;
  return new JSCStringValue(static_cast<const JSCStringValue*>(value)->m_string);
}

jsi::Runtime::PointerValue* JSCRuntime::cloneObject(const PointerValue* value) {
  if (!value) return nullptr;
  return new JSCObjectValue(m_context, m_contextGone, static_cast<const JSCObjectValue*>(value)->m_object);
}

jsi::PropertyName JSCRuntime::propertyNameFromAscii(const char* text, size_t length) {
  JSStringRef string = createEngineString(text, length);
  jsi::PropertyName name = createPropertyName(string);
  JSStringRelease(string);
  return name;
}

jsi::PropertyName JSCRuntime::propertyNameFromUtf8(const uint8_t* bytes, size_t length) {
  return propertyNameFromAscii(reinterpret_cast<const char*>(bytes), length);
}

jsi::PropertyName JSCRuntime::propertyNameFromString(const jsi::String& string) {
  return createPropertyName(stringRef(string));
}

jsi::String JSCRuntime::stringFromAscii(const char* text, size_t length) {
  return stringFromUtf8(reinterpret_cast<const uint8_t*>(text), length);
}

jsi::String JSCRuntime::stringFromUtf8(const uint8_t* bytes, size_t length) {
  JSStringRef engineString = createEngineString(reinterpret_cast<const char*>(bytes), length);
  jsi::String string = createString(engineString);
  JSStringRelease(engineString);
  return string;
}

jsi::Object JSCRuntime::createObjectFromHost(std::shared_ptr<jsi::HostObject> hostObject) {
  auto* record = new HostObjectRecord{this, std::move(hostObject)};
  return createObject(JSObjectMake(m_context, ensureHostObjectClass(), record));
}

std::shared_ptr<jsi::HostObject> JSCRuntime::hostObjectOf(const jsi::Object& object) {
  if (!isHostObject(object)) return nullptr;
  return static_cast<HostObjectRecord*>(JSObjectGetPrivate(objectRef(object)))->hostObject;
}

jsi::HostFunction& JSCRuntime::hostFunctionOf(const jsi::Function& function) {
  if (!isHostFunction(function)) throw jsi::JSINativeException("The function is not a host function");
  return static_cast<HostFunctionRecord*>(JSObjectGetPrivate(objectRef(function)))->function;
}

jsi::Value JSCRuntime::getProperty(const jsi::Object& object, JSStringRef name) {
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectGetProperty(m_context, objectRef(object), name, &exception);
  throwIfException(exception);
  return createValue(result);
}

void JSCRuntime::setProperty(const jsi::Object& object, JSStringRef name, const jsi::Value& value) {
  JSValueRef exception = nullptr;
  JSObjectSetProperty(m_context, objectRef(object), name, valueRef(value), kJSPropertyAttributeNone, &exception);
  throwIfException(exception);
}

bool JSCRuntime::isArray(const jsi::Object& object) {
  return JSValueIsArray(m_context, objectRef(object)) || isArrayInScript(objectRef(object), arrayIsArrayFunction());
}

JSObjectRef JSCRuntime::arrayIsArrayFunction() {
  JSObjectRef global = JSContextGetGlobalObject(m_context);
  JSValueRef exception = nullptr;
  JSValueRef arrayValue = JSObjectGetProperty(m_context, global, arrayString(), &exception);
  throwIfException(exception);
  JSObjectRef arrayConstructor = JSValueToObject(m_context, arrayValue, &exception);
  throwIfException(exception);
  JSValueRef isArrayValue = JSObjectGetProperty(m_context, arrayConstructor, isArrayString(), &exception);
  throwIfException(exception);
  JSObjectRef isArrayFunction = JSValueToObject(m_context, isArrayValue, &exception);
  throwIfException(exception);
  return isArrayFunction;
}

bool JSCRuntime::isArrayInScript(JSObjectRef object, JSObjectRef isArrayFunction) {
  JSValueRef exception = nullptr;
  JSValueRef argument = object;
  JSValueRef result = JSObjectCallAsFunction(m_context, isArrayFunction, nullptr, 1, &argument, &exception);
  throwIfException(exception);
  return JSValueToBoolean(m_context, result);
}

// valueToDynamic over the engine's own values. Inside a host function the engine has given up its
// lock, so every call that reads a value takes and releases it whole (some 75 to 150 ns each;
// enumerating an object's names some 700 ns): each question is asked once and with the cheapest
// call that answers it, and numbers and booleans, which the engine makes without its lock, are
// read without it where it can be confirmed (EngineNumbers). No handles are made and no value is
// protected, since the collector finds the values on this thread's stack. The rules and error
// texts are those of valueToDynamic (jsi/JSIDynamic.h).
class JSCRuntime::DynamicReader {
 public:
  explicit DynamicReader(JSCRuntime& runtime) : m_runtime(runtime), m_context(runtime.m_context) {}
  ~DynamicReader() {
    for (const auto& string : m_strings) JSValueUnprotect(m_context, string.first);
  }
  DynamicReader(const DynamicReader&) = delete;
  DynamicReader& operator=(const DynamicReader&) = delete;

  // A value with no dynamic form. Raised instead of the script error, which is made once the
  // reader's frames are gone: deep in them the engine may lack the stack to make an error object.
  struct Refused {
    std::string message;
  };

  qx::dyn::Value convert(JSValueRef value, bool inObject) {
    return convert(value, JSValueGetType(m_context, value), inObject);
  }

 private:
  qx::dyn::Value convert(JSValueRef value, JSType type, bool inObject) {
    switch (type) {
      case kJSTypeNumber:
        return qx::dyn::Value(m_numbers.read(m_context, value));
      case kJSTypeString: {
        const std::unique_ptr<OpaqueJSString, void (*)(JSStringRef)> string(
            JSValueToStringCopy(m_context, value, nullptr), JSStringRelease);
        return engineStringToDynamic(string.get());
      }
      case kJSTypeBoolean:
        return qx::dyn::Value(readBoolean(value));
      case kJSTypeObject:
        break;
      default:
        // undefined, null, and symbols and big integers, which stand for nothing here.
        return qx::dyn::Value();
    }
    // An object value is its object reference.
    JSObjectRef object = const_cast<JSObjectRef>(value);
    if (JSValueIsArray(m_context, object)) return convertArray(object, true);
    if (JSObjectIsFunction(m_context, object)) {
      // A function among an object's members stands for nothing; anywhere else it is a mistake.
      if (inObject) return qx::dyn::Value();
      throw Refused{"JS Functions are not convertible to dynamic"};
    }
    // An object made by a literal or `new Object` is no proxy: a proxy's own prototype is never
    // Object.prototype, whatever its trap answers. Only other objects need script's Array.isArray,
    // which costs a call into script.
    if (JSObjectGetPrototype(m_context, object) != m_runtime.m_objectPrototype) {
      if (!m_isArrayFunction) m_isArrayFunction = m_runtime.arrayIsArrayFunction();
      if (m_runtime.isArrayInScript(object, m_isArrayFunction)) return convertArray(object, false);
    }
    return convertObject(object);
  }

  // The engine's two booleans are fixed values, made without its lock.
  bool readBoolean(JSValueRef value) {
    if (value == JSValueMakeBoolean(m_context, true)) return true;
    if (value == JSValueMakeBoolean(m_context, false)) return false;
    return JSValueToBoolean(m_context, value);
  }

  // `engineArray`: an array of the engine's own, whose length is a number; a proxy's may be anything.
  qx::dyn::Value convertArray(JSObjectRef array, bool engineArray) {
    enter(array);
    JSValueRef exception = nullptr;
    JSValueRef length = JSObjectGetPropertyForKey(m_context, array, m_runtime.m_lengthKey, &exception);
    m_runtime.throwIfException(exception);
    const bool numeric = engineArray || JSValueIsNumber(m_context, length);
    const size_t size = numeric ? toUint32(m_numbers.read(m_context, length)) : 0;
    qx::dyn::Value result = qx::dyn::Value::makeArray();
    result.reserve(size);
    if (engineArray && size >= kSpreadAtLeast && size <= kSpreadAtMost && m_path.size() <= kSpreadDepth &&
        (readTape(array, size, result) || readSpread(array, result))) {
      m_path.pop_back();
      return result;
    }
    for (size_t i = 0; i < size; ++i) {
      JSValueRef element = JSObjectGetPropertyAtIndex(m_context, array, static_cast<unsigned>(i), &exception);
      m_runtime.throwIfException(exception);
      result.append(convert(element, false));
    }
    m_path.pop_back();
    return result;
  }

  // A long array's elements in one engine call (some 4 ns each, against some 90 ns for a call per
  // element), converted in order once all are read: only a getter on an array's index could tell.
  // It is spread near the top of the value only, where the batch's long arrays are, so that the
  // engine's frames it adds stay few; past the engine's stack, or when reading an element throws,
  // the array is read element by element instead, which raises that error itself.
  static constexpr size_t kSpreadAtLeast = 16;
  static constexpr size_t kSpreadAtMost = 4096;
  static constexpr size_t kSpreadDepth = 4;

  // Calls function with arguments, the collector among them, and hands what the collector is
  // given to take(values, count), once or, when the script hands values over in parts, for each;
  // take answers whether the script should stop. Nothing may unwind through the engine's frames:
  // an error of take stops the script and is raised once the call is over. True when the
  // collector was called and the script ran to its end (false: it threw, perhaps midway).
  template <class Take>
  bool collectThroughScript(JSObjectRef function, const JSValueRef (&arguments)[3], Take take) {
    struct Sink final : SpreadSink {
      explicit Sink(Take& reader) : reader(reader) {}
      bool take(const JSValueRef* values, size_t count) override {
        called = true;
        // The collector takes the sink as it is called: the next part must find it again, also
        // after a value read meanwhile set and restored one of its own.
        t_spreadSink = this;
        if (!error) {
          try {
            if (reader(values, count)) return true;
          } catch (...) {
            error = std::current_exception();
          }
        }
        t_spreadSink = this;
        return error != nullptr;
      }
      Take& reader;
      std::exception_ptr error;
      bool called = false;
    } sink(take);
    SpreadSink* const outer = std::exchange(t_spreadSink, &sink);
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(m_context, function, nullptr, 3, arguments, &exception);
    t_spreadSink = outer;
    if (sink.error) std::rethrow_exception(sink.error);
    return sink.called && exception == nullptr;
  }

  bool readSpread(JSObjectRef array, qx::dyn::Value& result) {
    if (!m_runtime.m_reflectApply) return false;
    return collectThroughScript(m_runtime.m_reflectApply,
                                {m_runtime.m_spreadCollector, JSValueMakeUndefined(m_context), array},
                                [&](const JSValueRef* values, size_t count) {
                                  for (size_t i = 0; i < count; ++i) result.append(convert(values[i], false));
                                  return false;
                                });
  }

  // The kinds of the tape walker's sequence (kTapeWalkerSource).
  enum TapeKind {
    kTapeNumber,
    kTapeString,
    kTapeTrue,
    kTapeFalse,
    kTapeNull,
    kTapeArray,
    kTapeObject,
    kTapeName,
    kTapeOther
  };

  // Builds values from the tape walker's sequence, part by part.
  class TapeReader {
   public:
    TapeReader(DynamicReader& reader, qx::dyn::Value& result) : m_reader(reader), m_result(result) {}
    bool Balanced() const { return m_open.empty(); }
    // False when the part is not a sequence the walker writes (a script that replaced what the
    // walker calls): the array is then read another way.
    bool Read(const JSValueRef* values, size_t count) {
      size_t at = 0;
      bool whole = true;
      const auto operand = [&]() {
        if (at < count) return values[at++];
        whole = false;
        return JSValueMakeUndefined(m_reader.m_context);
      };
      while (whole && at < count) {
        const double number = m_reader.m_numbers.read(m_reader.m_context, values[at++]);
        // Anything but one of the kinds (a fraction, NaN, a number past them) ends the part.
        const int kind = number >= 0.0 && number <= static_cast<double>(kTapeOther) && std::trunc(number) == number
                             ? static_cast<int>(number)
                             : -1;
        switch (kind) {
          case kTapeNumber:
            Attach(qx::dyn::Value(m_reader.m_numbers.read(m_reader.m_context, operand())));
            break;
          case kTapeString:
            Attach(m_reader.cachedString(operand()));
            break;
          case kTapeTrue:
          case kTapeFalse:
            Attach(qx::dyn::Value(kind == kTapeTrue));
            break;
          case kTapeNull:
            Attach(qx::dyn::Value());
            break;
          case kTapeArray:
          case kTapeObject: {
            const JSValueRef container = operand();
            Begin(container, operand(), kind == kTapeObject);
            break;
          }
          case kTapeName:
            if (m_open.empty() || !m_open.back().object) {
              whole = false;
              break;
            }
            m_open.back().name = m_reader.cachedString(operand());
            break;
          case kTapeOther: {
            const bool inObject = !m_open.empty() && m_open.back().object;
            Attach(m_reader.convert(operand(), inObject));
            break;
          }
          default:
            whole = false;
            break;
        }
      }
      return whole;
    }

   private:
    struct Open {
      qx::dyn::Value value;
      size_t remaining;
      bool object;
      qx::dyn::Value name;
    };
    // Hands a finished value to the innermost open container, closing those it fills.
    void Attach(qx::dyn::Value value) {
      for (;;) {
        if (m_open.empty()) {
          m_result.append(std::move(value));
          return;
        }
        Open& inner = m_open.back();
        if (inner.object) {
          inner.value.insert(std::move(inner.name), std::move(value));
        } else {
          inner.value.append(std::move(value));
        }
        if (--inner.remaining > 0) return;
        value = std::move(inner.value);
        m_open.pop_back();
        m_reader.m_path.pop_back();
      }
    }
    void Begin(JSValueRef container, JSValueRef count, bool object) {
      m_reader.enter(const_cast<JSObjectRef>(container));
      const size_t items = toUint32(m_reader.m_numbers.read(m_reader.m_context, count));
      qx::dyn::Value value = object ? qx::dyn::Value::makeObject() : qx::dyn::Value::makeArray();
      value.reserve(items);
      if (items == 0) {
        m_reader.m_path.pop_back();
        Attach(std::move(value));
        return;
      }
      m_open.push_back({std::move(value), items, object, qx::dyn::Value()});
    }

    DynamicReader& m_reader;
    qx::dyn::Value& m_result;
    std::vector<Open> m_open;
  };

  // An array's elements and what they hold, some levels down, in one call into script (the tape
  // walker) that hands them over as kinds and values a few thousand at a time: the values a batch
  // carries (numbers, strings, a view's props) are read without a call into the engine for each
  // part. Containers enter the path as they open, so structures that contain themselves and the
  // depth limit are refused as the reader refuses them; what the walker leaves to the reader
  // (functions, long arrays, deeper levels) is converted as elsewhere. When the script throws
  // (a getter), what was read is dropped and false returned: the array is read again another way,
  // which raises that error itself.
  bool readTape(JSObjectRef array, size_t size, qx::dyn::Value& result) {
    if (!m_runtime.m_reflectApply || !m_runtime.m_tapeWalker) return false;
    const size_t pathDepth = m_path.size();
    TapeReader tape(*this, result);
    bool lost = false;
    const bool ran =
        collectThroughScript(m_runtime.m_tapeWalker, {m_runtime.m_reflectApply, m_runtime.m_spreadCollector, array},
                             [&](const JSValueRef* values, size_t count) {
                               lost = !tape.Read(values, count);
                               return lost;
                             });
    if (!ran || lost || !tape.Balanced() || result.size() != size) {
      m_path.resize(pathDepth);
      result = qx::dyn::Value::makeArray();
      result.reserve(size);
      return false;
    }
    return true;
  }

  // An object's members in one engine call, near the top of the value as with arrays. The names
  // of objects of one shape are the same engine strings, each converted once per reading and kept
  // alive meanwhile. When a getter throws, nothing has been read and the object is read member by
  // member instead, which raises that error itself.
  bool readMembersInScript(JSObjectRef object, qx::dyn::Value& result) {
    if (!m_runtime.m_reflectApply || !m_runtime.m_memberSpreader || m_path.size() > kSpreadDepth) return false;
    return collectThroughScript(m_runtime.m_memberSpreader,
                                {m_runtime.m_reflectApply, m_runtime.m_spreadCollector, object},
                                [&](const JSValueRef* values, size_t count) {
                                  result.reserve(count / 2);
                                  for (size_t i = 0; i + 1 < count; i += 2) {
                                    const JSType type = JSValueGetType(m_context, values[i + 1]);
                                    if (type == kJSTypeUndefined || type > kJSTypeObject) continue;
                                    // Names can share a UTF-8 form (unpaired surrogates): insert keeps the later value.
                                    result.insert(cachedString(values[i]), convert(values[i + 1], type, true));
                                  }
                                  return false;
                                });
  }

  qx::dyn::Value cachedString(JSValueRef string) {
    const auto known = m_strings.find(string);
    if (known != m_strings.end()) return known->second;
    const std::unique_ptr<OpaqueJSString, void (*)(JSStringRef)> copy(JSValueToStringCopy(m_context, string, nullptr),
                                                                      JSStringRelease);
    qx::dyn::Value text = engineStringToDynamic(copy.get());
    // Kept alive while it is known by its address.
    JSValueProtect(m_context, string);
    m_strings.emplace(string, text);
    return text;
  }

  qx::dyn::Value convertObject(JSObjectRef object) {
    enter(object);
    {
      qx::dyn::Value result = qx::dyn::Value::makeObject();
      if (readMembersInScript(object, result)) {
        m_path.pop_back();
        return result;
      }
    }
    const std::unique_ptr<OpaqueJSPropertyNameArray, void (*)(JSPropertyNameArrayRef)> names(
        JSObjectCopyPropertyNames(m_context, object), JSPropertyNameArrayRelease);
    const size_t count = JSPropertyNameArrayGetCount(names.get());
    qx::dyn::Value result = qx::dyn::Value::makeObject();
    result.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names.get(), i);
      JSValueRef exception = nullptr;
      JSValueRef property = JSObjectGetProperty(m_context, object, name, &exception);
      m_runtime.throwIfException(exception);
      const JSType type = JSValueGetType(m_context, property);
      if (type == kJSTypeUndefined || type > kJSTypeObject) continue;
      // Distinct names can share a UTF-8 form (unpaired surrogates), so insert keeps the later value.
      result.insert(engineStringToDynamic(name), convert(property, type, true));
    }
    m_path.pop_back();
    return result;
  }

  // Script can build a structure that contains itself, or nests deeper than the bridge carries;
  // neither has a dynamic form, and both are refused instead of running out of stack.
  void enter(JSObjectRef object) {
    if (m_path.size() >= jsi::kMaxDynamicDepth) {
      throw Refused{"Structures nested deeper than " + std::to_string(jsi::kMaxDynamicDepth) +
                    " levels are not convertible to dynamic"};
    }
    for (JSObjectRef ancestor : m_path) {
      if (ancestor == object) {
        throw Refused{"Structures that contain themselves are not convertible to dynamic"};
      }
    }
    m_path.push_back(object);
  }

  JSCRuntime& m_runtime;
  JSGlobalContextRef m_context;
  EngineNumbers m_numbers;
  // Array.isArray, looked up when the first object that is no engine array needs it.
  JSObjectRef m_isArrayFunction = nullptr;
  // The objects from the top value down to the one being converted.
  std::vector<JSObjectRef> m_path;
  // Names and texts read so far, by their engine string (protected until the reader goes).
  std::unordered_map<JSValueRef, qx::dyn::Value> m_strings;
};

qx::dyn::Value JSCRuntime::toDynamic(const jsi::Value& value) {
  std::string refusal;
  try {
    return DynamicReader(*this).convert(valueRef(value), false);
  } catch (const DynamicReader::Refused& refused) {
    refusal = refused.message;
  }
  throw jsi::JSError(*this, refusal);
}

bool JSCRuntime::isHostObject(const jsi::Object& object) {
  JSClassRef hostClass = g_hostObjectClass.load();
  return hostClass && JSValueIsObjectOfClass(m_context, objectRef(object), hostClass);
}

bool JSCRuntime::isHostFunction(const jsi::Function& function) {
  JSClassRef hostClass = g_hostFunctionClass.load();
  return hostClass && JSValueIsObjectOfClass(m_context, objectRef(function), hostClass);
}

jsi::Array JSCRuntime::propertyNames(const jsi::Object& object) {
  std::unique_ptr<OpaqueJSPropertyNameArray, void (*)(JSPropertyNameArrayRef)> names(
      JSObjectCopyPropertyNames(m_context, objectRef(object)), JSPropertyNameArrayRelease);
  const size_t count = JSPropertyNameArrayGetCount(names.get());
  jsi::Array result = createArray(count);
  for (size_t i = 0; i < count; ++i) {
    setElement(result, i, jsi::Value(createString(JSPropertyNameArrayGetNameAtIndex(names.get(), i))));
  }
  return result;
}

jsi::Array JSCRuntime::createArray(size_t length) {
  JSValueRef exception = nullptr;
  JSObjectRef array = JSObjectMakeArray(m_context, 0, nullptr, &exception);
  if (!array) throw jsi::JSError(*this, createValue(exception));
  JSObjectSetProperty(m_context, array, lengthString(), JSValueMakeNumber(m_context, static_cast<double>(length)),
                      kJSPropertyAttributeNone, &exception);
  throwIfException(exception);
  return make<jsi::Array>(makeObjectValue(array));
}

size_t JSCRuntime::arraySize(const jsi::Array& array) {
  jsi::Value length = getProperty(array, lengthString());
  return length.isNumber() ? toUint32(length.getNumber()) : 0;
}

jsi::Value JSCRuntime::getElement(const jsi::Array& array, size_t index) {
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectGetPropertyAtIndex(m_context, objectRef(array), static_cast<unsigned>(index), &exception);
  throwIfException(exception);
  return createValue(result);
}

void JSCRuntime::setElement(const jsi::Array& array, size_t index, const jsi::Value& value) {
  JSValueRef exception = nullptr;
  JSObjectSetPropertyAtIndex(m_context, objectRef(array), static_cast<unsigned>(index), valueRef(value), &exception);
  throwIfException(exception);
}

jsi::Function JSCRuntime::createFunctionFromHost(const jsi::PropertyName& name, unsigned int paramCount,
                                                 jsi::HostFunction function) {
  auto* record = new HostFunctionRecord(std::move(function), this, paramCount, stringRef(name));
  JSObjectRef object = JSObjectMake(m_context, ensureHostFunctionClass(), record);
  return make<jsi::Function>(makeObjectValue(object));
}

jsi::Value JSCRuntime::call(const jsi::Function& function, const jsi::Value& thisValue, const jsi::Value* args,
                            size_t count) {
  JSObjectRef thisObject =
      thisValue.isObject() ? static_cast<const JSCObjectValue*>(getPointerValue(thisValue))->m_object : nullptr;
  EngineArguments engineArgs(*this, args, count);
  JSValueRef exception = nullptr;
  JSValueRef result = nullptr;
  {
    const ScriptWatch::Entry entry(m_watch);
    result = JSObjectCallAsFunction(m_context, objectRef(function), thisObject, count, engineArgs.data(), &exception);
  }
  if (exception) throw entryError(exception);
  return createValue(result);
}

jsi::Value JSCRuntime::callAsConstructor(const jsi::Function& function, const jsi::Value* args, size_t count) {
  EngineArguments engineArgs(*this, args, count);
  JSValueRef exception = nullptr;
  JSObjectRef result = nullptr;
  {
    const ScriptWatch::Entry entry(m_watch);
    result = JSObjectCallAsConstructor(m_context, objectRef(function), count, engineArgs.data(), &exception);
  }
  if (exception) throw entryError(exception);
  return createValue(result);
}

bool JSCRuntime::instanceOf(const jsi::Object& object, const jsi::Function& constructor) {
  JSValueRef exception = nullptr;
  const bool result = JSValueIsInstanceOfConstructor(m_context, objectRef(object), objectRef(constructor), &exception);
  throwIfException(exception);
  return result;
}

jsi::Value JSCRuntime::createValue(JSValueRef value) {
  switch (JSValueGetType(m_context, value)) {
    case kJSTypeNumber:
      return jsi::Value(JSValueToNumber(m_context, value, nullptr));
    case kJSTypeBoolean:
      return jsi::Value(JSValueToBoolean(m_context, value));
    case kJSTypeNull:
      return jsi::Value(nullptr);
    case kJSTypeUndefined:
      return jsi::Value();
    case kJSTypeString: {
      JSStringRef string = JSValueToStringCopy(m_context, value, nullptr);
      jsi::Value result(createString(string));
      JSStringRelease(string);
      return result;
    }
    case kJSTypeObject:
      return jsi::Value(createObject(JSValueToObject(m_context, value, nullptr)));
    default:
      // Symbols and big integers have no kind on the native side; like JSON, treat them as absent.
      return jsi::Value();
  }
}

JSValueRef JSCRuntime::valueRef(const jsi::Value& value) {
  switch (value.kind()) {
    case jsi::Value::UndefinedKind:
      return JSValueMakeUndefined(m_context);
    case jsi::Value::NullKind:
      return JSValueMakeNull(m_context);
    case jsi::Value::BooleanKind:
      return JSValueMakeBoolean(m_context, value.getBool());
    case jsi::Value::NumberKind:
      return JSValueMakeNumber(m_context, value.getNumber());
    case jsi::Value::StringKind:
      return JSValueMakeString(m_context, static_cast<const JSCStringValue*>(getPointerValue(value))->m_string);
    case jsi::Value::ObjectKind:
      return static_cast<const JSCObjectValue*>(getPointerValue(value))->m_object;
  }
  return JSValueMakeUndefined(m_context);
}

JSValueRef JSCRuntime::errorValue(const std::string& message) {
  try {
    return valueRef(globalObject().getPropertyAsFunction(*this, "Error").call(*this, message));
  } catch (...) {
    JSStringRef text = createEngineString(message.data(), message.size());
    JSValueRef result = JSValueMakeString(m_context, text);
    JSStringRelease(text);
    return result;
  }
}

template <typename Body>
void reportHostException(JSCRuntime& runtime, JSValueRef* exception, const char* prefix, Body&& body) {
  try {
    body();
  } catch (const jsi::JSError& error) {
    *exception = runtime.valueRef(error.value());
  } catch (const std::exception& error) {
    *exception = runtime.errorValue(std::string(prefix) + error.what());
  } catch (...) {
    *exception = runtime.errorValue(std::string(prefix) + "<unknown>");
  }
}

JSValueRef hostObjectGetProperty(JSContextRef context, JSObjectRef object, JSStringRef name, JSValueRef* exception) {
  auto* record = static_cast<HostObjectRecord*>(JSObjectGetPrivate(object));
  JSCRuntime& runtime = *record->runtime;
  JSValueRef result = nullptr;
  reportHostException(runtime, exception, "Exception in HostObject::get: ", [&] {
    jsi::PropertyName propertyName = runtime.createPropertyName(name);
    result = runtime.valueRef(record->hostObject->get(runtime, propertyName));
  });
  return result ? result : JSValueMakeUndefined(context);
}

bool hostObjectSetProperty(JSContextRef, JSObjectRef object, JSStringRef name, JSValueRef value,
                           JSValueRef* exception) {
  auto* record = static_cast<HostObjectRecord*>(JSObjectGetPrivate(object));
  JSCRuntime& runtime = *record->runtime;
  bool handled = false;
  reportHostException(runtime, exception, "Exception in HostObject::set: ", [&] {
    jsi::PropertyName propertyName = runtime.createPropertyName(name);
    record->hostObject->set(runtime, propertyName, runtime.createValue(value));
    handled = true;
  });
  return handled;
}

void hostObjectGetPropertyNames(JSContextRef, JSObjectRef object, JSPropertyNameAccumulatorRef accumulator) {
  auto* record = static_cast<HostObjectRecord*>(JSObjectGetPrivate(object));
  JSCRuntime& runtime = *record->runtime;
  // The engine gives this callback no way to raise an exception, and one must not unwind through
  // the engine: the failure is logged and the names added before it stand.
  try {
    for (const jsi::PropertyName& name : record->hostObject->propertyNames(runtime)) {
      JSPropertyNameAccumulatorAddName(accumulator, JSCRuntime::stringRef(name));
    }
  } catch (const std::exception& error) {
    LOG(ERROR) << "Exception in HostObject::propertyNames: " << error.what();
  } catch (...) {
    LOG(ERROR) << "Exception in HostObject::propertyNames: <unknown>";
  }
}

void hostObjectFinalize(JSObjectRef object) {
  auto* record = static_cast<HostObjectRecord*>(JSObjectGetPrivate(object));
  JSObjectSetPrivate(object, nullptr);
  delete record;
}

void hostFunctionInitialize(JSContextRef context, JSObjectRef object) {
  auto* record = static_cast<HostFunctionRecord*>(JSObjectGetPrivate(object));
  constexpr JSPropertyAttributes kFixed =
      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete;
  // A function that cannot tell its length or name still works: failures here are ignored.
  JSValueRef exception = nullptr;
  JSObjectSetProperty(context, object, lengthString(), JSValueMakeNumber(context, record->paramCount), kFixed,
                      &exception);
  JSStringRef name = record->name;
  record->name = nullptr;
  exception = nullptr;
  JSObjectSetProperty(context, object, nameString(), JSValueMakeString(context, name), kFixed, &exception);
  JSStringRelease(name);

  exception = nullptr;
  JSValueRef functionValue =
      JSObjectGetProperty(context, JSContextGetGlobalObject(context), functionString(), &exception);
  if (exception) return;
  JSObjectRef functionConstructor = JSValueToObject(context, functionValue, &exception);
  if (!functionConstructor || exception) return;
  JSObjectSetPrototype(context, object, JSObjectGetPrototype(context, functionConstructor));
}

void hostFunctionFinalize(JSObjectRef object) {
  auto* record = static_cast<HostFunctionRecord*>(JSObjectGetPrivate(object));
  JSObjectSetPrivate(object, nullptr);
  delete record;
}

JSValueRef hostFunctionCall(JSContextRef context, JSObjectRef function, JSObjectRef thisObject, size_t count,
                            const JSValueRef arguments[], JSValueRef* exception) {
  auto* record = static_cast<HostFunctionRecord*>(JSObjectGetPrivate(function));
  JSCRuntime& runtime = *record->runtime;
  JSValueRef result = nullptr;
  reportHostException(runtime, exception, "Exception in HostFunction: ", [&] {
    constexpr size_t kInline = 8;
    jsi::Value inlineArgs[kInline];
    std::unique_ptr<jsi::Value[]> heapArgs;
    jsi::Value* args = inlineArgs;
    if (count > kInline) {
      heapArgs = std::make_unique<jsi::Value[]>(count);
      args = heapArgs.get();
    }
    for (size_t i = 0; i < count; ++i) args[i] = runtime.createValue(arguments[i]);
    const jsi::Value thisValue(runtime.createObject(thisObject));
    result = runtime.valueRef(record->function(runtime, thisValue, args, static_cast<unsigned int>(count)));
  });
  return result ? result : JSValueMakeUndefined(context);
}

}  // namespace

std::optional<qx::dyn::Value> valueToDynamicDirect(jsi::Runtime& runtime, const jsi::Value& value) {
  auto* engineRuntime = dynamic_cast<JSCRuntime*>(&runtime);
  if (!engineRuntime) return std::nullopt;
  return engineRuntime->toDynamic(value);
}

namespace {

std::mutex g_limitsMutex;
ScriptLimits g_limits;
std::once_flag g_optionsOnce;

}  // namespace

void setExecutionTimeLimit(std::chrono::milliseconds limit) {
  const std::lock_guard<std::mutex> lock(g_limitsMutex);
  g_limits.time = std::max(limit, std::chrono::milliseconds(0));
}

void setHeapLimit(uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(g_limitsMutex);
  g_limits.heapBytes = bytes;
}

std::unique_ptr<jsi::Runtime> makeJSCRuntime() {
  // The engine fixes its options when it makes its first virtual machine. Script compiled by the
  // optimising tier looks at the engine's signal for the watch only now and then, and not at all
  // while it spends its time in the engine's own operations (building strings); polling at loop
  // heads and calls lets the watch see every period, for some 10 to 20 % of the time of script
  // that only computes.
  std::call_once(g_optionsOnce, [] { jsc_options_set_boolean("usePollingTraps", TRUE); });
  ScriptLimits limits;
  {
    const std::lock_guard<std::mutex> lock(g_limitsMutex);
    limits = g_limits;
  }
  JSGlobalContextRef context = JSGlobalContextCreateInGroup(nullptr, nullptr);
  auto runtime = std::make_unique<JSCRuntime>(context, limits);
  JSGlobalContextRelease(context);
  return runtime;
}

}  // namespace facebook::jsc
