/*
 * Registers the API's handlers on an HTTP server and answers them from the shared ServiceContext.
 * Uploads, log records and the subscription status first pass through callerOf, which turns the
 * bearer token into an account or sends the refusal itself. An upload is then checked step by step
 * and handed to the store together with the quota rule. The gallery, the images and the health
 * check ask for no token. Handlers hold the context by reference, so it must outlive the server's
 * use of them.
 */
#include "dev-service/service/api_routes.hpp"

#include <httplib.h>

#include "core/text.hpp"
#include "dev-service/service/gallery_page.hpp"
#include "dev-service/service/html.hpp"
#include "dev-service/service/image_type.hpp"
#include "dev-service/service/service_context.hpp"
#include "dev-service/service/time_text.hpp"
#include "dev-service/stand_in/multipart_form.hpp"

namespace gbx::devservice {
namespace {

// Bounds the uploads listed on the gallery page; the full count is passed to the page separately.
constexpr std::size_t kGalleryItems = 200;

void answerJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(jsonText(body), "application/json");
}

// Gives JSON refusals one shape: a fixed code in "error" for programs and a sentence in "message"
// for people.
void refuse(httplib::Response& res, int status, const std::string& error, const std::string& message) {
  answerJson(res, status, Json{{"error", error}, {"message", message}});
}

// The account the bearer token stands for; answers 401 and gives nullopt when
// the token is missing, forged, expired or its session has ended.
std::optional<standin::Caller> callerOf(ServiceContext& context, const httplib::Request& req,
                                        httplib::Response& res) {
  // The check runs through with(), so it holds the account lock and saves if it changed the
  // directory. After nullopt the response is already filled in, and the handler must simply
  // return.
  const auto caller = context.accounts.with(
      [&](standin::AuthDirectory& d) { return d.authenticate(req.get_header_value("Authorization")); });
  if (!caller) {
    refuse(res, 401, "invalid_token", caller.error().body.value("msg", "invalid token"));
    return std::nullopt;
  }
  return *caller;
}

// Counts the user's uploads in the month that contains nowMs. The caller passes the time in, so
// the count and the rest of its answer can share one instant.
Standing standingOf(const ServiceContext& context, const std::string& userId, std::int64_t nowMs) {
  const Period period = monthOf(nowMs);
  return {context.plan, context.uploadLimit, context.uploads.countFor(userId, period.startMs, period.endMs)};
}

std::string refusalText(const ServiceContext& context) {
  // Blocked is tested first because the sentence about the limit would give such an account the
  // wrong reason.
  if (context.plan == Plan::Blocked) {
    return "Uploads are blocked for this account until billing is resolved.";
  }
  return "The upload limit of " + std::to_string(context.uploadLimit) +
         " screenshots for this period is reached.";
}

void receiveUpload(ServiceContext& context, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& read) {
  // The body is read before anything is refused, so the client always gets the answer.
  const auto body = standin::readRequestBody(req, read);
  const auto caller = callerOf(context, req, res);
  if (!caller) {
    return;
  }
  if (!req.is_multipart_form_data()) {
    refuse(res, 400, "bad_request", "the upload must be a multipart/form-data body");
    return;
  }
  const auto* file = standin::findPart(body.parts, "screenshots");
  // A part without a file name is an ordinary form field, so it is refused even under the right
  // name.
  if (file == nullptr || !file->fileName) {
    refuse(res, 400, "bad_request", "a file part named screenshots is required");
    return;
  }
  // The type is taken from the bytes. What the client declared is stored beside it but decides
  // nothing here.
  const auto image = sniffImageType(file->bytes);
  if (!image) {
    refuse(res, 415, "unsupported_media_type", "the screenshot is not a PNG, JPEG, WebP or GIF image");
    return;
  }
  StoredUpload upload;
  if (const auto* metadata = standin::findPart(body.parts, "metadata")) {
    // With exceptions off, a parse failure gives a discarded value, which is not an object either.
    // One test thus refuses both broken JSON and valid JSON such as a list. Leaving the part out
    // altogether is allowed.
    upload.metadata = Json::parse(metadata->bytes, nullptr, false);
    if (!upload.metadata.is_object()) {
      refuse(res, 400, "bad_request", "the metadata part is not a JSON object");
      return;
    }
  }
  if (const auto* source = standin::findPart(body.parts, "source")) {
    upload.source = core::utf8Lossy(source->bytes);
  }
  upload.userId = caller->userId;
  upload.email = caller->email;
  upload.fileName = core::utf8Lossy(*file->fileName);
  upload.declaredType = file->contentType.value_or("");
  upload.imageType = image->mime;
  upload.receivedAtMs = context.now();
  // The month comes from the upload's own time of receipt, so an upload near midnight on the last
  // day is counted in the month it is stored under.
  const Period period = monthOf(upload.receivedAtMs);
  // The quota rule is handed to add, which supplies the upload times, instead of being decided
  // beforehand. The month includes its start and excludes its end: of the times startMs - 1,
  // startMs and endMs, just startMs counts, so used is 1.
  const auto allow = [&](const std::vector<std::int64_t>& times) {
    const auto used =
        std::ranges::count_if(times, [&](std::int64_t t) { return t >= period.startMs && t < period.endMs; });
    return canUpload({context.plan, context.uploadLimit, static_cast<int>(used)});
  };
  // There are three outcomes: an error means storing failed (500), an empty value means the quota
  // rule said no (402), and a value is the stored record. upload has been moved from, so the code
  // below reads saved instead.
  auto stored = context.uploads.add(std::move(upload), file->bytes, image->extension, allow);
  if (!stored) {
    context.log.line("api: an upload could not be stored: " + stored.error());
    refuse(res, 500, "storage_failed", "the upload could not be stored");
    return;
  }
  if (!*stored) {
    refuse(res, 402, "upload_not_allowed", refusalText(context));
    return;
  }
  const StoredUpload& saved = **stored;
  context.log.line("api: received " + saved.fileName + " (" + readableSize(saved.size) + ", " +
                   saved.imageType + ") from " + saved.email);
  answerJson(res, 201,
             Json{{"id", saved.id},
                  {"file_name", saved.fileName},
                  {"size", saved.size},
                  {"content_type", saved.imageType},
                  {"received_at", isoUtc(saved.receivedAtMs)}});
}

void receiveLog(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
  const auto caller = callerOf(context, req, res);
  if (!caller) {
    return;
  }
  Json record = Json::parse(req.body, nullptr, false);
  // A parsed value that is not an object gets end() here. The test below asks is_object() first,
  // so name is compared and dereferenced only for an object that has the field.
  const auto name = record.is_object() ? record.find("event_name") : record.end();
  if (!record.is_object() || name == record.end() || !name->is_string() || name->get<std::string>().empty()) {
    refuse(res, 400, "bad_request", "the log record must be a JSON object with an event_name");
    return;
  }
  // Copied now because name points into record, which is moved away in the next statement while
  // the log line still needs the text.
  const std::string eventName = name->get<std::string>();
  if (auto appended = context.logs.append({context.now(), caller->email, std::move(record)}, caller->userId);
      !appended) {
    context.log.line("api: a log record could not be kept: " + appended.error());
    refuse(res, 500, "storage_failed", "the log record could not be kept");
    return;
  }
  context.log.line("api: log record " + eventName + " from " + caller->email);
  answerJson(res, 201, Json{{"ok", true}});
}

void serveImage(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
  // The route's pattern limits the id to 1 to 64 letters, digits, underscores and hyphens, so it
  // holds no slash or dot.
  const auto upload = context.uploads.find(req.matches[1].str());
  if (!upload) {
    res.status = 404;
    res.set_content("no such upload", "text/plain");
    return;
  }
  auto bytes = context.uploads.bytesOf(*upload);
  if (!bytes) {
    context.log.line("api: " + bytes.error());
    res.status = 500;
    res.set_content("the upload could not be read", "text/plain");
    return;
  }
  // The image came from a client and shares its origin with the gallery. These headers keep the
  // browser from guessing another type and from running scripts or loading anything if the content
  // is opened as a document.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
  res.set_header("Cache-Control", "private, max-age=86400");
  res.set_content(*bytes, upload->imageType);
}

}  // namespace

