#include "dal/sha256.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
// mingw-w64 10 does not declare the pseudo-handles yet; the value is the system's.
#ifndef BCRYPT_SHA256_ALG_HANDLE
#define BCRYPT_SHA256_ALG_HANDLE (reinterpret_cast<BCRYPT_ALG_HANDLE>(0x00000041))
#endif
#else
#include <openssl/evp.h>
#endif

namespace korvane::dal {

std::array<std::uint8_t, 32> Sha256(std::string_view data) {
    std::array<std::uint8_t, 32> digest{};
#ifdef _WIN32
    // One-shot hash through the CNG pseudo-handle (Windows 10 and later).
    const NTSTATUS status = BCryptHash(BCRYPT_SHA256_ALG_HANDLE, nullptr, 0,
                                       reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                       static_cast<ULONG>(data.size()), digest.data(),
                                       static_cast<ULONG>(digest.size()));
    if (status < 0) throw std::runtime_error("BCryptHash failed");
#else
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error("EVP_Digest failed");
#endif
    return digest;
}

std::string Sha256Hex(std::string_view data) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (std::uint8_t byte : Sha256(data)) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0f]);
    }
    return hex;
}

}  // namespace korvane::dal
