/*
 * Makes the random verifier and derives its challenge. Both go through one unpadded base64url
 * encoder, so they can stand in a URL unescaped.
 */
#include "ui/session/pkce.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>

namespace gbx::ui {

std::string base64Url(std::string_view bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the unsigned casts, bytes from 0x80 up could sign-extend and spoil the neighbouring
    // bits.
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16U) |
                   (static_cast<unsigned char>(bytes[i + 1]) << 8U) |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18U) & 63U];
    out += kAlphabet[(n >> 12U) & 63U];
    out += kAlphabet[(n >> 6U) & 63U];
    out += kAlphabet[n & 63U];
  }
  const std::size_t left = bytes.size() - i;
  // One leftover byte gives two characters, two give three. The 64 random bytes make 21 full
  // groups and one byte: 84 + 2 = 86 characters.
  if (left > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16U;
    if (left == 2) {
      n |= static_cast<unsigned char>(bytes[i + 1]) << 8U;
    }
    out += kAlphabet[(n >> 18U) & 63U];
    out += kAlphabet[(n >> 12U) & 63U];
    if (left == 2) {
      out += kAlphabet[(n >> 6U) & 63U];
    }
  }
  return out;
}

std::expected<std::string, std::string> makeCodeVerifier() {
  std::array<unsigned char, 64> random{};
  // On failure the array may still hold its zeros, which would encode to a predictable verifier.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    return std::unexpected(std::string("no secure random bytes for the sign-in verifier"));
  }
  return base64Url(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
}

// Hashes the verifier's text, not the random bytes behind it, since the text is what the service
// receives to compare.
std::string codeChallengeFor(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64Url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace gbx::ui
