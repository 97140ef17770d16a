// The dev service's rules that need no server: its command line, where the
// browser sign-in may redirect to, the subscription records of the plans, the
// billing month, what counts as an image, and HTML escaping.
#include <gtest/gtest.h>

#include "dev-service/service/authorize_page.hpp"
#include "dev-service/service/form_fields.hpp"
#include "dev-service/service/html.hpp"
#include "dev-service/service/image_type.hpp"
#include "dev-service/service/plan.hpp"
#include "dev-service/service/redirect_target.hpp"
#include "dev-service/service/service_options.hpp"
#include "dev-service/service/time_text.hpp"

namespace gbx::devservice {
namespace {

const OptionDefaults kDefaults{47810, 47811, "/home/u/.local/state/glimmerbox-dev-service", "anon"};

TEST(DevServiceOptions, DefaultsAndEachOptionInBothSpellings) {
  const auto plain = parseOptions({}, kDefaults);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->apiPort, 47810);
  EXPECT_EQ(plain->authPort, 47811);
  EXPECT_EQ(plain->dataDir, kDefaults.dataDir);
  EXPECT_EQ(plain->plan, Plan::Active);
  EXPECT_EQ(plain->anonKey, "anon");
  EXPECT_FALSE(plain->reset);

  const auto all =
      parseOptions({"--api-port=0", "--auth-port", "5000", "--data-dir=/tmp/x", "--plan", "blocked",
                    "--limit=3", "--token-seconds=60", "--reset", "--anon-key=k", "--print-account"},
                   kDefaults);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->apiPort, 0);
  EXPECT_EQ(all->authPort, 5000);
  EXPECT_EQ(all->dataDir, "/tmp/x");
  EXPECT_EQ(all->plan, Plan::Blocked);
  EXPECT_EQ(all->uploadLimit, 3);
  EXPECT_EQ(all->accessTokenSeconds, 60);
  EXPECT_TRUE(all->reset);
  EXPECT_TRUE(all->printAccount);
  EXPECT_EQ(all->anonKey, "k");
}

TEST(DevServiceOptions, MistakesAreNamed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--api-port=http"}, "--api-port takes a port number from 0 to 65535"},
      {{"--auth-port=-1"}, "--auth-port takes a port number from 0 to 65535"},
      {{"--plan=free"}, "--plan takes active, trial, past_due or blocked, not \"free\""},
      {{"--limit=lots"}, "--limit takes a number of uploads from 0 to 1000000"},
      {{"--token-seconds=1"}, "--token-seconds takes a lifetime from 10 to 604800 seconds"},
      {{"--limit"}, "--limit needs a value"},
      {{"-x"}, "unknown option \"-x\" (see --help)"},
      {{"--api-port=5000", "--auth-port=5000"}, "--api-port and --auth-port must differ"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.front());
    const auto parsed = parseOptions(args, kDefaults);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), message);
  }
  OptionDefaults homeless = kDefaults;
  homeless.dataDir.clear();
  EXPECT_FALSE(parseOptions({}, homeless));
  EXPECT_TRUE(parseOptions({"--data-dir=/srv/dev"}, homeless));
}

TEST(DevServiceOptions, PortsComeFromTheCompiledInLoopbackUrlsAndTheFolderFromXdg) {
  EXPECT_EQ(loopbackPort("http://127.0.0.1:47810"), 47810);
  EXPECT_EQ(loopbackPort("http://localhost:47811/"), 47811);
  EXPECT_EQ(loopbackPort("https://api.example.com"), std::nullopt);
  EXPECT_EQ(loopbackPort("http://127.0.0.1"), std::nullopt);
  EXPECT_EQ(loopbackPort("http://127.0.0.1:0"), std::nullopt);

  EXPECT_EQ(defaultDataFolder("/x/state", "/home/u"),
            std::filesystem::path("/x/state/glimmerbox-dev-service"));
  EXPECT_EQ(defaultDataFolder("relative", "/home/u"),
            std::filesystem::path("/home/u/.local/state/glimmerbox-dev-service"));
  EXPECT_EQ(defaultDataFolder(nullptr, "/home/u"),
            std::filesystem::path("/home/u/.local/state/glimmerbox-dev-service"));
  EXPECT_FALSE(defaultDataFolder(nullptr, nullptr));
}

