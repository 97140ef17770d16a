/*
 * Builds the UI's long-lived parts with the program and joins them to a page later, when attach
 * receives one. Everything shares store_: the pause and tray-status watchers turn its state into
 * text and call their handlers only when that text changes. Tray items and notification actions
 * travel the other way, into the controller, and are dropped while no page is attached. A callback
 * for the upload pause must be registered before attach, which looks for it only once.
 */
#include "host/main/ui_layer.hpp"

#include "ui/controller/view/tray_status.hpp"
#include "ui/controller/view/upload_state_text.hpp"

namespace gbx::host {
namespace {

// A failure to load the user's formats is logged and answered with fixed POSIX English formats in
// UTC, so the caller gets a usable value either way.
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

// Member order matters here: binding and context are built from this object's own dates, and
// controller from context and binding, so each must be declared after what it uses.
struct UiLayer::Attached {
  Attached(UiLayer& ui, ui::PageView& page)
      : dates(ui.dates_),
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
                ui.facilities_.opener,
                ui.facilities_.networkMonitor,
                ui.console_,
                page,
                dates,
                {},
                ui.facilities_.loginStart},
        controller(context, binding.renderer(), ui.images_, ui.historyImages_) {}

  ui::DateTexts dates;
  ui::PageBinding binding;
  ui::ControllerContext context;
  ui::Controller controller;
};

// Initialisation follows the declaration order in the header: console_ comes before dates_ because
// userDates may log, and store_ before queue_. The report lambda reads the store when it is
// called, so a report names the view and sign-in state of that moment.
UiLayer::UiLayer(Facilities& facilities, Bridge& bridge, const DeploymentSettings& settings,
                 core::UnhandledErrors& errors)
    : facilities_(facilities),
      errors_(errors),
      dates_(userDates(console_)),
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
      images_(facilities.loop, facilities.files, facilities.thumbnailer),
      historyImages_(facilities.loop, facilities.files, facilities.thumbnailer) {}

// Both watchers capture this, and members are destroyed in reverse order, so trayStatus_ and
// attached_ would be gone while store_ still lived; removing the watchers first prevents late
// calls. The hook is cleared because errors_ outlives this object.
UiLayer::~UiLayer() {
  if (unsubscribePause_) {
    unsubscribePause_();
  }
  if (trayStatusWatch_) {
    trayStatusWatch_();
  }
  errors_.setHook({});
}

void UiLayer::trayItem(std::string_view itemId) {
  if (!attached_) {
    return;
  }
  ui::UploadPause& pause = attached_->controller.pause();
  if (itemId == "pause-30m") {
    attached_->context.start(pause.pause(ui::UploadPause::kShortPause));
  } else if (itemId == "pause-1h") {
    attached_->context.start(pause.pause(ui::UploadPause::kLongPause));
  } else if (itemId == "pause-until-resumed") {
    // No duration means the pause has no end of its own and lasts until resumed.
    attached_->context.start(pause.pause(std::nullopt));
  } else if (itemId == "resume-uploads") {
    attached_->context.start(pause.resume());
  }
}

void UiLayer::showUploadPauseWith(std::function<void(bool paused, const std::string& resumeLabel)> show) {
  showPause_ = std::move(show);
}

void UiLayer::attach(ui::PageView& page) {
  if (attached_) {
    return;
  }
  attached_ = std::make_unique<Attached>(*this, page);
  // What escapes a callback of the loop is reported as the page reports what
  // nobody handled.
  errors_.setHook(attached_->context.unhandledError);
  if (showPause_) {
    // "Resume uploads (Uploads paused until Thu, Dec 17, 2:30 PM)"; told only on a change.
    auto shown = std::make_shared<std::pair<bool, std::string>>(false, "Resume uploads");
    // The last pair is held through a shared pointer, so copies of this callback compare against
    // the same value. It starts as not paused with the plain label; a first state that yields the
    // same pair causes no call.
    auto show = [this, shown](const ui::AppState& s) {
      const std::string line = ui::uploadStateText(s, attached_->dates);
      std::pair<bool, std::string> next{s.uploadsPaused,
                                        line.empty() ? "Resume uploads" : "Resume uploads (" + line + ")"};
      if (next != *shown) {
        *shown = next;
        showPause_(next.first, next.second);
      }
    };
    unsubscribePause_ = store_.subscribe(show);
  }
  // Started last, so state changes the controller makes while starting already reach the pause
  // watcher and the error hook.
  attached_->controller.start();
}

// A second call replaces the earlier handler. The current line is delivered before the handler is
// moved into the watcher, and kept in trayStatus_ as the value later states are compared with.
void UiLayer::onTrayStatus(std::function<void(const std::string&)> handler) {
  if (trayStatusWatch_) {
    trayStatusWatch_();
  }
  trayStatus_ = ui::trayStatusLine(store_.getState(), dates_);
  handler(trayStatus_);
  trayStatusWatch_ = store_.subscribe([this, handler = std::move(handler)](const ui::AppState& state) {
    std::string line = ui::trayStatusLine(state, dates_);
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
