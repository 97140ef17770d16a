/*
 * Fills an AppState from a JSON object through a table that maps each field name to a small reader
 * function. The loop looks up each name present in the input and lets its reader convert and store
 * the value. Readers report bad values by throwing, and the loop turns that into an error text
 * with the field's name in front. The first error ends the read, and the partly filled state is
 * dropped.
 */
#include "page-snapshot/app_state_json.hpp"

#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>

namespace gbx::tools {
namespace {

using ui::AppState;
using Reader = std::function<void(const Json&, AppState&)>;

// Makes a reader for a member whose type the JSON library converts by itself. The member pointer
// is captured by value because the reader outlives this call in the static table.
template <typename T>
Reader field(T AppState::*member) {
  return [member](const Json& value, AppState& state) { state.*member = value.get<T>(); };
}

// Entries keep their input order. Each needs name, path and ts: at() throws when one is absent,
// which fails the whole field. Further keys in an entry are ignored.
std::vector<ui::RecentUploadEntry> readRecentUploads(const Json& value) {
  std::vector<ui::RecentUploadEntry> entries;
  for (const Json& entry : value) {
    entries.push_back({entry.at("name").get<std::string>(), entry.at("path").get<std::string>(),
                       entry.at("ts").get<std::int64_t>()});
  }
  return entries;
}

// Built on the first call and shared afterwards. A new state field can be read from JSON only once
// it has a row here; until then its name is refused as unknown.
const std::map<std::string, Reader, std::less<>>& readers() {
  static const std::map<std::string, Reader, std::less<>> table = {
      {"activeView",
       [](const Json& v, AppState& s) {
         const auto name = v.get<std::string>();
         // This check has to stay ahead of the mapping below, whose last branch would otherwise
         // turn any unknown name into the dashboard.
         if (name != "dashboard" && name != "settings" && name != "history") {
           throw std::invalid_argument("must be \"dashboard\", \"settings\" or \"history\"");
         }
         s.activeView = name == "settings"  ? ui::View::Settings
                        : name == "history" ? ui::View::History
                                            : ui::View::Dashboard;
       }},
      {"authChecked", field(&AppState::authChecked)},
      {"isAuthenticated", field(&AppState::isAuthenticated)},
      {"signedInUserLabel", field(&AppState::signedInUserLabel)},
      {"watcherRunning", field(&AppState::watcherRunning)},
      {"uploadProgress", field(&AppState::uploadProgress)},
      {"uploadInProgress", field(&AppState::uploadInProgress)},
      {"notificationsEnabled", field(&AppState::notificationsEnabled)},
      {"watcherAutostart", field(&AppState::watcherAutostart)},
      {"hideToTrayOnClose", field(&AppState::hideToTrayOnClose)},
      {"autoSyncNewScreenshots", field(&AppState::autoSyncNewScreenshots)},
      {"reviewBacklogOnLaunch", field(&AppState::reviewBacklogOnLaunch)},
      {"subscriptionLoading", field(&AppState::subscriptionLoading)},
      {"subscriptionError", field(&AppState::subscriptionError)},
      {"subscriptionEmail", field(&AppState::subscriptionEmail)},
      {"subscription", [](const Json& v, AppState& s) { s.subscription = v; }},
      {"subscriptionFeatures", [](const Json& v, AppState& s) { s.subscriptionFeatures = v; }},
      {"screenshotDirs", field(&AppState::screenshotDirs)},
      {"processedTotal", field(&AppState::processedTotal)},
      {"lastSyncTs",
       [](const Json& v, AppState& s) {
         // An explicit null clears the time, while 0 is kept as a real value.
         s.lastSyncTs = v.is_null() ? std::nullopt : std::optional(v.get<std::int64_t>());
       }},
      {"backlogPaths", field(&AppState::backlogPaths)},
      {"backlogSelected", field(&AppState::backlogSelected)},
      {"recentUploadLog", [](const Json& v, AppState& s) { s.recentUploadLog = readRecentUploads(v); }},
      {"uploadFileName", field(&AppState::uploadFileName)},
      {"uploadBatchPosition",
       [](const Json& v, AppState& s) {
         // Both keys are required, and index is not compared with total.
         s.uploadBatchPosition =
             ui::BatchPosition{v.at("index").get<std::size_t>(), v.at("total").get<std::size_t>()};
       }},
      {"watchNotice", field(&AppState::watchNotice)},
      {"notificationServiceMissing", field(&AppState::notificationServiceMissing)},
  };
  return table;
}

}  // namespace

std::expected<ui::AppState, std::string> appStateFromJson(const Json& json) {
  if (!json.is_object()) {
    return std::unexpected(std::string("the state must be a JSON object"));
  }
  AppState state;
  for (const auto& [name, value] : json.items()) {
    const auto reader = readers().find(name);
    if (reader == readers().end()) {
      return std::unexpected("unknown state field \"" + name + "\"");
    }
    // A reader's message is appended to the field name, so {"activeView":"home"} gives: state
    // field "activeView": must be "dashboard", "settings" or "history".
    try {
      reader->second(value, state);
    } catch (const std::exception& error) {
      return std::unexpected("state field \"" + name + "\": " + error.what());
    }
  }
  // An empty object arrives here with every initial value intact. Fields are not checked against
  // each other, so backlogSelected and backlogPaths are taken as given.
  return state;
}

}  // namespace gbx::tools
