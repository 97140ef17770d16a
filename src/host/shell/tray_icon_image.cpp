/*
 * Draws the icon by supersampling: tray_icon_rgba tests a 4 x 4 grid of points in each pixel,
 * first against the square and then against two stars. The count inside the square becomes the
 * pixel's opacity, and the share of those that also hit a star pulls its gradient colour towards
 * white. No state is kept, so each call computes the same bytes again.
 */
#include "host/shell/tray_icon_image.hpp"

#include <algorithm>
#include <cmath>

namespace gbx::host {
namespace {

constexpr int kSamples = 4;  // per axis, for smooth edges
constexpr double kCornerRadius = 7.0;

struct Colour {
  double r, g, b;
};

constexpr Colour kTopLeft{108, 92, 231};     // violet
constexpr Colour kBottomRight{0, 184, 217};  // cyan
constexpr Colour kSparkle{255, 255, 255};

bool insideRoundedSquare(double x, double y) {
  const double side = kTrayIconSide;
  const double cx = std::clamp(x, kCornerRadius, side - kCornerRadius);
  const double cy = std::clamp(y, kCornerRadius, side - kCornerRadius);
  return x >= 0 && y >= 0 && x <= side && y <= side && std::hypot(x - cx, y - cy) <= kCornerRadius;
}

// A four-pointed star with concave sides (an astroid) of the given reach.
bool insideSparkle(double x, double y, double centreX, double centreY, double reach) {
  const double dx = std::fabs(x - centreX) / reach;
  const double dy = std::fabs(y - centreY) / reach;
  return std::cbrt(dx * dx) + std::cbrt(dy * dy) <= 1.0;
}

double mix(double a, double b, double t) {
  return a + (b - a) * t;
}

std::uint8_t toByte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

}  // namespace

TrayIconPixels tray_icon_rgba() {
  TrayIconPixels pixels{};
  for (int py = 0; py < kTrayIconSide; ++py) {
    for (int px = 0; px < kTrayIconSide; ++px) {
      int ground = 0;
      int sparkle = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples;
          const double y = py + (sy + 0.5) / kSamples;
          if (!insideRoundedSquare(x, y)) {
            continue;
          }
          ++ground;
          if (insideSparkle(x, y, 14.5, 17.5, 10.5) || insideSparkle(x, y, 24.0, 8.0, 4.5)) {
            ++sparkle;
          }
        }
      }
      const double t = (px + py) / (2.0 * (kTrayIconSide - 1));
      // Divided by the covered samples, not all 16, so edge pixels keep their full colour and only
      // alpha fades. The zero case avoids 0/0.
      const double white = ground == 0 ? 0.0 : static_cast<double>(sparkle) / ground;
      const Colour base{mix(kTopLeft.r, kBottomRight.r, t), mix(kTopLeft.g, kBottomRight.g, t),
                        mix(kTopLeft.b, kBottomRight.b, t)};
      std::uint8_t* out = &pixels[(static_cast<std::size_t>(py) * kTrayIconSide + px) * 4];
      out[0] = toByte(mix(base.r, kSparkle.r, white));
      out[1] = toByte(mix(base.g, kSparkle.g, white));
      out[2] = toByte(mix(base.b, kSparkle.b, white));
      // 8 covered samples of 16 give 127.5, rounded to 128.
      out[3] = toByte(255.0 * ground / (kSamples * kSamples));
    }
  }
  return pixels;
}

}  // namespace gbx::host
