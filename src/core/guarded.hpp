#pragma once
// Guarded<T>: a value behind a mutex with a broken mark. The mark is set when an
// exception escapes while the lock is held and is never cleared; from then on
// every access fails with "<name> lock poisoned", and nothing crashes.
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace gbx::core {

template <typename T>
class Guarded {
 public:
  Guarded(std::string name, T initial) : name_(std::move(name)), value_(std::move(initial)) {}

  // Runs f(value) under the lock. Gives f's result, or the poisoned text when the
  // mark is set. An exception from f sets the mark and propagates.
  template <typename F>
  auto with(F&& f) -> std::expected<std::invoke_result_t<F, T&>, std::string> {
    using R = std::invoke_result_t<F, T&>;
    std::lock_guard lock(mutex_);
    if (broken_) {
      return std::unexpected(poisonedMessage());
    }
    try {
      if constexpr (std::is_void_v<R>) {
        std::forward<F>(f)(value_);
        return {};
      } else {
        return std::forward<F>(f)(value_);
      }
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  [[nodiscard]] bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] std::string poisonedMessage() const { return name_ + " lock poisoned"; }

 private:
  const std::string name_;
  mutable std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

// The shared, reference-counted handle the host copies into threads and handlers.
template <typename T>
using SharedGuarded = std::shared_ptr<Guarded<T>>;

template <typename T>
SharedGuarded<T> makeGuarded(std::string name, T initial) {
  return std::make_shared<Guarded<T>>(std::move(name), std::move(initial));
}

}  // namespace gbx::core
