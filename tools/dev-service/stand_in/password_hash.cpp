/*
 * Makes and checks self-describing password hash texts. Each text carries its own iteration count
 * and salt, so a check repeats the derivation with the stored values, and texts made with
 * different counts can be kept side by side.
 */
#include "dev-service/stand_in/password_hash.hpp"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "dev-service/stand_in/tokens.hpp"

namespace gbx::standin {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kHashBytes = 32;

// The salt goes in as its base64url text, not as decoded bytes. Hashing and checking both do so,
// and decoding it on one side alone would make every stored hash fail.
std::string derive(std::string_view password, std::string_view salt, int iterations) {
  std::array<unsigned char, kHashBytes> out{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return base64Url(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

std::vector<std::string_view> splitOnDollar(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

std::string hashPassword(std::string_view password, int iterations) {
  const std::string salt = randomToken(16);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + salt + "$" +
         derive(password, salt, iterations);
}

bool passwordMatches(std::string_view password, std::string_view hashText) {
  const auto pieces = splitOnDollar(hashText);
  // The base64url alphabet has no dollar sign, so a well-formed text splits into exactly four
  // pieces. An empty hash text gives one empty piece and is refused here.
  if (pieces.size() != 4 || pieces[0] != kScheme) {
    return false;
  }
  int iterations = 0;
  const auto [end, error] =
      std::from_chars(pieces[1].data(), pieces[1].data() + pieces[1].size(), iterations);
  // The whole piece must be a positive int: "100x" stops before its end, and a number too large
  // sets the error.
  if (error != std::errc() || end != pieces[1].data() + pieces[1].size() || iterations <= 0) {
    return false;
  }
  return sameSecret(derive(password, pieces[2], iterations), pieces[3]);
}

}  // namespace gbx::standin
