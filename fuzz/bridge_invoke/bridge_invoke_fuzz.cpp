// The bridge as the page calls it: a command name and its JSON arguments, run
// through the real commands and their decoders (the shell's, the screenshot
// listing's and the watcher's; the sign-in listener's takes no arguments and
// opens a socket, so it is left out). Input: the name on the first line, the
// arguments' JSON text after it. Every call gets exactly one answer, and every
// failure text can go back to the page as JSON text.
#include <cstdlib>
#include <fstream>

#include "core/text.hpp"
#include "core/virtual_loop.hpp"
#include "harness/fuzz_input.hpp"
#include "harness/scratch_dir.hpp"
#include "host/bridge/args.hpp"
#include "host/bridge/bridge.hpp"
#include "host/commands/shell_commands.hpp"
#include "host/discovery/discovery_commands.hpp"
#include "host/watcher/watcher_commands.hpp"

namespace {

using namespace gbx;

class QuietApp final : public host::AppControl {
 public:
  void requestExit(int /*code*/) override {}
  void showMainWindow() override {}
};

class QuietOpener final : public platform::Opener {
 public:
  std::expected<void, std::string> open(std::string_view /*url*/) override { return {}; }
  std::expected<void, std::string> openFolder(const std::string& /*directory*/) override { return {}; }
};

// A home folder with a Desktop holding a few screenshots, so the listing has work.
const std::filesystem::path& fakeHome() {
  static fuzz::ScratchDir scratch("bridge-home");
  static const std::filesystem::path home = [] {
    const auto& dir = scratch.fresh();
    std::filesystem::create_directories(dir / "Desktop");
    for (const char* name : {"Screenshot 1.png", "screenshot 2.JPG", "notes.txt", ".Screenshot hidden.png"}) {
      std::ofstream(dir / "Desktop" / name) << "x";
    }
    return dir;
  }();
  return home;
}

struct Host {
  core::VirtualLoop loop;
  host::Bridge bridge{loop};
  host::SharedState state;
  QuietApp app;
  QuietOpener opener;

  Host() {
    host::register_shell_commands(bridge, state, app, opener, "https://glimmerbox.example/");
    host::register_discovery_commands(bridge);
    host::WatcherCommandOptions watcher;
    watcher.folders = [] { return std::vector<std::filesystem::path>{}; };  // never starts a thread
    host::register_watcher_commands(bridge, state, std::move(watcher));
  }
};

void checkAnswerText(const host::CommandResult& result) {
  if (!result) {
    fuzz::check(core::isValidUtf8(result.error()), "a command's failure text is not UTF-8");
  } else {
    (void)result->dump();  // throws (and so fails the run) on text that is not UTF-8
  }
}

// The decoders on every key of the arguments, and on one they lack: each gives a
// value or the bridge's failure text, and agrees with the value's JSON type.
void decodeEveryKey(const std::string& command, const Json& args) {
  const host::Args decoded(command, args);
  std::vector<std::string> keys{"enabled", "maxItems"};
  if (args.is_object()) {
    for (const auto& [key, value] : args.items()) {
      keys.push_back(key);
    }
  }
  for (const std::string& key : keys) {
    const Json* value = args.is_object() && args.contains(key) ? &args.at(key) : nullptr;
    const auto flag = decoded.requiredBool(key);
    fuzz::check(flag.has_value() == (value != nullptr && value->is_boolean()), "requiredBool disagrees");
    const auto text = decoded.requiredString(key);
    fuzz::check(text.has_value() == (value != nullptr && value->is_string()), "requiredString disagrees");
    const auto count = decoded.requiredU64(key);
    const bool isU64 = value != nullptr && (value->is_number_unsigned() ||
                                            (value->is_number_integer() && value->get<std::int64_t>() >= 0));
    fuzz::check(count.has_value() == isU64, "requiredU64 disagrees");
    const auto optional = decoded.optionalU64(key);
    fuzz::check(optional.has_value() == (args.is_object() && (value == nullptr || value->is_null() || isU64)),
                "optionalU64 disagrees");
    for (const auto* failure : {flag ? nullptr : &flag.error(), text ? nullptr : &text.error(),
                                count ? nullptr : &count.error(), optional ? nullptr : &optional.error()}) {
      fuzz::check(failure == nullptr || core::isValidUtf8(*failure), "a decoder's failure text is not UTF-8");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  ::setenv("HOME", fakeHome().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (fakeHome() / ".config").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const std::size_t newline = text.find('\n');
  const std::string command(text.substr(0, newline));
  const Json args = newline == std::string_view::npos
                        ? Json::object()
                        : Json::parse(text.substr(newline + 1), nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !core::isValidUtf8(command)) {
    return 0;  // the page's calls are JSON: names and arguments are always valid text
  }
  Host host;
  checkAnswerText(host.bridge.invoke(command, args));
  // A second call sees the state the first left (the watcher's, the flag's).
  checkAnswerText(host.bridge.invoke(command, args));
  decodeEveryKey(command, args);
  return 0;
}
