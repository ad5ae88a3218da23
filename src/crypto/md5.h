// The MD5 text digest (RFC 1321) of a text's code-page-936 bytes.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

namespace talvenor {

// RFC 1321 over raw bytes.
std::array<uint8_t, 16> md5Bytes(const void* data, size_t length);

// The digest of text's code-page-936 bytes as exactly 32 upper-case hexadecimal digits.
QString DigestText(const QString& text);

} // namespace talvenor
