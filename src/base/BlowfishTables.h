#pragma once

#include <cstdint>

namespace cipher {

// The Blowfish initial words: the hexadecimal digits of the fractional part
// of pi, eight to a word, most significant digit first. Words 0-17 are the
// initial P-array, words 18-1041 the four initial S-boxes (box 0 first).
inline constexpr int kPiWordCount = 18 + 4 * 256;
extern const std::uint32_t kPiWords[kPiWordCount];

} // namespace cipher
