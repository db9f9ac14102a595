#pragma once
// The error record that the engine's parsers fill for their caller: a code (0 = no error) and a
// message. Each parser documents its own codes.

#include <cstdint>

#include "foundation/string/QxString.h"

class CQXParsingError {
 public:
  CQXParsingError() = default;
  CQXParsingError(const CQXParsingError&) = default;
  CQXParsingError& operator=(const CQXParsingError&) = default;
  virtual ~CQXParsingError() = default;

  virtual int32_t GetCode() const { return m_code; }
  virtual CQXString GetMessage() const { return m_message; }
  virtual void SetCode(int32_t code) { m_code = code; }
  virtual void SetMessage(const CQXString& message) {
    if (&message != &m_message) m_message = message;
  }
  virtual bool HasError() const { return m_code != 0; }
  virtual bool IsParsingError() const { return true; }

 private:
  int32_t m_code = 0;
  CQXString m_message;
};
