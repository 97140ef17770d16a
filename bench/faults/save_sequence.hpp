#pragma once
// The numbered saves the store saver makes, and what each store holds after save
// k of them, so that whoever kills the saver can tell the old content from the new.
//
// Ledger save n marks "Screenshot <n mod entries>.png" failed with the text
// "v<n>"; preferences save n sets key n mod 5 to whether n / 5 is odd, so that
// every save changes the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::bench {

inline constexpr std::string_view kSaverDesktop = "/home/ada/Desktop";

[[nodiscard]] std::string ledgerPathFor(std::int64_t n, std::int64_t entries);
[[nodiscard]] std::string ledgerErrorFor(std::int64_t n);
[[nodiscard]] std::string_view preferenceKeyFor(std::int64_t n);
[[nodiscard]] bool preferenceValueFor(std::int64_t n);

// Whether the ledger's byPath (as upload-history.json holds it) is the one after
// ledger save k; "" when it is, else what differs.
[[nodiscard]] std::string ledgerMismatch(const Json& byPath, std::int64_t k, std::int64_t entries);
// The same for preferences.json's five keys after preferences save k.
[[nodiscard]] std::string preferencesMismatch(const Json& stored, std::int64_t k);

}  // namespace gbx::bench
