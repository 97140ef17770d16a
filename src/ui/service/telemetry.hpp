#pragma once
// Error telemetry: failures the program notices are posted to the service's
// /api/logs as error-log records. Only a signed-in user's records are sent, and
// nothing is queued for later.
#include <functional>
#include <optional>
#include <string>

#include "core/console.hpp"
#include "core/json.hpp"
#include "core/task.hpp"
#include "ui/service/api_client.hpp"
#include "ui/service/describe_error.hpp"
#include "ui/session/token_provider.hpp"

namespace gbx::ui {

// The parts of the app state a report records, read when the report is made.
struct ReportContext {
  std::string activeView;  // "dashboard" or "settings"
  bool isAuthenticated = false;
};

struct AppErrorEvent {
  std::string eventType = "error";
  std::string eventName;  // required: a record without a name is not sent
  OrderedJson eventData = OrderedJson::object();
  OrderedJson metadata = OrderedJson::object();
  std::optional<std::string> sessionId;
};

// The record posted to /api/logs: platform, event_type, event_name, event_data,
// metadata and, only when the event has one, session_id, in this order.
[[nodiscard]] OrderedJson logRecord(const AppErrorEvent& event);

class Telemetry {
 public:
  // console receives the warning line of a refused record.
  Telemetry(ApiClient& api, TokenProvider& tokens, std::function<ReportContext()> context,
            std::string appSessionId, core::Console& console);

  // Starts sending a report of error and returns at once. Event data is the
  // flattened error with extraData on top; metadata is app_session_id,
  // active_view and is_authenticated with extraMetadata on top. Never throws,
  // and a report that fails to send raises no report of its own.
  void reportAppError(std::string eventName, const ReportedError& error,
                      const OrderedJson& extraData = OrderedJson::object(),
                      const OrderedJson& extraMetadata = OrderedJson::object()) noexcept;

  // Posts one record. True when the service accepted it (2xx); false when
  // nobody is signed in, the event has no name, the service refused it (one
  // console warning with its status and body) or could not be reached. Never
  // throws, never retries.
  core::Task<bool> logAppError(AppErrorEvent event);

  [[nodiscard]] const std::string& appSessionId() const { return appSessionId_; }

 private:
  core::Task<void> sendInBackground(AppErrorEvent event);

  ApiClient& api_;
  TokenProvider& tokens_;
  std::function<ReportContext()> context_;
  std::string appSessionId_;
  core::Console& console_;
};

}  // namespace gbx::ui
