/*
 * Takes a screenshot from its announcement to a recorded outcome. handleScreenshotEvent drops
 * repeats and files the history already knows, then queues the file, holds it during a pause, or
 * hands it to runUpload, which retries_ also calls for files that waited. runUpload checks the
 * history and the subscription, sends the file, and passes the result to recordSuccess,
 * recordWaiting or recordFailure. Its inFlight_ entry lasts for the whole run, keeps a second
 * upload of the same path out, and lets later announcements prolong the wait before sending or
 * mark the file as changed.
 */
#include "ui/controller/upload/upload_pipeline.hpp"

#include <algorithm>

#include "core/scope_exit.hpp"
#include "core/sleep.hpp"
#include "ui/controller/text/error_message.hpp"
#include "ui/controller/upload/failure_kind.hpp"
#include "ui/controller/view/subscription_record.hpp"

namespace gbx::ui {
namespace {

// Entries kept before a new one is added, so the log holds at most five.
constexpr std::size_t kRecentLogKept = 4;

}  // namespace

// retries_ sends through runUpload, so a file that waited passes the same history and subscription
// checks as a new one.
UploadPipeline::UploadPipeline(ControllerContext& ctx, AccountPanel& account, ProgressBar& progress,
                               UploadPause& pause, UploadRetries::Random random)
    : ctx_(ctx),
      account_(account),
      progress_(progress),
      usage_(ctx, account),
      pause_(pause),
      retries_(
          ctx, pause, [this](std::string path) { return runUpload(std::move(path), upload_source::retry); },
          std::move(random)) {}

// The listener holds this and must not be called after the pipeline is gone.
UploadPipeline::~UploadPipeline() {
  if (unlisten_) {
    unlisten_();
  }
}

void UploadPipeline::registerScreenshotListener() {
  if (unlisten_) {
    return;
  }
  unlisten_ = ctx_.host.onScreenshotCreated(
      [this](const std::string& path) { ctx_.start(handleScreenshotEvent(path)); });
}

// Tells whether an announcement needs no upload of its own. It also has a side effect: a running
// upload of the path is told of the announcement. The running upload is looked up before the
// failed attempts, since a path can be in both while it is being tried again.
bool UploadPipeline::isRecentEvent(const std::string& path) {
  const std::int64_t now = ctx_.loop.monotonicMs();
  if (const auto flight = inFlight_.find(path); flight != inFlight_.end()) {
    announcedInFlight(flight->second);
    return true;
  }
  // A failed attempt that has ended is tried again when the file changes.
  if (lastAttemptFailed_.contains(path)) {
    return false;
  }
  const auto started = recentEventTimes_.find(path);
  return started != recentEventTimes_.end() && now - started->second < kRepeatWindow.count();
}

// Each announcement moves the end of the wait to kSettleWait from now, but not past
// kLongestSettleWait after the start, so a file that is written without pause is still sent. Once
// sending has begun the wait is over, and the change is only noted for send to act on if the
// attempt fails.
void UploadPipeline::announcedInFlight(Flight& flight) const {
  if (flight.settling) {
    // Still being written: wait for the writes to stop, within the longest wait.
    flight.settleUntil = std::min(ctx_.loop.monotonicMs() + kSettleWait.count(),
                                  flight.startedAt + kLongestSettleWait.count());
  } else {
    flight.changedWhileSending = true;
  }
}

// Called when an attempt starts, so the repeat window counts from there. Old entries are dropped
// on the same occasion, which keeps the map from growing with every file.
void UploadPipeline::rememberEvent(const std::string& path) {
  const std::int64_t now = ctx_.loop.monotonicMs();
  recentEventTimes_[path] = now;
  std::erase_if(recentEventTimes_,
                [now](const auto& entry) { return now - entry.second > kForgetAfter.count(); });
}

// Takes the path by value because the task outlives the listener call that names it. Errors are
// caught here and reported, as the caller starts the task without waiting for its result.
core::Task<void> UploadPipeline::handleScreenshotEvent(std::string path) {
  try {
    if (isRecentEvent(path)) {
      co_return;
    }
    if (co_await ctx_.history.isUploaded(path)) {
      co_return;
    }
    if (co_await ctx_.history.isIgnored(path)) {
      co_return;
    }
    // Read after the history has answered, so a sign-out or a changed setting during those waits
    // counts.
    const AppState& state = ctx_.state();
    if (!state.isAuthenticated || !state.autoSyncNewScreenshots) {
      ctx_.queue.addToQueue({path});
      co_return;
    }
    if (pause_.paused()) {
      // Waits for the pause to end, without a failure or a notification.
      co_await retries_.holdWhilePaused(path);
      co_return;
    }
    // Another announcement of the path may have come this far during the waits above; runUpload's
    // own inFlight_ check lets only one through.
    co_await runUpload(path, upload_source::watcher);
  } catch (...) {
    const auto error = std::current_exception();
    ctx_.report("screenshot_event_failed", error, OrderedJson{{"filePath", path}});
    ctx_.console.line("screenshot event failed",
                      OrderedJson{{"filePath", path}, {"error", errorMessage(error)}});
  }
}

// Waits until settleUntil has passed. The entry is looked up again after each sleep, because
// announcements may have moved the time meanwhile and other uploads may have changed the map.
core::Task<void> UploadPipeline::settle(const std::string& path) {
  while (true) {
    const auto flight = inFlight_.find(path);
    const std::int64_t now = ctx_.loop.monotonicMs();
    if (flight == inFlight_.end() || now >= flight->second.settleUntil) {
      break;
    }
    co_await core::sleep(ctx_.loop, std::chrono::milliseconds(flight->second.settleUntil - now));
  }
  if (const auto flight = inFlight_.find(path); flight != inFlight_.end()) {
    // From here on an announcement counts as a change while sending.
    flight->second.settling = false;
  }
}

// Runs one upload from the checks to the bookkeeping. Callers learn from the outcome whether
// anything was sent: InFlight, Processed and Blocked mean nothing was.
core::Task<UploadOutcome> UploadPipeline::runUpload(std::string path, std::string_view source) {
  // Checked before the gate, so a blocked gate never marks a running upload failed.
  if (const auto flight = inFlight_.find(path); flight != inFlight_.end()) {
    if (source == upload_source::watcher) {
      announcedInFlight(flight->second);
    }
    co_return UploadOutcome::InFlight;
  }
  // In flight from here on, so that no second caller passes the checks below
  // while this one waits for the history.
  Flight flight = Flight::startingAt(ctx_.loop.monotonicMs());
  if (source == upload_source::retry) {
    flight.settleUntil = flight.startedAt;  // written long ago: no wait for the writes to stop
  }
  inFlight_[path] = flight;
  // Removes the entry on every way out, exceptions included; a leftover entry would make each
  // later upload of the path end as InFlight.
  const core::ScopeExit leaveFlight([this, &path] { inFlight_.erase(path); });

  try {
    if (co_await ctx_.history.isProcessed(path)) {
      co_return UploadOutcome::Processed;
    }
  } catch (...) {
    // Without the history there is no telling whether the file was sent before.
    reportFailure(path, source, std::current_exception());
    co_return UploadOutcome::Failed;
  }
  // Without a subscription record the upload goes ahead; only a record that forbids it blocks.
  if (const auto record = SubscriptionRecord::from(ctx_.state().subscription);
      record && !uploadsAllowed(*record)) {
    const std::string reason = "upload blocked: subscription " + statusWord(record->status);
    if (source != upload_source::backlog) {
      // Held until the plan allows uploads again; the alert once per blocked period.
      if (co_await retries_.holdForPlan(path, reason)) {
        account_.showSubscriptionAlert(*record);
      }
      co_return UploadOutcome::Blocked;
    }
    // A backlog file is marked failed instead of being held, and the alert is shown each time. An
    // error while marking it does not change the outcome.
    try {
      co_await ctx_.history.markFailed(path, reason);
    } catch (...) {
      bookkeepingFailed(path, source, "history", std::current_exception());
    }
    account_.showSubscriptionAlert(*record);
    co_return UploadOutcome::Blocked;
  }

  // Only an attempt that passed the checks counts as recent and takes over the progress bar; a
  // blocked one leaves the bar to the upload that has it.
  rememberEvent(path);
  const std::uint64_t upload = progress_.nextUpload();
  progress_.start(upload, ctx_.fileNameOf(path));
  auto sent = co_await send(path, source);
  // Once the service has taken the file the upload has succeeded, whatever
  // happens in the bookkeeping after it.
  if (sent) {
    lastAttemptFailed_.erase(path);
    usage_.uploaded();
    // Errors in its history and dashboard steps are caught inside, so they do not keep retries_
    // from being told.
    co_await recordSuccess(path, source, *sent, upload);
    retries_.uploaded(path);
    co_return UploadOutcome::Uploaded;
  }
  lastAttemptFailed_.insert(path);
  // Signed out meanwhile: nothing waits, as after any sign-out.
  if (const FailureKind kind = classifyFailure(sent.error(), ctx_.state().isAuthenticated);
      kind.transient && ctx_.state().isAuthenticated) {
    co_await recordWaiting(path, source, sent.error(), kind, upload);
    co_return UploadOutcome::Waiting;
  }
  retries_.dropped(path);
  co_await recordFailure(path, source, sent.error(), upload);
  co_return UploadOutcome::Failed;
}

// Makes one attempt, and a second only if the first failed and the file was announced as changed
// during it. The result carries the last error instead of throwing it. The path must already be in
// inFlight_, since at() throws otherwise.
core::Task<std::expected<UploadResult, std::exception_ptr>> UploadPipeline::send(const std::string& path,
                                                                                 std::string_view source) {
  for (bool retried = false;; retried = true) {
    std::exception_ptr failure;
    try {
      co_await settle(path);
      co_return co_await ctx_.services.api().uploadScreenshot(path);
    } catch (...) {
      failure = std::current_exception();
    }
    Flight& flight = inFlight_.at(path);
    if (retried || !flight.changedWhileSending) {
      co_return std::unexpected(failure);
    }
    // A tool that pauses longer than the wait while writing: the attempt read a
    // half-written file. Its next writes have been announced, so wait for them
    // to stop once more and send what is there then.
    ctx_.console.line("upload failed while the file changed, trying again",
                      OrderedJson{{"filePath", path}, {"error", errorMessage(failure)}, {"source", source}});
    // Clears the change mark and starts a new wait with its own longest limit, which also applies
    // to a retry that skipped the first wait.
    flight = Flight::startingAt(ctx_.loop.monotonicMs());
  }
}

// The history and the dashboard are handled in separate try blocks, so a failure in one does not
// skip the other.
core::Task<void> UploadPipeline::recordSuccess(const std::string& path, std::string_view source,
                                               const UploadResult& result, std::uint64_t upload) {
  try {
    co_await ctx_.history.markUploaded(path);
  } catch (...) {
    // The ledger keeps the entry in memory and writes it with its next save.
    bookkeepingFailed(path, source, "history", std::current_exception());
  }
  try {
    progress_.complete(upload);
    ctx_.queue.removeFromQueue({path});
    const std::string name = ctx_.fileNameOf(path);
    const std::int64_t now = ctx_.loop.now();
    ctx_.setState([&](AppState& s) {
      s.processedTotal += 1;
      s.lastSyncTs = now;
      auto& log = s.recentUploadLog;
      // Trims to the newest four before adding: a log of five loses its oldest entry and has five
      // again afterwards.
      if (log.size() > kRecentLogKept) {
        log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(kRecentLogKept));
      }
      log.push_back(RecentUploadEntry{name, path, now});
    });
  } catch (...) {
    bookkeepingFailed(path, source, "dashboard", std::current_exception());
  }
  ctx_.console.line("upload ok", OrderedJson{{"filePath", path},
                                             {"endpoint", result.endpoint},
                                             {"responseStatus", result.responseStatus},
                                             {"sizeBytes", result.sizeBytes},
                                             {"contentType", result.contentType},
                                             {"source", source}});
  // Files that waited are told of together, when the last has gone out.
  if (ctx_.state().notificationsEnabled && source != upload_source::retry) {
    notify("Screenshot uploaded successfully.", platform::NotificationAction::OpenWindow);
  }
}

