#include "ui/recompress/ladder_recompressor.hpp"

#include <optional>

#include "core/named_error.hpp"
#include "ui/recompress/ladder.hpp"
#include "ui/recompress/with_target_extension.hpp"

namespace gbx::ui {
namespace {

// The file to send, given the ladder's answers in ladder order.
FileObject chooseUpload(FileObject source, std::vector<platform::CompressResult> answers) {
  const std::vector<platform::CompressOptions> options = ladderOptions();
  std::optional<FileObject> best;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i >= answers.size()) {
      throw core::NamedError("Error", "The image codec gave fewer renditions than asked for");
    }
    if (!answers[i]) {
      throw core::NamedError("Error", answers[i].error());
    }
    FileObject candidate = withTargetExtension(std::move(*answers[i]), source.name, options[i].fileType);
    const std::size_t bestSize = best ? best->bytes.size() : source.bytes.size();
    if (candidate.bytes.size() < bestSize) {
      best = std::move(candidate);
    }
  }
  if (!best) {
    return source;
  }
  const double saving =
      1.0 - static_cast<double>(best->bytes.size()) / static_cast<double>(source.bytes.size());
  if (saving < MIN_SAVING_RATIO) {
    return source;
  }
  return std::move(*best);
}

}  // namespace

LadderRecompressor::LadderRecompressor(platform::ImageCodec& codec, LadderPasses passes)
    : codec_(codec), passes_(passes) {}

core::Task<FileObject> LadderRecompressor::recompressForUpload(FileObject source) {
  std::vector<platform::CompressResult> answers = co_await encodeRungs(source);
  co_return chooseUpload(std::move(source), std::move(answers));
}

core::Task<std::vector<platform::CompressResult>> LadderRecompressor::encodeRungs(const FileObject& source) {
  std::vector<platform::CompressOptions> options = ladderOptions();
  // Named, not braced temporaries: GCC 12 copies a braced argument of a
  // coroutine call inside co_await bit for bit, and then frees it twice.
  if (passes_ == LadderPasses::shared) {
    platform::ImageSource whole{source.bytes, source.type};
    co_return co_await codec_.compressEach(std::move(whole), std::move(options));
  }
  std::vector<platform::CompressResult> answers;
  for (platform::CompressOptions& each : options) {
    platform::ImageSource whole{source.bytes, source.type};
    answers.push_back(co_await codec_.compress(std::move(whole), std::move(each)));
    if (!answers.back()) {
      break;  // the ladder fails here; the later rungs would not change that
    }
  }
  co_return answers;
}

}  // namespace gbx::ui
