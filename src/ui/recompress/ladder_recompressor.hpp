#pragma once
// The Recompressor used before uploads: encodes the source once per ladder rung,
// keeps the smallest rendition (the earlier one on equal sizes) and sends it when
// it saves at least MIN_SAVING_RATIO of the source's size; otherwise the source.
#include "platform/codec/image_codec.hpp"
#include "ui/recompress/recompressor.hpp"

namespace gbx::ui {

enum class LadderPasses {
  // One decode shared by all rungs, the encodes side by side (the program's form).
  shared,
  // Seven independent compress calls one after another: the reference form the
  // shared one must match byte for byte.
  independent,
};

class LadderRecompressor final : public Recompressor {
 public:
  explicit LadderRecompressor(platform::ImageCodec& codec, LadderPasses passes = LadderPasses::shared);

  // Throws core::NamedError("Error", text) with the first failing rung's text.
  core::Task<FileObject> recompressForUpload(FileObject source) override;

 private:
  // Awaited at once by recompressForUpload, so the reference outlives the task.
  core::Task<std::vector<platform::CompressResult>> encodeRungs(const FileObject& source);

  platform::ImageCodec& codec_;
  LadderPasses passes_;
};

}  // namespace gbx::ui
