// Multipart bodies: parts, their types and file names reach the server intact.
#include <gtest/gtest.h>

#include <mutex>

#include "integration/http/loopback_server.hpp"
#include "integration/http/raw_capture_server.hpp"
#include "integration/http/send_and_wait.hpp"
#include "platform/http/curl_http_client.hpp"

namespace gbx::platform {
namespace {

// Reads the filename="..." of the part named name from a raw multipart body and
// undoes the form encoding browsers and libcurl use (%22, %0D, %0A).
std::string fileNameOfPart(const std::string& body, const std::string& name) {
  // The marker expects filename to follow directly after name, so a part sent without a file name
  // gives "<no part>" even though the part exists.
  const std::string marker = "name=\"" + name + "\"; filename=\"";
  const auto start = body.find(marker);
  if (start == std::string::npos) {
    return "<no part>";
  }
  const auto from = start + marker.size();
  // A quote inside the name travels as %22, so the first bare quote after the marker closes the
  // value.
  const auto end = body.find('"', from);
  std::string raw = body.substr(from, end - from);
  std::string decoded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::string_view rest = std::string_view(raw).substr(i);
    if (rest.starts_with("%22")) {
      decoded += '"';
      // The loop's own ++i takes the third character: for "%22q" the index moves from '%' to 'q'.
      i += 2;
    } else if (rest.starts_with("%0D")) {
      decoded += '\r';
      i += 2;
    } else if (rest.starts_with("%0A")) {
      decoded += '\n';
      i += 2;
    } else {
      decoded += raw[i];
    }
  }
  return decoded;
}

TEST(Multipart, FileNamesWithQuotesSpacesAndNonAsciiArriveIntact) {
  core::VirtualLoop loop;
  CurlNetwork network;
  test::RawCaptureServer raw;
  test::LoopbackServer server;
  // Guards parsed, which the handler fills on one of the server's threads while the test reads it
  // on its own.
  std::mutex m;
  std::map<std::string, httplib::MultipartFormData> parsed;
  server.server().Post("/up/parsed", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    for (const auto& [key, value] : req.files) {
      parsed[key] = value;
    }
    res.status = 200;
  });
  server.start();
  // The scope needs both ports. The raw server has bound in its constructor, but the other has a
  // port only after start(), so this line has to come after it.
  CurlHttpClient http(network, loop, UrlScope({server.url("/up/*"), raw.url("/up/*")}));

  // The length is given because the data holds zero bytes; built from the literal alone, the
  // string would end after 8 of its 16 bytes.
  const std::string imageBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const std::vector<std::string> names = {"Screenshot 2024-01-02 at 10.11.12.png", "shot \"quoted\" name.png",
                                          "Capture d’écran — été 日本語 😀.png"};
  std::vector<MultipartPart> parts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    parts.push_back(MultipartPart{"file" + std::to_string(i), imageBytes, names[i], "image/png"});
  }
  // Without a file name or type this is an ordinary form field, sent beside the three files.
  parts.push_back(MultipartPart{"source", "watcher", std::nullopt, std::nullopt});
  // A caller's own Content-Type would lose the boundary; the facility's wins.
  HttpRequest request = test::makeRequest("POST", raw.url("/up/raw"), {{"Content-Type", "text/plain"}});
  request.multipart = parts;

  auto sent = test::sendAndWait(loop, http, request);
  ASSERT_TRUE(sent) << sent.error();
  // Blocks until the raw server has finished its one connection. It takes the value out of a
  // future, so it can be called only once per server.
  const std::string wire = raw.request();
  EXPECT_NE(wire.find("\r\nContent-Type: multipart/form-data; boundary="), std::string::npos)
      << wire.substr(0, 400);
  EXPECT_EQ(wire.find("text/plain"), std::string::npos);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(fileNameOfPart(wire, "file" + std::to_string(i)), names[i]);
  }
  // Quotes travel in the form encoding browsers use, never bare.
  EXPECT_NE(wire.find(R"(filename="shot %22quoted%22 name.png")"), std::string::npos);
  EXPECT_NE(wire.find(imageBytes), std::string::npos);

  // The same request goes out again with only its address changed, because the raw server accepts
  // a single connection and this one parses the parts.
  request.url = server.url("/up/parsed");
  auto result = test::sendAndWait(loop, http, request);
  ASSERT_TRUE(result) << result.error();
  std::lock_guard lock(m);
  ASSERT_EQ(parsed.count("file0"), 1U);
  EXPECT_EQ(parsed["file0"].filename, names[0]);
  EXPECT_EQ(parsed["file2"].filename, names[2]);
  EXPECT_EQ(parsed["file2"].content_type, "image/png");
  // Comparing whole strings also checks the length, so a body cut at a zero byte would fail here.
  EXPECT_EQ(parsed["file2"].content, imageBytes);
  EXPECT_EQ(parsed["source"].content, "watcher");
  EXPECT_EQ(parsed["source"].filename, "");
}

}  // namespace
}  // namespace gbx::platform
