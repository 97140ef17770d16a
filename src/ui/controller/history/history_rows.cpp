/*
 * Turns ledger records into display rows, and rows into the JSON elements of the history list.
 * historyRowOf settles a row's kind once, and the status text, the style class and the choice of
 * buttons all follow from it. The buttons carry their action and the file's path as data
 * attributes, which is how a click can be matched to its file without keeping handlers per row.
 */
#include "ui/controller/history/history_rows.hpp"

#include <string_view>

#include "ui/controller/view/element.hpp"

namespace gbx::ui {
namespace {

// The word ends a CSS class such as "history-status--failed", so changing one here also changes
// which style rules match. The return after the switch covers a value outside the enum.
std::string_view kindWord(HistoryKind kind) {
  switch (kind) {
    case HistoryKind::Uploaded:
      return "uploaded";
    case HistoryKind::Failed:
      return "failed";
    case HistoryKind::Waiting:
      return "waiting";
    case HistoryKind::Ignored:
      return "ignored";
  }
  return "ignored";
}

// The explicit type matters because a button inside a form submits it by default.
Json actionButton(std::string_view action, const std::string& path, std::string_view label) {
  Element button("button");
  button.attr("type", "button")
      .cls("secondary")
      .attr("data-action", action)
      .attr("data-path", path)
      .text(label);
  return button;
}

}  // namespace

// Any status other than uploaded or ignored counts as a failure, so an unfamiliar one still gets a
// visible row. With lastError "timeout" and no retryAt the row is Failed and reads "Failed:
// timeout"; with a retryAt it is Waiting. The other two kinds leave reason and retryAt unset.
HistoryRow historyRowOf(const HistoryRecord& record, std::string fileName) {
  HistoryRow row;
  row.path = record.filePath;
  row.name = std::move(fileName);
  row.ts = record.at;
  if (record.status == upload_status::uploaded) {
    row.kind = HistoryKind::Uploaded;
  } else if (record.status == upload_status::ignored) {
    row.kind = HistoryKind::Ignored;
  } else {
    // A failure the program will try again by itself carries the time it will.
    row.kind = record.retryAt ? HistoryKind::Waiting : HistoryKind::Failed;
    row.reason = record.lastError;
    row.retryAt = record.retryAt;
  }
  return row;
}

std::string historyStatusText(const HistoryRow& row, const DateTexts& dates) {
  switch (row.kind) {
    case HistoryKind::Uploaded:
      return "Uploaded";
    case HistoryKind::Failed:
      return row.reason.empty() ? "Failed" : "Failed: " + row.reason;
    case HistoryKind::Waiting:
      // historyRowOf makes a row Waiting only when it has a time, but a row built elsewhere may
      // lack one, and reading an empty optional would be undefined.
      return row.retryAt ? "Waiting to try again (" + dates.recentUpload(*row.retryAt) + ")"
                         : "Waiting to try again";
    case HistoryKind::Ignored:
      return "Removed from the queue";
  }
  return {};
}

Json historyItems(const std::vector<HistoryRow>& rows, bool signedIn, const DateTexts& dates,
                  const std::function<std::string(const std::string&)>& thumbnailUrl) {
  Json items = Json::array();
  for (const HistoryRow& row : rows) {
    Element actions("div");
    actions.cls("history-actions");
    // Only a final failure offers a retry by hand; a waiting row is due to be tried again by
    // itself.
    if (row.kind == HistoryKind::Failed) {
      Json retry = actionButton("retry", row.path, "Try again");
      if (!signedIn) {
        // HTML disables a button by the attribute's mere presence, so the empty value is enough.
        // The button stays visible, with the title giving the reason.
        retry["attrs"]["disabled"] = "";
        retry["attrs"]["title"] = "Sign in to upload screenshots.";
      }
      actions.child(std::move(retry));
    }
    // Added whatever the kind or sign-in state, since showing a local folder needs no account.
    actions.child(actionButton("show-folder", row.path, "Show in folder"));
    items.push_back(Element("li")
                        .cls("history-item")
                        .child(Element("img")
                                   .cls("history-thumb")
                                   .attr("alt", "")
                                   .attr("src", thumbnailUrl(row.path))
                                   // Asked for only once the view is open and the row in sight.
                                   .attr("loading", "lazy"))
                        .child(Element("div")
                                   .cls("history-meta")
                                   .child(Element("p").cls("history-name").text(row.name))
                                   .child(Element("p").cls("history-time").text(dates.recentUpload(row.ts)))
                                   .child(Element("p")
                                              .cls("history-status")
                                              .cls("history-status--" + std::string(kindWord(row.kind)))
                                              .text(historyStatusText(row, dates))))
                        .child(std::move(actions)));
  }
  return items;
}

}  // namespace gbx::ui