TEST(DevServiceRedirects, OnlyTheProgramsOwnAddressesAreAllowed) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:38965/auth/callback?platform=desktop", true},
      {"http://127.0.0.1/auth/callback", true},
      {"http://LOCALHOST:38965/", true},
      {"http://[::1]:38965/auth/callback", true},
      {"glimmerbox://auth/callback", true},
      {"GLIMMERBOX://auth/callback", true},
      {"https://127.0.0.1:38965/auth/callback", false},
      {"http://127.0.0.1:38965@evil.example/", false},
      {"http://evil.example@127.0.0.1/", false},
      {"http://127.0.0.1.nip.io/", false},
      {"http://127.0.0.2/", false},
      {"http://127.0.0.1:0/", false},
      {"http://127.0.0.1:/", false},
      {"http://127.0.0.1\\evil.example/", false},
      {"http://127.0.0.1:38965/a b", false},
      {"http://127.0.0.1:38965/\r\nSet-Cookie: x", false},
      {"glimmerbo://auth", false},
      {"data:text/html,hi", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(isAllowedRedirect(url), allowed);
  }
}

TEST(DevServiceRedirects, TheCodeJoinsTheQueryBeforeAnyFragment) {
  EXPECT_EQ(withCode("http://127.0.0.1:38965/auth/callback", "c1"),
            "http://127.0.0.1:38965/auth/callback?code=c1");
  EXPECT_EQ(withCode("http://127.0.0.1/cb?a=1", "c1"), "http://127.0.0.1/cb?a=1&code=c1");
  EXPECT_EQ(withCode("http://127.0.0.1/cb?", "c1"), "http://127.0.0.1/cb?code=c1");
  EXPECT_EQ(withCode("glimmerbox://auth/callback#x", "c1"), "glimmerbox://auth/callback?code=c1#x");
}

TEST(DevServiceSignInRequest, ChecksProviderRedirectAndChallenge) {
  std::map<std::string, std::string> params = {{"provider", "google"},
                                               {"redirect_to", "glimmerbox://auth/callback"},
                                               {"code_challenge", std::string(43, 'A')},
                                               {"code_challenge_method", "S256"}};
  const auto ok = checkSignInRequest(params);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->codeChallengeMethod, "s256");
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"provider", "github"},
                                                        {"redirect_to", "https://example.com"},
                                                        {"code_challenge", std::string(42, 'A')},
                                                        {"code_challenge", std::string(43, '=')},
                                                        {"code_challenge_method", "md5"}}) {
    SCOPED_TRACE(key + "=" + value);
    auto changed = params;
    changed[key] = value;
    EXPECT_FALSE(checkSignInRequest(changed));
  }
  EXPECT_TRUE(isPlausibleEmail("a@b"));
  EXPECT_FALSE(isPlausibleEmail("a b@c"));
  EXPECT_FALSE(isPlausibleEmail("@c"));
  EXPECT_FALSE(isPlausibleEmail("a@"));
  EXPECT_FALSE(isPlausibleEmail("a@b@c"));
  EXPECT_FALSE(isPlausibleEmail(std::string(250, 'a') + "@b.cd"));
}

