/*
 * Turns the command line into a ServiceOptions, starting from defaults the caller supplies, and
 * holds the helpers that work out those defaults: a port from a configured url and a data folder
 * from the environment. parseOptions handles the plain flags itself and looks the others up in the
 * valueOptions table, whose setters check a value, store it or return a complaint. The first
 * complaint ends the parse, and checks that span several options run after the loop. The
 * environment values come in as arguments, so nothing here reads the environment itself.
 */
#include "dev-service/service/service_options.hpp"

#include <charconv>
#include <functional>
#include <map>

namespace gbx::devservice {
namespace {

// The whole text has to be a decimal number within [low, high]. Comparing end with the end of the
// text refuses "80x", from_chars itself refuses leading blanks and a '+', and a number too big for
// 64 bits comes back as an error instead of wrapping.
std::optional<std::int64_t> number(std::string_view text, std::int64_t low, std::int64_t high) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

using Setter = std::function<std::optional<std::string>(ServiceOptions&, const std::string&)>;

// Each option that takes a value: what it sets, or the complaint about the value.
const std::map<std::string, Setter, std::less<>>& valueOptions() {
  // Built on the first call and shared by later ones. A new option that takes a value needs an
  // entry here and a line in usageText; parseOptions finds it without a change.
  static const std::map<std::string, Setter, std::less<>> options = {
      {"--api-port",
       [](ServiceOptions& o, const std::string& v) -> std::optional<std::string> {
         // 0 is valid here and asks for a free port, whereas loopbackPort starts at 1 because it
         // reads the port of an existing address.
         const auto port = number(v, 0, 65535);
         if (!port) {
           return "--api-port takes a port number from 0 to 65535";
         }
         o.apiPort = static_cast<int>(*port);
         return std::nullopt;
       }},
      {"--auth-port",
       [](ServiceOptions& o, const std::string& v) -> std::optional<std::string> {
         const auto port = number(v, 0, 65535);
         if (!port) {
           return "--auth-port takes a port number from 0 to 65535";
         }
         o.authPort = static_cast<int>(*port);
         return std::nullopt;
       }},
      {"--data-dir",
       [](ServiceOptions& o, const std::string& v) -> std::optional<std::string> {
         if (v.empty()) {
           return "--data-dir takes a folder";
         }
         // A relative folder is resolved against the working directory at this moment, so a later
         // change of directory does not move it.
         o.dataDir = std::filesystem::absolute(v);
         return std::nullopt;
       }},
      {"--plan",
       [](ServiceOptions& o, const std::string& v) -> std::optional<std::string> {
         const auto plan = parsePlan(v);
         if (!plan) {
           return "--plan takes active, trial, past_due or blocked, not \"" + v + "\"";
         }
         o.plan = *plan;
         return std::nullopt;
       }},
      {"--limit",
       [](ServiceOptions& o, const std::string& v) -> std::optional<std::string> {
         const auto limit = number(v, 0, 1'000'000);
         if (!limit) {
           return "--limit takes a number of uploads from 0 to 1000000";
         }
         o.uploadLimit = static_cast<int>(*limit);
         return std::nullopt;
       }},
      {"--token-seconds",
       [](ServiceOptions& o, const std::string& v) -> std::optional<std::string> {
         // The upper bound is seven days: 7 * 24 * 3600 = 604800, the number the complaint quotes,
         // so the two have to change together.
         const auto seconds = number(v, 10, std::int64_t{7} * 24 * 3600);
         if (!seconds) {
           return "--token-seconds takes a lifetime from 10 to 604800 seconds";
         }
         o.accessTokenSeconds = *seconds;
         return std::nullopt;
       }},
      {"--anon-key",
       [](ServiceOptions& o, const std::string& v) -> std::optional<std::string> {
         if (v.empty()) {
           return "--anon-key takes the key";
         }
         o.anonKey = v;
         return std::nullopt;
       }},
  };
  return options;
}

}  // namespace

// Arguments are taken from left to right and setters overwrite, so of two --limit options the last
// one counts. A flag is recognised only as the exact word: "--reset=1" falls through to the table
// and is reported as unknown.
std::expected<ServiceOptions, std::string> parseOptions(const std::vector<std::string>& args,
                                                        const OptionDefaults& defaults) {
  ServiceOptions options;
  options.apiPort = defaults.apiPort;
  options.authPort = defaults.authPort;
  options.dataDir = defaults.dataDir;
  options.anonKey = defaults.anonKey;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--reset") {
      options.reset = true;
      continue;
    }
    if (arg == "--print-account") {
      options.printAccount = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    // The split is at the first '=', so a value may contain more of them: "--anon-key=ab==" gives
    // the value "ab==". Without any '=', find returns npos and substr yields the whole argument as
    // the name.
    const auto equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const auto option = valueOptions().find(name);
    if (option == valueOptions().end()) {
      return std::unexpected("unknown option \"" + arg + "\" (see --help)");
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "--plan --reset" is a complaint
      // about the plan "--reset". The increment keeps the loop from reading the value as an
      // option.
      value = args[++i];
    } else {
      return std::unexpected(name + " needs a value");
    }
    if (auto complaint = option->second(options, value)) {
      return std::unexpected(*complaint);
    }
  }
  // Checked after the loop because --data-dir can fill in what the defaults left empty.
  if (options.dataDir.empty()) {
    return std::unexpected(std::string("no data folder: set HOME or XDG_STATE_HOME, or give --data-dir"));
  }
  // Two zeros are allowed, since each then asks for a free port of its own.
  if (options.apiPort != 0 && options.apiPort == options.authPort) {
    return std::unexpected(std::string("--api-port and --auth-port must differ"));
  }
  return options;
}

