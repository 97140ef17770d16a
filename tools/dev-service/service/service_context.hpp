#pragma once
// What the two servers' routes share: the accounts, the uploads, the log
// records, the plan, the clock and the line log on the console.
#include <cstdint>
#include <functional>
#include <string>

#include "dev-service/service/account_book.hpp"
#include "dev-service/service/data_folder.hpp"
#include "dev-service/service/line_log.hpp"
#include "dev-service/service/log_book.hpp"
#include "dev-service/service/plan.hpp"
#include "dev-service/service/upload_store.hpp"

namespace gbx::devservice {

struct ServiceContext {
  AccountBook& accounts;
  UploadStore& uploads;
  LogBook& logs;
  Plan plan;
  int uploadLimit;
  DemoAccount demo;
  std::function<std::int64_t()> now;  // milliseconds since the Unix epoch
  LineLog& log;
};

// JSON text for the wire and the disk: text that is not UTF-8 is replaced, not refused.
[[nodiscard]] inline std::string jsonText(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace gbx::devservice
