#pragma once
// The upload history's rules over its stored entries: how paths are keyed, what
// an entry's time is, and what pruning keeps. Stored entries are JSON taken as
// they were read, so every reader here copes with missing or odd fields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::ui {

inline constexpr int kHistoryVersion = 1;
inline constexpr std::int64_t kHistoryRetentionMs = 2160LL * 60 * 60 * 1000;  // 90 days
inline constexpr std::size_t kHistoryMaxEntries = 5000;
inline constexpr std::size_t kHistoryErrorMaxUnits = 500;

// The key of a path: the path trimmed as the page's script trims, letter case
// kept, since on Linux "Shot.png" and "shot.png" are two files. Paths differing
// only in surrounding space share one entry. Bytes that are not UTF-8 are read
// as U+FFFD first.
[[nodiscard]] std::string historyKey(std::string_view path);

// A stored byPath with every entry under the key of its own filePath: ledgers
// written by earlier versions keyed paths lower-cased. An entry without a
// filePath text keeps its key. When two entries meet under one key, the newer
// one (by entry time) stays, the one met first on a tie.
[[nodiscard]] Json rekeyedByPath(Json byPath);

// A stored whole number (a time in milliseconds, a count), or nullopt when the
// value is not a number. Fractions are rounded down.
[[nodiscard]] std::optional<std::int64_t> storedInteger(const Json* value);

// A field of a stored entry, or nullptr when the entry is not an object or lacks it.
[[nodiscard]] const Json* entryField(const Json& entry, std::string_view name);

// The entry's time: its uploadedAt when that is a number, else its lastAttemptAt.
[[nodiscard]] std::optional<std::int64_t> entryTime(const Json& entry);

// The entry's status, or an empty view when it has none.
[[nodiscard]] std::string_view entryStatus(const Json& entry);

// The entry's attempt count, or 0 when it has none.
[[nodiscard]] std::int64_t entryAttempts(const Json& entry);

// The count after one more attempt: 1 without an earlier entry. A stored count
// already at the largest number (a huge or fractional value in the file reads as
// that) stays there instead of wrapping round to a negative one.
[[nodiscard]] std::int64_t attemptsAfter(const Json* previous);

// Removes from byPath every entry without a time, with time 0, or older than the
// retention at now, then all but the newest kHistoryMaxEntries. True when any
// entry was removed.
bool pruneEntries(Json& byPath, std::int64_t now);

}  // namespace gbx::ui
