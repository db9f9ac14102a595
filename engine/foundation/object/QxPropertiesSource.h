#pragma once
// Read access to a set of named string properties, shared by the objects that carry such a set
// (scene nodes, view templates) so that code filling a node from a template reads both alike.
//
// Threads: whatever the implementing object allows; the interface itself holds nothing.

#include <map>

#include "foundation/string/QxString.h"

// Keys ordered byte-wise over the shorter length, then the shorter key first.
using CQXPropertyMap = std::map<CQXString, CQXString>;

class IQXPropertiesSource {
 public:
  virtual ~IQXPropertiesSource() = default;

  // Copies the value of name into value; false, value untouched, when there is no such property
  // or value is null.
  virtual bool GetProperty(const CQXString& name, CQXString* value) const = 0;
  virtual const CQXPropertyMap& GetProperties() const = 0;
  virtual bool HasProperties() const = 0;
};
