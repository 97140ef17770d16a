/*
 * Makes and sends the HTML of the service's pages. Callers run outside text through escapeHtml
 * while they build a body, htmlPage puts that body into a full document, and sendPage sends the
 * result with its headers. The style sheet is written into each page, so no second request is
 * needed for it, and the policy in sendPage has to allow inline style for that reason.
 */
#include "dev-service/service/html.hpp"

#include <httplib.h>

namespace gbx::devservice {
namespace {

constexpr std::string_view kStyle = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 0; background: #10131a; color: #e8ebf2; }
main { max-width: 1100px; margin: 0 auto; padding: 24px; }
h1 { font-size: 22px; margin: 0 0 4px; } h2 { font-size: 17px; margin: 28px 0 8px; }
.note { color: #9aa3b5; margin: 0 0 18px; }
.card { background: #1a1f2b; border: 1px solid #2b3242; border-radius: 10px; padding: 16px; margin: 0 0 14px; }
button { font: inherit; padding: 8px 16px; border-radius: 8px; border: 0; background: #5b6cff; color: #fff; cursor: pointer; }
input { font: inherit; padding: 7px 10px; border-radius: 8px; border: 1px solid #3a4256; background: #10131a; color: inherit; width: 280px; }
code { background: #252b3a; padding: 1px 5px; border-radius: 4px; word-break: break-all; }
.error { border-color: #a8424a; }
.shots { list-style: none; padding: 0; display: grid; grid-template-columns: repeat(auto-fill, minmax(240px, 1fr)); gap: 14px; }
.shots li { background: #1a1f2b; border: 1px solid #2b3242; border-radius: 10px; overflow: hidden; }
.shots img { display: block; width: 100%; height: 150px; object-fit: cover; background: #0b0d12; }
.shots .meta { padding: 8px 10px; font-size: 13px; color: #9aa3b5; } .shots .name { color: #e8ebf2; word-break: break-all; }
table { border-collapse: collapse; width: 100%; font-size: 13px; } td, th { text-align: left; padding: 5px 8px; border-bottom: 1px solid #2b3242; }
)";

}  // namespace

// Goes through the input once, so an '&' it has just written is not escaped again, and the bytes
// of UTF-8 characters pass unchanged. It must be applied once per text: a second pass would make
// the entities themselves show up on the page.
std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string htmlPage(std::string_view title, std::string_view body, std::string_view extraHead) {
  std::string page = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // extraHead goes in as markup, like the body, so any outside text in it must be escaped by the
  // caller.
  page += extraHead;
  page += "<title>" + escapeHtml(title) + "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n";
  page += "<body>\n<main>\n" + std::string(body) + "</main>\n</body>\n</html>\n";
  return page;
}

void sendPage(httplib::Response& res, int status, const std::string& page) {
  res.status = status;
  // Nothing may load unless named here: images from the service's own address, and inline style
  // for the style element htmlPage writes. A page that needs another kind of resource needs a
  // change here first.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; frame-ancestors 'none'");
  res.set_header("X-Content-Type-Options", "nosniff");
  // Without a stored copy, each reload of the gallery shows the current state.
  res.set_header("Cache-Control", "no-store");
  res.set_content(page, "text/html; charset=utf-8");
}

}  // namespace gbx::devservice
