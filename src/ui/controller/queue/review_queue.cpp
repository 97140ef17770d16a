#include "ui/controller/queue/review_queue.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/scope_exit.hpp"
#include "ui/controller/text/error_message.hpp"
#include "ui/controller/view/element.hpp"

namespace gbx::ui {

ReviewQueue::ReviewQueue(ControllerContext& ctx, MessageRouter& router, Renderer& renderer,
                         UploadPipeline& pipeline, QueueImages& images)
    : ctx_(ctx), pipeline_(pipeline), images_(images) {
  renderer.addRows([this](const AppState& state, PatchWriter& out) { renderRows(state, out); });
  ctx_.queue.onLeave([this](const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      images_.forget(path);
    }
  });
  router.onClick("backlog-select-all-btn", [this] { selectAll(); });
  router.onClick("backlog-clear-btn", [this] { clearSelection(); });
  router.onClick("backlog-remove-btn", [this] { ctx_.start(removeSelected()); });
  router.onClick("backlog-upload-btn", [this] { ctx_.start(uploadSelected()); });
  router.onListChange("backlog-list", [this](const std::string& path, bool ticked) {
    if (!path.empty()) {
      setTicked(path, ticked);
    }
  });
  router.onListClick("backlog-list", [this](const ListClick& click) {
    if (click.action == "ignore") {
      if (!click.path.empty()) {
        askToRemove(click.path);
      }
    } else if (click.tag == "img" && !click.path.empty()) {
      openPreview(click.path);
    }
  });
  router.onClick("ignore-confirm-cancel", [this] { closeRemoveDialog(); });
  router.onBackdrop("ignore-confirm-overlay", [this] { closeRemoveDialog(); });
  router.onClick("ignore-confirm-ignore", [this] { ctx_.start(confirmRemove()); });
  router.onClick("image-preview-close", [this] { closePreview(); });
  router.onBackdrop("image-preview-overlay", [this] { closePreview(); });
}

core::Task<void> ReviewQueue::scanBacklog() {
  try {
    auto listed = ctx_.host.listRecentScreenshots(kScanMaxItems, kScanLookbackHours);
    if (!listed) {
      throw std::runtime_error(listed.error());
    }
    const auto unprocessed = co_await ctx_.history.filterUnprocessed(std::move(*listed));
    ctx_.queue.addToQueue(unprocessed);
  } catch (...) {
    const auto error = std::current_exception();
    ctx_.report("backlog_refresh_failed", error);
    ctx_.console.line("backlog scan failed", OrderedJson{{"error", errorMessage(error)}});
  }
}

void ReviewQueue::selectAll() {
  ctx_.setState([](AppState& s) { s.backlogSelected = s.backlogPaths; });
}

void ReviewQueue::clearSelection() {
  ctx_.setState([](AppState& s) { s.backlogSelected.clear(); });
}

void ReviewQueue::setTicked(const std::string& path, bool ticked) {
  ctx_.setState([&](AppState& s) {
    auto& selected = s.backlogSelected;
    const bool there = std::ranges::find(selected, path) != selected.end();
    const bool queued = std::ranges::find(s.backlogPaths, path) != s.backlogPaths.end();
    if (ticked && !there && queued) {
      selected.push_back(path);
    } else if (!ticked) {
      std::erase(selected, path);
    }
  });
}

bool ReviewQueue::isQueued(const std::string& path) const {
  const auto& queued = ctx_.state().backlogPaths;
  return std::ranges::find(queued, path) != queued.end();
}

core::Task<void> ReviewQueue::removeSelected() {
  const std::vector<std::string> chosen = ctx_.state().backlogSelected;
  if (chosen.empty()) {
    co_return;
  }
  std::vector<std::string> removed;
  for (const std::string& path : chosen) {
    // Being sent, or gone meanwhile (uploaded, say): marking it ignored now would
    // overwrite what really happens to it. An entry in flight stays queued until
    // its upload ends.
    if (!isQueued(path) || pipeline_.inFlight(path)) {
      continue;
    }
    try {
      co_await ctx_.history.markIgnored(path);
      removed.push_back(path);
    } catch (...) {
      const auto error = std::current_exception();
      ctx_.report("queue_remove_item_failed", error, OrderedJson{{"filePath", path}});
      ctx_.console.line("failed to remove selected item",
                        OrderedJson{{"path", path}, {"error", errorMessage(error)}});
    }
  }
  // Entries whose removal could not be recorded stay queued and ticked, so the
  // user sees what was not removed (a later scan would bring them back anyway).
  ctx_.queue.removeFromQueue(removed);
  const std::unordered_set<std::string> gone(removed.begin(), removed.end());
  ctx_.setState([&](AppState& s) {
    std::erase_if(s.backlogSelected, [&](const std::string& p) {
      return gone.contains(p) || std::ranges::find(chosen, p) == chosen.end();
    });
  });
}

