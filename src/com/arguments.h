// Reads the loosely typed arguments that hosts pass to the component's methods.
#pragma once

#include <optional>
#include <string>

#include "automation/variant.h"
#include "primitives/buffer.h"

namespace kiv {

// A path ends at its first NUL: Visual Basic hosts pass fixed-length strings that are padded with them.
std::wstring PathOf(BSTR text);

// Each gives nothing for an argument that was left out or has another type.
std::optional<std::wstring> PathArgument(const VARIANT& argument);
// Whatever Automation converts to a number, so an empty VARIANT is 0.
std::optional<int32_t> NumberArgument(const VARIANT& argument);
// Only a 16-bit or 32-bit integer.
std::optional<int32_t> IntegerArgument(const VARIANT& argument);
// Only a DATE other than 0.
std::optional<DATE> DateArgument(const VARIANT& argument);

// What RemoteWrite writes: numbers and arrays as they lie in memory, text in the ANSI code page.
std::optional<Bytes> VariantToBytes(const VARIANT& argument);

// What ExtendedCmd sends, in the encodings of SFTP. False when the value or one of its elements has no encoding.
[[nodiscard]] bool VariantToBuffer(const VARIANT& argument, Buffer& out);

}  // namespace kiv
