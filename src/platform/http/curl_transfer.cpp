#include "platform/http/curl_transfer.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace gbx::platform::curl {
namespace {

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() &&
         std::ranges::all_of(s, [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// A header value may not carry a line break or NUL: that would let the value
// write further headers of its own.
bool isSafeValue(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool hasHeader(const HttpRequest& request, std::string_view name) {
  return std::ranges::any_of(request.headers,
                             [name](const Header& h) { return equalsIgnoreCase(h.first, name); });
}

// GET and HEAD change nothing at the server; anything else may (an upload, a
// token grant that uses up its refresh token).
bool changesServerState(std::string_view method) {
  return method != "GET" && method != "HEAD";
}

bool hasNul(std::string_view s) {
  return s.find('\0') != std::string_view::npos;
}

std::string_view trimLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  return s;
}

}  // namespace

std::expected<std::unique_ptr<Transfer>, std::string> Transfer::create(const HttpRequest& request,
                                                                       const TransferLimits& limits) {
  std::unique_ptr<Transfer> transfer(new Transfer());
  transfer->easy_.reset(curl_easy_init());
  if (!transfer->easy_) {
    return std::unexpected("could not create an HTTP transfer");
  }
  if (auto configured = transfer->configure(request, limits); !configured) {
    return std::unexpected(configured.error());
  }
  return transfer;
}

std::expected<void, std::string> Transfer::configure(const HttpRequest& request,
                                                     const TransferLimits& limits) {
  if (!isToken(request.method)) {
    return std::unexpected("invalid HTTP method: " + request.method);
  }
  if (hasNul(request.url)) {
    return std::unexpected(std::string("invalid URL"));
  }
  CURL* h = easy_.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_.data());
  // Certificates and host names are always checked.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTime.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  // libcurl sends a request again, unasked, when a reused connection dies before
  // a whole answer line came back, although the server may have acted on it
  // already: a screenshot would be uploaded twice. A request that changes
  // something therefore always goes over a connection of its own, which libcurl
  // never resends on.
  if (changesServerState(request.method)) {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  }
  // Redirects are followed by the client, which checks each target against its scope.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  if (auto body = setBody(request); !body) {
    return body;
  }
  return setHeaders(request);
}

std::expected<void, std::string> Transfer::setHeaders(const HttpRequest& request) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown != nullptr) {
      list = grown;
    }
    return grown != nullptr;
  };
  bool ok = true;
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || !isSafeValue(value)) {
      curl_slist_free_all(list);
      return std::unexpected("invalid HTTP header: " + (isToken(name) ? name : std::string("(unnamed)")));
    }
    // libcurl's own multipart Content-Type carries the boundary; a caller's would break it.
    if (request.multipart && equalsIgnoreCase(name, "Content-Type")) {
      continue;
    }
    // "Name;" is libcurl's way of sending a header with an empty value.
    std::string line = name;
    line += value.empty() ? ";" : ": ";
    line += value;
    ok = ok && append(line);
  }
  // No "Expect: 100-continue" round trip, and no form content type made up for a plain body.
  if (!hasHeader(request, "Expect")) {
    ok = ok && append("Expect:");
  }
  if (!request.multipart && !hasHeader(request, "Content-Type")) {
    ok = ok && append("Content-Type:");
  }
  headerList_.reset(list);
  if (!ok) {
    return std::unexpected(std::string("out of memory while building HTTP headers"));
  }
  curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headerList_.get());
  return {};
}

std::expected<void, std::string> Transfer::setBody(const HttpRequest& request) {
  CURL* h = easy_.get();
  if (request.multipart) {
    mime_.reset(curl_mime_init(h));
    for (const MultipartPart& part : *request.multipart) {
      if (hasNul(part.name) || (part.fileName && hasNul(*part.fileName)) ||
          (part.contentType && (hasNul(*part.contentType) || !isSafeValue(*part.contentType)))) {
        // c_str(): the name is shown up to its first NUL byte.
        return std::unexpected("invalid multipart part: " +
                               std::string(part.name.c_str()));  // NOLINT(readability-redundant-string-cstr)
      }
      curl_mimepart* p = curl_mime_addpart(mime_.get());
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (part.fileName) {
        curl_mime_filename(p, part.fileName->c_str());
      }
      if (part.contentType) {
        curl_mime_type(p, part.contentType->c_str());
      }
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime_.get());
    if (request.method != "POST") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    return {};
  }
  if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    return {};
  }
  if (request.method == "HEAD" && request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    return {};
  }
  if (request.method == "POST" || !request.body.empty()) {
    requestBody_ = request.body;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody_.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, requestBody_.data());
  }
  if (request.method != "POST") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return {};
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  static_cast<Transfer*>(self)->responseBody_.append(data, size * count);
  return size * count;
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::string_view line = trimLine(std::string_view(data, size * count));
  if (line.starts_with("HTTP/")) {
    // A new status line (after "100 Continue", for instance) starts a fresh header set.
    transfer->responseHeaders_.clear();
    const auto firstSpace = line.find(' ');
    const auto secondSpace =
        firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    transfer->statusText_ = secondSpace == std::string_view::npos
                                ? std::string()
                                : std::string(trimLine(line.substr(secondSpace + 1)));
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer->responseHeaders_.emplace_back(std::string(trimLine(line.substr(0, colon))),
                                            std::string(trimLine(line.substr(colon + 1))));
  }
  return size * count;
}

TransferResult Transfer::finish(CURLcode code) {
  if (code != CURLE_OK) {
    const std::string detail(errorBuffer_.data());
    return std::unexpected(detail.empty() ? std::string(curl_easy_strerror(code)) : detail);
  }
  TransferOutcome outcome;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &outcome.response.status);
  char* redirect = nullptr;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
    outcome.redirectUrl = redirect;
  }
  outcome.response.statusText = std::move(statusText_);
  outcome.response.headers = std::move(responseHeaders_);
  outcome.response.body = std::move(responseBody_);
  return outcome;
}

}  // namespace gbx::platform::curl