// Ports and data folder are printed from the same defaults parseOptions starts from. The other
// defaults are written into the text and have to be kept in step by hand.
std::string usageText(const OptionDefaults& defaults) {
  return "usage: glimmerbox-dev-service [options]\n"
         "\n"
         "Serves the Glimmerbox API and the auth service on 127.0.0.1 for development.\n"
         "\n"
         "  --api-port=N        API and gallery port (default " +
         std::to_string(defaults.apiPort) +
         "; 0 picks a free one)\n"
         "  --auth-port=N       auth service port (default " +
         std::to_string(defaults.authPort) +
         "; 0 picks a free one)\n"
         "  --data-dir=DIR      data folder (default " +
         defaults.dataDir.string() +
         ")\n"
         "  --plan=NAME         active, trial, past_due or blocked (default active)\n"
         "  --limit=N           uploads per month (default 100, 10 on trial)\n"
         "  --token-seconds=N   access-token lifetime (default 3600)\n"
         "  --anon-key=KEY      the public key clients must send (default: the one the program is built "
         "with)\n"
         "  --reset             start from an empty data folder: new secret, new demo password, no uploads\n"
         "  --print-account     print the demo account of the data folder and stop\n"
         "  --help              this text\n";
}

std::optional<int> loopbackPort(std::string_view url) {
  for (const std::string_view prefix : {"http://127.0.0.1:", "http://localhost:"}) {
    if (url.starts_with(prefix)) {
      std::string_view rest = url.substr(prefix.size());
      if (rest.ends_with('/')) {
        rest.remove_suffix(1);
      }
      const auto port = number(rest, 1, 65535);
      return port ? std::optional<int>(static_cast<int>(*port)) : std::nullopt;
    }
  }
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> defaultDataFolder(const char* xdgStateHome,
                                                                    const char* home) {
  constexpr const char* kName = "glimmerbox-dev-service";
  // The null test has to come first, as a path cannot be built from a null pointer. An empty or
  // relative value counts as unset and falls through to HOME.
  if (xdgStateHome != nullptr && std::filesystem::path(xdgStateHome).is_absolute()) {
    return std::filesystem::path(xdgStateHome) / kName;
  }
  if (home != nullptr && std::filesystem::path(home).is_absolute()) {
    return std::filesystem::path(home) / ".local" / "state" / kName;
  }
  return std::unexpected(std::string("neither XDG_STATE_HOME nor HOME is an absolute path"));
}

}  // namespace gbx::devservice
