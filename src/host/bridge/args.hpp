#pragma once
// Decoding of command arguments with the bridge's exact failure texts:
//   invalid args `maxItems` for command `list_recent_screenshots`: invalid value: integer `-1`, expected u64
//   invalid args `enabled` for command `set_hide_to_tray_on_close`: command set_hide_to_tray_on_close missing
//   required key enabled
// The decoder's descriptions follow serde's wording, which the page already knows.
// Arguments that are not a JSON object (an array, a string, null) fail at the
// first key the command decodes:
//   invalid args `enabled` for command `set_hide_to_tray_on_close`: invalid type: sequence, expected a map
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::host {

class Args {
 public:
  // args is the call's whole argument value, as the page sent it.
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  // A required boolean / string / unsigned integer.
  [[nodiscard]] std::expected<bool, std::string> requiredBool(std::string_view key) const;
  [[nodiscard]] std::expected<std::string, std::string> requiredString(std::string_view key) const;
  [[nodiscard]] std::expected<std::uint64_t, std::string> requiredU64(std::string_view key) const;

  // An optional unsigned integer: absent or null gives nullopt.
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> optionalU64(
      std::string_view key) const;

 private:
  // The key's value, nullptr when absent; an error when args is not an object.
  [[nodiscard]] std::expected<const Json*, std::string> find(std::string_view key) const;
  // As find, but an absent key is the missing-required-key error.
  [[nodiscard]] std::expected<const Json*, std::string> present(std::string_view key) const;
  [[nodiscard]] std::string invalid(std::string_view key, std::string_view description) const;
  [[nodiscard]] std::string missing(std::string_view key) const;

  std::string_view command_;
  const Json& args_;
};

// serde's name for an unexpected JSON value: "string \"x\"", "integer `5`",
// "floating point `2.5`", "boolean `true`", "null", "map", "sequence".
[[nodiscard]] std::string describeUnexpected(const Json& value);

}  // namespace gbx::host
