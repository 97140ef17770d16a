/*
 * Reads how long a service asks the client to wait. retryAfterOf looks up the header, tries it as
 * a whole number of seconds and then as an HTTP date measured against the caller's clock.
 */
#include "ui/service/service_failure.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/text.hpp"

namespace gbx::ui {
namespace {

std::optional<std::string_view> headerValue(const platform::HttpResponse& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    // HTTP header names ignore case. The characters are compared as unsigned char because tolower
    // is undefined for other negative values.
    if (key.size() == name.size() && std::ranges::equal(key, name, [](unsigned char a, unsigned char b) {
          return std::tolower(a) == std::tolower(b);
        })) {
      return std::string_view(value);
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> httpDateMs(std::string_view text) {
  // The one form servers send today (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT").
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int day = 0;
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  char month[4] = {};
  // sscanf needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%*3s, %2d %3s %4d %2d:%2d:%2d GMT", &day, month, &year, &hour, &minute,
                  &second) != 6) {
    return std::nullopt;
  }
  // Names start at multiples of three: "Nov" is found at 30 and gives month 30 / 3 + 1 = 11, while
  // "anF", found at 1, is turned down.
  const auto at = kMonths.find(std::string_view(month, 3));
  if (at == std::string_view::npos || at % 3 != 0) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(at / 3) + 1),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Second 60 is let through for a leap second; ok() turns down dates such as 31 February.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  const auto at_time = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  return duration_cast<milliseconds>(at_time.time_since_epoch()).count();
}

}  // namespace

std::optional<std::chrono::seconds> retryAfterOf(const platform::HttpResponse& answer, std::int64_t nowMs) {
  const auto value = headerValue(answer, "Retry-After");
  if (!value) {
    return std::nullopt;
  }
  const std::string_view text = core::trimJs(*value);
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The number must fill the whole text: "120" is a wait of 120 seconds, "120x" goes on to the
  // date form.
  if (error == std::errc() && end == text.data() + text.size()) {
    return seconds < 0 ? std::nullopt : std::optional(std::chrono::seconds(seconds));
  }
  if (const auto at = httpDateMs(text)) {
    // Part seconds are dropped: a date 2500 ms ahead gives 2.
    return std::chrono::seconds(std::max<std::int64_t>(0, (*at - nowMs) / 1000));
  }
  return std::nullopt;
}

}  // namespace gbx::ui
