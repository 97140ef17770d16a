#pragma once
#include <cstdint>

namespace gbx::ui {

// 2025-03-07T21:05:00Z, a Friday: 4:05 PM in New York.
inline constexpr std::int64_t kFriday = 1'741'381'500'000;

}  // namespace gbx::ui
