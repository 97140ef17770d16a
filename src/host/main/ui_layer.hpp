#pragma once
// The UI layer over the facilities: its state store, the service client, the
// records, the host's commands as the UI sees them and the queue's pictures are
// made with the program; the page binding and the controller once the main
// window's page exists.
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "core/console.hpp"
#include "core/unhandled_errors.hpp"
#include "host/bridge/bridge.hpp"
#include "host/bridge/bridge_host_api.hpp"
#include "host/main/facilities.hpp"
#include "ui/controller/controller.hpp"
#include "ui/controller/queue/queue_images.hpp"
#include "ui/controller/text/date_texts.hpp"
#include "ui/controller/view/page_binding.hpp"
#include "ui/controller/view/page_image_chain.hpp"

namespace gbx::host {

class UiLayer {
 public:
  // Once attached, the program's unhandled errors (errors, which must outlive
  // this object) are reported as the page-wide "unhandled_rejection".
  UiLayer(Facilities& facilities, Bridge& bridge, const DeploymentSettings& settings,
          core::UnhandledErrors& errors);
  ~UiLayer();
  UiLayer(const UiLayer&) = delete;
  UiLayer& operator=(const UiLayer&) = delete;

  // The main window's page exists: render onto it and start the controller.
  void attach(ui::PageView& page);
  // Tells handler the tray's status line now and each time it changes.
  void onTrayStatus(std::function<void(const std::string&)> handler);
  // The user chose a notification's action (the caller shows the window).
  void notificationChosen(platform::NotificationAction action);

  [[nodiscard]] ui::ServiceClient& services() { return services_; }
  // The pictures the page scheme serves: the queue's and the history's.
  [[nodiscard]] ui::PageImages& images() { return pageImages_; }
  // A tray item of the upload pause was chosen (other ids are ignored).
  void trayItem(std::string_view itemId);
  // Tells show whether uploads are paused and the resume item's label, now
  // and at each change, once the page is attached.
  void showUploadPauseWith(std::function<void(bool paused, const std::string& resumeLabel)> show);

 private:
  struct Attached;

  Facilities& facilities_;
  core::UnhandledErrors& errors_;
  core::Console console_{std::cerr};
  // The user's date formats: the page's and the tray's status line.
  ui::DateTexts dates_;
  ui::Store<ui::AppState> store_{ui::AppState{}};
  ui::QueueBook queue_;
  ui::ServiceClient services_;
  ui::PreferencesStore preferences_;
  ui::UploadHistory history_;
  BridgeHostApi host_;
  ui::QueueImages images_;
  ui::QueueImages historyImages_;
  ui::PageImageChain pageImages_{{&images_, &historyImages_}};
  std::unique_ptr<Attached> attached_;
  std::function<void(bool, const std::string&)> showPause_;
  ui::Store<ui::AppState>::Remover unsubscribePause_;
  std::string trayStatus_;
  ui::Store<ui::AppState>::Remover trayStatusWatch_;
};

}  // namespace gbx::host
