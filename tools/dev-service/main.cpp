// glimmerbox-dev-service: the local stand-in for the Glimmerbox API and the auth
// service, on the loopback ports the program's dev settings name. Prints where it
// listens and the demo account, then serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/build_config.hpp"
#include "dev-service/service/dev_service.hpp"
#include "dev-service/service/service_options.hpp"

namespace {

using namespace gbx::devservice;

// A URL that yields no loopback port leaves that port at 0. If neither environment variable leads
// to a folder, dataDir keeps the value OptionDefaults gives it.
OptionDefaults compiledInDefaults() {
  OptionDefaults defaults;
  defaults.apiPort = loopbackPort(gbx::config::kApiBaseUrl).value_or(0);
  defaults.authPort = loopbackPort(gbx::config::kSupabaseUrl).value_or(0);
  defaults.anonKey = std::string(gbx::config::kSupabaseAnonKey);
  if (auto folder = defaultDataFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))) {
    defaults.dataDir = *folder;
  }
  return defaults;
}

// The addresses, limit and folder come from the running service rather than from the options, so
// this needs a constructed DevService. The closing std::endl flushes the text before main blocks
// in sigwait, which matters when the output is a pipe.
void printBanner(const DevService& service, const ServiceOptions& options) {
  const auto& demo = service.demoAccount();
  std::cout << "Glimmerbox dev service\n"
            << "  gallery       " << service.apiUrl() << "/\n"
            << "  API           " << service.apiUrl() << "\n"
            << "  auth          " << service.authUrl() << "/auth/v1\n"
            << "  demo account  " << demo.email << "\n"
            << "  password      " << demo.password << "\n"
            << "  plan          " << planWord(options.plan) << " (" << service.uploadLimit()
            << " uploads a month)\n"
            << "  data folder   " << service.dataDir().string() << "\n"
            << "Serving on 127.0.0.1 only. Stop with Ctrl+C." << std::endl;
}

// Reads the account from the data folder without starting the servers. The result has two layers:
// an error means the read failed, and an empty value means there is no account yet. Both go to
// stderr with exit code 1, so stdout carries just a found account.
int printAccount(const ServiceOptions& options) {
  auto account = readDemoAccount(options.dataDir);
  if (!account) {
    std::cerr << "glimmerbox-dev-service: " << account.error() << '\n';
    return 1;
  }
  if (!*account) {
    std::cerr << "glimmerbox-dev-service: no demo account in " << options.dataDir.string()
              << " yet; it is made when the service first starts\n";
    return 1;
  }
  std::cout << "  demo account  " << (*account)->email << "\n  password      " << (*account)->password
            << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const OptionDefaults defaults = compiledInDefaults();
  // argv + 1 leaves out the program's name.
  auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), defaults);
  if (!options) {
    std::cerr << "glimmerbox-dev-service: " << options.error() << '\n';
    // Bad options exit with 2, which tells them apart from failures at run time, which exit with
    // 1.
    return 2;
  }
  if (options->help) {
    std::cout << usageText(defaults);
    return 0;
  }
  if (options->printAccount) {
    return printAccount(*options);
  }

  // The signals are waited for here; the servers' threads inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // This has to come before DevService is constructed, because a thread takes its mask from the
  // one that creates it. A stop signal that arrives during start-up stays pending, and sigwait
  // below then returns at once.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed would otherwise end the process by SIGPIPE;
  // ignored, the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    DevServiceOptions settings;
    settings.apiPort = options->apiPort;
    settings.authPort = options->authPort;
    settings.dataDir = options->dataDir;
    settings.reset = options->reset;
    settings.plan = options->plan;
    settings.uploadLimit = options->uploadLimit;
    settings.anonKey = options->anonKey;
    settings.accessTokenSeconds = options->accessTokenSeconds;
    // A std::exception thrown while the service starts, waits or stops reaches the handler below
    // and gives exit code 1.
    DevService service(settings);
    printBanner(service, *options);
    int received = 0;
    sigwait(&stopSignals, &received);
    // Stopping explicitly puts the end of serving before the "stopped" message; the destructor
    // runs only after it.
    service.stop();
    std::cerr << "glimmerbox-dev-service: stopped" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "glimmerbox-dev-service: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