// If the history cannot take the failure, that is only logged; the bar is still reset and the
// upload's own error still reported. The error is held by value, so it lives on while the history
// is awaited.
core::Task<void> UploadPipeline::recordFailure(const std::string& path, std::string_view source,
                                               std::exception_ptr error, std::uint64_t upload) {
  try {
    co_await ctx_.history.markFailed(path, errorMessage(error));
  } catch (...) {
    ctx_.console.line("could not record the failed upload",
                      OrderedJson{{"filePath", path}, {"error", errorMessage(std::current_exception())}});
  }
  progress_.fail(upload);
  reportFailure(path, source, error);
}

core::Task<void> UploadPipeline::recordWaiting(const std::string& path, std::string_view source,
                                               std::exception_ptr error, FailureKind kind,
                                               std::uint64_t upload) {
  // Must be read before waitAfterFailure: it asks whether the file was already waiting before this
  // failure.
  const bool firstFailure = !retries_.waiting(path);
  co_await retries_.waitAfterFailure(path, kind, errorMessage(error));
  progress_.fail(upload);
  // Reported once per file, not at every try while the service is away.
  if (firstFailure) {
    ctx_.report("upload_failed", error, OrderedJson{{"filePath", path}, {"source", source}},
                OrderedJson{{"endpoint", kScreenshotsEndpoint}});
  }
  const auto retryAt = retries_.retryAt(path);
  // A retryAt of 0 in the log means no time is set for the next try.
  ctx_.console.line("upload failed, will try again", OrderedJson{{"filePath", path},
                                                                 {"error", errorMessage(error)},
                                                                 {"source", source},
                                                                 {"retryAt", retryAt.value_or(0)}});
}

