// Who holds a port: read from a /proc laid out by the test, and from the real
// /proc for a port this test process holds.
#include "host/oauth/port_owner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "loopback_client.hpp"
#include "support/temp_dir.hpp"

namespace gbx::host::test {
namespace {

namespace fs = std::filesystem;

// The tables start with this title row, so socket rows begin on the second line, as in the
// kernel's own files.
constexpr const char* kTitles =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One socket line of /proc/net/tcp{,6}.
std::string socketLine(const std::string& local, const std::string& state, const std::string& inode) {
  // The inode is the tenth column when split on blanks, since the queue sizes and the timer pairs
  // are each joined by a colon. A changed column count here would no longer match the kernel's
  // layout.
  return "   0: " + local + " 00000000:0000 " + state +
         " 00000000:00000000 00:00000000 00000000  1000        0 " + inode +
         " 1 0000000000000000 100 0 0 10 0\n";
}

// Lays out the parts of /proc that the lookup needs: socket tables under net, and for each process
// a comm file and an fd folder of links. A socket row and its process are tied together only by
// the inode number, as in "socket:[111]".
class FakeProc {
 public:
  void table(const std::string& name, const std::string& lines) {
    fs::create_directories(root() / "net");
    std::ofstream(root() / "net" / name) << kTitles << lines;
  }
  void process(int pid, const std::string& comm, const std::vector<std::string>& fdTargets) {
    const fs::path dir = root() / std::to_string(pid);
    fs::create_directories(dir / "fd");
    std::ofstream(dir / "comm") << comm << "\n";
    int fd = 3;
    for (const auto& target : fdTargets) {
      // The targets do not exist as files; creating a dangling link is allowed, and its text is
      // what carries the inode. Numbering starts at 3, after the standard streams.
      fs::create_symlink(target, dir / "fd" / std::to_string(fd++));
    }
  }
  [[nodiscard]] fs::path root() const { return dir_.path() / "proc"; }

 private:
  gbx::test::TempDir dir_;
};

TEST(PortOwner, TheProcessWithTheListeningSocketOnLoopbackOrAnyAddress) {
  struct Case {
    const char* name;
    std::string tcp;
    std::string tcp6;
    std::optional<int> pid;
  };
  // 38965 is 9835 in hex; 38966 is 9836.
  const Case cases[] = {
      {"loopback", socketLine("0100007F:9835", "0A", "111"), "", 200},
      {"any address", socketLine("00000000:9835", "0A", "111"), "", 200},
      {"IPv6 any", "", socketLine("00000000000000000000000000000000:9835", "0A", "111"), 200},
      {"another port", socketLine("0100007F:9836", "0A", "111"), "", std::nullopt},
      {"another address", socketLine("0101A8C0:9835", "0A", "111"), "", std::nullopt},
      {"the listener rather than a connection",
       socketLine("0100007F:9835", "01", "222") + socketLine("0100007F:9835", "0A", "111"), "", 200},
      {"a socket nobody can be found for", socketLine("0100007F:9835", "0A", "999"), "", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeProc proc;
    proc.table("tcp", c.tcp);
    proc.table("tcp6", c.tcp6);
    proc.process(100, "bash", {"/dev/null", "socket:[222]"});
    proc.process(200, "python3", {"pipe:[5]", "socket:[111]"});
    fs::create_directories(proc.root() / "self");  // not a process number
    const auto owner = find_port_owner(38965, proc.root());
    // Stopping on a mismatch keeps the dereference of c.pid below valid, because past this point
    // both optionals are set or both are empty.
    ASSERT_EQ(owner.has_value(), c.pid.has_value()) << c.name;
    if (owner) {
      EXPECT_EQ(owner->pid, *c.pid) << c.name;
      EXPECT_EQ(owner->name, *c.pid == 200 ? "python3" : "bash") << c.name;
    }
  }
}

TEST(PortOwner, NothingIsKnownWithoutTheTables) {
  gbx::test::TempDir empty;
  EXPECT_FALSE(find_port_owner(38965, empty.path()).has_value());
}

TEST(PortOwner, FindsThisProcessHoldingARealPort) {
  // The holder must stay alive through the lookup, since the port is found through its open
  // listening socket.
  const PortHolder taken(0);
  std::ifstream in("/proc/self/comm");
  std::string comm;
  std::getline(in, comm);
  const auto owner = find_port_owner(taken.port());
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->pid, ::getpid());
  EXPECT_EQ(owner->name, comm);
}

}  // namespace
}  // namespace gbx::host::test
