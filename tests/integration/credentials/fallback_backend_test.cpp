// Choosing between the Secret Service and the private file.
#include "platform/credentials/fallback_backend.hpp"

#include <gtest/gtest.h>

#include <map>

namespace gbx::platform {
namespace {

// An in-memory backend whose next answers can be made to fail.
class MemoryBackend final : public SecretBackend {
 public:
  std::map<std::string, std::string> values;
  std::optional<SecretBackendError> failWith;  // every call fails while set
  // Counts failing calls too, so a test can tell whether a backend was contacted at all.
  int calls = 0;

  // A key that is not there is a successful answer holding nullopt. An error is returned only
  // while failWith is set, and the fallback depends on that difference.
  std::expected<std::optional<std::string>, SecretBackendError> lookup(const std::string& key) override {
    ++calls;
    if (failWith) {
      return std::unexpected(*failWith);
    }
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  // A failing store leaves the values as they were, so tests can check that nothing was written
  // halfway.
  std::expected<void, SecretBackendError> store(const std::string& key, const std::string& value) override {
    ++calls;
    if (failWith) {
      return std::unexpected(*failWith);
    }
    values[key] = value;
    return {};
  }
  // Clearing an absent key succeeds.
  std::expected<void, SecretBackendError> clear(const std::string& key) override {
    ++calls;
    if (failWith) {
      return std::unexpected(*failWith);
    }
    values.erase(key);
    return {};
  }
};

// A fallback over two in-memory backends, with the lines it notes.
struct Rig {
  // The raw pointers are taken before the backends are moved into the fallback, which owns them
  // from then on. They stay valid as long as backend_ lives. The note callback captures this, so a
  // Rig has to stay where it was built.
  Rig() {
    auto p = std::make_unique<MemoryBackend>();
    auto f = std::make_unique<MemoryBackend>();
    service_ = p.get();
    file_ = f.get();
    backend_ = std::make_unique<FallbackBackend>(std::move(p), std::move(f),
                                                 [this](const std::string& line) { notes_.push_back(line); });
  }
  MemoryBackend* service_;
  MemoryBackend* file_;
  std::vector<std::string> notes_;
  std::unique_ptr<FallbackBackend> backend_;
};

// Each test gets its own Rig through the base class. It is a separate struct so that a test can
// also build further ones.
class FallbackBackendTest : public ::testing::Test, protected Rig {};

// The first field sets the two errors apart: true for a service that is not there, false for one
// that is there and refuses.
const SecretBackendError kNoService{true,
                                    "Secret Service: The name org.freedesktop.secrets was not provided"};
const SecretBackendError kRefused{false, "Secret Service: Cannot create an item in a locked collection"};

TEST_F(FallbackBackendTest, NoServiceAtFirstContactMovesEverythingToTheFileForGood) {
  service_->failWith = kNoService;
  // The service's failure does not reach the caller: the lookup goes on to the file, which is
  // empty, and so succeeds with no value.
  ASSERT_EQ(backend_->lookup("k").value(), std::nullopt);
  ASSERT_TRUE(backend_->store("k", "SECRET"));
  EXPECT_EQ(backend_->lookup("k").value(), "SECRET");
  EXPECT_EQ(file_->values.at("k"), "SECRET");
  EXPECT_EQ(backend_->choice(), FallbackBackend::Choice::File);
  // A service that shows up later is not consulted: one run keeps one place.
  service_->failWith.reset();
  ASSERT_TRUE(backend_->clear("k"));
  // The one call is the first lookup. The store, the second lookup and the clear went straight to
  // the file.
  EXPECT_EQ(service_->calls, 1);
  EXPECT_TRUE(file_->values.empty());
  ASSERT_EQ(notes_.size(), 1U);
  EXPECT_EQ(notes_[0].find("SECRET\""), std::string::npos);
}

// Storing in the service also removes the key from the file, so no outdated copy is left behind.
TEST_F(FallbackBackendTest, ServiceThatAnswersKeepsSecretsOutOfTheFile) {
  file_->values["k"] = "OLD COPY";
  ASSERT_TRUE(backend_->store("k", "SECRET"));
  EXPECT_EQ(service_->values.at("k"), "SECRET");
  EXPECT_TRUE(file_->values.empty());
  EXPECT_EQ(backend_->choice(), FallbackBackend::Choice::Preferred);
  EXPECT_TRUE(notes_.empty());
}

// The service answers but has no such key, so the lookup takes the value from the file, stores it
// in the service and removes it from the file.
TEST_F(FallbackBackendTest, SecretLeftInTheFileMovesIntoTheService) {
  file_->values["k"] = "SECRET";
  EXPECT_EQ(backend_->lookup("k").value(), "SECRET");
  EXPECT_EQ(service_->values.at("k"), "SECRET");
  EXPECT_TRUE(file_->values.empty());
}

TEST_F(FallbackBackendTest, FailuresOfAServiceThatIsThereAreErrorsNotFallbacks) {
  struct Case {
    std::string name;
    bool answeredBefore;
    SecretBackendError error;
  };
  const std::vector<Case> cases = {{"refused at first contact", false, kRefused},
                                   {"gone after answering", true, kNoService},
                                   {"refused after answering", true, kRefused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The choice of a place lasts as long as the backend does, so each case needs a new one.
    Rig fresh;
    if (c.answeredBefore) {
      // This lookup finds nothing, yet it succeeds, and that is enough to settle on the service. A
      // service that disappears afterwards is then an error and no reason to turn to the file.
      ASSERT_TRUE(fresh.backend_->lookup("other"));
    }
    fresh.service_->failWith = c.error;
    auto stored = fresh.backend_->store("k", "SECRET");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().text, c.error.text);
    EXPECT_TRUE(fresh.file_->values.empty());
    // Tests only that the file was not chosen, because a refusal at first contact need not settle
    // the choice.
    EXPECT_NE(fresh.backend_->choice(), FallbackBackend::Choice::File);
  }
}

}  // namespace
}  // namespace gbx::platform
