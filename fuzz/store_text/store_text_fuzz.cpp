// The JSON file store's reading of its file (preferences.json and
// upload-history.json as a crash, another program or the user left them) and
// its writing back: whatever it reads, it can write, and reads back the same.
#include "harness/fuzz_input.hpp"
#include "platform/store/store_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gbx;
  const auto values = platform::parseStoreText(fuzz::asText(data, size));
  if (!values) {
    return 0;
  }
  for (const auto& [key, value] : *values) {
    fuzz::check(!platform::unstorableReason(*value), "a value read from the file cannot be stored");
  }
  const auto text = platform::serializeStore(*values);
  fuzz::check(text.has_value(), "a store read from a file cannot be written");
  const auto again = platform::parseStoreText(*text);
  fuzz::check(again.has_value() && again->size() == values->size(), "a written store does not read back");
  for (const auto& [key, value] : *values) {
    const auto it = again->find(key);
    fuzz::check(it != again->end() && *it->second == *value, "a written value does not read back the same");
  }
  return 0;
}
