#pragma once
// The screenshots the program keeps to send by itself later: those whose upload
// failed for now (the service unreachable or busy), those held while the plan
// does not allow uploads, and those saved while uploads are paused. Each waits
// in the upload history as a failed entry with its next try (retryAt) and its
// count of waits (retryCount), so a restart takes them up again.
//
// They are sent one at a time, in the order the files were saved, through the
// upload routine's once-only rules: after a wait that doubles from 30 s to
// 15 min per file, and at once when the network comes back, when any request
// to the service succeeds, on sign-in and at start. Nothing here runs a timer
// while nothing waits for one.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/upload/failure_kind.hpp"
#include "ui/controller/upload/upload_outcome.hpp"
#include "ui/controller/upload/upload_pause.hpp"

namespace gbx::ui {

class UploadRetries {
 public:
  using Sender = std::function<core::Task<UploadOutcome>(std::string path)>;
  // Numbers in [0, 1) that spread the waits.
  using Random = std::function<double()>;

  // send runs the upload routine for one waiting file; the retries must not
  // outlive ctx or pause.
  UploadRetries(ControllerContext& ctx, UploadPause& pause, Sender send, Random random = {});
  ~UploadRetries();
  UploadRetries(const UploadRetries&) = delete;
  UploadRetries& operator=(const UploadRetries&) = delete;

  [[nodiscard]] bool waiting(const std::string& path) const { return waiting_.contains(path); }
  // A timer for the next try runs (none while nothing waits for one).
  [[nodiscard]] bool timerRunning() const { return timer_.has_value(); }
  // The time the next try of path is due (ms since the Unix epoch), when it waits.
  [[nodiscard]] std::optional<std::int64_t> retryAt(const std::string& path) const;

  // The upload of path failed for now: it waits for its next try. attempted:
  // a request was made, rather than none could be started.
  core::Task<void> waitAfterFailure(std::string path, FailureKind kind, std::string errorText);
  // The plan does not allow uploads: path waits until it does. True when this
  // starts a blocked period (the moment to tell the user once).
  core::Task<bool> holdForPlan(std::string path, std::string reason);
  // Uploads are paused: path waits for the pause to end.
  core::Task<void> holdWhilePaused(std::string path);
  // path has been sent, by whoever: it waits no longer. Any success means the
  // service can be reached, so the others are tried at once.
  void uploaded(const std::string& path);
  // path will not be sent again by itself (refused, gone, or recorded as done).
  void dropped(const std::string& path);

  // Tries every waiting file now (the network is back, a request succeeded).
  void retryNow();
  // Takes up the files the history says wait (from a sign-in, or an earlier
  // run) and tries them now.
  core::Task<void> resumeWaiting();

 private:
  enum class Reason { Network, Plan, Pause };
  struct Waiting {
    std::int64_t savedAt = 0;  // the file's time, for the order of sending
    std::int64_t retryAt = 0;
    std::int64_t retryCount = 0;
    Reason reason = Reason::Network;
  };

  void onStateChanged(const AppState& state);
  void signedOut();
  Waiting& entry(const std::string& path);
  [[nodiscard]] std::int64_t savedTimeOf(const std::string& path) const;
  [[nodiscard]] bool mayRetry() const;
  [[nodiscard]] std::optional<std::string> nextDue() const;
  core::Task<void> drain();
  void armTimer();
  void cancelTimer();
  void showCounts();
  void notify(std::string body, platform::NotificationAction action) const;
  void ledgerFailed(const std::string& path, const std::exception_ptr& error) const;

  ControllerContext& ctx_;
  UploadPause& pause_;
  Sender send_;
  Random random_;
  std::mt19937_64 engine_;
  std::map<std::string, Waiting> waiting_;
  std::optional<core::TimerId> timer_;
  bool draining_ = false;
  // Asked to try again while a round ran: it runs once more at its end.
  bool drainAgain_ = false;
  // The plan alert was shown in this blocked period.
  bool planAlertShown_ = false;
  // An outage was announced; these many waiting files went out since.
  bool outageAnnounced_ = false;
  std::int64_t sentSinceOutage_ = 0;
  // What the state listener saw last.
  bool signedIn_ = false;
  bool subscriptionLoading_ = false;
  Store<AppState>::Remover unsubscribe_;
  platform::NetworkMonitor::Unlisten unlistenNetwork_;
};

}  // namespace gbx::ui
