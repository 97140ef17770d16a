#include "host/main/ui_layer.hpp"

#include "ui/controller/view/tray_status.hpp"

namespace gbx::host {
namespace {

ui::DateTexts userDates(core::Console& console) {
  auto dates = ui::DateTexts::forUser();
  if (dates) {
    return std::move(*dates);
  }
  console.line("date formats of the user's locale unavailable", OrderedJson{{"error", dates.error()}});
  return std::move(*ui::DateTexts::create("en_US_POSIX", "UTC"));
}

ui::ServiceSettings serviceSettings(const DeploymentSettings& settings) {
  ui::ServiceSettings out;
  out.auth.supabaseUrl = settings.supabaseUrl;
  out.auth.supabaseAnonKey = settings.supabaseAnonKey;
  out.apiBaseUrl = settings.apiBaseUrl;
  return out;
}

}  // namespace

struct UiLayer::Attached {
  Attached(UiLayer& ui, ui::PageView& page)
      : dates(userDates(ui.console_)),
        binding(ui.store_, page, dates),
        context{ui.facilities_.loop,
                ui.store_,
                ui.queue_,
                ui.services_,
                ui.preferences_,
                ui.history_,
                ui.host_,
                ui.facilities_.files,
                ui.facilities_.notifier,
                ui.facilities_.deepLinks,
                ui.console_,
                page,
                dates,
                {},
                ui.facilities_.loginStart},
        controller(context, binding.renderer(), ui.images_) {}

  ui::DateTexts dates;
  ui::PageBinding binding;
  ui::ControllerContext context;
  ui::Controller controller;
};

UiLayer::UiLayer(Facilities& facilities, Bridge& bridge, const DeploymentSettings& settings,
                 core::UnhandledErrors& errors)
    : facilities_(facilities),
      errors_(errors),
      queue_(store_, facilities.loop),
      services_(ui::ServiceFacilities{facilities.loop, facilities.authHttp, facilities.apiHttp,
                                      *facilities.credentials, facilities.opener, facilities.files,
                                      facilities.ladder, console_},
                serviceSettings(settings),
                [this] {
                  const ui::AppState& s = store_.getState();
                  return ui::ReportContext{s.activeView == ui::View::Settings ? "settings" : "dashboard",
                                           s.isAuthenticated};
                }),
      preferences_(facilities.loop, facilities.pool, facilities.dataDir),
      history_(facilities.loop, facilities.pool, facilities.dataDir),
      host_(bridge),
      images_(facilities.loop, facilities.files, facilities.thumbnailer) {}

UiLayer::~UiLayer() {
  if (trayStatusWatch_) {
    trayStatusWatch_();
  }
  errors_.setHook({});
}

void UiLayer::attach(ui::PageView& page) {
  if (attached_) {
    return;
  }
  attached_ = std::make_unique<Attached>(*this, page);
  // What escapes a callback of the loop is reported as the page reports what
  // nobody handled.
  errors_.setHook(attached_->context.unhandledError);
  attached_->controller.start();
}

void UiLayer::onTrayStatus(std::function<void(const std::string&)> handler) {
  if (trayStatusWatch_) {
    trayStatusWatch_();
  }
  trayStatus_ = ui::trayStatusLine(store_.getState());
  handler(trayStatus_);
  trayStatusWatch_ = store_.subscribe([this, handler = std::move(handler)](const ui::AppState& state) {
    std::string line = ui::trayStatusLine(state);
    if (line != trayStatus_) {
      trayStatus_ = std::move(line);
      handler(trayStatus_);
    }
  });
}

void UiLayer::notificationChosen(platform::NotificationAction action) {
  if (attached_) {
    attached_->controller.notificationChosen(action);
  }
}

}  // namespace gbx::host
