#pragma once
// Screenshot files as a screenshot tool leaves them: real PNG pictures, under
// names that count as screenshots, with the modification time a test needs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace gbx::test {

// Pictures are 8:5, like the screens they stand for.
inline constexpr int kScreenshotWidth = 160;
inline constexpr int kScreenshotHeight = 100;

// Writes a PNG filled with colour (0xRRGGBB) to folder/name in one write and
// gives its path.
std::filesystem::path writeScreenshot(const std::filesystem::path& folder, std::string_view name,
                                      std::uint32_t colour);

// Sets the file's modification time, as if it had been saved then.
void setModifiedTime(const std::filesystem::path& file, std::chrono::system_clock::time_point when);

}  // namespace gbx::test
