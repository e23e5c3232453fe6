// Reading the process environment.
//
// Only reads: the program never changes its own environment, so lookups from the worker
// thread race with nothing.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True with the value (possibly empty) when the variable exists; false, value untouched,
// when it does not or when name cannot be a variable name (empty or containing '=').
bool GetEnvironmentVariable(std::string_view name, std::string& value);

}  // namespace platform
