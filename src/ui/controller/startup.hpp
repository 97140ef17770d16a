#pragma once
// The controller's start: the startup sequence (preferences, folders, history,
// backlog, session check, listeners, watcher). What the listeners hear is handled
// in the account room (AuthChanges).
#include <exception>
#include <functional>

#include "core/task.hpp"
#include "ui/controller/account/account_panel.hpp"
#include "ui/controller/account/auth_changes.hpp"
#include "ui/controller/account/auth_state.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"
#include "ui/controller/queue/review_queue.hpp"
#include "ui/controller/settings/watcher_control.hpp"
#include "ui/controller/upload/screenshot_intake.hpp"
#include "ui/controller/upload/upload_pause.hpp"
#include "ui/controller/upload/upload_pipeline.hpp"

namespace gbx::ui {

struct StartupParts {
  AccountPanel& account;
  AuthState& auth;
  ReviewQueue& queue;
  UploadPipeline& pipeline;
  WatcherControl& watcher;
  AuthChanges& authChanges;
  UploadPause& pause;
};

class Startup {
 public:
  Startup(ControllerContext& ctx, MessageRouter& router, StartupParts parts);
  ~Startup();
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // Runs the startup sequence once. A step that fails is reported and the
  // sequence goes on: the listeners and the session check always come up. The
  // session check (which can wait minutes for the keyring and for refresh
  // retries) comes last, and nothing waits for it: the listeners and the
  // watcher run meanwhile, and new screenshots wait only for its answer.
  core::Task<void> initApp();

 private:
  // Runs one step; a failure is reported as "init_failed" and logged.
  template <typename Step>
  core::Task<void> step(Step run);
  core::Task<void> restoreHistory();
  core::Task<void> checkSession();
  // The auth-state handler, deep links, start links, focus and callback URLs.
  void listen();
  void failed(const std::exception_ptr& error);

  ControllerContext& ctx_;
  StartupParts parts_;
  ScreenshotIntake screenshots_;
  // The session check has read the session: notifications from before are in its answer.
  bool sessionAnswered_ = false;
  bool listeningForFocus_ = false;
  std::function<void()> unlistenAuth_;
  HostApi::Unlisten unlistenCallbacks_;
};

}  // namespace gbx::ui
