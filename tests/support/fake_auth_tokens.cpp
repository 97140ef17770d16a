/*
 * Builds and checks HS256 JWTs, on top of small helpers for unpadded base64url, SHA-256 and random
 * tokens. signJwt signs the encoded header and claims joined by a dot; verifyJwt computes the
 * signature again over the text it received and decodes the claims only once the two match. Raw
 * bytes travel in std::string with their length, so zero bytes survive.
 */
#include "support/fake_auth_tokens.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <vector>

namespace gbx::test {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string hmacSha256(std::string_view data, std::string_view key) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &length);
  return {reinterpret_cast<const char*>(out.data()), length};
}

}  // namespace

std::string fakeBase64Url(std::string_view bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    // Old bits may fall off the top of buffer, since only the lowest bits of it are still to be
    // written.
    buffer = (buffer << 8U) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> static_cast<unsigned>(bits)) & 0x3FU];
    }
  }
  // Fills the last group with zeros on the right and adds no "=". The byte 77 ("M", 01001101)
  // gives 19 and then 01 padded to 16, so "TQ".
  if (bits > 0) {
    out += kAlphabet[(buffer << static_cast<unsigned>(6 - bits)) & 0x3FU];
  }
  return out;
}

std::optional<std::string> fakeBase64UrlDecode(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const auto pos = kAlphabet.find(c);
    // A "=" is not in the alphabet either, so padded text is refused.
    if (pos == std::string_view::npos) {
      return std::nullopt;
    }
    buffer = (buffer << 6U) | static_cast<std::uint32_t>(pos);
    bits += 6;
    // For "TQ" the buffer holds 19 * 64 + 16 = 1232; shifted right by 4 that is 77, "M". The 4
    // bits left over are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> static_cast<unsigned>(bits)) & 0xFFU);
    }
  }
  return out;
}

std::string fakeSha256(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// The size counts random bytes, not characters: 32 bytes give 43 characters.
std::string fakeRandomToken(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  return fakeBase64Url(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

std::string signJwt(const Json& claims, std::string_view secret) {
  const std::string signingInput =
      fakeBase64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + fakeBase64Url(claims.dump());
  return signingInput + "." + fakeBase64Url(hmacSha256(signingInput, secret));
}

std::optional<Json> verifyJwt(std::string_view token, std::string_view secret) {
  const auto first = token.find('.');
  // Passes npos on when there is no first dot, so the next test covers every count of dots other
  // than two.
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string expected = fakeBase64Url(hmacSha256(token.substr(0, second), secret));
  const std::string_view given = token.substr(second + 1);
  // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both; its
  // running time does not depend on where they differ.
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0) {
    return std::nullopt;
  }
  auto payload = fakeBase64UrlDecode(token.substr(first + 1, second - first - 1));
  if (!payload) {
    return std::nullopt;
  }
  // Parsed without exceptions, so a payload that is not a JSON object ends in nullopt like the
  // other failures.
  Json claims = Json::parse(*payload, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) {
    return std::nullopt;
  }
  return claims;
}

}  // namespace gbx::test
