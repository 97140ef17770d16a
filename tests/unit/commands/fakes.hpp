#pragma once
// Recording stand-ins for the application and the URL opener.
#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/app/app_control.hpp"
#include "platform/opener/opener.hpp"

namespace gbx::test {

class RecordingApp final : public host::AppControl {
 public:
  void requestExit(int code) override { exitCodes.push_back(code); }
  void showMainWindow() override { ++shows; }

  std::vector<int> exitCodes;
  int shows = 0;
};

class RecordingOpener final : public platform::Opener {
 public:
  std::expected<void, std::string> open(std::string_view url) override {
    opened.emplace_back(url);
    if (!thrown.empty()) {
      throw std::runtime_error(thrown);
    }
    if (!failure.empty()) {
      return std::unexpected(failure);
    }
    return {};
  }

  std::expected<void, std::string> openFolder(const std::string& directory) override {
    foldersOpened.push_back(directory);
    return {};
  }

  std::vector<std::string> opened;
  std::vector<std::string> foldersOpened;
  std::string failure;  // when set, every open fails with it
  std::string thrown;   // when set, every open throws it (a fault in the opener)
};

}  // namespace gbx::test
