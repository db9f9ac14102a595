#pragma once
// The name of an event kind that carries an index into a fixed table of names (focus, scroll,
// touch).

#include <cstddef>
#include <span>
#include <string>

namespace qx::react {

// names[index]; past the end the empty name, logged at ERROR under eventClass.
const std::string& GetIndexedEventName(std::span<const std::string> names, size_t index, const char* eventClass);

}  // namespace qx::react
