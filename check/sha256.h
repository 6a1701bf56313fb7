// KolvarCheck's SHA-256 (FIPS 180-4), for holding a program's bytes to the
// SHA256SUMS its kit carries without asking the system for a provider.
#pragma once

#include <string>
#include <vector>

namespace kolvar::check {

// The digest of `bytes` as 64 lower-case hexadecimal digits, as sha256sum writes it.
std::string Sha256Hex(const std::vector<unsigned char>& bytes);

}  // namespace kolvar::check
