#pragma once
// The tray icon's artwork, drawn in code: a rounded violet-to-cyan square with
// a white sparkle, 32 x 32 pixels, straight (not premultiplied) RGBA.
#include <array>
#include <cstddef>
#include <cstdint>

namespace gbx::host {

inline constexpr int kTrayIconSide = 32;
inline constexpr std::size_t kTrayIconBytes = std::size_t{kTrayIconSide} * kTrayIconSide * 4;

using TrayIconPixels = std::array<std::uint8_t, kTrayIconBytes>;

// Row by row from the top left, four bytes (R, G, B, A) per pixel.
[[nodiscard]] TrayIconPixels tray_icon_rgba();

}  // namespace gbx::host
