#pragma once
// Sends each message of the page's view runtime to its handler: a table from the
// message's type and element id (or list, form, overlay) to a function. Messages
// nobody handles are ignored. Handlers run on the loop and must not block; long
// work is started as a task.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "ui/controller/view/page_view.hpp"

namespace gbx::ui {

struct ListClick {
  std::string action;  // data-action of the element clicked, "" when none
  std::string path;    // data-path, "" when none
  std::string tag;     // lower-case tag name of that element
};

class MessageRouter {
 public:
  using Action = std::function<void()>;

  // Registers the router as the page's message handler.
  explicit MessageRouter(PageView& page);

  void onClick(std::string id, Action handler);
  void onChange(std::string id, std::function<void(bool checked)> handler);
  void onListClick(std::string listId, std::function<void(const ListClick&)> handler);
  void onListChange(std::string listId, std::function<void(const std::string& path, bool checked)> handler);
  // A click on the overlay's backdrop itself, or Escape while it is open.
  void onBackdrop(std::string overlayId, Action handler);
  // A form block's submit ("email" for {"type":"email-submit",...}); gets the message.
  void onSubmit(std::string form, std::function<void(const Json& fields)> handler);
  void onFocus(Action handler);
  void onScriptError(std::function<void(const Json& message)> handler);
  void onRejection(std::function<void(const Json& message)> handler);

  // Handles one message as the page sent it.
  void dispatch(const Json& message) const;

 private:
  std::map<std::string, Action> clicks_;
  std::map<std::string, std::function<void(bool)>> changes_;
  std::map<std::string, std::function<void(const ListClick&)>> listClicks_;
  std::map<std::string, std::function<void(const std::string&, bool)>> listChanges_;
  std::map<std::string, Action> backdrops_;
  std::map<std::string, std::function<void(const Json&)>> submits_;
  std::vector<Action> focus_;
  std::function<void(const Json&)> scriptError_;
  std::function<void(const Json&)> rejection_;
};

}  // namespace gbx::ui
