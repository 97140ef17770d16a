#pragma once
// What happens to each new screenshot the host announces (dropped, queued for
// review, or uploaded at once), and the upload routine that the review queue's
// "Upload selected" uses as well.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>

#include "core/task.hpp"
#include "ui/controller/account/account_panel.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/upload/progress_bar.hpp"
#include "ui/controller/upload/upload_outcome.hpp"
#include "ui/controller/upload/upload_pause.hpp"
#include "ui/controller/upload/upload_retries.hpp"
#include "ui/controller/upload/usage_refresh.hpp"

namespace gbx::ui {

class UploadPipeline {
 public:
  static constexpr std::chrono::milliseconds kRepeatWindow{8'000};
  static constexpr std::chrono::milliseconds kForgetAfter{15'000};
  static constexpr std::chrono::milliseconds kSettleWait{700};
  // A file still being written keeps pushing its upload back, up to this long.
  static constexpr std::chrono::milliseconds kLongestSettleWait{10'000};

  UploadPipeline(ControllerContext& ctx, AccountPanel& account, ProgressBar& progress, UploadPause& pause,
                 UploadRetries::Random random = {});
  ~UploadPipeline();
  UploadPipeline(const UploadPipeline&) = delete;
  UploadPipeline& operator=(const UploadPipeline&) = delete;

  // Subscribes to the host's screenshot-created events (until destroyed).
  void registerScreenshotListener();

  // Decides what to do with one announced screenshot, and does it.
  core::Task<void> handleScreenshotEvent(std::string path);

  // Uploads one file and records the outcome. Reports its own failures and never
  // throws. Whoever asks, a file is sent at most once: not while it is being
  // sent, and not when the history records it as uploaded or ignored.
  core::Task<UploadOutcome> runUpload(std::string path, std::string_view source);

  [[nodiscard]] bool inFlight(const std::string& path) const { return inFlight_.contains(path); }
  [[nodiscard]] UploadRetries& retries() { return retries_; }

 private:
  struct Flight {
    std::int64_t startedAt = 0;    // monotonic ms
    std::int64_t settleUntil = 0;  // end of the wait before sending
    bool settling = true;
    // Announced again after the wait had ended: what is being sent may be a
    // file caught half written.
    bool changedWhileSending = false;

    // The start of a wait before sending, at now.
    static Flight startingAt(std::int64_t now) { return {now, now + kSettleWait.count(), true, false}; }
  };

  // True (and the event is used up) for a file whose upload runs or started less
  // than 8 s ago; an event during the wait before sending pushes the wait back.
  bool isRecentEvent(const std::string& path);
  // The file of a running upload was announced again.
  void announcedInFlight(Flight& flight) const;
  void rememberEvent(const std::string& path);
  core::Task<void> settle(const std::string& path);
  // Waits, then sends; once more when the file changed during a failed attempt.
  core::Task<std::expected<UploadResult, std::exception_ptr>> send(const std::string& path,
                                                                   std::string_view source);
  core::Task<void> recordSuccess(const std::string& path, std::string_view source, const UploadResult& result,
                                 std::uint64_t upload);
  core::Task<void> recordFailure(const std::string& path, std::string_view source, std::exception_ptr error,
                                 std::uint64_t upload);
  // A failure for now: the file waits for its next try, without a notification.
  core::Task<void> recordWaiting(const std::string& path, std::string_view source, std::exception_ptr error,
                                 FailureKind kind, std::uint64_t upload);
  void reportFailure(const std::string& path, std::string_view source, const std::exception_ptr& error);
  void notify(std::string body, platform::NotificationAction action);
  void bookkeepingFailed(const std::string& path, std::string_view source, std::string_view step,
                         const std::exception_ptr& error);

  ControllerContext& ctx_;
  AccountPanel& account_;
  ProgressBar& progress_;
  UsageRefresh usage_;
  UploadPause& pause_;
  std::map<std::string, Flight> inFlight_;
  std::map<std::string, std::int64_t> recentEventTimes_;  // monotonic ms of the last upload start
  std::set<std::string> lastAttemptFailed_;
  HostApi::Unlisten unlisten_;
  // Last, so that it goes first: its timers and listeners call into the pipeline.
  UploadRetries retries_;
};

}  // namespace gbx::ui
