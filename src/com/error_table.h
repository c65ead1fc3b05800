// The English texts of the error numbers.
#pragma once

#include <string>

#include "primitives/error.h"

namespace kiv {

// Null for a number that the table doesn't have.
const char* FindErrorText(Error error);

// The table's text, else the system's, else a sentence that says there is none.
std::wstring DescribeError(Error error);

}  // namespace kiv
