#pragma once
// Owns libvips for the process: starts it when made and shuts it down when gone.
// The composition root makes exactly one (libvips cannot start again once shut
// down), before the worker pool that runs image work, so that it outlives it.
#include <string>

#include "platform/codec/picture_work.hpp"

namespace gbx::platform {

class VipsRuntime {
 public:
  // Starts libvips. Throws std::runtime_error with a clear text when it cannot.
  explicit VipsRuntime(const std::string& programName = "glimmerbox");
  ~VipsRuntime();
  VipsRuntime(const VipsRuntime&) = delete;
  VipsRuntime& operator=(const VipsRuntime&) = delete;

  // Marks a picture job running on any thread until the result is destroyed;
  // the heap's free pages go back to the system when the last one ends.
  [[nodiscard]] PictureWork::Running pictureJob() const { return pictureWork_.begin(); }

 private:
  mutable PictureWork pictureWork_;  // counts across threads, whatever the runtime's constness
};

}  // namespace gbx::platform
