#pragma once
// Owns libvips for the process: starts it when made and shuts it down when gone.
// The composition root makes exactly one (libvips cannot start again once shut
// down), before the worker pool that runs image work, so that it outlives it.
#include <string>

namespace gbx::platform {

class VipsRuntime {
 public:
  // Starts libvips. Throws std::runtime_error with a clear text when it cannot.
  explicit VipsRuntime(const std::string& programName = "glimmerbox");
  ~VipsRuntime();
  VipsRuntime(const VipsRuntime&) = delete;
  VipsRuntime& operator=(const VipsRuntime&) = delete;
};

}  // namespace gbx::platform
