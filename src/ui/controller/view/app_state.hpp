#pragma once
// The controller's one state record. Every member of the controller reads it
// through the store and changes it with setState; render() projects it onto the page.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace gbx::ui {

enum class View { Dashboard, Settings, History };

// One line of the dashboard's recent-upload log.
struct RecentUploadEntry {
  std::string name;  // file name
  std::string path;  // full path
  std::int64_t ts;   // ms since the Unix epoch
  bool operator==(const RecentUploadEntry&) const = default;
};

// What the history says a file's last outcome was. Waiting: a failed upload the
// program will try again by itself (the ledger's retryAt).
enum class HistoryKind { Uploaded, Failed, Waiting, Ignored };

// One row of the history view, newest first in the state.
struct HistoryRow {
  std::string path;
  std::string name;
  HistoryKind kind = HistoryKind::Uploaded;
  std::int64_t ts = 0;                  // ms since the Unix epoch: the latest thing done with the file
  std::string reason;                   // why the last attempt failed; empty otherwise
  std::optional<std::int64_t> retryAt;  // Waiting: when the next attempt is due
  bool operator==(const HistoryRow&) const = default;
};

// Where "Upload selected" is in its list: the file being sent is number index of total.
struct BatchPosition {
  std::size_t index = 0;  // from 1
  std::size_t total = 0;
  bool operator==(const BatchPosition&) const = default;
};

// The dialogs over the page and what they show. Kept in the state like the rest,
// so a reloaded page shows them as they were.
struct Dialogs {
  bool emailSignInOpen = false;
  bool emailErrorShown = false;
  std::string emailErrorText = "Invalid email or password.";
  bool emailSubmitting = false;  // "Sign in" is disabled while a sign-in runs

  bool signInReminderOpen = false;
  // The browser sign-in the reminder started waits for its callback.
  bool browserSignInWaiting = false;

  bool subscriptionAlertOpen = false;
  std::string subscriptionAlertText = "Your subscription needs attention before uploads can continue.";

  // The queue entry whose removal waits for confirmation, with the dialog's texts.
  std::optional<std::string> pendingRemovePath;
  std::string ignoreConfirmFileName;
  std::string ignoreConfirmText =
      "Remove this screenshot from the queue? This will not delete the image file.";

  // The picture shown in the preview overlay; none while it is closed.
  std::optional<std::string> previewSource;

  bool operator==(const Dialogs&) const = default;
};

struct AppState {
  View activeView = View::Dashboard;
  // The session check, or a later sign-in or sign-out, has settled isAuthenticated.
  bool authChecked = false;
  bool isAuthenticated = false;
  std::string signedInUserLabel;
  // Why "Sign in with Google" could not start (shown under the sign-in buttons); empty when it could.
  std::string googleSignInError;
  bool watcherRunning = false;
  double uploadProgress = 0;  // 0 to 100
  bool uploadInProgress = false;

  // Mirrors of the saved preferences.
  bool notificationsEnabled = false;
  bool watcherAutostart = false;
  bool hideToTrayOnClose = true;
  bool autoSyncNewScreenshots = true;
  bool reviewBacklogOnLaunch = true;
  // Whether the desktop starts the program at login: read from the desktop's
  // autostart entry at each start, never saved with the preferences.
  bool startAtLogin = false;

  bool subscriptionLoading = false;
  std::string subscriptionError;
  std::string subscriptionEmail;
  // The service's records as received (null: none loaded).
  Json subscription = nullptr;
  Json subscriptionFeatures = nullptr;

  std::vector<std::string> screenshotDirs;
  std::int64_t processedTotal = 0;
  std::optional<std::int64_t> lastSyncTs;  // ms since the Unix epoch
  // The review queue in the order paths entered it, without duplicates.
  std::vector<std::string> backlogPaths;
  // Ticked queue entries, in the order they were ticked; always a subset of backlogPaths.
  std::vector<std::string> backlogSelected;
  // Oldest first.
  std::vector<RecentUploadEntry> recentUploadLog;

  // "Upload selected" is working through its list.
  bool uploadBatchRunning = false;
  // The file the progress bar shows being sent, and its place in a queue batch.
  std::string uploadFileName;
  std::optional<BatchPosition> uploadBatchPosition;

  // The last entries of the upload history, newest first.
  std::vector<HistoryRow> historyRows;
  // The one-time notice that names the folders watched; empty when not shown.
  std::string watchNotice;
  // Turning notifications on failed because no notification service answered.
  bool notificationServiceMissing = false;

  // Screenshots the program keeps to send by itself later, and why they wait.
  std::int64_t waitingUploads = 0;
  bool serviceOffline = false;     // the service could not be reached on the last try
  bool uploadsHeldByPlan = false;  // some wait because the plan does not allow uploads now
  // Paths held back by the plan, for the queue to say why they are there.
  std::vector<std::string> heldByPlanPaths;
  // Uploads paused by the user, until uploadsPausedUntil (ms since the Unix
  // epoch) or, without it, until resumed.
  bool uploadsPaused = false;
  std::optional<std::int64_t> uploadsPausedUntil;
  Dialogs dialogs;

  bool operator==(const AppState&) const = default;
};

}  // namespace gbx::ui
