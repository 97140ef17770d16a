#pragma once
// Times as the dev service writes them: ISO 8601 in UTC for JSON, and the start
// and end of the calendar month (UTC) that serves as the billing period.
#include <cstdint>
#include <string>

namespace gbx::devservice {

// "2024-05-01T12:34:56Z" for milliseconds since the Unix epoch.
[[nodiscard]] std::string isoUtc(std::int64_t ms);
// "2024-05-01 12:34:56 UTC", for people.
[[nodiscard]] std::string readableUtc(std::int64_t ms);

struct Period {
  std::int64_t startMs;  // inclusive
  std::int64_t endMs;    // exclusive
};
// The calendar month (UTC) that holds ms.
[[nodiscard]] Period monthOf(std::int64_t ms);

// "12.3 KB" and the like, with the exact count for small sizes.
[[nodiscard]] std::string readableSize(std::int64_t bytes);

}  // namespace gbx::devservice
