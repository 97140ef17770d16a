#include "desktop_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace gbx::host::test {

FileTime secondsBefore(FileTime t, std::int64_t secs) {
  return FileTime{t.seconds - secs, t.nanoseconds};
}

FileTime nanosecondsBefore(FileTime t, std::int64_t nanos) {
  std::int64_t total = t.nanoseconds - nanos;
  std::int64_t seconds = t.seconds;
  while (total < 0) {
    total += 1'000'000'000;
    --seconds;
  }
  return FileTime{seconds + total / 1'000'000'000, total % 1'000'000'000};
}

void setModifiedTime(const std::filesystem::path& path, FileTime time, bool followLinks) {
  const timespec times[2] = {{static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)},
                             {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat " + path.string() + ": " + std::strerror(errno));
  }
}

void makeFile(const std::filesystem::path& path, FileTime time) {
  std::ofstream(path) << "image bytes";
  setModifiedTime(path, time);
}

void DesktopFixture::SetUp() {
  home_ = temp_.path() / "home";
  std::filesystem::create_directories(desktop());
  homeEnv_.emplace("HOME", home_.c_str());
}

std::filesystem::path DesktopFixture::screenshot(const std::string& name, FileTime time) {
  auto path = desktop() / name;
  makeFile(path, time);
  return path;
}

std::vector<std::string> DesktopFixture::names(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    out.push_back(p.filename().string());
  }
  return out;
}

}  // namespace gbx::host::test
