#pragma once
// What a background thread is given instead of the bridge itself: a copyable
// function that emits one event, and one that writes a diagnostic line.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "host/bridge/bridge.hpp"

namespace gbx::host {

using EventEmitter = std::function<void(std::string_view event, Json payload)>;
using ErrorLineSink = std::function<void(const std::string& line)>;

// Emits through bridge, which must outlive every copy (the application's bridge does).
[[nodiscard]] inline EventEmitter bridge_emitter(const Bridge& bridge) {
  return [&bridge](std::string_view event, Json payload) { bridge.emit(event, std::move(payload)); };
}

// Writes line to standard error in one piece, so lines from different threads stay whole.
inline void write_standard_error_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace gbx::host
