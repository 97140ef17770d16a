#pragma once
// What every part of the controller shares: the loop, the state store and the
// queue's bookkeeping, the services, the records, the host and the platform
// facilities, the console and the page. Built once by the composition root (or a
// test) and handed to each part by reference.
#include <string>

#include "core/console.hpp"
#include "core/event_loop.hpp"
#include "core/spawn.hpp"
#include "core/task.hpp"
#include "platform/autostart/login_start.hpp"
#include "platform/deeplink/deep_links.hpp"
#include "platform/files/file_access.hpp"
#include "platform/network/network_monitor.hpp"
#include "platform/notify/notifier.hpp"
#include "platform/opener/opener.hpp"
#include "ui/controller/context/host_api.hpp"
#include "ui/controller/context/queue_book.hpp"
#include "ui/controller/text/date_texts.hpp"
#include "ui/controller/view/app_state.hpp"
#include "ui/controller/view/page_view.hpp"
#include "ui/controller/view/store.hpp"
#include "ui/records/preferences_store.hpp"
#include "ui/records/upload_history.hpp"
#include "ui/service/service_client.hpp"

namespace gbx::ui {

struct ControllerContext {
  core::EventLoop& loop;
  Store<AppState>& store;
  QueueBook& queue;
  ServiceClient& services;
  PreferencesStore& preferences;
  UploadHistory& history;
  HostApi& host;
  platform::FileAccess& files;
  platform::Notifier& notifier;
  platform::DeepLinks& deepLinks;
  // Shows a file's folder in the file manager (the history's "Show in folder").
  platform::Opener& opener;
  platform::NetworkMonitor& network;
  core::Console& console;
  // For what is done to the page once rather than kept in the state: the
  // keyboard focus, and emptying the password field.
  PageView& page;
  const DateTexts& dates;
  // Where an exception that escapes started work goes (the page-wide report).
  core::UnhandledErrorHook unhandledError;
  // Starting the program at login (the desktop's autostart entry).
  platform::LoginStart& loginStart;

  [[nodiscard]] const AppState& state() const { return store.getState(); }
  void setState(const Store<AppState>::Change& change) const { store.setState(change); }

  // Starts work without waiting for it.
  void start(core::Task<void> task) const { core::spawn(std::move(task), unhandledError); }

  // Sends an error report; returns at once and never throws.
  void report(std::string eventName, const ReportedError& error,
              const OrderedJson& data = OrderedJson::object(),
              const OrderedJson& metadata = OrderedJson::object()) const {
    services.telemetry().reportAppError(std::move(eventName), error, data, metadata);
  }

  // Shows a notification titled with the program's name, offering action where
  // the desktop shows actions; one the desktop refuses is only logged.
  void notify(std::string body, platform::NotificationAction action) const;

  // The path's file name from the file facility, or, when it refuses, the text
  // after the last slash or backslash.
  [[nodiscard]] std::string fileNameOf(const std::string& path) const;
};

}  // namespace gbx::ui
