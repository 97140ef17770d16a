#pragma once
// The UI layer's controller: its parts, built over one shared context and wired
// to the page's messages. start() runs the startup sequence; from then on the
// page's controls, the host's events and the session's notifications drive it.
#include <memory>

#include "ui/controller/account/account_panel.hpp"
#include "ui/controller/account/auth_changes.hpp"
#include "ui/controller/account/auth_state.hpp"
#include "ui/controller/account/sign_in_controls.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"
#include "ui/controller/history/history_view.hpp"
#include "ui/controller/page_hooks.hpp"
#include "ui/controller/queue/queue_images.hpp"
#include "ui/controller/queue/review_queue.hpp"
#include "ui/controller/settings/first_run.hpp"
#include "ui/controller/settings/login_start_control.hpp"
#include "ui/controller/settings/settings_controls.hpp"
#include "ui/controller/settings/watcher_control.hpp"
#include "ui/controller/startup.hpp"
#include "ui/controller/upload/progress_bar.hpp"
#include "ui/controller/upload/upload_pause.hpp"
#include "ui/controller/upload/upload_pipeline.hpp"
#include "ui/controller/view/renderer.hpp"

namespace gbx::ui {

class Controller {
 public:
  // ctx, renderer and both image sets must outlive the controller; the page's
  // messages reach it from construction on. historyImages serves the history
  // view's pictures, images the review queue's. random spreads the waits of
  // failed uploads (a random engine's when empty).
  Controller(ControllerContext& ctx, Renderer& renderer, QueueImages& images, QueueImages& historyImages,
             UploadRetries::Random random = {});
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Starts the startup sequence (once) and returns at once.
  void start();
  // The user chose a notification's action; the host shows the window. "Show
  // details" shows it on the dashboard.
  void notificationChosen(platform::NotificationAction action);

  [[nodiscard]] Startup& startup() { return startup_; }
  [[nodiscard]] UploadPipeline& pipeline() { return pipeline_; }
  [[nodiscard]] UploadPause& pause() { return pause_; }
  [[nodiscard]] ReviewQueue& queue() { return queue_; }
  [[nodiscard]] AccountPanel& account() { return account_; }
  [[nodiscard]] SignInControls& signIn() { return signIn_; }
  [[nodiscard]] AuthChanges& authChanges() { return authChanges_; }

 private:
  ControllerContext& ctx_;
  MessageRouter router_;
  PageHooks hooks_;
  AuthState auth_;
  AccountPanel account_;
  ProgressBar progress_;
  UploadPause pause_;
  UploadPipeline pipeline_;
  ReviewQueue queue_;
  HistoryView history_;
  WatcherControl watcher_;
  FirstRun firstRun_;
  SignInControls signIn_;
  SettingsControls settings_;
  LoginStartControl loginStart_;
  AuthChanges authChanges_;
  Startup startup_;
  bool started_ = false;
};

}  // namespace gbx::ui
