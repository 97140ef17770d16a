/*
 * Reads one named argument at a time out of a command's JSON and turns each failure into text that
 * names the key and the command. A typed reader looks up the key, checks the JSON type and then
 * converts the value; an error from the lookup passes through unchanged. Nothing is consumed or
 * cached, so keys may be read in any order and more than once.
 */
#include "host/bridge/args.hpp"

#include <cmath>
#include <sstream>

namespace gbx::host {
namespace {

// Whole numbers keep a ".0" so that the text still shows a float: 3.0 gives "3.0", while 2.5 goes
// to dump() and gives "2.5". The 1e16 limit keeps the cast well inside the range of long long.
std::string formatFloat(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e16) {
    std::ostringstream out;
    out.precision(17);
    out << static_cast<long long>(v) << ".0";
    return out.str();
  }
  Json j = v;
  return j.dump();
}

}  // namespace

std::string describeUnexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Separate from the signed case so that values above the int64 maximum print correctly.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + formatFloat(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::expected<const Json*, std::string> Args::find(std::string_view key) const {
  if (!args_.is_object()) {
    // A command that takes arguments needs them as named keys; the first key it
    // decodes reports what it got instead.
    return std::unexpected(invalid(key, "invalid type: " + describeUnexpected(args_) + ", expected a map"));
  }
  // The pointer refers into the caller's JSON, so it is good only while that value lives.
  auto it = args_.find(std::string(key));
  return it == args_.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, std::string_view description) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(description);
}

std::string Args::missing(std::string_view key) const {
  return invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

std::expected<const Json*, std::string> Args::present(std::string_view key) const {
  auto v = find(key);
  // Only an absent key counts as missing. A key that holds JSON null passes here and is refused by
  // the typed reader, for example with "invalid type: null, expected a boolean".
  if (v && *v == nullptr) {
    return std::unexpected(missing(key));
  }
  return v;
}

std::expected<bool, std::string> Args::requiredBool(std::string_view key) const {
  auto v = present(key);
  if (!v) {
    return std::unexpected(v.error());
  }
  if (!(*v)->is_boolean()) {
    return std::unexpected(invalid(key, "invalid type: " + describeUnexpected(**v) + ", expected a boolean"));
  }
  return (*v)->get<bool>();
}

std::expected<std::string, std::string> Args::requiredString(std::string_view key) const {
  auto v = present(key);
  if (!v) {
    return std::unexpected(v.error());
  }
  if (!(*v)->is_string()) {
    return std::unexpected(invalid(key, "invalid type: " + describeUnexpected(**v) + ", expected a string"));
  }
  return (*v)->get<std::string>();
}

std::expected<std::uint64_t, std::string> Args::requiredU64(std::string_view key) const {
  auto v = present(key);
  if (!v) {
    return std::unexpected(v.error());
  }
  const Json& value = **v;
  // The unsigned form is tested first because is_number_integer() is true for it too, and a value
  // above the int64 maximum would not survive the signed read below.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  // Only negative integers are left here: -1 has the right type but a wrong value, while 5.0 falls
  // through and fails as the type floating point `5.0`.
  if (value.is_number_integer()) {
    return std::unexpected(invalid(key, "invalid value: " + describeUnexpected(value) + ", expected u64"));
  }
  return std::unexpected(invalid(key, "invalid type: " + describeUnexpected(value) + ", expected u64"));
}

std::expected<std::optional<std::uint64_t>, std::string> Args::optionalU64(std::string_view key) const {
  auto v = find(key);
  if (!v) {
    return std::unexpected(v.error());
  }
  if (*v == nullptr || (*v)->is_null()) {
    return std::optional<std::uint64_t>{};
  }
  // The key is known to be present by now, so this can fail only on its value.
  auto n = requiredU64(key);
  if (!n) {
    return std::unexpected(n.error());
  }
  return std::optional<std::uint64_t>{*n};
}

}  // namespace gbx::host
