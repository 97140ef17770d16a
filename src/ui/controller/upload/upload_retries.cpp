/*
 * Holds the files whose upload must wait in one map and sends them again from there. A failed or
 * held upload puts its file in, and uploaded() or dropped() takes it out. Triggers such as the
 * network's return make the files due through retryNow() and start drain(), which sends until a
 * file has to wait again; armTimer() then plans the next round. Coroutines suspend in between, so
 * the map can change across a co_await. Whatever adds or removes a file calls showCounts(), which
 * copies the totals into the state and notices the end of an outage.
 */
#include "ui/controller/upload/upload_retries.hpp"

#include <algorithm>

#include "core/scope_exit.hpp"
#include "ui/controller/text/error_message.hpp"
#include "ui/controller/upload/retry_backoff.hpp"
#include "ui/controller/view/subscription_record.hpp"

namespace gbx::ui {
namespace {

constexpr std::string_view kPausedReason = "Waiting: uploads are paused";

}  // namespace

UploadRetries::UploadRetries(ControllerContext& ctx, UploadPause& pause, Sender send, Random random)
    : ctx_(ctx),
      pause_(pause),
      send_(std::move(send)),
      random_(std::move(random)),
      engine_(std::random_device{}()) {
  if (!random_) {
    random_ = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); };
  }
  // Taken before subscribing, so that the listener reacts only to later changes: a user who is
  // signed in already does not set off resumeWaiting() from here.
  signedIn_ = ctx_.state().isAuthenticated;
  subscriptionLoading_ = ctx_.state().subscriptionLoading;
  unsubscribe_ = ctx_.store.subscribe([this](const AppState& state) { onStateChanged(state); });
  unlistenNetwork_ = ctx_.network.onConnectivityFull([this] {
    ctx_.console.line("network is back, trying the waiting uploads",
                      OrderedJson{{"waiting", waiting_.size()}});
    retryNow();
  });
  pause_.onEnded([this] { retryNow(); });
}

UploadRetries::~UploadRetries() {
  // The timer and the two subscriptions call back into this object, so they end before its members
  // go.
  cancelTimer();
  unsubscribe_();
  unlistenNetwork_();
}

std::optional<std::int64_t> UploadRetries::retryAt(const std::string& path) const {
  const auto it = waiting_.find(path);
  return it == waiting_.end() ? std::nullopt : std::optional(it->second.retryAt);
}

void UploadRetries::onStateChanged(const AppState& state) {
  // Reactions run after the change that caused them has been told to everyone.
  if (state.isAuthenticated != signedIn_) {
    // Updated before signedOut() runs: that sets the state again, and a nested call of this
    // listener must find no change left to react to.
    signedIn_ = state.isAuthenticated;
    if (signedIn_) {
      ctx_.loop.post([this] { ctx_.start(resumeWaiting()); });
    } else {
      signedOut();
    }
  }
  // Only the step from loading to not loading counts, so other state changes after a refresh do
  // not start another round.
  const bool refreshEnded = subscriptionLoading_ && !state.subscriptionLoading;
  subscriptionLoading_ = state.subscriptionLoading;
  if (refreshEnded && state.subscriptionError.empty() && !waiting_.empty()) {
    // A request to the service succeeded; a plan that allows uploads again ends
    // the blocked period.
    ctx_.loop.post([this] {
      // Reads the state when the posted call runs. Once the alert flag is cleared, the next
      // holdForPlan() returns true again.
      if (const auto record = SubscriptionRecord::from(ctx_.state().subscription);
          !record || uploadsAllowed(*record)) {
        planAlertShown_ = false;
      }
      retryNow();
    });
  }
}

void UploadRetries::signedOut() {
  // They stay in the history as failed: the queue offers them after the next sign-in.
  waiting_.clear();
  cancelTimer();
  // Cleared before showCounts(), which would otherwise take the emptied map for the end of the
  // outage and announce the uploads.
  outageAnnounced_ = false;
  sentSinceOutage_ = 0;
  planAlertShown_ = false;
  showCounts();
  // The context is passed as a parameter because a capture would live in the temporary lambda,
  // which is gone once the coroutine has suspended.
  ctx_.start([](ControllerContext& ctx) -> core::Task<void> {
    try {
      co_await ctx.history.stopWaiting();
    } catch (...) {
      ctx.console.line("could not end the waiting uploads in the history",
                       OrderedJson{{"error", errorMessage(std::current_exception())}});
    }
  }(ctx_));
}

std::int64_t UploadRetries::savedTimeOf(const std::string& path) const {
  // The file's own time gives the order it was saved in; the time it started
  // to wait stands in when the host cannot tell.
  if (const auto modified = ctx_.host.getScreenshotModifiedMs(path); modified && modified->is_number()) {
    return modified->get<std::int64_t>();
  }
  return ctx_.loop.now();
}

// Finds or creates the entry; an existing one keeps its savedAt and so its place in the order. The
// reference survives insertions into the map, but not the erasure of this entry.
UploadRetries::Waiting& UploadRetries::entry(const std::string& path) {
  auto it = waiting_.find(path);
  if (it == waiting_.end()) {
    const std::int64_t now = ctx_.loop.now();
    it = waiting_.emplace(path, Waiting{savedTimeOf(path), now, 0, Reason::Network}).first;
  }
  return it->second;
}

