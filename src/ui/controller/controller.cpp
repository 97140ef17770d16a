#include "ui/controller/controller.hpp"

namespace gbx::ui {

Controller::Controller(ControllerContext& ctx, Renderer& renderer, QueueImages& images)
    : ctx_(ctx),
      router_(ctx.page),
      hooks_(ctx, router_),
      auth_(ctx),
      account_(ctx, router_),
      progress_(ctx),
      pipeline_(ctx, account_, progress_),
      queue_(ctx, router_, renderer, pipeline_, images),
      watcher_(ctx, router_),
      signIn_(ctx, router_, account_, auth_),
      settings_(ctx, router_),
      loginStart_(ctx, router_),
      authChanges_(ctx, account_, auth_,
                   AfterSignIn{[this] { return queue_.scanBacklog(); }, [this] { watcher_.startWatcher(); }}),
      startup_(ctx, router_, StartupParts{account_, auth_, queue_, pipeline_, watcher_, authChanges_}) {}

void Controller::start() {
  if (started_) {
    return;
  }
  started_ = true;
  ctx_.start(startup_.initApp());
  ctx_.start(loginStart_.showRealState());
}

void Controller::notificationChosen(platform::NotificationAction action) {
  if (action == platform::NotificationAction::ShowDetails) {
    ctx_.setState([](AppState& s) { s.activeView = View::Dashboard; });
  }
}

}  // namespace gbx::ui
