#pragma once
// Shrinks a screenshot before upload: either the same file, or a smaller one with
// a new name and type. Fails when an encoding fails.
#include "core/task.hpp"
#include "ui/recompress/file_object.hpp"

namespace gbx::ui {

class Recompressor {
 public:
  virtual ~Recompressor() = default;
  virtual core::Task<FileObject> recompressForUpload(FileObject source) = 0;
};

}  // namespace gbx::ui
