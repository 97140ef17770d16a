/*
 * Checks which text errorMessage picks for a failure: a non-empty message first, then the type
 * name, and "Unknown error" for a thrown value that is neither an exception nor text. It is called
 * with exceptions, with plain text and with an exception_ptr.
 */
#include "ui/controller/text/error_message.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/named_error.hpp"

namespace gbx::ui {
namespace {

// Its empty what() forces the fallback to the type name, which must come out readable and fully
// qualified.
struct SilentFailure : std::exception {
  [[nodiscard]] const char* what() const noexcept override { return ""; }
};

TEST(ErrorMessage, ExceptionGivesItsMessageElseItsTypeName) {
  EXPECT_EQ(errorMessage(std::runtime_error("API upload failed (500): {}")), "API upload failed (500): {}");
  EXPECT_EQ(errorMessage(std::runtime_error("")), "std::runtime_error");
  EXPECT_EQ(errorMessage(core::NamedError("AuthApiError", "")), "AuthApiError");
  EXPECT_EQ(errorMessage(core::NamedError("AuthApiError", "Invalid login")), "Invalid login");
  EXPECT_EQ(errorMessage(SilentFailure{}), "gbx::ui::(anonymous namespace)::SilentFailure");
}

TEST(ErrorMessage, TextIsItself) {
  EXPECT_EQ(errorMessage(std::string_view("watcher lock poisoned")), "watcher lock poisoned");
  EXPECT_EQ(errorMessage(std::string_view("")), "");
}

TEST(ErrorMessage, CaughtFailuresOfEveryKind) {
  const auto caught = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      // current_exception() is non-null here because the handler is still active.
      return errorMessage(std::current_exception());
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(caught([] { throw std::logic_error("bad"); }), "bad");
  EXPECT_EQ(caught([] { throw core::NamedError("TypeError", ""); }), "TypeError");
  EXPECT_EQ(caught([] { throw std::string("host said no"); }), "host said no");
  EXPECT_EQ(caught([] { throw "literal"; }), "literal");
  EXPECT_EQ(caught([] { throw 42; }), "Unknown error");
  // An empty pointer holds nothing to rethrow, so it needs its own answer.
  EXPECT_EQ(errorMessage(std::exception_ptr{}), "Unknown error");
}

}  // namespace
}  // namespace gbx::ui
