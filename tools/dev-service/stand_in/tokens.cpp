/*
 * Builds the token primitives on OpenSSL: an unpadded base64url codec, hashing, random tokens, and
 * the JWT and PKCE checks made from them. Signing and verifying share the same HMAC and encoder,
 * so a signature is checked by computing it again and comparing the encoded texts. Malformed
 * tokens give nullopt, while a failing random source throws.
 */
#include "dev-service/stand_in/tokens.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace gbx::standin {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string hmacSha256(std::string_view data, std::string_view key) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &length);
  return {reinterpret_cast<const char*>(out.data()), length};
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// The buffer collects bits, and a character leaves for every six. Older bits shift out of the
// 32-bit buffer harmlessly, since at most five wait between bytes. The byte 0x4D ("M") gives
// 010011, which is T, then the remaining 01 padded to 010000, which is Q: "TQ" with no "=" added.
std::string base64Url(std::string_view bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8U) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> static_cast<unsigned>(bits)) & 0x3FU];
    }
  }
  if (bits > 0) {
    out += kAlphabet[(buffer << static_cast<unsigned>(6 - bits)) & 0x3FU];
  }
  return out;
}

// The reverse of base64Url: six bits in per character, one byte out whenever eight are there. "TQ"
// carries twelve bits, so it gives one byte and the last four bits are dropped. A character
// outside the alphabet, "=" included, makes the result nullopt.
std::optional<std::string> base64UrlDecode(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const auto pos = kAlphabet.find(c);
    if (pos == std::string_view::npos) {
      return std::nullopt;
    }
    buffer = (buffer << 6U) | static_cast<std::uint32_t>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> static_cast<unsigned>(bits)) & 0xFFU);
    }
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

std::string randomBytes(std::size_t count) {
  std::vector<unsigned char> raw(count);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    throw std::runtime_error("the system's secure random source gave no bytes");
  }
  return {reinterpret_cast<const char*>(raw.data()), raw.size()};
}

// The argument counts random bytes, not characters: 16 bytes become 22 characters and the default
// 24 become 32.
std::string randomToken(std::size_t bytes) {
  return base64Url(randomBytes(bytes));
}

// The length test must come first, because CRYPTO_memcmp reads a.size() bytes from both texts.
bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string signJwt(const Json& claims, std::string_view secret) {
  const std::string signingInput =
      base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64Url(claims.dump());
  return signingInput + "." + base64Url(hmacSha256(signingInput, secret));
}

// Expiry is not looked at here; a caller has to judge the time claims in the returned object
// itself.
std::optional<Json> verifyJwt(std::string_view token, std::string_view secret) {
  const auto first = token.find('.');
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required; the position after the first is reused below to cut out the
  // payload.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto header = base64UrlDecode(token.substr(0, first));
  const Json headerJson = header ? Json::parse(*header, nullptr, false) : Json();
  // Only the one algorithm this service signs with: never "none", never another.
  if (!headerJson.is_object() || headerJson.value("alg", "") != "HS256") {
    return std::nullopt;
  }
  // The signature covers the header and payload text as received, so it is checked before the
  // payload is decoded or parsed. Encoding the JSON again could change the bytes and break the
  // match.
  if (!sameSecret(token.substr(second + 1), base64Url(hmacSha256(token.substr(0, second), secret)))) {
    return std::nullopt;
  }
  auto payload = base64UrlDecode(token.substr(first + 1, second - first - 1));
  if (!payload) {
    return std::nullopt;
  }
  Json claims = Json::parse(*payload, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) {
    return std::nullopt;
  }
  return claims;
}

// For s256 the challenge is the base64url text of the verifier's SHA-256 digest, 43 characters
// long; for plain it is the verifier itself. Any other method, an empty one included, gives false.
bool pkceVerifierMatches(std::string_view verifier, std::string_view challenge, std::string_view method) {
  const std::string kind = lower(method);
  if (kind == "s256") {
    return sameSecret(base64Url(sha256(verifier)), challenge);
  }
  return kind == "plain" && sameSecret(verifier, challenge);
}

}  // namespace gbx::standin
