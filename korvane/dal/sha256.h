#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::dal {

// SHA-256 of a byte string, from the system's crypto library (libcrypto; CNG on Windows).
std::array<std::uint8_t, 32> Sha256(std::string_view data);

// The digest in lower-case hexadecimal, 64 characters.
std::string Sha256Hex(std::string_view data);

}  // namespace korvane::dal
