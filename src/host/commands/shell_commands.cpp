/*
 * Turns three page requests into actions on the shell: storing a flag, opening a URL and asking
 * the app to exit. A handler that succeeds answers with JSON null, and the first two hand an error
 * on unchanged as the command's result.
 */
#include "host/commands/shell_commands.hpp"

#include "host/bridge/args.hpp"

namespace gbx::host {

void register_shell_commands(Bridge& bridge, const SharedState& state, AppControl& app,
                             platform::Opener& opener, std::string websiteUrl) {
  bridge.addCommand("set_hide_to_tray_on_close",
                    [flag = state.hide_to_tray_on_close](const Json& args) -> CommandResult {
                      // When decoding fails, the command ends before the flag is touched, so the
                      // old setting stays.
                      auto enabled = Args("set_hide_to_tray_on_close", args).requiredBool("enabled");
                      if (!enabled) {
                        return std::unexpected(enabled.error());
                      }
                      auto stored = flag->with([value = *enabled](bool& current) { current = value; });
                      if (!stored) {
                        return std::unexpected(stored.error());
                      }
                      return Json(nullptr);
                    });

  // The URL is fixed at registration and the request's arguments are ignored, so the page cannot
  // choose what gets opened.
  bridge.addCommand("open_website", [&opener, url = std::move(websiteUrl)](const Json&) -> CommandResult {
    auto opened = opener.open(url);
    if (!opened) {
      return std::unexpected(opened.error());
    }
    return Json(nullptr);
  });

  // The exit happens when the loop handles the request, after this reply.
  bridge.addCommand("quit_app", [&app](const Json&) -> CommandResult {
    app.requestExit(0);
    return Json(nullptr);
  });
}

}  // namespace gbx::host