TEST(DevServicePlans, RecordsCarryEveryFieldTheProgramReads) {
  const std::int64_t now = 1'709'251'200'000;  // 2024-03-01T00:00:00Z
  const Json trial = subscriptionStatus({Plan::Trial, 10, 3}, "a@b.c", now);
  EXPECT_EQ(trial["email"], "a@b.c");
  EXPECT_EQ(trial["features"]["api_access"], false);
  const Json& s = trial["subscription"];
  for (const char* field :
       {"status", "can_upload", "plan_name", "screenshots_used", "screenshot_limit", "screenshots_remaining",
        "is_unlimited", "usage_percentage", "is_trial", "trial_ends_at", "cancel_at_period_end",
        "current_period_start", "current_period_end", "billing_cycle"}) {
    EXPECT_TRUE(s.contains(field)) << field;
  }
  EXPECT_EQ(s["status"], "trialing");
  EXPECT_EQ(s["usage_percentage"], 30.0);
  EXPECT_EQ(s["trial_ends_at"], "2024-04-01T00:00:00Z");
  EXPECT_EQ(s["current_period_start"], "2024-03-01T00:00:00Z");

  const Json over = subscriptionStatus({Plan::Active, 3, 5}, "a@b.c", now)["subscription"];
  EXPECT_EQ(over["can_upload"], false);
  EXPECT_EQ(over["screenshots_remaining"], 0);
  EXPECT_EQ(over["usage_percentage"], 166.7);
  EXPECT_EQ(subscriptionStatus({Plan::PastDue, 3, 0}, "", now)["subscription"]["can_upload"], true);
  EXPECT_EQ(subscriptionStatus({Plan::Blocked, 3, 0}, "", now)["subscription"]["can_upload"], false);
  EXPECT_EQ(subscriptionStatus({Plan::Active, 0, 0}, "", now)["subscription"]["can_upload"], false);
  for (const Plan plan : {Plan::Active, Plan::Trial, Plan::PastDue, Plan::Blocked}) {
    EXPECT_EQ(parsePlan(planWord(plan)), plan);
  }
}

TEST(DevServiceTimes, TheBillingMonthAndTheTexts) {
  const Period december = monthOf(1'703'980'799'000);  // 2023-12-30T23:59:59Z
  EXPECT_EQ(isoUtc(december.startMs), "2023-12-01T00:00:00Z");
  EXPECT_EQ(isoUtc(december.endMs), "2024-01-01T00:00:00Z");
  const Period february = monthOf(1'709'164'800'000);  // 2024-02-29T00:00:00Z
  EXPECT_EQ(isoUtc(february.endMs), "2024-03-01T00:00:00Z");
  EXPECT_EQ(monthOf(february.endMs).startMs, february.endMs);
  EXPECT_EQ(readableUtc(1'700'000'000'000), "2023-11-14 22:13:20 UTC");
  EXPECT_EQ(readableSize(1023), "1023 bytes");
  EXPECT_EQ(readableSize(1536), "1.5 KB");
  EXPECT_EQ(readableSize(3 * 1024 * 1024), "3.0 MB");
}

TEST(DevServiceContent, ImagesAreKnownByTheirBytesAndTextIsEscaped) {
  using namespace std::string_literals;
  EXPECT_EQ(sniffImageType("\x89PNG\r\n\x1a\n...")->mime, "image/png");
  EXPECT_EQ(sniffImageType("\xFF\xD8\xFF\xE0")->extension, "jpg");
  EXPECT_EQ(sniffImageType("RIFF\x10\0\0\0WEBPVP8 "s)->mime, "image/webp");
  EXPECT_EQ(sniffImageType("GIF89a")->mime, "image/gif");
  EXPECT_FALSE(sniffImageType("<svg xmlns='http://www.w3.org/2000/svg'/>"));
  EXPECT_FALSE(sniffImageType("RIFF\x10\0\0\0WAVE"s));
  EXPECT_FALSE(sniffImageType(""));

  EXPECT_EQ(escapeHtml(R"(<a href="x" title='y'>&</a>)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
  const auto fields = parseFormFields("account=demo&email=a%40b.c+d&email=second&empty=&flag&=x");
  EXPECT_EQ(fields.at("account"), "demo");
  EXPECT_EQ(fields.at("email"), "a@b.c d");
  EXPECT_EQ(fields.at("empty"), "");
  EXPECT_EQ(fields.at("flag"), "");
}

}  // namespace
}  // namespace gbx::devservice
