#pragma once
// One private desktop for a whole test program: GTK connects to a display once
// per process, so the display must outlive every test in it.
#include <gtest/gtest.h>

#include <memory>

#include "e2e/shell/test_desktop.hpp"

namespace gbx::test {

class DesktopEnvironment final : public ::testing::Environment {
 public:
  explicit DesktopEnvironment(DesktopOptions options) : options_(std::move(options)) {}
  void SetUp() override { desktop_ = std::make_unique<TestDesktop>(options_); }
  void TearDown() override { desktop_.reset(); }
  [[nodiscard]] TestDesktop& desktop() const { return *desktop_; }

 private:
  DesktopOptions options_;
  std::unique_ptr<TestDesktop> desktop_;
};

}  // namespace gbx::test
