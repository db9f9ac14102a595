/*
 * Carries out what the table of functions of a held type leaves to CQXAny itself: copying, moving,
 * swapping, clearing and printing. A null m_table is the sole mark of an empty object, so it is
 * set after a value is in the storage and cleared when the value goes. Both assignments first
 * bring the new value into a local object, then clear this one, then relocate the local's value
 * in. Printing runs through the table to the QxToDebugString overload of the held type, and the
 * container overloads call back into it for their elements.
 */
#include "foundation/value/QxAny.h"

#include <utility>

namespace {

CQXString Quoted(const char* text, size_t length) {
  std::string quoted;
  quoted.reserve(length + 2);
  quoted += '"';
  quoted.append(text, length);
  quoted += '"';
  return CQXString(std::move(quoted));
}

template <class Container>
CQXString Listed(const Container& values, const char* open, const char* close) {
  std::string text(open);
  bool first = true;
  for (const auto& value : values) {
    if (!first) {
      text += ", ";
    }
    first = false;
    text += QxToDebugString(value).GetStdString();
  }
  text += close;
  return CQXString(std::move(text));
}

}  // namespace

CQXString QxToDebugString(bool value) { return CQXString(value ? "true" : "false"); }
CQXString QxToDebugString(int value) { return CQXString::FromValue(value); }
CQXString QxToDebugString(unsigned int value) { return CQXString::FromValue(value); }
CQXString QxToDebugString(long value) { return CQXString::FromValue(value); }
CQXString QxToDebugString(unsigned long value) { return CQXString::FromValue(value); }
CQXString QxToDebugString(long long value) { return CQXString::FromValue(value); }
CQXString QxToDebugString(unsigned long long value) { return CQXString::FromValue(value); }
CQXString QxToDebugString(float value) { return CQXString::FromValue(value); }
CQXString QxToDebugString(double value) { return CQXString::FromValue(value); }

// The length is in bytes, not code points, because Quoted appends raw bytes.
CQXString QxToDebugString(const CQXString& value) { return Quoted(value.GetCString(), value.GetByteLength()); }
CQXString QxToDebugString(const std::string& value) { return Quoted(value.data(), value.size()); }

CQXString QxToDebugString(const char* value) {
  return value != nullptr ? Quoted(value, std::char_traits<char>::length(value)) : CQXString("null");
}
// Without this overload a char* would match the pointer template exactly and print as "*[void]"
// instead of its characters.
CQXString QxToDebugString(char* value) { return QxToDebugString(static_cast<const char*>(value)); }
CQXString QxToDebugString(std::nullptr_t) { return CQXString("null"); }

CQXString QxToDebugString(const std::vector<int>& value) { return Listed(value, "[", "]"); }
CQXString QxToDebugString(const std::vector<float>& value) { return Listed(value, "[", "]"); }
CQXString QxToDebugString(const std::vector<CQXAny>& value) { return Listed(value, "[", "]"); }

CQXString QxToDebugString(const std::map<CQXString, CQXAny>& value) {
  std::string text("{");
  bool first = true;
  for (const auto& [key, element] : value) {
    if (!first) {
      text += ", ";
    }
    first = false;
    text += QxToDebugString(key).GetStdString();
    text += " : ";
    text += QxToDebugString(element).GetStdString();
  }
  text += '}';
  return CQXString(std::move(text));
}

CQXString QxToDebugString(const CQXAny& value) { return CQXString("<" + value.ToString().GetStdString() + ">"); }

// The held value is only read; the const_cast is there because access takes a mutable pointer. An
// empty other leaves m_table at its null default.
CQXAny::CQXAny(const CQXAny& other) {
  if (other.m_table != nullptr) {
    other.m_table->construct(m_storage, other.m_table->access(const_cast<unsigned char*>(other.m_storage)));
    m_table = other.m_table;
  }
}

CQXAny::CQXAny(CQXAny&& other) noexcept { TakeFrom(other); }

CQXAny& CQXAny::operator=(const CQXAny& other) {
  if (&other == this) {
    return *this;
  }
  // Copied before the held value goes: other may live inside it.
  CQXAny copy(other);
  // If copying throws, this line is not reached and the old value stays. TakeFrom needs the
  // emptied object.
  Reset();
  TakeFrom(copy);
  return *this;
}

CQXAny& CQXAny::operator=(CQXAny&& other) noexcept {
  // Taken before the held value goes: other may live inside it. Moving a value onto itself
  // takes it out and puts it back.
  CQXAny taken(std::move(other));
  Reset();
  TakeFrom(taken);
  return *this;
}

// This object must be empty: relocate writes over the storage without destroying what is there.
// Clearing source.m_table afterwards keeps source's destructor from destroying the value a second
// time.
void CQXAny::TakeFrom(CQXAny& source) {
  if (source.m_table != nullptr) {
    source.m_table->relocate(m_storage, source.m_storage);
    m_table = source.m_table;
    source.m_table = nullptr;
  }
}

CQXAny::~CQXAny() { Reset(); }

// Swapping an object with itself also works: held carries the value while both names refer to the
// empty object, and the last line puts it back.
void CQXAny::Swap(CQXAny& other) {
  CQXAny held(std::move(*this));
  *this = std::move(other);
  other = std::move(held);
}

void CQXAny::Reset() {
  if (m_table != nullptr) {
    const CQXAnyTypeTable* table = m_table;
    // Cleared before the destroy call, so the object already reads as empty while the value's
    // destructor runs.
    m_table = nullptr;
    table->destroy(m_storage);
  }
}

CQXString CQXAny::ToString() const {
  if (m_table == nullptr) {
    return CQXString("(empty)");
  }
  CQXString text;
  m_table->toText(text, m_storage);
  return text;
}
