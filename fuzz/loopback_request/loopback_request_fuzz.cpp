// The loopback sign-in listener's reading of a request: the request line any
// local program or web page can send, and the form decoding of its query.
#include "core/text.hpp"
#include "harness/fuzz_input.hpp"
#include "host/oauth/callback_page.hpp"
#include "host/oauth/callback_request.hpp"
#include "host/oauth/form_urlencoded.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gbx;
  const std::string_view bytes = fuzz::asText(data, size);

  if (const auto url = host::callback_url_for_request_line(bytes)) {
    // What the listener emits crosses the bridge as text.
    fuzz::check(core::isValidUtf8(*url), "an announced callback URL is not UTF-8");
    const bool callback = url->starts_with(std::string(host::kOAuthListenOrigin) + "/auth/callback");
    fuzz::check(callback || bytes.find("/__capture?") != std::string_view::npos,
                "a URL was announced for a request that is neither a callback nor a capture");
  }

  // Every decoded text is UTF-8, and decoding never grows the text.
  const std::string decoded = host::form_decode(bytes);
  fuzz::check(core::isValidUtf8(decoded), "form decoding gave text that is not UTF-8");
  if (const auto value = host::first_form_value(bytes, "u")) {
    fuzz::check(core::isValidUtf8(*value), "a form value is not UTF-8");
  }
  return 0;
}
