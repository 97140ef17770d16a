#pragma once
// LoginStart over the XDG Autostart folder: "<config home>/autostart/<app id>.desktop"
// names the program to start at login. Turning it on writes that file in full
// (temporary file, flush, rename); turning it off removes it. The file's I/O runs
// on the worker pool; the caller resumes on its loop.
#include <filesystem>

#include "core/event_loop.hpp"
#include "core/worker_pool.hpp"
#include "platform/autostart/login_start.hpp"

namespace gbx::platform {

class XdgAutostartEntry final : public LoginStart {
 public:
  // configHome is $XDG_CONFIG_HOME (or its default); executable is the program
  // the desktop starts. loop and pool must outlive this object.
  XdgAutostartEntry(core::EventLoop& loop, core::WorkerPool& pool, const std::filesystem::path& configHome,
                    std::string_view appId, std::filesystem::path executable);

  core::Task<bool> isEnabled() override;
  core::Task<std::expected<void, std::string>> setEnabled(bool on) override;

  [[nodiscard]] const std::filesystem::path& entryPath() const { return entry_; }

 private:
  [[nodiscard]] std::expected<void, std::string> write() const;
  [[nodiscard]] std::expected<void, std::string> remove() const;
  [[nodiscard]] bool readEnabled() const;

  core::EventLoop& loop_;
  core::WorkerPool& pool_;
  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

}  // namespace gbx::platform
