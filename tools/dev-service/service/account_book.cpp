/*
 * Loads the accounts into an AuthDirectory and writes them back when its generation has moved
 * since the last save. The constructor notes the generation after restoring, so loading alone
 * causes no write. saveIfChanged relies on with() holding the lock.
 */
#include "dev-service/service/account_book.hpp"

#include <stdexcept>

#include "platform/store/durable_file.hpp"

namespace gbx::devservice {

AccountBook::AccountBook(standin::AuthDirectory::Options options, std::filesystem::path file, LineLog& log)
    : directory_(std::move(options)), file_(std::move(file)), log_(log) {
  auto text = platform::readFileIfPresent(file_);
  if (!text) {
    throw std::runtime_error(text.error());
  }
  if (*text) {
    const Json saved = Json::parse(**text, nullptr, false);
    if (saved.is_discarded()) {
      throw std::runtime_error(file_.string() + " is not JSON; use --reset to start afresh");
    }
    directory_.restore(saved);
  }
  savedGeneration_ = directory_.generation();
}

void AccountBook::saveIfChanged() {
  if (directory_.generation() == savedGeneration_) {
    return;
  }
  if (auto saved = platform::replaceFileDurably(
          file_, directory_.snapshot().dump(1, ' ', false, Json::error_handler_t::replace) + "\n");
      !saved) {
    // The service keeps answering from memory; only a restart would lose the change.
    log_.line("auth: could not save the accounts: " + saved.error());
    // savedGeneration_ keeps its old value here, so the next call through with() tries the save
    // again.
    return;
  }
  savedGeneration_ = directory_.generation();
}

}  // namespace gbx::devservice
