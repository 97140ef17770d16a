/*
 * Converts milliseconds since the Unix epoch to UTC text and to the bounds of a calendar month,
 * and byte counts to short sizes. The two time texts share format and differ only in their
 * pattern; nothing here depends on the local time zone.
 */
#include "dev-service/service/time_text.hpp"

#include <array>
#include <chrono>
#include <cstdio>

namespace gbx::devservice {
namespace {

using namespace std::chrono;

// The pattern must take an int, two unsigned and three int values, in that order. Rounding is
// downwards, so -1 ms gives 1969-12-31 23:59:59.
std::string format(std::int64_t ms, const char* pattern) {
  const sys_time<milliseconds> at{milliseconds(ms)};
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(at - day)};
  std::array<char, 40> out{};
  std::snprintf(out.data(), out.size(), pattern, static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return out.data();
}

std::int64_t msOf(const year_month_day& date) {
  return duration_cast<milliseconds>(sys_days{date}.time_since_epoch()).count();
}

}  // namespace

std::string isoUtc(std::int64_t ms) {
  return format(ms, "%04d-%02u-%02uT%02d:%02d:%02dZ");
}

std::string readableUtc(std::int64_t ms) {
  return format(ms, "%04d-%02u-%02u %02d:%02d:%02d UTC");
}

Period monthOf(std::int64_t ms) {
  const year_month_day date{floor<days>(sys_time<milliseconds>{milliseconds(ms)})};
  const year_month first = date.year() / date.month();
  // Adding a month carries into the year: for December 2024 the period ends at the start of
  // January 2025.
  const year_month next = first + months{1};
  return {msOf(first / day{1}), msOf(next / day{1})};
}

// 1023 gives "1023 bytes" and 1536 gives "1.5 KB". MB is the largest unit.
std::string readableSize(std::int64_t bytes) {
  if (bytes < 1024) {
    return std::to_string(bytes) + " bytes";
  }
  std::array<char, 32> out{};
  const double kb = static_cast<double>(bytes) / 1024.0;
  if (kb < 1024.0) {
    std::snprintf(out.data(), out.size(), "%.1f KB", kb);
  } else {
    std::snprintf(out.data(), out.size(), "%.1f MB", kb / 1024.0);
  }
  return out.data();
}

}  // namespace gbx::devservice
