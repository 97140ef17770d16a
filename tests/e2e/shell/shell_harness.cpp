/*
 * Runs a desktop shell inside the test process and lets a coroutine script drive it. The
 * constructor hooks the page's messages before anything runs; run() then arms a start timer and a
 * watchdog and blocks in the shell until something requests exit. Meanwhile the script advances on
 * the same loop, polling through waitUntil, so page events and script steps interleave without
 * locks. A script has to bring about the exit itself, since returning normally does not stop the
 * application.
 */
#include "e2e/shell/shell_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "host/commands/shell_commands.hpp"
#include "ui/page/page_assets.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

// The script is taken by value so that the callable, with whatever a lambda captured, lives in
// this coroutine's frame for as long as the script is suspended.
core::Task<void> runScript(ShellHarness& harness, ShellScript script) {
  try {
    co_await script(harness);
  } catch (const std::exception& e) {
    // Nothing awaits this coroutine, so the failure is recorded here, and exit code 99 ends the
    // application at once instead of leaving it to the watchdog.
    ADD_FAILURE() << e.what();
    harness.shell.requestExit(99);
  }
}

std::vector<GtkWidget*> menuChildren(GtkMenu* menu) {
  std::vector<GtkWidget*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* it = children; it != nullptr; it = it->next) {
    out.push_back(GTK_WIDGET(it->data));
  }
  // Frees only the list; the widgets still belong to the menu, so the returned pointers are good
  // only while it keeps them.
  g_list_free(children);
  return out;
}

}  // namespace

ShellHarness::ShellHarness(std::string appId, std::filesystem::path trayIconDir)
    : shell(host::ShellSettings{.appId = std::move(appId),
                                .websiteUrl = kTestWebsite,
                                .trayIconDir = std::move(trayIconDir),
                                .pageFiles = ui::page::embeddedFiles()},
            state, opener, deepLinks, errors) {
  host::register_shell_commands(bridge, state, shell, opener, kTestWebsite);
  shell.onMainWindowCreated([this](ui::PageView& page) {
    page.onMessage([this](const Json& message) {
      if (message.value("type", "") == "ready") {
        pageReady = true;
      }
      // Runs after pageReady is set, so a handler that throws on "ready" does not keep a script
      // waiting for the page.
      if (pageMessageHandler) {
        pageMessageHandler(message);
      }
    });
  });
}

int ShellHarness::run(const std::vector<std::string>& args, ShellScript script) {
  // argv points into these strings, so the vector must not change once the pointers are taken and
  // must outlive shell.run().
  std::vector<std::string> argvText{"glimmerbox-desktop"};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argvText) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  // A timer rather than a posted call: if the application never gets to run its
  // loop, the timer goes with the loop instead of waiting for the next test's.
  const core::TimerId start = loop.startTimer(0ms, [this, script = std::move(script)]() mutable {
    core::spawn(runScript(*this, std::move(script)));
  });
  const core::TimerId watchdog = loop.startTimer(3min, [this] {
    ADD_FAILURE() << "the application did not end in time";
    shell.requestExit(98);
  });
  const int code = shell.run(static_cast<int>(argvText.size()), argv.data());
  loop.cancelTimer(watchdog);
  loop.cancelTimer(start);
  return code;
}

core::Task<void> ShellHarness::waitUntil(std::function<bool()> done, std::string what,
                                         std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds returns without
  // sleeping, even with a limit of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("timed out waiting for " + what);
    }
    co_await core::sleep(loop, 10ms);
  }
}

namespace {

// The answer of one script evaluation; the callback holds a reference, so an
// answer that comes after the wait has given up writes to a live object.
struct PageAnswer {
  bool done = false;
  std::string error;
  Json value;
};

void onScriptAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the heap-allocated reference made in evaluateInPage, so it is released on every
  // path out of here.
  const std::unique_ptr<std::shared_ptr<PageAnswer>> held(static_cast<std::shared_ptr<PageAnswer>*>(data));
  PageAnswer& answer = **held;
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    answer.error = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
  } else {
    // An undefined result skips parsing and leaves value as null. Parsing does not throw: bad text
    // gives a discarded value, which is turned into an error.
    if (jsc_value_is_undefined(value) == FALSE) {
      g_autofree char* text = jsc_value_to_json(value, 0);
      answer.value = text != nullptr ? Json::parse(text, nullptr, false) : Json();
      if (answer.value.is_discarded()) {
        answer.error = "the answer is not JSON";
      }
    }
    g_object_unref(value);
  }
  answer.done = true;
}

}  // namespace

core::Task<Json> ShellHarness::evaluateInPage(std::string script, std::chrono::seconds limit) {
  const host::MainWindow* main = shell.mainWindow();
  if (main == nullptr || main->window() == nullptr) {
    throw std::runtime_error("no main window to evaluate in");
  }
  auto answer = std::make_shared<PageAnswer>();
  // The callback gets its own shared reference. If waitUntil throws at the limit, this frame's
  // reference goes, but the late answer still has somewhere to land.
  webkit_web_view_evaluate_javascript(main->webView(), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, onScriptAnswer,
                                      std::make_unique<std::shared_ptr<PageAnswer>>(answer).release());
  co_await waitUntil([&answer] { return answer->done; }, "the page to evaluate " + script, limit);
  if (!answer->error.empty()) {
    throw std::runtime_error("script failed: " + answer->error + "\nscript: " + script);
  }
  co_return answer->value;
}

// Activation emits the signal synchronously, so the item's handler has run by the time this
// returns. The tray must already exist.
void ShellHarness::chooseTrayItem(std::string_view id) const {
  for (GtkWidget* item : menuChildren(shell.tray()->menu())) {
    if (host::Tray::itemId(item) == id) {
      gtk_menu_item_activate(GTK_MENU_ITEM(item));
      return;
    }
  }
  throw std::runtime_error("no tray item " + std::string(id));
}

std::vector<std::pair<std::string, std::string>> ShellHarness::trayItems() const {
  std::vector<std::pair<std::string, std::string>> items;
  for (GtkWidget* item : menuChildren(shell.tray()->menu())) {
    items.emplace_back(host::Tray::itemId(item), gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
  }
  return items;
}

// Gives {0, 0} while the widget has no GDK window, so a script can poll this for an expected size.
// After a resize the new size may take a while to show, hence waiting rather than reading once.
std::pair<int, int> serverSize(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr) {
    return {0, 0};
  }
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gdk_window_get_geometry(surface, &x, &y, &width, &height);
  return {width, height};
}

}  // namespace gbx::test
