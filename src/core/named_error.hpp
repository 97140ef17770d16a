#pragma once
// An error with a kind name beside its message ("AuthApiError", "TypeError"...),
// which error reports carry as their error name.
#include <stdexcept>
#include <string>

namespace gbx::core {

class NamedError : public std::runtime_error {
 public:
  NamedError(std::string name, const std::string& message)
      : std::runtime_error(message), name_(std::move(name)) {}
  [[nodiscard]] const std::string& name() const noexcept { return name_; }

 private:
  std::string name_;
};

}  // namespace gbx::core
