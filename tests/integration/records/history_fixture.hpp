#pragma once
// A ledger over a temporary data directory, with helpers to seed and read its file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "integration/records/files.hpp"
#include "integration/records/task_runner.hpp"
#include "support/temp_dir.hpp"
#include "ui/records/upload_history.hpp"

namespace gbx::test {

class HistoryTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
  static constexpr std::int64_t kRetention = 7'776'000'000;

  // Writes the file as a previous run would have left it, before the ledger opens.
  void seed(const Json& byPath) {
    writeText(file, Json{{"uploadHistory", {{"version", 1}, {"byPath", byPath}}}}.dump());
  }
  [[nodiscard]] Json storedByPath() const { return readJson(file).at("uploadHistory").at("byPath"); }
  [[nodiscard]] std::int64_t now() const { return loop.now(); }
  void advance(std::int64_t ms) { loop.advance(std::chrono::milliseconds(ms)); }

  template <typename T>
  T run(core::Task<T> task) {
    return test::run(loop, std::move(task));
  }

  TempDir temp;
  std::filesystem::path dataDir = temp / "app.glimmerbox.desktop";
  std::filesystem::path file = dataDir / "upload-history.json";
  core::VirtualLoop loop;
  core::WorkerPool pool{2};
  ui::UploadHistory history{loop, pool, dataDir};
};

inline Json uploadedEntry(const std::string& path, std::int64_t at) {
  return {
      {"filePath", path}, {"status", "uploaded"}, {"uploadedAt", at}, {"lastAttemptAt", at}, {"attempts", 1}};
}

}  // namespace gbx::test
