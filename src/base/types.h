#pragma once

#include <cstdint>
#include <string>

// Every size and count in the program is a signed 32-bit value; text is UTF-8 held in a
// String whose bytes are always followed by a zero byte.
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

using String = std::string;
