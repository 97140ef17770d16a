/*
 * Builds the parts of the UI over one context and connects them by reference, then sets them
 * going. Construction registers the router with the page, while start launches the asynchronous
 * work once.
 */
#include "ui/controller/controller.hpp"

namespace gbx::ui {

// Members are built in the order the header declares them, whatever the order here, and parts
// receive references to ones declared earlier; keep that order when adding one. The sign-in
// callbacks capture this, so the controller must not move.
Controller::Controller(ControllerContext& ctx, Renderer& renderer, QueueImages& images,
                       QueueImages& historyImages, UploadRetries::Random random)
    : ctx_(ctx),
      router_(ctx.page),
      hooks_(ctx, router_),
      auth_(ctx),
      account_(ctx, router_),
      progress_(ctx),
      pause_(ctx, router_),
      pipeline_(ctx, account_, progress_, pause_, std::move(random)),
      queue_(ctx, router_, renderer, pipeline_, images),
      history_(ctx, router_, renderer, pipeline_, historyImages),
      watcher_(ctx, router_),
      firstRun_(ctx, router_, watcher_),
      signIn_(ctx, router_, account_, auth_),
      settings_(ctx, router_),
      loginStart_(ctx, router_),
      authChanges_(ctx, account_, auth_,
                   AfterSignIn{[this] { return queue_.scanBacklog(); }, [this] { watcher_.startWatcher(); },
                               [this] { ctx_.start(firstRun_.signedIn()); }}),
      startup_(ctx, router_,
               StartupParts{account_, auth_, queue_, pipeline_, watcher_, authChanges_, pause_}) {}

void Controller::start() {
  if (started_) {
    return;
  }
  // Set before any work begins, so a call made while the parts are starting returns at the check
  // above.
  started_ = true;
  ctx_.start(startup_.initApp());
  history_.reloadSoon();
  ctx_.start(loginStart_.showRealState());
}

void Controller::notificationChosen(platform::NotificationAction action) {
  if (action == platform::NotificationAction::ShowDetails) {
    ctx_.setState([](AppState& s) { s.activeView = View::Dashboard; });
  }
}

}  // namespace gbx::ui
