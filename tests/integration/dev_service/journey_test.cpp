// The program's own clients against the dev service over real HTTP: password
// sign-in, an upload that lands in the data folder and the gallery, the
// subscription counting it, a log record, refresh, expiry and wrong passwords.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/dev_service/dev_service_rig.hpp"
#include "support/fake_auth_tokens.hpp"

namespace gbx::test {
namespace {

namespace fs = std::filesystem;

// Reads one JSON document per line. A missing file gives an empty vector, because the first
// getline fails at once, so callers check the size before they index. A blank or broken line makes
// Json::parse throw, which fails the test.
std::vector<Json> readJsonLines(const fs::path& file) {
  std::vector<Json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(Json::parse(line));
  }
  return lines;
}

TEST(DevServiceJourney, SignInUploadCountLogAndSeeItInTheGallery) {
  DevServiceRig rig;
  rig.signInAsDemo();
  const auto user = runTask(rig.loop, rig.session().getCurrentUserInfo());
  // An assertion that stops the test is needed here, since the next lines dereference the
  // optional.
  ASSERT_TRUE(user);
  EXPECT_EQ(user->email, "demo@example.com");
  EXPECT_EQ(user->name, "Demo User");

  const auto result = runTask(rig.loop, rig.api().uploadScreenshot(rig.putOnDesktop("Screen Shot 1.png")));
  EXPECT_EQ(result, (ui::UploadResult{"/api/screenshots", 201, "image/png", kSmallPng.size()}));

  // The file and its record are in the data folder.
  std::vector<fs::path> records;
  // The picture lies in the same folder as its record, so the extension picks out the records. The
  // picture is found further down through the record's stored_name.
  for (const auto& entry : fs::directory_iterator(rig.dataDir / "uploads")) {
    if (entry.path().extension() == ".json") {
      records.push_back(entry.path());
    }
  }
  ASSERT_EQ(records.size(), 1U);
  const Json record = Json::parse(readAll(records[0]));
  EXPECT_EQ(record["file_name"], "Screen Shot 1.png");
  EXPECT_EQ(record["email"], "demo@example.com");
  EXPECT_EQ(record["source"], "desktop_app");
  EXPECT_EQ(record["metadata"]["page_title"], "Screenshot");
  // Exact equality works because the time comes from the rig's loop and not from the wall clock.
  // Nothing between the upload and this line may advance that loop.
  EXPECT_EQ(record["metadata"]["timestamp"], rig.loop.now());
  // The stored name differs in role from file_name: it says where the bytes lie, while file_name
  // keeps what the user's file was called. The bytes must come back unchanged.
  EXPECT_EQ(readAll(rig.dataDir / "uploads" / record["stored_name"].get<std::string>()), kSmallPng);

  // The subscription counts the real upload.
  const Json status = runTask(rig.loop, rig.api().getSubscriptionStatus());
  EXPECT_EQ(status["email"], "demo@example.com");
  EXPECT_EQ(status["subscription"]["screenshots_used"], 1);
  EXPECT_EQ(status["subscription"]["screenshot_limit"], 100);
  // The limit of 100 less the one upload above leaves 99.
  EXPECT_EQ(status["subscription"]["screenshots_remaining"], 99);
  EXPECT_EQ(status["subscription"]["can_upload"], true);
  EXPECT_EQ(status["subscription"]["status"], "active");
  // The period is the calendar month around the rig's clock, which stands at 2023-11-14, so it
  // runs from the first of November to the first of December.
  EXPECT_EQ(status["subscription"]["current_period_start"], "2023-11-01T00:00:00Z");
  EXPECT_EQ(status["subscription"]["current_period_end"], "2023-12-01T00:00:00Z");

  // A log record is kept.
  const auto token = runTask(rig.loop, rig.session().getValidAccessToken());
  // sendLog is handed its token inside the request, so it has to be fetched first and must not be
  // empty when it is dereferenced below.
  ASSERT_TRUE(token);
  const OrderedJson logRecord{{"platform", "desktop_app"},
                              {"event_type", "error"},
                              {"event_name", "upload_failed"},
                              {"event_data", {{"error_message", "boom"}}},
                              {"metadata", OrderedJson::object()}};
  const auto sent = runTask(rig.loop, rig.api().sendLog(ui::LogRequest{*token, logRecord}));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 201);
  const auto logs = readJsonLines(rig.dataDir / "logs.jsonl");
  ASSERT_EQ(logs.size(), 1U);
  // Dumping and parsing again turns the ordered record into a plain Json, so the comparison is
  // about content and not about the order of keys.
  EXPECT_EQ(logs[0]["record"], Json::parse(logRecord.dump()));
  EXPECT_EQ(logs[0]["email"], "demo@example.com");

