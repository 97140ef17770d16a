#pragma once
// The page-wide error reports: script errors in the page ("window_error"), and
// failures nobody handled ("unhandled_rejection"), whether a promise in the page
// or an exception that escaped work the controller started.
#include <exception>

#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"

namespace gbx::ui {

class PageHooks {
 public:
  // Also installs itself as the context's hook for escaped exceptions.
  PageHooks(ControllerContext& ctx, MessageRouter& router);

  void reportUnhandled(const std::exception_ptr& error) const;

 private:
  ControllerContext& ctx_;
};

}  // namespace gbx::ui
