/*
 * Reads single fields out of stored history entries and applies the keying, counting and pruning
 * rules on top of them. The readers build on each other: entryField finds a value, storedInteger
 * turns it into a number, and entryTime picks the time that both rekeyedByPath and pruneEntries
 * compare. Nothing is kept between calls; the two functions that change entries work on the JSON
 * handed to them.
 */
#include "ui/records/history_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace gbx::ui {
// The pointer leads into the entry itself, so it must not be used after the entry is changed or
// removed.
const Json* entryField(const Json& entry, std::string_view name) {
  if (!entry.is_object()) {
    return nullptr;
  }
  const auto it = entry.find(name);
  return it == entry.end() ? nullptr : &*it;
}

std::string historyKey(std::string_view path) {
  const std::string text = core::utf8Lossy(path);
  return std::string(core::trimJs(text));
}

Json rekeyedByPath(Json byPath) {
  Json rekeyed = Json::object();
  for (auto it = byPath.begin(); it != byPath.end(); ++it) {
    const Json* filePath = entryField(*it, "filePath");
    std::string key = filePath != nullptr && filePath->is_string()
                          ? historyKey(filePath->get_ref<const std::string&>())
                          : it.key();
    // An entry without a time counts as time 0 here. With times 5 and 5 the one already placed
    // stays; with 5 and 7 the later one replaces it.
    const auto there = rekeyed.find(key);
    if (there != rekeyed.end() && entryTime(*there).value_or(0) >= entryTime(*it).value_or(0)) {
      continue;
    }
    rekeyed[std::move(key)] = std::move(*it);
  }
  return rekeyed;
}

std::optional<std::int64_t> storedInteger(const Json* value) {
  using Limits = std::numeric_limits<std::int64_t>;
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  // Must come before the signed check, because is_number_integer is also true for unsigned values.
  // Those above the signed range are capped rather than wrapped to negatives.
  if (value->is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), Limits::max()));
  }
  if (value->is_number_integer()) {
    return value->get<std::int64_t>();
  }
  // A time written as a fraction: whole milliseconds, so the retention edge is exact.
  const double ms = std::floor(value->get<double>());
  // Converting a double outside the 64-bit range is undefined, so such values are capped first.
  // 2^63 itself is already one past the largest value, hence >= here and < below.
  if (ms >= 0x1p63) {
    return Limits::max();
  }
  if (ms < -0x1p63) {
    return Limits::min();
  }
  return static_cast<std::int64_t>(ms);
}

// An uploadedAt of 0 is still a number and wins over lastAttemptAt, so pruning then drops the
// entry.
std::optional<std::int64_t> entryTime(const Json& entry) {
  if (auto uploaded = storedInteger(entryField(entry, "uploadedAt"))) {
    return uploaded;
  }
  return storedInteger(entryField(entry, "lastAttemptAt"));
}

// The view points into the entry's own text and lives no longer than that.
std::string_view entryStatus(const Json& entry) {
  const Json* status = entryField(entry, "status");
  return status != nullptr && status->is_string() ? std::string_view(status->get_ref<const std::string&>())
                                                  : std::string_view();
}

std::int64_t entryAttempts(const Json& entry) {
  return std::max<std::int64_t>(0, storedInteger(entryField(entry, "attempts")).value_or(0));
}

std::int64_t attemptsAfter(const Json* previous) {
  const std::int64_t before = previous == nullptr ? 0 : entryAttempts(*previous);
  return before == std::numeric_limits<std::int64_t>::max() ? before : before + 1;
}

bool pruneEntries(Json& byPath, std::int64_t now) {
  const std::size_t before = byPath.size();
  const std::int64_t oldestKept = now - kHistoryRetentionMs;
  for (auto it = byPath.begin(); it != byPath.end();) {
    const auto t = entryTime(*it);
    // An entry exactly as old as the retention is kept; one millisecond older goes.
    if (!t || *t == 0 || *t < oldestKept) {
      it = byPath.erase(it);
    } else {
      ++it;
    }
  }
  if (byPath.size() > kHistoryMaxEntries) {
    std::vector<std::pair<std::int64_t, std::string>> byTime;
    byTime.reserve(byPath.size());
    for (const auto& [key, entry] : byPath.items()) {
      byTime.emplace_back(entryTime(entry).value_or(0), key);
    }
    // Newest first; among equal times the key decides, so the cut is repeatable.
    const auto newerFirst = [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    };
    const auto cut = byTime.begin() + static_cast<std::ptrdiff_t>(kHistoryMaxEntries);
    // A full sort is not needed: this only moves the newest entries before the cut. With 5002
    // entries left, the two from the cut on are erased.
    std::nth_element(byTime.begin(), cut, byTime.end(), newerFirst);
    for (auto it = cut; it != byTime.end(); ++it) {
      byPath.erase(it->second);
    }
  }
  return byPath.size() != before;
}

}  // namespace gbx::ui