  // The gallery shows the upload and serves its picture by id.
  auto browser = rig.apiClient();
  const auto page = browser.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Screen Shot 1.png"), std::string::npos);
  EXPECT_NE(page->body.find("2023-11-14 22:13:20 UTC"), std::string::npos);
  // The size is written out as text, so replacing kSmallPng with a picture of another length means
  // changing this line too.
  EXPECT_NE(page->body.find("165 bytes"), std::string::npos);
  EXPECT_NE(page->body.find("upload_failed"), std::string::npos);
  // The gallery addresses a picture by the record's id, not by stored_name or the user's file
  // name.
  const auto image = browser.Get("/uploads/" + record["id"].get<std::string>());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 200);
  EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(image->body, kSmallPng);
}

TEST(DevServiceJourney, GalleryEscapesNamesAndServesNothingButStoredIds) {
  DevServiceRig rig;
  rig.signInAsDemo();
  // The name has no slash, so it can be a real file on the desktop, yet it would act as markup if
  // the page pasted it in raw.
  runTask(rig.loop, rig.api().uploadScreenshot(rig.putOnDesktop("<img src=x onerror=alert(1)>.png")));
  auto browser = rig.apiClient();
  const auto page = browser.Get("/");
  ASSERT_TRUE(page);
  // Both checks are needed: the first alone would also pass if the page left the name out
  // altogether, and the second shows that it is there in escaped form.
  EXPECT_EQ(page->body.find("<img src=x"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;img src=x onerror=alert(1)&gt;.png"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  // An encoded parent step, a plain one, unknown ids and a name at the root must all end alike,
  // with a 404 that gives away nothing of the data folder.
  for (const std::string path : {"/uploads/..%2Faccounts.json", "/uploads/../jwt-secret", "/uploads/nope",
                                 "/uploads/demo-account", "/jwt-secret"}) {
    SCOPED_TRACE(path);
    const auto answer = browser.Get(path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(answer->body.find(rig.service->demoAccount().password), std::string::npos);
  }
}

TEST(DevServiceJourney, RefreshGivesNewTokensAndSpendsTheOldRefreshTokenOnce) {
  DevServiceRig rig;
  rig.signInAsDemo();
  // The credential store keeps the whole session as JSON text under storageKey. This copy is taken
  // now because the refresh replaces the entry.
  const Json before = Json::parse(rig.credentials.values.at(rig.session().storageKey()));
  // Moving the clock makes the new expiry differ by a known amount: the lifetime counts from the
  // refresh, so an expiry of E becomes E + 60.
  rig.advance(std::chrono::seconds(60));
  const auto renewed = runTask(rig.loop, rig.session().refreshAccessToken());
  ASSERT_TRUE(renewed);
  EXPECT_NE(*renewed, before["access_token"]);
  const Json after = Json::parse(rig.credentials.values.at(rig.session().storageKey()));
  EXPECT_NE(after["refresh_token"], before["refresh_token"]);
  EXPECT_EQ(after["expires_at"], before["expires_at"].get<std::int64_t>() + 60);
  EXPECT_EQ(runTask(rig.loop, rig.api().getSubscriptionStatus())["email"], "demo@example.com");

  // The session already holds the new refresh token, so the spent one has to be sent by a plain
  // HTTP client.
  auto client = rig.authClient();
  const std::string reuse = Json{{"refresh_token", before["refresh_token"]}}.dump();
  const auto again =
      client.Post("/auth/v1/token?grant_type=refresh_token", rig.authHeaders(), reuse, "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
  EXPECT_EQ(Json::parse(again->body), (Json{{"code", 400},
                                            {"error_code", "refresh_token_already_used"},
                                            {"msg", "Invalid Refresh Token: Already Used"}}));
}

TEST(DevServiceJourney, AccessTokensExpireForRealAndTheClientRefreshesThem) {
  DevServiceRig rig;
  rig.signInAsDemo();
  const std::string first =
      Json::parse(rig.credentials.values.at(rig.session().storageKey()))["access_token"];
  rig.advance(std::chrono::seconds(3601));

  auto api = rig.apiClient();
  // The plain client sends the old token as it is. Going through rig.api() would refresh it first
  // and the 401 would never be seen.
  const auto stale = api.Get("/api/subscription/status", {{"Authorization", "Bearer " + first}});
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 401);
  EXPECT_NE(stale->body.find("token is expired"), std::string::npos);

  // The program notices the expiry and refreshes before it asks.
  EXPECT_EQ(runTask(rig.loop, rig.api().getSubscriptionStatus())["email"], "demo@example.com");
  EXPECT_NE(runTask(rig.loop, rig.session().getValidAccessToken()), first);
}

TEST(DevServiceJourney, WrongPasswordsAndUnknownUsersGetTheServicesAnswer) {
  DevServiceRig rig;
  // A wrong password, an unknown address with a correct password, and an empty password must get
  // the same answer, so that the reply does not tell which accounts exist.
  const std::vector<std::pair<std::string, std::string>> attempts = {
      {"demo@example.com", "not the password"},
      {"nobody@example.com", rig.service->demoAccount().password},
      {"demo@example.com", ""},
  };
  for (const auto& [email, password] : attempts) {
    SCOPED_TRACE(email + " / " + password);
    // failureText gives the message of a failed task and an empty string for one that succeeds.
    // Each attempt is checked twice, once through the program's session and once as the raw answer
    // on the wire.
    EXPECT_EQ(failureText(rig.loop, rig.session().signInWithPassword(email, password)),
              "Invalid login credentials");
    auto client = rig.authClient();
    const auto answer =
        client.Post("/auth/v1/token?grant_type=password", rig.authHeaders(),
                    Json{{"email", email}, {"password", password}}.dump(), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    // The body is compared as text, so the order of keys and the lack of spaces count here, unlike
    // in a comparison of parsed JSON.
    EXPECT_EQ(answer->body,
              R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})");
  }
  // This has to come before the sign-in below, which succeeds and would leave a session behind.
  EXPECT_FALSE(runTask(rig.loop, rig.session().isAuthenticated()));
  // The email is matched without regard to case, as the auth service does.
  EXPECT_EQ(failureText(rig.loop, rig.session().signInWithPassword("Demo@Example.COM",
                                                                   rig.service->demoAccount().password)),
            "");
}

TEST(DevServiceJourney, RequestsWithoutAValidTokenOrKeyAreRefused) {
  DevServiceRig rig;
  rig.api();
  rig.signInAsDemo();
  const std::string token =
      Json::parse(rig.credentials.values.at(rig.session().storageKey()))["access_token"];
  // A token signed with another secret, and one with its claims changed.
  const Json claims = Json::parse(
      *fakeBase64UrlDecode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1)));
  // The claims are the genuine ones, so only the signature can give this token away.
  const std::string forged = signJwt(claims, "some other secret");
  Json longer = claims;
  // One day is added to the expiry. The old signature was made over the old claims and no longer
  // fits.
  longer["exp"] = claims["exp"].get<std::int64_t>() + 86400;
  // Takes header.claims.signature apart and swaps the middle: from "h.p.s" the first piece keeps
  // "h." and the last keeps ".s", so the result is "h.", the new claims and ".s".
  const std::string tampered =
      token.substr(0, token.find('.') + 1) + fakeBase64Url(longer.dump()) + token.substr(token.rfind('.'));

  // The form itself is a valid upload, so a refusal can only come from the authorization.
  httplib::MultipartFormDataItems form{{"screenshots", kSmallPng, "shot.png", "image/png"}};
  // The cases are no header, text that is no token, the two altered tokens, and the genuine token
  // under the wrong scheme.
  for (const std::string& authorization : std::vector<std::string>{
           std::string(), "Bearer nonsense", "Bearer " + forged, "Bearer " + tampered, "Basic " + token}) {
    SCOPED_TRACE(authorization);
    auto api = rig.apiClient();
    httplib::Headers headers;
    // An empty string stands for a request without the header, which is not the same as a header
    // with an empty value.
    if (!authorization.empty()) {
      headers.emplace("Authorization", authorization);
    }
    const auto upload = api.Post("/api/screenshots", headers, form);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->status, 401);
    EXPECT_EQ(Json::parse(upload->body)["error"], "invalid_token");
  }
  // The program's client reports the refusal with the service's body.
  {
    // The real session would hand out a valid token, so a fake provider takes its place to make
    // the program's own client send a bad one.
    FakeTokenProvider tokens(rig.loop);
    tokens.valid = "nonsense";
    ui::ApiClient client(*rig.http, rig.files, rig.recompressor, tokens, rig.loop, rig.service->apiUrl());
    EXPECT_EQ(
        failureText(rig.loop, client.uploadScreenshot(rig.putOnDesktop("shot.png"))),
        R"(API upload failed (401): {"error":"invalid_token","message":"invalid JWT: unable to parse or verify signature"})");
  }
  // The auth side wants its key on every REST request.
  auto auth = rig.authClient();
  // The bearer token is genuine here, so the missing key alone causes the refusal.
  const auto noKey = auth.Get("/auth/v1/user", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(noKey);
  EXPECT_EQ(noKey->status, 401);
  EXPECT_EQ(noKey->body, R"({"message":"No API key found in request"})");
  const auto wrongKey =
      auth.Get("/auth/v1/user", {{"Authorization", "Bearer " + token}, {"apikey", "other"}});
  ASSERT_TRUE(wrongKey);
  EXPECT_EQ(wrongKey->body, R"({"message":"Invalid API key"})");
  // None of the refused uploads may leave a picture or a record behind.
  EXPECT_TRUE(fs::is_empty(rig.dataDir / "uploads"));
}

TEST(DevServiceJourney, SignOutEndsTheSessionForTheApiToo) {
  DevServiceRig rig;
  rig.signInAsDemo();
  // The token is read before signing out, while the credential store still holds the session.
  const std::string token =
      Json::parse(rig.credentials.values.at(rig.session().storageKey()))["access_token"];
  runTask(rig.loop, rig.session().signOut());
  auto api = rig.apiClient();
  const auto answer = api.Get("/api/subscription/status", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
  // The clock has not moved and the signature is good, so the token alone would still pass. The
  // refusal has to come from looking up the session it names.
  EXPECT_NE(answer->body.find("Session from session_id claim in JWT does not exist"), std::string::npos);
}

TEST(DevServiceJourney, ARestartKeepsSessionsUploadsAndThePasswordAndResetForgetsThem) {
  DevServiceRig rig;
  rig.signInAsDemo();
  runTask(rig.loop, rig.api().uploadScreenshot(rig.putOnDesktop("Screen Shot 1.png")));
  // Kept as a copy so that the account can be compared across both restarts.
  const std::string password = rig.service->demoAccount().password;

  // The session and the API client are used again below without being told a new address, so the
  // restarted service must take the same ports. They are read while the first service still runs.
  rig.options.apiPort = rig.service->apiPort();
  rig.options.authPort = rig.service->authPort();
  rig.startService();
  EXPECT_EQ(rig.service->demoAccount().password, password);
  // The stored refresh token still works after the restart, and the upload still counts.
  ASSERT_TRUE(runTask(rig.loop, rig.session().refreshAccessToken()));
  EXPECT_EQ(runTask(rig.loop, rig.api().getSubscriptionStatus())["subscription"]["screenshots_used"], 1);

  // Options count when the service starts, so the reset takes effect with the next call and not
  // here.
  rig.options.reset = true;
  rig.startService();
  EXPECT_NE(rig.service->demoAccount().password, password);
  EXPECT_TRUE(fs::is_empty(rig.dataDir / "uploads"));
  // A new secret: the old session means nothing any more.
  EXPECT_FALSE(runTask(rig.loop, rig.session().refreshAccessToken()));
}

}  // namespace
}  // namespace gbx::test