core::Task<void> UploadRetries::waitAfterFailure(std::string path, FailureKind kind, std::string errorText) {
  const bool wasWaiting = waiting_.contains(path);
  Waiting& waiting = entry(path);
  // The first failure of a new file uses count 0, the next one 1, so the wait grows only with
  // repeated failures.
  if (wasWaiting) {
    ++waiting.retryCount;
  }
  const std::int64_t now = ctx_.loop.now();
  waiting.retryAt = now + retryWait(waiting.retryCount, random_(), kind.retryAfter).count();
  waiting.reason = Reason::Network;
  // A copy, so that the values for the history do not depend on the entry still being in the map.
  const Waiting mark = waiting;
  // Tried now, the others would fail the same way: they wait at least as long.
  for (auto& [other, them] : waiting_) {
    // If this file is next due in 60 s, one due in 30 s moves to 60 s and one due in 120 s stays.
    // Only the map changes; the history keeps their earlier times.
    if (them.reason == Reason::Network && them.retryAt < mark.retryAt) {
      them.retryAt = mark.retryAt;
    }
  }
  if (!outageAnnounced_) {
    outageAnnounced_ = true;
    sentSinceOutage_ = 0;
    notify("Offline — screenshots will be uploaded when the connection is back.",
           platform::NotificationAction::ShowDetails);
  }
  // State and timer are settled before the history is written, so a failed write does not stop the
  // retry in this run.
  showCounts();
  armTimer();
  try {
    co_await ctx_.history.markWaiting(path, errorText, mark.retryAt, mark.retryCount, true);
  } catch (...) {
    ledgerFailed(path, std::current_exception());
  }
}

core::Task<bool> UploadRetries::holdForPlan(std::string path, std::string reason) {
  const bool wasWaiting = waiting_.contains(path);
  Waiting& waiting = entry(path);
  waiting.reason = Reason::Plan;
  // Due at once: what holds the file back is mayRetry(), not a time.
  waiting.retryAt = ctx_.loop.now();
  const bool startsPeriod = !planAlertShown_;
  planAlertShown_ = true;
  ctx_.queue.addToQueue({path});
  showCounts();
  if (!wasWaiting) {
    // Recorded once when it starts to wait, not at every announcement of the file.
    try {
      co_await ctx_.history.markWaiting(path, std::move(reason), waiting.retryAt, 0, false);
    } catch (...) {
      ledgerFailed(path, std::current_exception());
    }
  }
  co_return startsPeriod;
}

core::Task<void> UploadRetries::holdWhilePaused(std::string path) {
  const bool wasWaiting = waiting_.contains(path);
  Waiting& waiting = entry(path);
  waiting.reason = Reason::Pause;
  waiting.retryAt = ctx_.loop.now();
  showCounts();
  if (!wasWaiting) {
    try {
      co_await ctx_.history.markWaiting(path, std::string(kPausedReason), waiting.retryAt, 0, false);
    } catch (...) {
      ledgerFailed(path, std::current_exception());
    }
  }
}

void UploadRetries::uploaded(const std::string& path) {
  // Only files that had been waiting are counted, and before showCounts(), which may report the
  // total and reset it.
  if (waiting_.erase(path) != 0 && outageAnnounced_) {
    ++sentSinceOutage_;
  }
  showCounts();
  retryNow();
}

void UploadRetries::dropped(const std::string& path) {
  if (waiting_.erase(path) != 0) {
    showCounts();
    armTimer();
  }
}

void UploadRetries::retryNow() {
  if (waiting_.empty()) {
    return;
  }
  const std::int64_t now = ctx_.loop.now();
  for (auto& [path, waiting] : waiting_) {
    // Pulls later times forward and leaves past ones alone. The retryCount stays, so another
    // failure continues with the longer waits.
    waiting.retryAt = std::min(waiting.retryAt, now);
  }
  ctx_.start(drain());
}

core::Task<void> UploadRetries::resumeWaiting() {
  std::vector<WaitingUploadRecord> stored;
  try {
    stored = co_await ctx_.history.listWaiting();
  } catch (...) {
    ctx_.console.line("could not read the waiting uploads",
                      OrderedJson{{"error", errorMessage(std::current_exception())}});
    co_return;
  }
  // The user may have signed out while the history was read; adding the files now would undo
  // signedOut().
  if (!ctx_.state().isAuthenticated) {
    co_return;
  }
  for (const auto& record : stored) {
    // A file already in the map keeps its entry, which may be newer than the record.
    if (!waiting_.contains(record.filePath)) {
      waiting_.emplace(record.filePath, Waiting{savedTimeOf(record.filePath), record.retryAt,
                                                record.retryCount, Reason::Network});
    }
  }
  if (!stored.empty()) {
    ctx_.console.line("resuming waiting uploads", OrderedJson{{"waiting", waiting_.size()}});
  }
  showCounts();
  retryNow();
}

