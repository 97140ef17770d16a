#pragma once
// One environment variable changed for the life of a scope: the value it had
// before (or its absence) is put back at the end, so a test leaves the process
// environment as it found it for the tests that run after it.
#include <optional>
#include <string>

namespace gbx::test {

class ScopedEnv {
 public:
  // Sets name to value for the scope; nullptr unsets it.
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the variable again within the same scope; nullptr unsets it.
  void set(const char* value) const;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace gbx::test
