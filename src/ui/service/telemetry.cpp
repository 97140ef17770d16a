/*
 * Builds error-log records and posts them without letting a failure reach the caller.
 * reportAppError gathers the flattened error and the app state at once, then spawns a background
 * task that awaits logAppError, which gets a token, wraps the event in a record and sends it
 * through the API client. The client, token provider and console are held by reference, so they
 * must outlive this object and its running reports.
 */
#include "ui/service/telemetry.hpp"

#include <ostream>
#include <utility>

#include "core/spawn.hpp"
#include "ui/service/platform_source.hpp"
#include "ui/service/read_error_body.hpp"

namespace gbx::ui {
namespace {

// Entries of extra replace those of the same name in place and add the others.
void mergeInto(OrderedJson& target, const OrderedJson& extra) {
  // Anything but an object has no named entries to merge and is left out.
  if (!extra.is_object()) {
    return;
  }
  for (const auto& [key, value] : extra.items()) {
    target[key] = value;
  }
}

// Replaces null by {}; other values pass through unchanged.
OrderedJson objectOrEmpty(const OrderedJson& value) {
  return value.is_null() ? OrderedJson::object() : value;
}

}  // namespace

OrderedJson logRecord(const AppErrorEvent& event) {
  OrderedJson record = OrderedJson::object();
  record["platform"] = platformSource();
  // An event whose type was emptied falls back to the default type.
  record["event_type"] = event.eventType.empty() ? std::string("error") : event.eventType;
  record["event_name"] = event.eventName;
  record["event_data"] = objectOrEmpty(event.eventData);
  record["metadata"] = objectOrEmpty(event.metadata);
  if (event.sessionId) {
    record["session_id"] = *event.sessionId;
  }
  return record;
}

Telemetry::Telemetry(ApiClient& api, TokenProvider& tokens, std::function<ReportContext()> context,
                     std::string appSessionId, core::Console& console)
    : api_(api),
      tokens_(tokens),
      context_(std::move(context)),
      appSessionId_(std::move(appSessionId)),
      console_(console) {}

void Telemetry::reportAppError(std::string eventName, const ReportedError& error,
                               const OrderedJson& extraData, const OrderedJson& extraMetadata) noexcept {
  try {
    AppErrorEvent event;
    event.eventName = std::move(eventName);
    event.eventData = describeError(error);
    mergeInto(event.eventData, extraData);

    // An empty context function is allowed and gives an empty view and false. The state is read
    // before the send starts, so later changes do not show in the record.
    const ReportContext state = context_ ? context_() : ReportContext{};
    event.metadata["app_session_id"] = appSessionId_;
    event.metadata["active_view"] = state.activeView;
    event.metadata["is_authenticated"] = state.isAuthenticated;
    mergeInto(event.metadata, extraMetadata);

    // logAppError never throws; the empty hook makes sure that a failed report
    // can never turn into a report of its own.
    core::spawn(sendInBackground(std::move(event)), [](const std::exception_ptr&) {});
  } catch (...) {
    // Reporting must never disturb the caller, which is already handling a failure.
  }
}

// Drops the result, as nobody waits for it. The event is taken by value so that it lives in the
// coroutine's frame after reportAppError has returned.
core::Task<void> Telemetry::sendInBackground(AppErrorEvent event) {
  co_await logAppError(std::move(event));
}

core::Task<bool> Telemetry::logAppError(AppErrorEvent event) {
  try {
    const auto token = co_await tokens_.getValidAccessToken();
    if (!token || event.eventName.empty()) {
      co_return false;
    }
    LogRequest request{*token, logRecord(event)};
    const auto answer = co_await api_.sendLog(std::move(request));
    // No answer ends quietly; the console line below needs an answer's status and body.
    if (!answer) {
      co_return false;
    }
    if (!answer->ok()) {
      console_.line("failed to send app error log",
                    OrderedJson{{"status", answer->status}, {"body", readErrorBody(*answer)}});
      co_return false;
    }
    co_return true;
  } catch (...) {
    co_return false;
  }
}

}  // namespace gbx::ui