bool UploadRetries::mayRetry() const {
  if (!ctx_.state().isAuthenticated || pause_.paused()) {
    return false;
  }
  const auto record = SubscriptionRecord::from(ctx_.state().subscription);
  // Without a loaded record the files are tried, and the upload's outcome decides.
  return !record || uploadsAllowed(*record);
}

std::optional<std::string> UploadRetries::nextDue() const {
  const std::int64_t now = ctx_.loop.now();
  const std::pair<const std::string, Waiting>* next = nullptr;
  for (const auto& candidate : waiting_) {
    // With now at 100, a file saved at 5 and due at 100 goes before one saved at 10 and due at 90;
    // one saved at 1 but due at 200 is passed over.
    if (candidate.second.retryAt <= now &&
        (next == nullptr || candidate.second.savedAt < next->second.savedAt)) {
      next = &candidate;
    }
  }
  return next == nullptr ? std::nullopt : std::optional(next->first);
}

core::Task<void> UploadRetries::drain() {
  // Only one round runs at a time. A request during it is noted in drainAgain_ rather than lost.
  if (draining_) {
    drainAgain_ = true;
    co_return;
  }
  draining_ = true;
  cancelTimer();
  {
    // Resets the flag even when a send throws. The block closes before armTimer(), which sets no
    // timer while draining_ is true.
    const core::ScopeExit done([this] { draining_ = false; });
    do {
      drainAgain_ = false;
      // Asked again before each file, since a sign-out or pause can arrive during a send.
      while (mayRetry()) {
        const auto next = nextDue();
        if (!next) {
          break;
        }
        const std::string path = *next;
        const UploadOutcome outcome = co_await send_(path);
        // These must leave the map, or nextDue() could pick the same file again straight away.
        if (outcome == UploadOutcome::Failed || outcome == UploadOutcome::Processed ||
            outcome == UploadOutcome::InFlight) {
          // Refused for good, done already, or being sent by someone else (who
          // puts it back when that fails for now).
          dropped(path);
        }
        if (outcome == UploadOutcome::Waiting || outcome == UploadOutcome::Blocked) {
          break;  // the service is still out of reach, or the plan holds them all
        }
      }
    } while (drainAgain_);
  }
  armTimer();
}

void UploadRetries::armTimer() {
  cancelTimer();
  if (draining_ || !mayRetry()) {
    return;  // the end of the round, the pause or a trigger brings the next
  }
  std::optional<std::int64_t> earliest;
  for (const auto& [path, waiting] : waiting_) {
    // Plan and Pause entries are already due, so counting them would set a timer with no wait;
    // their triggers bring them back instead.
    if (waiting.reason == Reason::Network && (!earliest || waiting.retryAt < *earliest)) {
      earliest = waiting.retryAt;
    }
  }
  if (!earliest) {
    return;
  }
  // A try 45 s ahead gives 45000 ms, and one that is overdue gives 0.
  const auto wait = std::max<std::int64_t>(0, *earliest - ctx_.loop.now());
  timer_ = ctx_.loop.startTimer(std::chrono::milliseconds(wait), [this] {
    // The timer has fired, so its id is forgotten before drain() could cancel it.
    timer_.reset();
    ctx_.start(drain());
  });
}

void UploadRetries::cancelTimer() {
  if (timer_) {
    ctx_.loop.cancelTimer(*timer_);
    timer_.reset();
  }
}

void UploadRetries::showCounts() {
  const auto count = static_cast<std::int64_t>(waiting_.size());
  const bool offline =
      std::ranges::any_of(waiting_, [](const auto& w) { return w.second.reason == Reason::Network; });
  std::vector<std::string> held;
  for (const auto& [path, waiting] : waiting_) {
    if (waiting.reason == Reason::Plan) {
      held.push_back(path);
    }
  }
  // Taken before the list is moved into the state.
  const bool heldByPlan = !held.empty();
  ctx_.setState([&](AppState& s) {
    s.waitingUploads = count;
    s.serviceOffline = offline;
    s.uploadsHeldByPlan = heldByPlan;
    s.heldByPlanPaths = std::move(held);
  });
  if (!offline && outageAnnounced_) {
    // The outage is over: everything it held back has gone out (or waits for
    // another reason).
    outageAnnounced_ = false;
    // Nothing is announced when the waiting files were dropped or held for another reason without
    // any being sent.
    if (sentSinceOutage_ > 0) {
      notify(sentSinceOutage_ == 1 ? std::string("1 screenshot uploaded.")
                                   : std::to_string(sentSinceOutage_) + " screenshots uploaded.",
             platform::NotificationAction::OpenWindow);
    }
    sentSinceOutage_ = 0;
  }
}

void UploadRetries::notify(std::string body, platform::NotificationAction action) const {
  if (ctx_.state().notificationsEnabled) {
    ctx_.notify(std::move(body), action);
  }
}

void UploadRetries::ledgerFailed(const std::string& path, const std::exception_ptr& error) const {
  ctx_.console.line("could not record the waiting upload",
                    OrderedJson{{"filePath", path}, {"error", errorMessage(error)}});
}

}  // namespace gbx::ui
