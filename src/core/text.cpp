/*
 * Reads UTF-8 one sequence at a time: sequenceLength() classifies the bytes at the front, and
 * validation, repair and decoding use its result. The trims work from both ends through
 * firstCodePoint() and lastCodePoint() and return a view into the caller's bytes, which must
 * outlive it. Full Unicode lower-casing goes through ICU and its UTF-16 strings instead.
 */
#include "core/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace gbx::core {
namespace {

// Length of the valid UTF-8 sequence at the start of s, or the length of its
// maximal invalid subpart as a negative number.
int sequenceLength(std::string_view s) {
  // The caller must pass at least one byte, since the first is read without a test.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    return 1;
  }
  int need = 0;
  // Just the second byte can have a narrower range, which rules out overlong forms, surrogates and
  // values above U+10FFFF. E0 80 fails because E0 needs A0 or more next, and ED A0, the start of a
  // surrogate, because ED allows at most 9F.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 could begin nothing but overlong forms, so they end in the last branch together with
  // stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) {
      lo = 0xA0;
    } else if (b0 == 0xED) {
      hi = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) {
      lo = 0x90;
    } else if (b0 == 0xF4) {
      hi = 0x8F;
    }
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) {
      // The i bytes accepted so far are the invalid part: E2 82 at the end of the text gives -2.
      return -i;
    }
    const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    const unsigned char low = (i == 1) ? lo : 0x80;
    const unsigned char high = (i == 1) ? hi : 0xBF;
    if (b < low || b > high) {
      // The offending byte is not counted, so it is read again as a possible start: E2 41 gives -1
      // and the 41 survives as a letter.
      return -i;
    }
  }
  return need + 1;
}

bool isUnicodeWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

template <typename Pred>
std::string_view trimWith(std::string_view s, Pred isSpace) {
  // Invalid bytes come back as U+FFFD, which neither predicate counts as space, so trimming stops
  // at them.
  while (auto cp = firstCodePoint(s)) {
    if (!isSpace(cp->value)) {
      break;
    }
    s.remove_prefix(cp->length);
  }
  while (auto cp = lastCodePoint(s)) {
    if (!isSpace(cp->value)) {
      break;
    }
    s.remove_suffix(cp->length);
  }
  return s;
}

}  // namespace

bool isJsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = sequenceLength(bytes);
    if (n < 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string utf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const int n = sequenceLength(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(n)));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else {
      // One U+FFFD takes three bytes, so the output can outgrow the reserved size.
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(static_cast<std::size_t>(-n));
    }
  }
  return out;
}

std::string unicodeLower(std::string_view utf8) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = lowerAscii(c);
  }
  return out;
}

std::optional<CodePoint> firstCodePoint(std::string_view s) {
  if (s.empty()) {
    return std::nullopt;
  }
  const int n = sequenceLength(s);
  if (n <= 0) {
    // The length is at least 1 here, so a caller that steps by it still moves forward.
    return CodePoint{0xFFFD, static_cast<std::size_t>(-n)};
  }
  const auto b0 = static_cast<unsigned char>(s[0]);
  char32_t cp = 0;
  // The lead byte gives the top bits and each later byte adds six: E2 82 AC starts as 2, becomes
  // 0x82 and ends as 0x20AC.
  switch (n) {
    case 1:
      cp = b0;
      break;
    case 2:
      cp = b0 & 0x1FU;
      break;
    case 3:
      cp = b0 & 0x0FU;
      break;
    default:
      cp = b0 & 0x07U;
      break;
  }
  for (int i = 1; i < n; ++i) {
    cp = (cp << 6U) | (static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) & 0x3FU);
  }
  return CodePoint{cp, static_cast<std::size_t>(n)};
}

std::optional<CodePoint> lastCodePoint(std::string_view s) {
  if (s.empty()) {
    return std::nullopt;
  }
  std::size_t start = s.size() - 1;
  // Steps back over at most three continuation bytes, as no sequence is longer than four.
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0U) == 0x80U) {
    --start;
  }
  auto cp = firstCodePoint(s.substr(start));
  // The sequence found must end exactly where the text ends. For 41 80 the step back lands on 41,
  // whose length of 1 leaves the 80 over, so that last byte alone is reported as invalid.
  if (!cp || start + cp->length != s.size()) {
    return CodePoint{0xFFFD, 1};
  }
  return cp;
}

std::string_view trimUnicodeWhiteSpace(std::string_view utf8) {
  return trimWith(utf8, isUnicodeWhiteSpace);
}

std::string_view trimJs(std::string_view utf8) {
  return trimWith(utf8, isJsWhiteSpace);
}

// cp must be a Unicode scalar value: its size decides the number of bytes and nothing else is
// checked.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (cp >> 6U)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (cp >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (cp >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  }
}

}  // namespace gbx::core
