/*
 * Makes a one-colour PNG in memory with gdk-pixbuf, stores it under the requested name, and can
 * stamp a file with a chosen time. Encoding finishes before the file is opened, so a picture that
 * fails to encode leaves nothing on disk. Failures in either function surface as
 * std::runtime_error.
 */
#include "e2e/scenarios/screenshot_files.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace gbx::test {

std::filesystem::path writeScreenshot(const std::filesystem::path& folder, std::string_view name,
                                      std::uint32_t colour) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kScreenshotWidth, kScreenshotHeight);
  if (picture == nullptr) {
    throw std::runtime_error("cannot make a picture");
  }
  // The shift makes room for an alpha byte: 0x8ec2ff becomes 0x8ec2ffff. The pixbuf has no alpha
  // channel, so that byte does not show.
  gdk_pixbuf_fill(picture, (colour << 8U) | 0xffU);  // RGBA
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
  std::filesystem::path path = folder / std::string(name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(buffer, static_cast<std::streamsize>(size));
    // Flushing here brings a failed write to light while it can still be reported; the stream's
    // destructor would swallow it.
    if (!out.flush()) {
      g_free(buffer);
      throw std::runtime_error("cannot write " + path.string());
    }
  }
  g_free(buffer);
  return path;
}

void setModifiedTime(const std::filesystem::path& file, std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  // Only the part below a second: 1.5 s splits into 1 and 500,000,000. For times from 1970 on this
  // stays within timespec's 0 to 999,999,999.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  const std::array<timespec, 2> times{{{seconds.count(), nanos.count()}, {seconds.count(), nanos.count()}}};
  if (utimensat(AT_FDCWD, file.c_str(), times.data(), 0) != 0) {
    throw std::runtime_error("cannot set the time of " + file.string() + ": " + std::strerror(errno));
  }
}

}  // namespace gbx::test
