#pragma once
// An ImageCodec double: answers each compress call from a script and records the
// calls it was given.
#include <functional>
#include <vector>

#include "platform/codec/image_codec.hpp"

namespace gbx::test {

class FakeImageCodec final : public platform::ImageCodec {
 public:
  struct Call {
    platform::ImageSource source;
    platform::CompressOptions options;
  };
  using Script =
      std::function<platform::CompressResult(std::size_t callIndex, const platform::CompressOptions&)>;

  explicit FakeImageCodec(Script script) : script_(std::move(script)) {}

  core::Task<platform::CompressResult> compress(platform::ImageSource source,
                                                platform::CompressOptions options) override {
    calls.push_back({source, options});
    co_return script_(calls.size() - 1, options);
  }

  std::vector<Call> calls;

 private:
  Script script_;
};

// An answer of the given size, type and filler byte.
inline platform::CompressResult answerOf(std::size_t size, std::string type, char fill = 'x') {
  return platform::EncodedImage{std::string(size, fill), std::move(type)};
}

}  // namespace gbx::test
