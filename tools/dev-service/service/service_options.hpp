#pragma once
// The dev service's command line. Defaults: the ports and the anonymous key the
// program was built with, and the data folder under $XDG_STATE_HOME.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev-service/service/plan.hpp"

namespace gbx::devservice {

struct OptionDefaults {
  int apiPort = 0;
  int authPort = 0;
  std::filesystem::path dataDir;
  std::string anonKey;
};

struct ServiceOptions {
  int apiPort = 0;  // 0: a free port, printed at start
  int authPort = 0;
  std::filesystem::path dataDir;
  bool reset = false;
  Plan plan = Plan::Active;
  std::optional<int> uploadLimit;  // per period; the plan's own when absent
  std::int64_t accessTokenSeconds = 3600;
  std::string anonKey;
  bool printAccount = false;  // print the demo account and stop
  bool help = false;
};

// Options as "--name=value" or "--name value". Unknown options, missing or bad
// values are errors with a text that names them.
[[nodiscard]] std::expected<ServiceOptions, std::string> parseOptions(const std::vector<std::string>& args,
                                                                      const OptionDefaults& defaults);
[[nodiscard]] std::string usageText(const OptionDefaults& defaults);

// The port of "http://127.0.0.1:<port>" or "http://localhost:<port>", else nullopt.
[[nodiscard]] std::optional<int> loopbackPort(std::string_view url);

// $XDG_STATE_HOME/glimmerbox-dev-service when that is an absolute path, else
// $HOME/.local/state/glimmerbox-dev-service; an error when neither is usable.
[[nodiscard]] std::expected<std::filesystem::path, std::string> defaultDataFolder(const char* xdgStateHome,
                                                                                  const char* home);

}  // namespace gbx::devservice
