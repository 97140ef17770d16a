#pragma once
// The auth side's accounts and sessions, kept in the data folder: loaded at
// start, saved after every call that changed them, so a restarted service still
// knows the sessions (and refresh tokens) the program holds. One lock around it
// all: both servers' threads go through with().
#include <filesystem>
#include <mutex>
#include <type_traits>

#include "dev-service/service/line_log.hpp"
#include "dev-service/stand_in/auth_directory.hpp"

namespace gbx::devservice {

class AccountBook {
 public:
  // Loads the file when there is one; throws std::runtime_error when it cannot
  // be read or does not parse.
  AccountBook(standin::AuthDirectory::Options options, std::filesystem::path file, LineLog& log);

  // Runs fn on the directory under the lock and saves when it changed anything.
  template <typename Fn>
  auto with(Fn&& fn) -> std::invoke_result_t<Fn, standin::AuthDirectory&> {
    std::lock_guard lock(mutex_);
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, standin::AuthDirectory&>>) {
      fn(directory_);
      saveIfChanged();
    } else {
      auto result = fn(directory_);
      saveIfChanged();
      return result;
    }
  }

 private:
  void saveIfChanged();

  std::mutex mutex_;
  standin::AuthDirectory directory_;
  std::filesystem::path file_;
  LineLog& log_;
  std::uint64_t savedGeneration_ = 0;
};

}  // namespace gbx::devservice
