#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// HMAC-SHA256 and random bytes from the Windows CNG (BCrypt*); nothing hand-written.
namespace crypto {

using Bytes = std::vector<uint8_t>;
using Tag = std::array<uint8_t, 32>;

// Opens the providers once for the whole process; false with a reason when
// the system lacks them.
bool initialize(std::string& error);

// An HMAC-SHA256 fed in pieces.
class Hmac final
{
public:
    explicit Hmac(std::span<const uint8_t> key);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    void add(std::span<const uint8_t> bytes);
    Tag finish();

private:
    void* m_hash = nullptr;
};

// Fills the bytes from the system's random source; false when it fails.
bool randomBytes(std::span<uint8_t> bytes);

// Compares two tags in a time that does not depend on where they differ.
bool equalTags(std::span<const uint8_t> a, std::span<const uint8_t> b);

} // namespace crypto
