/*
 * Checks how links are filtered by scheme and held until something can take them. DeepLinkIntake
 * keeps two paths apart: start links are stored for startUrls to read, while delivered ones go to
 * the handler set by onOpenUrls or wait when there is none. Links from one deliver call stay
 * together as one batch, and a new handler is given the waiting batches at once, oldest first.
 */
#include "platform/deeplink/deep_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gbx::platform {
namespace {

using Urls = std::vector<std::string>;

TEST(DeepLinkScheme, MatchesTheSchemeOnly) {
  EXPECT_TRUE(hasUrlScheme("glimmerbox://auth/callback#access_token=a", "glimmerbox"));
  EXPECT_TRUE(hasUrlScheme("GlimmerBox://auth/callback", "glimmerbox"));  // schemes ignore case
  EXPECT_TRUE(hasUrlScheme("glimmerbox:open", "glimmerbox"));
  // One letter too many or too few must fail, and so must the bare word, which has no colon to end
  // the scheme. A leading space is not trimmed away.
  for (const char* url : {"https://glimmerbox.test/", "file:///home/ada/glimmerbox:x", "glimmerboxx://auth",
                          "glimmerbox", "glimmerbo://x", "", " glimmerbox://auth"}) {
    EXPECT_FALSE(hasUrlScheme(url, "glimmerbox")) << url;
  }
  EXPECT_FALSE(hasUrlScheme("glimmerbox://auth/\xff\xfe", "glimmerbox"));  // not UTF-8
}

TEST(DeepLinkIntake, StartUrlsKeepOnlyTheProgramsLinksInOrder) {
  DeepLinkIntake intake("glimmerbox");
  EXPECT_TRUE(intake.startUrls().empty());
  const Urls launch{"https://example.test/", "glimmerbox://auth/callback?code=1", "file:///tmp/a.png",
                    "glimmerbox://open"};
  intake.setStartUrls(launch);
  EXPECT_EQ(intake.startUrls(), (Urls{"glimmerbox://auth/callback?code=1", "glimmerbox://open"}));
}

TEST(DeepLinkIntake, LinksBeforeAHandlerAreKeptAndDeliveredInOrder) {
  DeepLinkIntake intake("glimmerbox");
  intake.setStartUrls(Urls{"glimmerbox://start"});
  intake.deliver(Urls{"glimmerbox://first"});
  intake.deliver(Urls{"https://not-ours.test"});  // nothing to deliver: dropped
  // The foreign link is taken out, and the two that remain still reach the handler in a single
  // call.
  intake.deliver(Urls{"glimmerbox://second/a", "ftp://x", "glimmerbox://second/b"});

  std::vector<Urls> seen;
  intake.onOpenUrls([&](const Urls& urls) { seen.push_back(urls); });
  EXPECT_EQ(seen,
            (std::vector<Urls>{{"glimmerbox://first"}, {"glimmerbox://second/a", "glimmerbox://second/b"}}));

  intake.deliver(Urls{"glimmerbox://third"});
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen.back(), Urls{"glimmerbox://third"});
  EXPECT_EQ(intake.startUrls(), Urls{"glimmerbox://start"});  // the start links are not delivered again
}

TEST(DeepLinkIntake, ANewHandlerReplacesTheOldOneAndClearingItKeepsLinksAgain) {
  DeepLinkIntake intake("glimmerbox");
  int first = 0;
  Urls second;
  intake.onOpenUrls([&](const Urls&) { ++first; });
  intake.onOpenUrls([&](const Urls& urls) { second.insert(second.end(), urls.begin(), urls.end()); });
  intake.deliver(Urls{"glimmerbox://a"});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, Urls{"glimmerbox://a"});

  // Without a handler, links are kept again and not lost: b reaches nobody until the next
  // onOpenUrls call, which hands over b but not a, since a was already delivered.
  intake.onOpenUrls(nullptr);
  intake.deliver(Urls{"glimmerbox://b"});
  EXPECT_EQ(second, Urls{"glimmerbox://a"});
  intake.onOpenUrls([&](const Urls& urls) { second.insert(second.end(), urls.begin(), urls.end()); });
  EXPECT_EQ(second, (Urls{"glimmerbox://a", "glimmerbox://b"}));
}

TEST(DeepLinkIntake, AHandlerMayReplaceItselfWhileRunning) {
  DeepLinkIntake intake("glimmerbox");
  intake.deliver(Urls{"glimmerbox://1"});
  intake.deliver(Urls{"glimmerbox://2"});
  Urls log;
  // The handler replaces itself while the waiting links are being handed out. The handler must
  // therefore be looked up anew for each batch: 1 goes to the first, and 2, already waiting, goes
  // to its replacement.
  intake.onOpenUrls([&](const Urls& urls) {
    log.push_back("a:" + urls.front());
    intake.onOpenUrls([&](const Urls& later) { log.push_back("b:" + later.front()); });
  });
  intake.deliver(Urls{"glimmerbox://3"});
  EXPECT_EQ(log, (Urls{"a:glimmerbox://1", "b:glimmerbox://2", "b:glimmerbox://3"}));
}

}  // namespace
}  // namespace gbx::platform
