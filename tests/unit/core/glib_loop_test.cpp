// The GLib loop's posted calls and timers: one that throws is reported and the
// loop goes on with the next; guarded() itself, with and without a hook.
#include "core/glib_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gbx::core {
namespace {

using std::chrono::milliseconds;

std::string textOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}

// Runs the default context until done holds (each callback below ends a wait).
void iterateUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    g_main_context_iteration(nullptr, TRUE);
  }
}

TEST(GlibLoop, ACallbackThatThrowsIsReportedAndTheLoopGoesOn) {
  std::ostringstream fallback;
  UnhandledErrors errors(fallback);
  std::vector<std::string> reported;
  errors.setHook([&](const std::exception_ptr& error) { reported.push_back(textOf(error)); });
  GlibLoop loop(errors);

  std::vector<std::string> ran;
  loop.post([] { throw std::runtime_error("posted call failed"); });
  loop.post([&] { ran.emplace_back("posted"); });
  loop.startTimer(milliseconds(0), [] { throw std::logic_error("timer failed"); });
  loop.startTimer(milliseconds(0), [&] { ran.emplace_back("timer"); });
  iterateUntil([&] { return ran.size() == 2 && reported.size() == 2; });

  // Idle calls and timers of one priority may take turns in either order.
  std::ranges::sort(ran);
  std::ranges::sort(reported);
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "timer"}));
  EXPECT_EQ(reported, (std::vector<std::string>{"posted call failed", "timer failed"}));
  EXPECT_EQ(fallback.str(), "");
}

TEST(UnhandledErrors, WithoutAWorkingHookTheErrorIsWrittenToTheFallback) {
  struct Case {
    const char* name;
    UnhandledErrorHook hook;
  };
  const Case cases[] = {
      {"no hook", {}},
      {"a hook that fails", [](const std::exception_ptr&) { throw std::runtime_error("report failed"); }},
  };
  for (const auto& c : cases) {
    std::ostringstream fallback;
    UnhandledErrors errors(fallback);
    errors.setHook(c.hook);
    guarded(errors, [] { throw std::runtime_error("handler failed"); });
    guarded(errors, [] { throw 42; });
    EXPECT_EQ(fallback.str(),
              "unhandled error in a main-loop callback: handler failed\n"
              "unhandled error in a main-loop callback: unknown error\n")
        << c.name;
  }
}

TEST(UnhandledErrors, AGuardedHandlerGivesItsAnswerOrTheFallbackAnswer) {
  std::ostringstream fallback;
  UnhandledErrors errors(fallback);
  int reports = 0;
  errors.setHook([&](const std::exception_ptr&) { ++reports; });
  EXPECT_EQ(guarded(errors, 0, [] { return 7; }), 7);
  EXPECT_EQ(guarded(errors, 0, []() -> int { throw std::runtime_error("x"); }), 0);
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace gbx::core
