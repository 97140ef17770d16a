/*
 * Reads the variable's old value before the first change, then writes it back, or unsets it, on
 * destruction.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>
#include <stdexcept>

namespace gbx::test {

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    // Copied into a string because a later setenv may invalidate the pointer getenv gave.
    saved_ = old;
  }
  set(value);
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

void ScopedEnv::set(const char* value) const {
  const int rc = value != nullptr ? ::setenv(name_.c_str(), value, 1) : ::unsetenv(name_.c_str());
  if (rc != 0) {
    throw std::runtime_error("cannot change the environment variable " + name_);
  }
}

}  // namespace gbx::test
