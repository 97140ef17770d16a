#pragma once
// Which process holds a local TCP port, as far as /proc tells: the sockets
// bound to the port on the loopback or the wildcard address (the ones that keep
// 127.0.0.1 from being bound), and a process with one of them among its open
// files. Only the user's own processes can be looked into, so the answer is
// often "not known".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace gbx::host {

struct PortOwner {
  int pid = 0;
  std::string name;  // the process's command name (/proc/<pid>/comm)
};

[[nodiscard]] std::optional<PortOwner> find_port_owner(std::uint16_t port,
                                                       const std::filesystem::path& procRoot = "/proc");

}  // namespace gbx::host
