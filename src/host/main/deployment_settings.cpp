/*
 * Copies the compiled-in settings into strings and, where GBX_TEST_SETTINGS is on, lets two
 * environment variables replace the service addresses.
 */
#include "host/main/deployment_settings.hpp"

#include <cstdlib>

#include "core/build_config.hpp"

namespace gbx::host {
namespace {

#if GBX_TEST_SETTINGS
// An unset or empty variable leaves the setting as it was.
void overrideFrom(const char* variable, std::string& setting) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') {
    setting = value;
  }
}
#endif

}  // namespace

DeploymentSettings deploymentSettings() {
  // The values are matched to the fields by position, and as all four are strings, a swapped pair
  // would still compile.
  DeploymentSettings settings{std::string(config::kAppId), std::string(config::kApiBaseUrl),
                              std::string(config::kSupabaseUrl), std::string(config::kSupabaseAnonKey)};
#if GBX_TEST_SETTINGS
  overrideFrom("GLIMMERBOX_TEST_API_BASE_URL", settings.apiBaseUrl);
  overrideFrom("GLIMMERBOX_TEST_SUPABASE_URL", settings.supabaseUrl);
#endif
  return settings;
}

}  // namespace gbx::host
