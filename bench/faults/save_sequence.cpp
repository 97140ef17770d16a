/*
 * Computes what the ledger and the preferences must hold after save k from the number alone,
 * without replaying the saves. Saves go round a fixed set of slots, so lastWriterOf finds the save
 * that last wrote a slot, and the two mismatch functions compare each slot's stored value with
 * what that save writes. Both also compare the total size, which catches keys that belong to no
 * slot.
 */
#include "faults/save_sequence.hpp"

#include <array>

#include "ui/records/history_rules.hpp"

namespace gbx::bench {
namespace {

// The order is part of the sequence: save n writes the key at index n % 5, and preferencesMismatch
// uses the same index as its slot.
constexpr std::array<std::string_view, 5> kPreferenceKeys = {"notificationsEnabled", "watcherAutostart",
                                                             "hideToTrayOnClose", "autoSyncNewScreenshots",
                                                             "reviewBacklogOnLaunch"};

// The last save in 1..k that wrote slot i of `slots`, or 0 when none did.
std::int64_t lastWriterOf(std::int64_t i, std::int64_t k, std::int64_t slots) {
  if (k < 1) {
    return 0;
  }
  // Steps back from k to the nearest number that falls on slot i. For i = 3, k = 12, slots = 5
  // that is 12 - 4 = 8. Adding slots keeps the remainder from going negative when k < i: k = 2
  // gives 2 - 4 = -2, so 0, not written yet.
  const std::int64_t last = k - ((k - i) % slots + slots) % slots;
  return last >= 1 ? last : 0;
}

}  // namespace

// Slot numbers work here as well as save numbers: with 2000 entries, 3 and 4003 give the same
// path.
std::string ledgerPathFor(std::int64_t n, std::int64_t entries) {
  return std::string(kSaverDesktop) + "/Screenshot " + std::to_string(n % entries) + ".png";
}

std::string ledgerErrorFor(std::int64_t n) {
  return "v" + std::to_string(n);
}

std::string_view preferenceKeyFor(std::int64_t n) {
  return kPreferenceKeys[static_cast<std::size_t>(n % 5)];
}

// Consecutive writes of one key alternate: saves 3, 8 and 13 give false, true, false.
bool preferenceValueFor(std::int64_t n) {
  return (n / 5) % 2 == 1;
}

std::string ledgerMismatch(const Json& byPath, std::int64_t k, std::int64_t entries) {
  if (!byPath.is_object()) {
    return "byPath is not an object";
  }
  std::size_t expected = 0;
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::int64_t last = lastWriterOf(i, k, entries);
    const std::string key = ui::historyKey(ledgerPathFor(i, entries));
    if (last == 0) {
      if (byPath.contains(key)) {
        return "entry " + std::to_string(i) + " should not exist yet";
      }
      continue;
    }
    ++expected;
    if (!byPath.contains(key)) {
      return "entry " + std::to_string(i) + " is missing";
    }
    const Json& entry = byPath[key];
    const std::int64_t first = i == 0 ? entries : i;  // saves are numbered from 1
    // One attempt per pass over the slot. With 2000 entries and k = 4100, slot 3 was last written
    // by save 4003, so (4003 - 3) / 2000 + 1 = 3. Slot 0 starts at save 2000, so last = 4000 gives
    // 2.
    const std::int64_t attempts = (last - first) / entries + 1;
    // The defaults cannot equal the expected values, so a missing field counts as a difference.
    if (entry.value("status", "") != "failed" || entry.value("lastError", "") != ledgerErrorFor(last) ||
        entry.value("attempts", std::int64_t{-1}) != attempts ||
        entry.value("filePath", "") != ledgerPathFor(i, entries)) {
      return "entry " + std::to_string(i) + " is " + entry.dump() + ", expected attempt " +
             std::to_string(attempts) + " " + ledgerErrorFor(last);
    }
  }
  if (byPath.size() != expected) {
    return "holds " + std::to_string(byPath.size()) + " entries, expected " + std::to_string(expected);
  }
  return "";
}

std::string preferencesMismatch(const Json& stored, std::int64_t k) {
  if (!stored.is_object()) {
    return "not an object";
  }
  std::size_t expected = 0;
  for (std::int64_t i = 0; i < 5; ++i) {
    const std::int64_t last = lastWriterOf(i, k, 5);
    const std::string key(kPreferenceKeys[static_cast<std::size_t>(i)]);
    if (last == 0) {
      if (stored.contains(key)) {
        return key + " should not be stored yet";
      }
      continue;
    }
    ++expected;
    // Presence is checked first because indexing a const object needs an existing key.
    if (!stored.contains(key) || stored[key] != Json(preferenceValueFor(last))) {
      return key + " is " + (stored.contains(key) ? stored[key].dump() : "missing") + " after save " +
             std::to_string(k);
    }
  }
  if (stored.size() != expected) {
    return "holds " + std::to_string(stored.size()) + " keys, expected " + std::to_string(expected);
  }
  return "";
}

}  // namespace gbx::bench
