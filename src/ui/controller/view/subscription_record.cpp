/*
 * Reads a JSON subscription record into typed fields and derives from them the upload rules, the
 * badge tone, the display words and the alert key. from() comes first: it checks each field's type
 * once, so the rules work on plain optionals and never touch JSON. Status words are lower-cased
 * before they are looked up in the tables, which therefore must hold lower-case entries.
 */
#include "ui/controller/view/subscription_record.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <span>

#include "core/text.hpp"

namespace gbx::ui {
namespace {

// The type is checked before get(), which would throw on a mismatch; a missing key, a null and a
// number all give nullopt.
std::optional<std::string> textField(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

std::optional<double> numberField(const Json& record, const char* key) {
  const auto it = record.find(key);
  // Integers pass as well and become doubles, so 50 and 50.0 read the same.
  return it != record.end() && it->is_number() ? std::optional(it->get<double>()) : std::nullopt;
}

std::optional<bool> boolField(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_boolean() ? std::optional(it->get<bool>()) : std::nullopt;
}

bool isSeparator(char32_t c) {
  return c == U'_' || c == U'-' || core::isJsWhiteSpace(c);
}

// The piece must be non-empty, valid UTF-8, because the first code point is used unchecked;
// titleCase() sees to both. Upper-casing goes through a string since one character can become
// several ("ß" gives "SS"), and the root locale keeps the result independent of the user's
// language. The rest is copied as it is: "pastDue" gives "PastDue".
std::string upperFirst(std::string_view piece) {
  const auto first = core::firstCodePoint(piece);
  std::string head;
  core::appendUtf8(head, first->value);
  icu::UnicodeString upper = icu::UnicodeString::fromUTF8(head);
  upper.toUpper(icu::Locale::getRoot());
  std::string out;
  upper.toUTF8String(out);
  out.append(piece.substr(first->length));
  return out;
}

bool oneOf(std::string_view value, std::span<const std::string_view> words) {
  return std::ranges::find(words, value) != words.end();
}

// Blocking and badge colour are separate tables: "past_due" blocks here but only warns below, so a
// new status has to be considered for each.
constexpr std::array<std::string_view, 5> kBlockedStatuses = {"delinquent", "past_due", "unpaid", "expired",
                                                              "incomplete_expired"};
constexpr std::array<std::string_view, 4> kDangerStatuses = {"expired", "delinquent", "unpaid",
                                                             "incomplete_expired"};
constexpr std::array<std::string_view, 4> kWarnStatuses = {"past_due", "trialing", "trial", "canceled"};
constexpr std::array<std::string_view, 2> kOkStatuses = {"active", "admin"};

}  // namespace

std::optional<SubscriptionRecord> SubscriptionRecord::from(const Json& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  SubscriptionRecord r;
  r.status = textField(value, "status").value_or("");
  r.canUpload = boolField(value, "can_upload");
  r.planName = textField(value, "plan_name");
  r.screenshotsUsed = numberField(value, "screenshots_used");
  r.screenshotLimit = numberField(value, "screenshot_limit");
  r.screenshotsRemaining = numberField(value, "screenshots_remaining");
  r.isUnlimited = boolField(value, "is_unlimited").value_or(false);
  r.usagePercentage = numberField(value, "usage_percentage");
  r.isTrial = boolField(value, "is_trial").value_or(false);
  r.trialEndsAt = textField(value, "trial_ends_at");
  r.cancelAtPeriodEnd = boolField(value, "cancel_at_period_end").value_or(false);
  r.currentPeriodStart = textField(value, "current_period_start");
  r.currentPeriodEnd = textField(value, "current_period_end");
  r.billingCycle = textField(value, "billing_cycle");
  return r;
}

std::string titleCase(std::string_view text) {
  if (text.empty()) {
    return "Unknown";
  }
  // Invalid bytes are replaced first, as the decoding below needs valid UTF-8. The copy also owns
  // the bytes that rest and the pieces point into.
  const std::string valid = core::isValidUtf8(text) ? std::string(text) : core::utf8Lossy(text);
  std::string out;
  std::string_view rest = valid;
  std::size_t pieceStart = 0;
  std::size_t offset = 0;
  const auto flush = [&](std::size_t end) {
    // An empty piece is skipped, so leading, trailing and repeated separators add no spaces.
    if (end > pieceStart) {
      if (!out.empty()) {
        out.push_back(' ');
      }
      out += upperFirst(std::string_view(valid).substr(pieceStart, end - pieceStart));
    }
  };
  // For "past_due" the separator at offset 4 flushes "Past" and sets pieceStart to 5; the loop
  // ends at offset 8, and the flush after it adds "Due".
  while (auto cp = core::firstCodePoint(rest)) {
    if (isSeparator(cp->value)) {
      flush(offset);
      pieceStart = offset + cp->length;
    }
    offset += cp->length;
    rest.remove_prefix(cp->length);
  }
  flush(offset);
  return out;
}

std::string statusWord(std::string_view status) {
  // An empty status comes out as "unknown", from titleCase()'s fallback.
  return core::unicodeLower(titleCase(status));
}

std::string badgeTone(std::string_view status, bool canUpload) {
  if (status.empty()) {
    return "neutral";
  }
  const std::string lower = core::unicodeLower(status);
  // Tested ahead of the other tables, so an "active" account that may not upload shows "danger",
  // not "ok".
  if (!canUpload || oneOf(lower, kDangerStatuses)) {
    return "danger";
  }
  if (oneOf(lower, kWarnStatuses)) {
    return "warn";
  }
  if (oneOf(lower, kOkStatuses)) {
    return "ok";
  }
  return "neutral";
}

bool uploadsAllowed(const SubscriptionRecord& record) {
  // An empty optional compares unequal to false, so an absent can_upload allows uploads; testing
  // for true instead would block such records.
  return record.canUpload != false;
}

bool isSubscriptionBlocked(const SubscriptionRecord& record) {
  return !uploadsAllowed(record) || oneOf(core::unicodeLower(record.status), kBlockedStatuses);
}

std::string subscriptionAlertKey(const SubscriptionRecord& record) {
  // Absent parts still keep their colons: status "active" with no period end and no can_upload
  // gives "active::false". Here an absent can_upload reads the same as false.
  return record.status + ":" + record.currentPeriodEnd.value_or("") + ":" +
         (record.canUpload == true ? "true" : "false");
}

}  // namespace gbx::ui
