// The --plan and --limit cases as the program's API client meets them: the
// subscription record it reads and the answer an upload gets.
#include <gtest/gtest.h>

#include "integration/dev_service/dev_service_rig.hpp"

namespace gbx::test {
namespace {

using devservice::Plan;

TEST(DevServicePlans, EachPlanGivesItsRecordAndItsUploadAnswer) {
  struct Case {
    Plan plan;
    std::string status;
    bool canUpload;
    std::string planName;
    bool trial;
    // The text doubles as the switch for the usage count expected at the end of the loop.
    std::string uploadFailure;  // "" when the upload goes through
  };
  // A late payment shows in the status but still lets uploads through; only the blocked plan
  // refuses them, with a 402.
  const std::vector<Case> cases = {
      {Plan::Active, "active", true, "Dev Pro", false, ""},
      {Plan::Trial, "trialing", true, "Dev Trial", true, ""},
      {Plan::PastDue, "past_due", true, "Dev Pro", false, ""},
      {Plan::Blocked, "unpaid", false, "Dev Pro", false,
       R"(API upload failed (402): {"error":"upload_not_allowed","message":"Uploads are blocked for this account until billing is resolved."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The plan is given when the rig is built, so every case gets its own rig, with its own count
    // starting from zero.
    DevServiceRig rig(c.plan);
    rig.signInAsDemo();
    const Json before = runTask(rig.loop, rig.api().getSubscriptionStatus())["subscription"];
    EXPECT_EQ(before["status"], c.status);
    EXPECT_EQ(before["can_upload"], c.canUpload);
    EXPECT_EQ(before["plan_name"], c.planName);
    EXPECT_EQ(before["is_trial"], c.trial);
    // The field is null for every plan but the trial, so the two sides must always be opposites of
    // each other.
    EXPECT_EQ(before["trial_ends_at"].is_null(), !c.trial);

    EXPECT_EQ(failureText(rig.loop, rig.api().uploadScreenshot(rig.putOnDesktop("shot.png"))),
              c.uploadFailure);
    // The record is fetched again because the first copy does not change: an accepted upload takes
    // the count from 0 to 1, and a refused one leaves it at 0.
    const Json after = runTask(rig.loop, rig.api().getSubscriptionStatus())["subscription"];
    EXPECT_EQ(after["screenshots_used"], c.uploadFailure.empty() ? 1 : 0);
  }
}

TEST(DevServicePlans, TheLimitStopsUploadsOnceReachedAndANewMonthStartsAfresh) {
  DevServiceRig rig(Plan::Active, 2);
  rig.signInAsDemo();
  for (int i = 0; i < 2; ++i) {
    // Both uploads are called shot.png and still count as two, since usage counts uploads and not
    // distinct names.
    EXPECT_EQ(failureText(rig.loop, rig.api().uploadScreenshot(rig.putOnDesktop("shot.png"))), "");
  }
  const Json full = runTask(rig.loop, rig.api().getSubscriptionStatus())["subscription"];
  EXPECT_EQ(full["screenshots_used"], 2);
  EXPECT_EQ(full["screenshots_remaining"], 0);
  // Two used of a limit of two is 100 percent.
  EXPECT_EQ(full["usage_percentage"], 100.0);
  EXPECT_EQ(full["can_upload"], false);
  // Reaching the limit closes uploads through can_upload alone; the status speaks of billing and
  // stays as it was.
  EXPECT_EQ(full["status"], "active");
  EXPECT_EQ(
      failureText(rig.loop, rig.api().uploadScreenshot(rig.putOnDesktop("shot.png"))),
      R"(API upload failed (402): {"error":"upload_not_allowed","message":"The upload limit of 2 screenshots for this period is reached."})");

  // 2023-11-14 plus 17 days is in December: a new period.
  rig.advance(std::chrono::hours(24 * 17));
  EXPECT_EQ(failureText(rig.loop, rig.api().uploadScreenshot(rig.putOnDesktop("shot.png"))), "");
  const Json next = runTask(rig.loop, rig.api().getSubscriptionStatus())["subscription"];
  // The count is 1 and not 3, because the two November uploads belong to the period that has
  // ended.
  EXPECT_EQ(next["screenshots_used"], 1);
  EXPECT_EQ(next["current_period_start"], "2023-12-01T00:00:00Z");
}

TEST(DevServicePlans, WhatIsNotAScreenshotUploadIsRefusedAndNotStored) {
  DevServiceRig rig;
  rig.signInAsDemo();
  const std::string token = *runTask(rig.loop, rig.session().getValidAccessToken());
  const httplib::Headers bearer{{"Authorization", "Bearer " + token}};
  struct Case {
    std::string name;
    httplib::MultipartFormDataItems form;
    int status;
  };
  // A request that is put together wrongly gets 400. The 415 case carries a .png name and an
  // image/png type over HTML text, so the service has to judge the bytes and not the labels.
  const std::vector<Case> cases = {
      {"no file part", {{"metadata", "{}", "", ""}}, 400},
      {"not an image", {{"screenshots", "<html><script>alert(1)</script>", "shot.png", "image/png"}}, 415},
      {"metadata not JSON",
       {{"screenshots", kSmallPng, "shot.png", "image/png"}, {"metadata", "{oops", "", ""}},
       400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto api = rig.apiClient();
    const auto answer = api.Post("/api/screenshots", bearer, c.form);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
  }
  auto api = rig.apiClient();
  // The body is valid JSON sent with a valid token, so what gets it refused is its content: it has
  // no event_name.
  const auto log = api.Post("/api/logs", bearer, R"({"no_event_name":true})", "application/json");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->status, 400);
  EXPECT_TRUE(std::filesystem::is_empty(rig.dataDir / "uploads"));
  // The log file must not even be created by a refused record, so its absence is checked and not
  // its length.
  EXPECT_FALSE(std::filesystem::exists(rig.dataDir / "logs.jsonl"));
}

}  // namespace
}  // namespace gbx::test
