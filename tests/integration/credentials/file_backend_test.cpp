// The private file that keeps secrets when no Secret Service answers.
#include "platform/credentials/file_backend.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace gbx::platform {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777U;
}

class FileBackendTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path file_ = dir_ / "data" / "auth-session.json";
  FileBackend backend_{file_};
};

TEST_F(FileBackendTest, ValuesRoundTripPerKeyInAnOwnerOnlyJsonObject) {
  EXPECT_EQ(backend_.lookup("sb-x-auth-token").value(), std::nullopt);
  ASSERT_TRUE(backend_.store("sb-x-auth-token", R"({"access_token":"a.b.c"})"));
  ASSERT_TRUE(backend_.store("sb-x-auth-token-code-verifier", "verifier"));
  ASSERT_TRUE(backend_.store("sb-x-auth-token", R"({"access_token":"d.e.f"})"));
  EXPECT_EQ(backend_.lookup("sb-x-auth-token").value(), R"({"access_token":"d.e.f"})");
  EXPECT_EQ(backend_.lookup("sb-x-auth-token-code-verifier").value(), "verifier");

  EXPECT_EQ(Json::parse(readFile(file_)), (Json{{"sb-x-auth-token", R"({"access_token":"d.e.f"})"},
                                                {"sb-x-auth-token-code-verifier", "verifier"}}));
  EXPECT_EQ(modeOf(file_), 0600U);
  EXPECT_EQ(modeOf(file_.parent_path()), 0700U);
  // Only the file itself is left: no temporary files beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(FileBackendTest, ClearRemovesOneKeyAndTheFileWithItsLastKey) {
  ASSERT_TRUE(backend_.store("a", "1"));
  ASSERT_TRUE(backend_.store("b", "2"));
  ASSERT_TRUE(backend_.clear("a"));
  EXPECT_EQ(backend_.lookup("a").value(), std::nullopt);
  EXPECT_EQ(backend_.lookup("b").value(), "2");
  ASSERT_TRUE(backend_.clear("b"));
  EXPECT_FALSE(fs::exists(file_));
  // Clearing what is not there neither fails nor creates a file.
  ASSERT_TRUE(backend_.clear("b"));
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(FileBackendTest, AFileOpenToOthersIsReplacedByAnOwnerOnlyOne) {
  fs::create_directories(file_.parent_path());
  writeFile(file_, R"({"a":"1"})");
  fs::permissions(file_, fs::perms(0644));
  ASSERT_TRUE(backend_.store("b", "2"));
  EXPECT_EQ(modeOf(file_), 0600U);
  EXPECT_EQ(backend_.lookup("a").value(), "1");
}

TEST_F(FileBackendTest, UnreadableFileIsReportedWithoutItsContentAndKeptAsideOnWrite) {
  fs::create_directories(file_.parent_path());
  for (const std::string& content : {std::string(R"({"sb-x-auth-token":"{\"access_token\":\"eyJSECRETTOKEN)"),
                                     std::string(R"(["eyJSECRETTOKEN"])"), std::string("eyJSECRETTOKEN")}) {
    SCOPED_TRACE(content);
    writeFile(file_, content);
    auto found = backend_.lookup("sb-x-auth-token");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text, "auth-session.json is not a JSON object");
    EXPECT_EQ(found.error().text.find("SECRET"), std::string::npos);

    ASSERT_TRUE(backend_.store("sb-x-auth-token", "fresh"));
    EXPECT_EQ(backend_.lookup("sb-x-auth-token").value(), "fresh");
    // The unreadable file is kept, never silently lost.
    EXPECT_EQ(readFile(file_.string() + ".unreadable"), content);
  }
}

TEST_F(FileBackendTest, ValueThatIsNotTextIsAnError) {
  fs::create_directories(file_.parent_path());
  writeFile(file_, R"({"k":{"nested":true}})");
  auto found = backend_.lookup("k");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text, "auth-session.json holds a value that is not text");
}

TEST_F(FileBackendTest, WriteFailureIsReportedAndKeepsTheOldFile) {
  // A data "directory" that is a plain file cannot hold the secret file.
  writeFile(dir_ / "blocked", "not a folder");
  FileBackend blocked(dir_ / "blocked" / "auth-session.json");
  auto stored = blocked.store("k", "SECRETVALUE");
  ASSERT_FALSE(stored);
  EXPECT_FALSE(stored.error().unreachable);
  EXPECT_EQ(stored.error().text.find("SECRETVALUE"), std::string::npos);
  EXPECT_EQ(readFile(dir_ / "blocked"), "not a folder");
}

}  // namespace
}  // namespace gbx::platform
