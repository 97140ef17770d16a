/*
 * Builds the gallery page as one string from a GalleryView: a summary line, the list of uploads
 * and the table of log records, all wrapped by htmlPage. uploadItem and logRow each make the
 * markup of one entry. File names, messages and emails are escaped at the point where they enter
 * the markup, because htmlPage takes the body as finished HTML.
 */
#include "dev-service/service/gallery_page.hpp"

#include "dev-service/service/html.hpp"
#include "dev-service/service/time_text.hpp"

namespace gbx::devservice {
namespace {

std::string uploadItem(const StoredUpload& upload) {
  const std::string href = "/uploads/" + upload.id;  // ids are letters, digits, '-' and '_'
  return "<li><a href=\"" + href + "\"><img src=\"" + href + "\" alt=\"" + escapeHtml(upload.fileName) +
         "\"></a>\n<div class=\"meta\"><div class=\"name\">" + escapeHtml(upload.fileName) + "</div>" +
         escapeHtml(readableUtc(upload.receivedAtMs)) + " &middot; " + escapeHtml(readableSize(upload.size)) +
         " &middot; " + escapeHtml(upload.imageType) + "<br>" + escapeHtml(upload.email) +
         (upload.source.empty() ? "" : " &middot; " + escapeHtml(upload.source)) + "</div></li>\n";
}

std::string logRow(const LogEntry& entry) {
  // A missing key, or a value that is not a string, gives an empty cell where a plain get would
  // throw. This also holds when the record is not an object, since find() then returns end().
  const auto text = [&](const char* key) {
    const auto it = entry.record.find(key);
    return it != entry.record.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string message;
  // The message sits one level down, at event_data.error_message, and the type is checked at both
  // levels.
  if (const auto data = entry.record.find("event_data"); data != entry.record.end() && data->is_object()) {
    if (const auto m = data->find("error_message"); m != data->end() && m->is_string()) {
      message = m->get<std::string>();
    }
  }
  return "<tr><td>" + escapeHtml(readableUtc(entry.receivedAtMs)) + "</td><td>" +
         escapeHtml(text("event_name")) + "</td><td>" + escapeHtml(message) + "</td><td>" +
         escapeHtml(entry.email) + "</td></tr>\n";
}

}  // namespace

std::string galleryPage(const GalleryView& view) {
  std::string body = "<h1>Glimmerbox dev service</h1>\n<p class=\"note\">" +
                     std::to_string(view.uploadCount) +
                     (view.uploadCount == 1 ? " screenshot" : " screenshots") + " received &middot; plan " +
                     escapeHtml(view.planWord) + " &middot; demo account " + escapeHtml(view.demoEmail) +
                     " &middot; this page reloads every 5 seconds</p>\n";
  if (view.uploads.empty()) {
    body +=
        "<div class=\"card\"><p>No screenshots yet. Sign in to the program with the demo account and save "
        "a screenshot to your Desktop folder.</p></div>\n";
  } else {
    body += "<ul class=\"shots\">\n";
    for (const auto& upload : view.uploads) {
      body += uploadItem(upload);
    }
    body += "</ul>\n";
    // uploadCount is the total and uploads only the part to show: with 60 received and 50 in the
    // list, the note says "Showing the newest 50."
    if (view.uploadCount > view.uploads.size()) {
      body += "<p class=\"note\">Showing the newest " + std::to_string(view.uploads.size()) + ".</p>\n";
    }
  }
  body += "<h2>Error-log records (" + std::to_string(view.logCount) + ")</h2>\n";
  if (view.logs.empty()) {
    body += "<p class=\"note\">None received.</p>\n";
  } else {
    body += "<table>\n<tr><th>Received</th><th>Event</th><th>Message</th><th>Account</th></tr>\n";
    for (const auto& entry : view.logs) {
      body += logRow(entry);
    }
    body += "</table>\n";
  }
  // The reload is done by this meta tag, as the policy set in sendPage lets no script run. Its 5
  // seconds are also named in the summary line above; change both together.
  return htmlPage("Glimmerbox dev service", body, "<meta http-equiv=\"refresh\" content=\"5\">\n");
}

}  // namespace gbx::devservice
