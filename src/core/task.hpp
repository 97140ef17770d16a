#pragma once
// Task<T>: a lazy coroutine. Nothing runs until it is awaited; its value or its
// exception goes to the awaiter.
//
// A task that completes without suspending hands its result back by letting the
// awaiter continue without suspending at all, so a long run of synchronous
// completions never grows the stack. This does not rely on the compiler turning
// symmetric transfer into a tail call, which GCC does not do in unoptimised or
// sanitizer builds.
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace gbx::core {

template <typename T = void>
class Task;

namespace detail {

struct FinalAwaiter {
  [[nodiscard]] bool await_ready() const noexcept { return false; }
  template <typename Promise>
  void await_suspend(std::coroutine_handle<Promise> h) noexcept {
    auto& promise = h.promise();
    // The awaiter already suspended: the task finished later, so resume it now.
    if (std::exchange(promise.handoff, true) && promise.continuation) {
      promise.continuation.resume();
    }
  }
  void await_resume() const noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  // Set by whichever comes second: the task reaching its end, or the awaiter
  // finishing its suspension. Everything runs on one thread, so no atomics.
  bool handoff = false;

  [[nodiscard]] std::suspend_always initial_suspend() const noexcept { return {}; }
  [[nodiscard]] FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;

  Task<T> get_return_object() noexcept;
  template <typename U = T>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) {
      std::rethrow_exception(error);
    }
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() const {
    if (error) {
      std::rethrow_exception(error);
    }
  }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() noexcept = default;
  explicit Task(Handle h) noexcept : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { destroy(); }

  [[nodiscard]] bool valid() const noexcept { return static_cast<bool>(handle_); }

  // Awaiting starts the task and resumes the awaiter when it completes.
  [[nodiscard]] bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
    auto& promise = handle_.promise();
    promise.continuation = awaiting;
    handle_.resume();
    // True: the task is still running and will resume the awaiter when it ends.
    // False: it already ended, so the awaiter carries on without suspending.
    return !std::exchange(promise.handoff, true);
  }
  T await_resume() { return handle_.promise().take(); }

 private:
  void destroy() noexcept {
    if (handle_) {
      handle_.destroy();
      handle_ = {};
    }
  }

  Handle handle_;
};

namespace detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>{std::coroutine_handle<Promise<T>>::from_promise(*this)};
}

inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>{std::coroutine_handle<Promise<void>>::from_promise(*this)};
}

}  // namespace detail

}  // namespace gbx::core
