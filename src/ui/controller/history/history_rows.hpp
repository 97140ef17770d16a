#pragma once
// The history view's rows: from the ledger's records to what each row shows.
#include <functional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "ui/controller/text/date_texts.hpp"
#include "ui/controller/view/app_state.hpp"
#include "ui/records/upload_history_entry.hpp"

namespace gbx::ui {

// The row of one ledger record; fileName is the record's file name.
[[nodiscard]] HistoryRow historyRowOf(const HistoryRecord& record, std::string fileName);

// What the row says about its file: "Uploaded", "Failed: <reason>", ...
[[nodiscard]] std::string historyStatusText(const HistoryRow& row, const DateTexts& dates);

// The list items of the rows, in their order; thumbnailUrl gives each picture's page URL.
[[nodiscard]] Json historyItems(const std::vector<HistoryRow>& rows, bool signedIn, const DateTexts& dates,
                                const std::function<std::string(const std::string&)>& thumbnailUrl);

}  // namespace gbx::ui
