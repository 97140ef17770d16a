/*
 * Builds a session id from the time in base 36 and up to eight base-36 digits of a random
 * fraction; only newAppSessionId draws randomness, so makeAppSessionId is repeatable.
 */
#include "ui/service/app_session_id.hpp"

#include <algorithm>
#include <random>

namespace gbx::ui {
namespace {

constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kFractionBits = 53;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;

}  // namespace

std::string toBase36(std::int64_t value) {
  // Works on the magnitude as unsigned, so the most negative value is fine too.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits;
  // Runs at least once, so 0 gives "0". Digits come lowest first and the sign last, hence the
  // reversal: -37 collects "11-" and becomes "-11".
  do {
    digits.push_back(kDigits[magnitude % 36]);
    magnitude /= 36;
  } while (magnitude != 0);
  if (value < 0) {
    digits.push_back('-');
  }
  std::ranges::reverse(digits);
  return digits;
}

std::string base36FractionDigits(std::uint64_t numerator) {
  // Exact: numerator * 36 stays below 2^59, and every step keeps the remainder.
  std::uint64_t rest = numerator & kFractionMask;
  std::string digits;
  // The numerator counts 2^53rds: 2^52, one half, gives 18, the digit "i", and leaves no
  // remainder. Zero gives no digits.
  while (rest != 0 && digits.size() < 8) {
    rest *= 36;
    digits.push_back(kDigits[rest >> kFractionBits]);
    rest &= kFractionMask;
  }
  return digits;
}

std::string makeAppSessionId(std::int64_t nowMs, std::uint64_t randomNumerator) {
  return "app_" + toBase36(nowMs) + "_" + base36FractionDigits(randomNumerator);
}

std::string newAppSessionId(std::int64_t nowMs) {
  std::random_device source;
  const std::uint64_t bits = (std::uint64_t{source()} << 32) | source();
  return makeAppSessionId(nowMs, bits & kFractionMask);
}

}  // namespace gbx::ui
