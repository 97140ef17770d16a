/*
 * Keeps the latest history entries in the application state in step with the ledger and draws them
 * on the page. A ledger change starts a read whose rows replace the old ones in a single state
 * update, and both rendering and clicks work from those rows. Two flags, shared by reloadSoon and
 * the loop it starts, fold a burst of changes into the running read and a follow-up.
 */
#include "ui/controller/history/history_view.hpp"

#include <filesystem>
#include <unordered_set>

#include "ui/controller/history/history_rows.hpp"
#include "ui/controller/text/error_message.hpp"

namespace gbx::ui {

HistoryView::HistoryView(ControllerContext& ctx, MessageRouter& router, Renderer& renderer,
                         UploadPipeline& pipeline, QueueImages& images)
    : ctx_(ctx), pipeline_(pipeline), images_(images) {
  renderer.addRows([this](const AppState& state, PatchWriter& out) { renderRows(state, out); });
  ctx_.history.onChanged([this] { reloadSoon(); });
  router.onListClick("history-list", [this](const ListClick& click) {
    // Only a file the view lists is acted on, whatever path the page sends.
    const HistoryRow* row = rowFor(click.path);
    if (row == nullptr) {
      return;
    }
    if (click.action == "retry" && row->kind == HistoryKind::Failed && ctx_.state().isAuthenticated) {
      // Needs a failed row and a signed-in user; a retry click without both does nothing.
      ctx_.start(tryAgain(row->path));
    } else if (click.action == "show-folder") {
      showInFolder(row->path);
    }
  });
}

HistoryView::~HistoryView() {
  // The installed callback captures this object, so it is replaced with an empty one before the
  // object goes.
  ctx_.history.onChanged({});
}

void HistoryView::reloadSoon() {
  if (reloading_) {
    changedAgain_ = true;
    return;
  }
  ctx_.start(reloadWhileChanged());
}

core::Task<void> HistoryView::reloadWhileChanged() {
  reloading_ = true;
  do {
    // Cleared before the read: a change that arrives while reload is suspended sets it again and
    // causes another round. Clearing it afterwards would lose that change.
    changedAgain_ = false;
    // Caught inside the loop so that a failed read still gets to the reset of reloading_. With
    // that flag stuck, later changes would only be marked and never read.
    try {
      co_await reload();
    } catch (...) {
      // The ledger could not be opened: the view stays as it was, like the counters.
      ctx_.console.line("history not read", OrderedJson{{"error", errorMessage(std::current_exception())}});
    }
  } while (changedAgain_);
  reloading_ = false;
}

core::Task<void> HistoryView::reload() {
  const auto records = co_await ctx_.history.listHistory(kRowsShown);
  std::vector<HistoryRow> rows;
  rows.reserve(records.size());
  std::unordered_set<std::string> listed;
  for (const HistoryRecord& record : records) {
    rows.push_back(historyRowOf(record, ctx_.fileNameOf(record.filePath)));
    listed.insert(record.filePath);
  }
  // Pictures of files no longer listed lead nowhere from now on.
  for (const HistoryRow& old : ctx_.state().historyRows) {
    if (!listed.contains(old.path)) {
      images_.forget(old.path);
    }
  }
  // Comes after the loop above, which needs the outgoing rows to find the pictures to drop.
  ctx_.setState([&rows](AppState& s) { s.historyRows = std::move(rows); });
}

// Takes its own copy of the path, because a reload can replace the row while the upload is
// suspended.
core::Task<void> HistoryView::tryAgain(std::string path) {
  // The pipeline records the outcome, and the ledger's change updates the row.
  co_await pipeline_.runUpload(std::move(path), upload_source::backlog);
}

void HistoryView::showInFolder(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (auto opened = ctx_.opener.openFolder(folder); !opened) {
    ctx_.report("show_in_folder_failed", opened.error());
    ctx_.console.line("show in folder failed", OrderedJson{{"error", opened.error()}});
  }
}

// The pointer leads into the state's rows, so it must not be kept across an update that replaces
// them.
const HistoryRow* HistoryView::rowFor(const std::string& path) const {
  if (path.empty()) {
    return nullptr;
  }
  for (const HistoryRow& row : ctx_.state().historyRows) {
    if (row.path == path) {
      return &row;
    }
  }
  return nullptr;
}

void HistoryView::renderRows(const AppState& state, PatchWriter& out) {
  const auto& rows = state.historyRows;
  out.hidden("history-empty", !rows.empty());
  out.hidden("history-list", rows.empty());
  Json inputs = Json::array();
  for (const HistoryRow& row : rows) {
    // These values decide whether the list is rebuilt. A missing retryAt becomes null, which keeps
    // it distinct from a time of 0.
    inputs.push_back(Json{{"path", row.path},
                          {"name", row.name},
                          {"kind", static_cast<int>(row.kind)},
                          {"ts", row.ts},
                          {"reason", row.reason},
                          {"retryAt", row.retryAt ? Json(*row.retryAt) : Json(nullptr)}});
  }
  // Rebuilt only when a row or the sign-in changes, not on every progress tick.
  out.childrenFrom(
      "history-list", Json{{"rows", std::move(inputs)}, {"signedIn", state.isAuthenticated}}, [&] {
        return historyItems(rows, state.isAuthenticated, ctx_.dates,
                            [this](const std::string& path) { return images_.thumbnailUrl(path); });
      });
}

}  // namespace gbx::ui
