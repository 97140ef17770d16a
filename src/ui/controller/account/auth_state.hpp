#pragma once
// The signed-in state as the page shows it. Every change goes through here and
// is numbered, so that an answer which arrives after a newer change (a user label
// fetched before a sign-out, say) is dropped instead of undoing it. The numbers
// stay inside: a change that finishes later holds a Change, which only begin()
// makes, and applies only through it.
#include <cstdint>
#include <string>

#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"

namespace gbx::ui {

class AuthState {
 public:
  // A change begun and not yet applied; stale once a newer one has begun.
  class Change {
   private:
    friend class AuthState;
    explicit Change(std::uint64_t number) : number_(number) {}
    std::uint64_t number_;
  };

  explicit AuthState(ControllerContext& ctx) : ctx_(ctx) {}

  // Starts a change that will finish later.
  [[nodiscard]] Change begin() { return Change(++changes_); }

  // Marks the state signed in with the label if change is still the newest;
  // false, and nothing changed, when a newer change came first.
  [[nodiscard]] bool markSignedIn(const Change& change, const std::string& label);
  // Marks the state signed out if change is still the newest; false otherwise.
  [[nodiscard]] bool markSignedOut(const Change& change);
  // Marks the state signed out at once; any change under way is dropped.
  void markSignedOut();

  // The label of the signed-in user ("" when nobody is).
  core::Task<std::string> userLabel();

 private:
  [[nodiscard]] bool isNewest(const Change& change) const { return change.number_ == changes_; }

  ControllerContext& ctx_;
  std::uint64_t changes_ = 0;
};

}  // namespace gbx::ui
