#pragma once
// Where the program's services are: the compiled-in deployment settings. Builds
// made for tests (never release builds) also let the test harness point the
// program at services of its own, through GLIMMERBOX_TEST_API_BASE_URL and
// GLIMMERBOX_TEST_SUPABASE_URL.
#include <string>

namespace gbx::host {

struct DeploymentSettings {
  std::string appId;
  std::string apiBaseUrl;
  std::string supabaseUrl;
  std::string supabaseAnonKey;
};

[[nodiscard]] DeploymentSettings deploymentSettings();

}  // namespace gbx::host
