#include "e2e/scenarios/screenshot_files.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace gbx::test {

std::string screenshotPng(int width, int height, std::uint32_t colour, bool detailed) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (picture == nullptr) {
    throw std::runtime_error("cannot make a picture");
  }
  gdk_pixbuf_fill(picture, (colour << 8U) | 0xffU);  // RGBA
  if (detailed) {
    // A cheap pseudo-random speckle over the fill: PNG cannot squeeze it away.
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    std::uint32_t state = colour | 1U;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width * 3; ++x) {
        state = state * 1664525U + 1013904223U;
        pixels[static_cast<std::ptrdiff_t>(y) * stride + x] ^= static_cast<guchar>(state >> 27U);
      }
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool encoded = gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", &error, nullptr);
  g_object_unref(picture);
  if (!encoded) {
    const std::string why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot encode a PNG: " + why);
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

std::filesystem::path writeScreenshot(const std::filesystem::path& folder, std::string_view name,
                                      std::uint32_t colour) {
  const std::string bytes = screenshotPng(kScreenshotWidth, kScreenshotHeight, colour);
  std::filesystem::path path = folder / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
  return path;
}

void setModifiedTime(const std::filesystem::path& file, std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  const std::array<timespec, 2> times{{{seconds.count(), nanos.count()}, {seconds.count(), nanos.count()}}};
  if (utimensat(AT_FDCWD, file.c_str(), times.data(), 0) != 0) {
    throw std::runtime_error("cannot set the time of " + file.string() + ": " + std::strerror(errno));
  }
}

}  // namespace gbx::test
