#include "host/oauth/port_owner.hpp"

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace gbx::host {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListenState = "0A";

// Local addresses (as /proc/net/tcp{,6} write them) whose sockets keep 127.0.0.1
// from being bound: IPv4 loopback and any, IPv6 any and IPv4-mapped loopback.
bool blocksLoopback(std::string_view address) {
  return address == "0100007F" || address == "00000000" || address == "00000000000000000000000000000000" ||
         address == "0000000000000000FFFF00000100007F";
}

struct SocketEntry {
  std::string inode;
  bool listening = false;
};

// The sockets of one table bound to port on an address that blocks loopback.
std::vector<SocketEntry> socketsOnPort(const fs::path& table, std::uint16_t port) {
  std::vector<SocketEntry> found;
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column titles
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot;
    std::string local;
    std::string remote;
    std::string state;
    std::string skip;
    std::string inode;
    fields >> slot >> local >> remote >> state;
    for (int i = 0; i < 5; ++i) {
      fields >> skip;  // queues, timer, retransmits, uid, timeout
    }
    fields >> inode;
    const auto colon = local.find(':');
    if (!fields || colon == std::string::npos || inode == "0") {
      continue;
    }
    unsigned value = 0;
    const std::string_view portText = std::string_view(local).substr(colon + 1);
    const auto parsed = std::from_chars(portText.data(), portText.data() + portText.size(), value, 16);
    if (parsed.ec != std::errc() || value != port || !blocksLoopback(local.substr(0, colon))) {
      continue;
    }
    found.push_back(SocketEntry{inode, state == kListenState});
  }
  return found;
}

std::optional<int> pidOf(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  int pid = 0;
  const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (parsed.ec != std::errc() || parsed.ptr != name.data() + name.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

bool holdsOneOf(const fs::path& processDir, const std::set<std::string>& links) {
  std::error_code error;
  // Another user's process cannot be looked into: the iteration fails at once.
  for (fs::directory_iterator fd(processDir / "fd", error); !error && fd != fs::directory_iterator();
       fd.increment(error)) {
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(fd->path(), unreadable);
    if (!unreadable && links.contains(target.string())) {
      return true;
    }
  }
  return false;
}

std::string commandName(const fs::path& processDir) {
  std::ifstream in(processDir / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::optional<PortOwner> find_port_owner(std::uint16_t port, const fs::path& procRoot) {
  std::vector<SocketEntry> sockets = socketsOnPort(procRoot / "net" / "tcp", port);
  for (auto& entry : socketsOnPort(procRoot / "net" / "tcp6", port)) {
    sockets.push_back(std::move(entry));
  }
  // A listening socket is the one that answers; others bound there block the port too.
  std::set<std::string> links;
  for (const bool listening : {true, false}) {
    for (const auto& socket : sockets) {
      if (socket.listening == listening) {
        links.insert("socket:[" + socket.inode + "]");
      }
    }
    if (!links.empty()) {
      break;
    }
  }
  if (links.empty()) {
    return std::nullopt;
  }
  std::error_code error;
  for (fs::directory_iterator process(procRoot, error); !error && process != fs::directory_iterator();
       process.increment(error)) {
    const auto pid = pidOf(*process);
    if (pid && holdsOneOf(process->path(), links)) {
      return PortOwner{*pid, commandName(process->path())};
    }
  }
  return std::nullopt;
}

}  // namespace gbx::host
