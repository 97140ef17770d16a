#pragma once
// The identifier of one run of the program, sent with every error-log record:
// "app_" + the start time in base 36 + "_" + up to eight base-36 digits of a
// random fraction. Made once at start-up and never stored.
#include <cstdint>
#include <string>

namespace gbx::ui {

// Lower-case base-36 digits of value ("-" in front of a negative one).
[[nodiscard]] std::string toBase36(std::int64_t value);

// The first eight base-36 digits after the point of numerator / 2^53 (fewer when
// the expansion ends sooner); numerator is taken modulo 2^53.
[[nodiscard]] std::string base36FractionDigits(std::uint64_t numerator);

[[nodiscard]] std::string makeAppSessionId(std::int64_t nowMs, std::uint64_t randomNumerator);

// makeAppSessionId with fresh random bits.
[[nodiscard]] std::string newAppSessionId(std::int64_t nowMs);

}  // namespace gbx::ui
