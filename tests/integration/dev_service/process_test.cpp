// The dev service as scripts/run starts it: a process that prints where it
// listens and the demo account, serves, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <regex>
#include <thread>

#include "e2e/shell/spawned_process.hpp"
#include "support/temp_dir.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

// Waits (in real time: the child is a real process) until its output holds text.
std::string waitForOutput(const std::filesystem::path& file, const std::string& text, SpawnedProcess& child) {
  // 200 rounds of 50 ms give the child about ten seconds. The loop also ends when the child exits,
  // so a failed start does not use up the whole wait. The caller must therefore check that the
  // text is really there.
  for (int i = 0; i < 200; ++i) {
    std::string out = readText(file);
    if (out.find(text) != std::string::npos || child.exited()) {
      return out;
    }
    std::this_thread::sleep_for(50ms);
  }
  return readText(file);
}

// Picks one value out of the banner: from a line "  plan   past_due" the name "plan" gives
// "past_due". The value ends at the first white space, and a name that is not found gives an empty
// string. The name goes into the pattern unescaped, so it must hold no regex characters.
std::string field(const std::string& banner, const std::string& name) {
  std::smatch match;
  const std::regex line("  " + name + " +(\\S+)");
  return std::regex_search(banner, match, line) ? match[1].str() : std::string();
}

TEST(DevServiceProcess, PrintsWhereItListensServesAndStopsOnSigterm) {
  TempDir dir;
  // Port 0 lets the system choose free ports, so the test cannot clash with another program. The
  // options come both as "--name=value" and as two arguments, which covers both ways of writing
  // them.
  SpawnedProcess child({GBX_DEV_SERVICE_EXE, "--api-port=0", "--auth-port", "0", "--data-dir",
                        (dir / "state").string(), "--plan=past_due"},
                       {}, dir / "out.txt", dir / "err.txt");
  const std::string banner = waitForOutput(dir / "out.txt", "Stop with Ctrl+C", child);
  // Everything below is read out of the banner, so the test stops here without it and shows what
  // the child wrote to its error output.
  ASSERT_NE(banner.find("Stop with Ctrl+C"), std::string::npos) << banner << readText(dir / "err.txt");
  EXPECT_EQ(field(banner, "demo account"), "demo@example.com");
  EXPECT_EQ(field(banner, "plan"), "past_due");
  const std::string password = field(banner, "password");
  // A missing line would give an empty string, which every text contains. The length check
  // therefore also keeps the later search of the log for the password meaningful.
  EXPECT_GE(password.size(), 16U);
  const std::string api = field(banner, "API");
  const std::string auth = field(banner, "auth");
  ASSERT_TRUE(api.starts_with("http://127.0.0.1:")) << banner;
  ASSERT_TRUE(auth.starts_with("http://127.0.0.1:") && auth.ends_with("/auth/v1")) << banner;

  httplib::Client apiClient(api);
  const auto health = apiClient.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_NE(health->body.find("glimmerbox-dev-service"), std::string::npos);
  httplib::Client authClient(auth.substr(0, auth.size() - 8));
  const auto authHealth = authClient.Get("/auth/v1/health");
  ASSERT_TRUE(authHealth);
  EXPECT_EQ(authHealth->status, 200);

  child.stop();
  EXPECT_EQ(child.exitCode(), 0);
  // A process ended outright by the signal could not write this line, so it shows that the service
  // shut down in order.
  EXPECT_NE(readText(dir / "err.txt").find("glimmerbox-dev-service: stopped"), std::string::npos);
  // Nothing secret reaches the log of requests.
  EXPECT_EQ(readText(dir / "err.txt").find(password), std::string::npos);

  // The account stays with the folder and can be printed without serving.
  SpawnedProcess print({GBX_DEV_SERVICE_EXE, "--print-account", "--data-dir", (dir / "state").string()}, {},
                       dir / "print.txt");
  // Ending by itself within the time shows that this mode does not go on to serve.
  ASSERT_TRUE(print.waitFor(10s));
  EXPECT_EQ(print.exitCode(), 0);
  EXPECT_EQ(field(readText(dir / "print.txt"), "password"), password);
}

TEST(DevServiceProcess, BadOptionsAndATakenPortEndWithAClearError) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // Mistakes in the options end with code 2, while a failure to listen, tested below, ends with 1.
  // 70000 is over the highest port, 65535.
  const std::vector<Case> cases = {
      {{"--plan=gold"}, 2, "--plan takes active, trial, past_due or blocked, not \"gold\""},
      {{"--api-port=70000"}, 2, "--api-port takes a port number from 0 to 65535"},
      {{"--frobnicate"}, 2, "unknown option \"--frobnicate\" (see --help)"},
      {{"--data-dir"}, 2, "--data-dir needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> argv{GBX_DEV_SERVICE_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SpawnedProcess child(argv, {}, {}, dir / "err.txt");
    ASSERT_TRUE(child.waitFor(10s));
    EXPECT_EQ(child.exitCode(), c.code);
    // The whole output is compared, so the message must be the only thing written.
    EXPECT_EQ(readText(dir / "err.txt"), "glimmerbox-dev-service: " + c.message + "\n");
  }

  // A port another program holds.
  httplib::Server holder;
  // Binding is enough to occupy the port, though nothing is served on it. The holder has to live
  // until the child has tried and failed.
  const int port = holder.bind_to_any_port("127.0.0.1");
  SpawnedProcess child({GBX_DEV_SERVICE_EXE, "--api-port=" + std::to_string(port), "--auth-port=0",
                        "--data-dir", (dir / "state").string()},
                       {}, {}, dir / "err.txt");
  ASSERT_TRUE(child.waitFor(10s));
  EXPECT_EQ(child.exitCode(), 1);
  EXPECT_NE(readText(dir / "err.txt").find("cannot listen on 127.0.0.1:" + std::to_string(port)),
            std::string::npos);
}

}  // namespace
}  // namespace gbx::test