core::Task<void> ReviewQueue::uploadSelected() {
  const AppState& state = ctx_.state();
  if (!state.isAuthenticated || state.backlogSelected.empty() || state.uploadBatchRunning) {
    co_return;
  }
  const std::vector<std::string> chosen = state.backlogSelected;
  ctx_.setState([](AppState& s) { s.uploadBatchRunning = true; });
  const core::ScopeExit batchOver([this] {
    ctx_.setState([](AppState& s) {
      s.uploadBatchRunning = false;
      s.uploadBatchPosition.reset();
    });
  });
  std::size_t position = 0;
  for (const std::string& path : chosen) {
    ++position;
    // Signed out, or the plan stopped uploads: the rest of the batch would only fail.
    if (!ctx_.state().isAuthenticated) {
      break;
    }
    // Removed by the user since the click, or uploaded by another route: no
    // longer waiting for this batch. (The upload routine itself skips a file
    // being sent or recorded as uploaded or ignored.)
    if (!isQueued(path)) {
      continue;
    }
    // Shown with the file's name on the progress bar: "2 of 3".
    ctx_.setState([&](AppState& s) { s.uploadBatchPosition = BatchPosition{position, chosen.size()}; });
    if (co_await pipeline_.runUpload(path, upload_source::backlog) == UploadOutcome::Blocked) {
      break;
    }
  }
}

void ReviewQueue::askToRemove(const std::string& path) {
  try {
    const std::string name = ctx_.fileNameOf(path);
    ctx_.setState([&](AppState& s) {
      s.dialogs.pendingRemovePath = path;
      s.dialogs.ignoreConfirmFileName = name;
      s.dialogs.ignoreConfirmText =
          "Remove " + name + " from the queue? This will not delete the image file.";
    });
  } catch (...) {
    const auto error = std::current_exception();
    ctx_.report("ignore_preview_failed", error, OrderedJson{{"filePath", path}});
    ctx_.console.line("failed to ignore", OrderedJson{{"path", path}, {"error", errorMessage(error)}});
  }
}

void ReviewQueue::closeRemoveDialog() {
  ctx_.setState([](AppState& s) {
    s.dialogs.pendingRemovePath.reset();
    s.dialogs.ignoreConfirmFileName.clear();
    s.dialogs.ignoreConfirmText.clear();
  });
}

core::Task<void> ReviewQueue::confirmRemove() {
  const auto pending = ctx_.state().dialogs.pendingRemovePath;
  if (!pending) {
    co_return;
  }
  const std::string& path = *pending;
  closeRemoveDialog();
  // Gone meanwhile (uploaded, say) or being uploaded: marking it ignored now would
  // overwrite what really happened to it.
  if (!isQueued(path) || pipeline_.inFlight(path)) {
    co_return;
  }
  try {
    co_await ctx_.history.markIgnored(path);
    ctx_.queue.removeFromQueue({path});
  } catch (...) {
    const auto error = std::current_exception();
    ctx_.report("ignore_confirm_failed", error, OrderedJson{{"filePath", path}});
    ctx_.console.line("failed to ignore", OrderedJson{{"path", path}, {"error", errorMessage(error)}});
  }
}

void ReviewQueue::openPreview(const std::string& path) {
  // Only what the list shows: the page may name any path.
  if (!isQueued(path)) {
    return;
  }
  const std::string url = images_.openPreview(path);
  ctx_.setState([&url](AppState& s) { s.dialogs.previewSource = url; });
}

void ReviewQueue::closePreview() {
  images_.closePreview();
  ctx_.setState([](AppState& s) { s.dialogs.previewSource.reset(); });
}

std::optional<double> ReviewQueue::modifiedTime(const std::string& path) {
  if (auto cached = ctx_.queue.modifiedTime(path)) {
    return cached;
  }
  // Asked again at the next build when the host cannot tell now.
  const auto answer = ctx_.host.getScreenshotModifiedMs(path);
  return answer ? ctx_.queue.rememberModifiedTime(path, *answer) : std::nullopt;
}