// Also used when the history check fails, before the bar has started, so it leaves the bar alone.
void UploadPipeline::reportFailure(const std::string& path, std::string_view source,
                                   const std::exception_ptr& error) {
  ctx_.report("upload_failed", error, OrderedJson{{"filePath", path}, {"source", source}},
              OrderedJson{{"endpoint", kScreenshotsEndpoint}});
  ctx_.console.line("upload failed",
                    OrderedJson{{"filePath", path}, {"error", errorMessage(error)}, {"source", source}});
  if (ctx_.state().notificationsEnabled) {
    notify("Screenshot upload failed. Open app for details.", platform::NotificationAction::ShowDetails);
  }
}

void UploadPipeline::notify(std::string body, platform::NotificationAction action) {
  ctx_.notify(std::move(body), action);
}

// Reports and logs without a notification: the upload's outcome stands, and step names the part of
// the bookkeeping that failed.
void UploadPipeline::bookkeepingFailed(const std::string& path, std::string_view source,
                                       std::string_view step, const std::exception_ptr& error) {
  ctx_.report("upload_bookkeeping_failed", error,
              OrderedJson{{"filePath", path}, {"source", source}, {"step", step}});
  ctx_.console.line("upload bookkeeping failed",
                    OrderedJson{{"filePath", path}, {"step", step}, {"error", errorMessage(error)}});
}

}  // namespace gbx::ui
