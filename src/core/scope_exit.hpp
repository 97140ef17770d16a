#pragma once
// Runs a function when the scope ends, however it ends (also in coroutines,
// where the frame's locals end at co_return or with an exception).
#include <utility>

namespace gbx::core {

template <typename F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F fn) : fn_(std::move(fn)) {}
  ~ScopeExit() { fn_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F fn_;
};

}  // namespace gbx::core
