#pragma once
// Owning handles for libcurl objects, so every easy handle, header list and MIME
// body is freed exactly once whatever path a transfer takes.
#include <curl/curl.h>

#include <memory>

namespace gbx::platform::curl {

struct EasyDeleter {
  void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const noexcept { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const noexcept { curl_mime_free(m); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const noexcept { curl_free(s); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Holds libcurl's process-wide initialisation for as long as it lives.
class GlobalInit {
 public:
  GlobalInit() : code_(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
  ~GlobalInit() {
    if (code_ == CURLE_OK) {
      curl_global_cleanup();
    }
  }
  GlobalInit(const GlobalInit&) = delete;
  GlobalInit& operator=(const GlobalInit&) = delete;
  [[nodiscard]] bool ok() const { return code_ == CURLE_OK; }

 private:
  CURLcode code_;
};

}  // namespace gbx::platform::curl
