#pragma once
// Intake of the program's own URL-scheme links ("glimmerbox:..."): the URLs the
// program was started with, and the ones later launches hand over to it.
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gbx::platform {

using OpenUrlsHandler = std::function<void(const std::vector<std::string>& urls)>;

// What the UI layer may ask of the deep-link facility.
class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  // The links the program was started with (possibly none).
  [[nodiscard]] virtual std::vector<std::string> startUrls() const = 0;
  // Sets the one handler of later links; it replaces any earlier handler. Links
  // that arrived while no handler was set are delivered to it at once, in order.
  virtual void onOpenUrls(OpenUrlsHandler handler) = 0;
};

// True for a URL of scheme (compared without regard to ASCII case) that is valid UTF-8.
[[nodiscard]] bool hasUrlScheme(std::string_view url, std::string_view scheme);

// The shell's side: it feeds the links it receives; everything else is dropped.
// Used on the event-loop thread only.
class DeepLinkIntake final : public DeepLinks {
 public:
  explicit DeepLinkIntake(std::string scheme) : scheme_(std::move(scheme)) {}

  // Records the links of the program's own launch.
  void setStartUrls(std::span<const std::string> urls);
  // Hands over the links of a later launch; a batch without any link is dropped.
  void deliver(std::span<const std::string> urls);
  // The links among urls, in their order.
  [[nodiscard]] std::vector<std::string> accepted(std::span<const std::string> urls) const;

  [[nodiscard]] std::vector<std::string> startUrls() const override { return start_; }
  void onOpenUrls(OpenUrlsHandler handler) override;

 private:
  std::string scheme_;
  std::vector<std::string> start_;
  std::deque<std::vector<std::string>> pending_;
  OpenUrlsHandler handler_;
};

}  // namespace gbx::platform