Json ReviewQueue::buildList(const AppState& state) {
  struct Item {
    const std::string* path;
    double time;
    std::optional<double> modified;
  };
  std::vector<Item> items;
  items.reserve(state.backlogPaths.size());
  for (const std::string& path : state.backlogPaths) {
    const auto modified = modifiedTime(path);
    const auto queuedAt = ctx_.queue.queuedAt(path);
    items.push_back({&path, modified ? *modified : static_cast<double>(queuedAt.value_or(0)), modified});
  }
  std::ranges::stable_sort(items, [](const Item& a, const Item& b) { return a.time > b.time; });

  const std::unordered_set<std::string> ticked(state.backlogSelected.begin(), state.backlogSelected.end());
  const std::unordered_set<std::string> held(state.heldByPlanPaths.begin(), state.heldByPlanPaths.end());
  Json list = Json::array();
  for (const Item& item : items) {
    const std::string& path = *item.path;
    const std::int64_t labelTime = item.modified ? static_cast<std::int64_t>(*item.modified)
                                                 : ctx_.queue.queuedAt(path).value_or(ctx_.loop.now());
    const std::string name = ctx_.fileNameOf(path);
    Element box("input");
    // Read out by screen readers, which see no text beside the box.
    box.attr("type", "checkbox").attr("data-path", path).attr("aria-label", "Select " + name);
    if (ticked.contains(path)) {
      box.attr("checked", "");
    }
    Element meta("div");
    meta.cls("backlog-meta")
        .child(Element("p").cls("backlog-name").text(ctx_.fileNameOf(path)))
        .child(Element("p").cls("backlog-time").text(ctx_.dates.queueTime(labelTime)));
    if (held.contains(path)) {
      meta.child(Element("p").cls("backlog-held").text("Held until your plan allows uploads"));
    }
    list.push_back(
        Element("li")
            .cls("backlog-item")
            .child(Element("img")
                       .cls("backlog-thumb")
                       .attr("alt", "Screenshot preview")
                       .attr("src", images_.thumbnailUrl(path))
                       // The page asks for the pictures it shows first.
                       .attr("loading", "lazy")
                       // Opens the preview from the keyboard too.
                       .attr("tabindex", "0")
                       .attr("role", "button")
                       .attr("data-path", path))
            .child(std::move(meta))
            .child(
                Element("div")
                    .cls("backlog-actions")
                    .child(Element("button")
                               .attr("type", "button")
                               .cls("secondary")
                               .cls("ignore-btn")
                               .attr("data-action", "ignore")
                               .attr("data-path", path)
                               .text("Remove"))
                    .child(Element("div")
                               .cls("action-help")
                               .child(Element("button")
                                          .attr("type", "button")
                                          .cls("action-help__trigger")
                                          .attr("aria-label",
                                                "Removing only takes this image out of the Glimmerbox queue")
                                          .text("i"))
                               .child(Element("span")
                                          .cls("action-help__tooltip")
                                          .text("Removes this image from the Glimmerbox queue only. The file "
                                                "stays on your computer.")))
                    .child(std::move(box))));
  }
  return list;
}

void ReviewQueue::renderRows(const AppState& state, PatchWriter& out) {
  const bool empty = state.backlogPaths.empty();
  const bool nothingTicked = state.backlogSelected.empty();
  out.hidden("backlog-empty", !empty);
  out.text("backlog-empty", "No pending screenshots.");
  out.classOn("backlog-list", "backlog-list--scroll", state.backlogPaths.size() > 1);
  // Built only when the entries or their ticks change: most renders (each
  // progress tick of an upload) leave the list as it is, and a rebuild under
  // the user's pointer can move what a click lands on.
  out.childrenFrom(
      "backlog-list",
      Json{{"paths", state.backlogPaths}, {"ticked", state.backlogSelected}, {"held", state.heldByPlanPaths}},
      [&] { return buildList(state); });
  out.disabled("backlog-remove-btn", nothingTicked);
  out.disabled("backlog-upload-btn", nothingTicked || !state.isAuthenticated || state.uploadBatchRunning);
  // A disabled button says nothing by itself; signed out is the reason a user cannot guess.
  out.attr(
      "backlog-upload-btn", "title",
      state.isAuthenticated ? std::nullopt : std::optional<std::string>("Sign in to upload screenshots."));
}

}  // namespace gbx::ui
