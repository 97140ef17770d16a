#pragma once
// The upload progress bar. Only the latest upload moves it: it starts at 8,
// creeps toward 90 every 220 ms while the upload runs, shows 100 for 1.2 s when
// it succeeds and drops to 0 when it fails. An older upload that ends changes
// nothing.
#include <chrono>
#include <cstdint>
#include <string>

#include "ui/controller/context/controller_context.hpp"

namespace gbx::ui {

class ProgressBar {
 public:
  static constexpr double kStart = 8;
  static constexpr double kCeiling = 90;
  static constexpr std::chrono::milliseconds kTick{220};
  static constexpr std::chrono::milliseconds kCompleteShown{1200};

  explicit ProgressBar(ControllerContext& ctx) : ctx_(ctx) {}
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Numbers a new upload; it is the latest from now on.
  std::uint64_t nextUpload() { return ++latest_; }

  // fileName: the name the bar shows while the upload runs.
  void start(std::uint64_t upload, std::string fileName = {});
  void complete(std::uint64_t upload);
  void fail(std::uint64_t upload);

  // The value one tick moves v to: 12 % of the way to 90, rounded, at least 1.
  [[nodiscard]] static double step(double v);

 private:
  void scheduleTick(std::uint64_t upload);
  void stopTimer();

  ControllerContext& ctx_;
  std::uint64_t latest_ = 0;
  core::TimerId timer_ = 0;
  core::TimerId resetTimer_ = 0;
};

}  // namespace gbx::ui
