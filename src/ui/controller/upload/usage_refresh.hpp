#pragma once
// Keeps the plan's usage ("3/100 used") current while uploads happen: after the
// last upload of a burst the subscription is asked for again, at most once every
// 10 s, never once per file.
#include <chrono>
#include <cstdint>
#include <optional>

#include "ui/controller/account/account_panel.hpp"
#include "ui/controller/context/controller_context.hpp"

namespace gbx::ui {

class UsageRefresh {
 public:
  // A burst has ended when no upload has succeeded for this long.
  static constexpr std::chrono::milliseconds kQuiet{2'000};
  static constexpr std::chrono::milliseconds kMinInterval{10'000};

  UsageRefresh(ControllerContext& ctx, AccountPanel& account) : ctx_(ctx), account_(account) {}
  ~UsageRefresh();
  UsageRefresh(const UsageRefresh&) = delete;
  UsageRefresh& operator=(const UsageRefresh&) = delete;

  // An upload succeeded: the refresh waits for the burst to end.
  void uploaded();

 private:
  void refresh();

  ControllerContext& ctx_;
  AccountPanel& account_;
  core::TimerId timer_ = 0;
  std::optional<std::int64_t> lastRefreshAt_;  // monotonic ms
};

}  // namespace gbx::ui
