/*
 * Lets a test call the asynchronous client as if it were a plain function: a coroutine stores the
 * outcome in an optional, and the loop runs until that optional is filled.
 */
#pragma once
// Runs one HttpClient::send to its end on a VirtualLoop, waiting in real time for
// the network thread.
#include <gtest/gtest.h>

#include <optional>

#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"
#include "platform/http/http.hpp"

namespace gbx::test {

using HttpResult = std::expected<platform::HttpResponse, std::string>;

inline platform::HttpRequest makeRequest(std::string method, std::string url,
                                         std::vector<platform::Header> headers = {}, std::string body = {}) {
  platform::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  return request;
}

// Writes through the reference when send finishes, so out must still exist at that time.
inline core::Task<void> sendInto(platform::HttpClient& client, platform::HttpRequest request,
                                 std::optional<HttpResult>& out) {
  out = co_await client.send(std::move(request));
}

inline HttpResult sendAndWait(core::VirtualLoop& loop, platform::HttpClient& client,
                              platform::HttpRequest request) {
  std::optional<HttpResult> result;
  core::spawn(sendInto(client, std::move(request), result));
  EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
  // If the loop gives up first, the test is already marked failed and the caller gets an ordinary
  // error instead of an empty optional.
  return result.value_or(std::unexpected(std::string("no result")));
}

}  // namespace gbx::test
