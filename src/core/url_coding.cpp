/*
 * Percent-encodes text and decodes form text, both byte by byte. A multi-byte character therefore
 * becomes several escapes, and the decoder gathers raw bytes first and treats them as UTF-8 at the
 * very end.
 */
#include "core/url_coding.hpp"

#include "core/text.hpp"

namespace gbx::core {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string encodeUriComponent(std::string_view text) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // As unsigned char, a byte from 80 up stays positive, so both halves index the table within 0 to
  // 15: C3 gives %C3.
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4U];
      out += kHex[c & 0xFU];
    }
  }
  return out;
}

std::string formDecode(std::string_view encoded) {
  std::string bytes;
  bytes.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
               hexValue(encoded[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Repair waits for the whole text because one character can span escapes: %C3%A9 is the single
  // character U+00E9, while either half alone is invalid.
  return utf8Lossy(bytes);
}

}  // namespace gbx::core