void addApiRoutes(httplib::Server& server, ServiceContext& context) {
  server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"service":"glimmerbox-dev-service","part":"api"})", "application/json");
  });
  server.Post("/api/screenshots",
              [&context](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& read) { receiveUpload(context, req, res, read); });
  server.Get("/api/subscription/status", [&context](const httplib::Request& req, httplib::Response& res) {
    if (const auto caller = callerOf(context, req, res)) {
      // Read once, so the month that is counted and the status built from it refer to the same
      // instant.
      const auto now = context.now();
      answerJson(res, 200, subscriptionStatus(standingOf(context, caller->userId, now), caller->email, now));
    }
  });
  server.Post("/api/logs", [&context](const httplib::Request& req, httplib::Response& res) {
    receiveLog(context, req, res);
  });
  server.Get("/", [&context](const httplib::Request&, httplib::Response& res) {
    // The values are matched to GalleryView's fields by position, so their order must follow the
    // struct.
    GalleryView view{context.uploads.newestFirst(kGalleryItems),
                     context.uploads.count(),
                     context.logs.newestFirst(),
                     context.logs.count(),
                     std::string(planWord(context.plan)),
                     context.demo.email};
    sendPage(res, 200, galleryPage(view));
  });
  server.Get(
      R"(/uploads/([A-Za-z0-9_-]{1,64}))",
      [&context](const httplib::Request& req, httplib::Response& res) { serveImage(context, req, res); });
}

}  // namespace gbx::devservice
