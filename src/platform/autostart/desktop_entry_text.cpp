/*
 * Writes the desktop entry that starts the program at login, and judges whether such an entry is
 * switched on. The Exec value is built in layers: quotedArgument quotes the path and doubles
 * percent signs, the arguments are appended, and escapedValue doubles the backslashes of the
 * whole. A reader undoes these in the opposite order, so the order must stay.
 */
#include "platform/autostart/desktop_entry_text.hpp"

#include <glib.h>

#include <algorithm>

namespace gbx::platform {
namespace {

constexpr std::string_view kGroup = "Desktop Entry";

// Characters that make an argument need double quotes in an Exec value.
bool needsQuotes(std::string_view argument) {
  // An empty argument needs quotes too, or it would vanish from the command line. A percent sign
  // is not listed because doubling, not quoting, protects it.
  return argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

std::string quotedArgument(std::string_view argument) {
  std::string out;
  if (!needsQuotes(argument)) {
    out = argument;
  } else {
    out = "\"";
    for (const char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') {
        out += '\\';
      }
      out += c;
    }
    out += '"';
  }
  // A literal percent sign would be read as a field code.
  std::string fieldSafe;
  for (const char c : out) {
    fieldSafe += c;
    if (c == '%') {
      fieldSafe += '%';
    }
  }
  return fieldSafe;
}

// The value as a string-type key stores it: a backslash is written twice.
std::string escapedValue(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

}  // namespace

// For "/opt/my app/a$b" the quoted form is "/opt/my app/a\$b" with its quotes, and the stored
// value has two backslashes before the dollar sign. The arguments are appended without quoting, so
// they must already be in Exec form.
std::string desktopExecValue(const std::filesystem::path& executable, std::string_view arguments) {
  std::string exec = quotedArgument(executable.string());
  if (!arguments.empty()) {
    exec += ' ';
    exec += arguments;
  }
  return escapedValue(exec);
}

std::string autostartEntryText(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Glimmerbox\n"
         "Comment=Open Glimmerbox in the tray when you log in\n"
         "Exec=" +
         desktopExecValue(executable, "--background") +
         "\n"
         "Icon=glimmerbox-desktop\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostartEntryEnabled(std::string_view text) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  const std::string group(kGroup);
  if (!g_key_file_has_group(file, group.c_str())) {
    return false;
  }
  // GLib reports an error for a missing key and for a value that is not a boolean, so both take
  // the default. An entry with neither key therefore counts as enabled, and Hidden=true alone
  // turns it off.
  const auto flag = [&](const char* key, bool absent) {
    g_autoptr(GError) error = nullptr;
    const gboolean value = g_key_file_get_boolean(file, group.c_str(), key, &error);
    return error != nullptr ? absent : value != FALSE;
  };
  return !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
}

}  // namespace gbx::platform
