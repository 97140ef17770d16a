/*
 * Opens the folder that holds the dev service's state and hands out the two values kept there as
 * small files, the signing secret and the demo account. DataFolder::open first decides whether the
 * folder may be used at all, then empties it on reset, and then makes the folder, its uploads
 * subfolder and the marker. jwtSecret and demoAccount both go through loadOrCreate, so the first
 * call writes a random value and later calls, also after a restart, read the same one back.
 */
#include "dev-service/service/data_folder.hpp"

#include <functional>
#include <system_error>

#include "core/json.hpp"
#include "dev-service/stand_in/tokens.hpp"
#include "platform/store/durable_file.hpp"

namespace gbx::devservice {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = ".glimmerbox-dev-service";
constexpr const char* kMarkerText = "Data folder of the Glimmerbox dev service (tools/dev-service).\n";

// The file's content, made by make() and written first when the file is missing.
std::expected<std::string, std::string> loadOrCreate(const fs::path& file,
                                                     const std::function<std::string()>& make) {
  // The result has two layers: an error when reading failed, and an empty optional when there is
  // no file. Only the second leads to make(), so a file that cannot be read is reported and not
  // replaced with a new value.
  auto existing = platform::readFileIfPresent(file);
  if (!existing) {
    return std::unexpected(existing.error());
  }
  if (*existing) {
    return std::move(**existing);
  }
  std::string content = make();
  if (auto written = platform::replaceFileDurably(file, content); !written) {
    return std::unexpected(written.error());
  }
  return content;
}

std::expected<DemoAccount, std::string> parseAccount(const std::string& text, const fs::path& file) {
  // With exceptions turned off, bad JSON gives a discarded value. That is not an object, so the
  // test below refuses it together with arrays and missing fields. is_object() has to come first,
  // because value() throws on other types.
  const Json json = Json::parse(text, nullptr, false);
  if (!json.is_object() || !json.value("email", Json()).is_string() ||
      !json.value("password", Json()).is_string()) {
    return std::unexpected(file.string() + " does not hold a demo account; remove it or use --reset");
  }
  return DemoAccount{json["email"].get<std::string>(), json["password"].get<std::string>()};
}

}  // namespace

std::expected<DataFolder, std::string> DataFolder::open(const fs::path& root, bool reset) {
  std::error_code ec;
  const bool exists = fs::exists(root, ec);
  if (exists && !fs::is_directory(root, ec)) {
    return std::unexpected(root.string() + " is not a folder");
  }
  const bool marked = fs::exists(root / kMarker, ec);
  // An empty folder is accepted without a marker. This check stands before the reset, so asking
  // for a reset cannot empty a folder that has content but no marker.
  if (exists && !marked && !fs::is_empty(root, ec)) {
    return std::unexpected("refusing to use " + root.string() +
                           ": it has content and is not a dev service data folder (no " + kMarker +
                           " in it)");
  }
  if (reset && marked) {
    // The marker, the secret and the demo account go too. The steps below put the marker and the
    // uploads folder back, and the next jwtSecret() and demoAccount() calls make new values.
    for (const auto& entry : fs::directory_iterator(root, ec)) {
      fs::remove_all(entry.path(), ec);
      if (ec) {
        return std::unexpected("cannot remove " + entry.path().string() + ": " + ec.message());
      }
    }
  }
  if (auto made = platform::ensureDirectory(root); !made) {
    return std::unexpected(made.error());
  }
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (auto made = platform::ensureDirectory(root / "uploads"); !made) {
    return std::unexpected(made.error());
  }
  if (!fs::exists(root / kMarker, ec)) {
    if (auto written = platform::replaceFileDurably(root / kMarker, kMarkerText); !written) {
      return std::unexpected(written.error());
    }
  }
  return DataFolder(root);
}

std::expected<std::string, std::string> DataFolder::jwtSecret() const {
  auto secret = loadOrCreate(root_ / "jwt-secret", [] { return standin::randomToken(32); });
  // Also catches a file that was edited or cut short: 31 bytes are refused, 32 pass.
  if (secret && secret->size() < 32) {
    return std::unexpected((root_ / "jwt-secret").string() + " is too short to sign with; use --reset");
  }
  return secret;
}

std::expected<DemoAccount, std::string> DataFolder::demoAccount() const {
  const fs::path file = root_ / "demo-account.json";
  auto text = loadOrCreate(file, [] {
    return Json{{"email", kDemoEmail}, {"password", standin::randomToken(12)}}.dump(2) + "\n";
  });
  if (!text) {
    return std::unexpected(text.error());
  }
  return parseAccount(*text, file);
}

std::expected<std::optional<DemoAccount>, std::string> readDemoAccount(const fs::path& root) {
  const fs::path file = root / "demo-account.json";
  auto text = platform::readFileIfPresent(file);
  if (!text) {
    return std::unexpected(text.error());
  }
  if (!*text) {
    return std::optional<DemoAccount>();
  }
  auto account = parseAccount(**text, file);
  if (!account) {
    return std::unexpected(account.error());
  }
  return std::optional<DemoAccount>(std::move(*account));
}

}  // namespace gbx::devservice
