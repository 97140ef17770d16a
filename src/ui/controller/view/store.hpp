#pragma once
// A small observable store: one current state, changed only through setState,
// with subscribers told synchronously, in the order they subscribed.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace gbx::ui {

template <typename State>
class Store {
 public:
  using Listener = std::function<void(const State&)>;
  // Edits a copy of the current state; set only the fields that change.
  using Change = std::function<void(State&)>;
  using Remover = std::function<void()>;

  explicit Store(State initial) : state_(std::move(initial)), listeners_(std::make_shared<Listeners>()) {}

  [[nodiscard]] const State& getState() const { return state_; }

  // The change is made on a copy, so a change that throws leaves the state as it
  // was. Subscribers then see the new state; one that changes the state again
  // makes the later ones see the newest state.
  void setState(const Change& change) {
    State next = state_;
    change(next);
    state_ = std::move(next);
    notify();
  }

  // Returns the function that ends this subscription. Calling it again, or after
  // the store is gone, does nothing. A listener added while subscribers are being
  // told of a change hears only from the next change on.
  [[nodiscard]] Remover subscribe(Listener listener) {
    const std::uint64_t id = listeners_->nextId++;
    listeners_->entries.push_back({id, std::make_shared<Listener>(std::move(listener))});
    return [weak = std::weak_ptr<Listeners>(listeners_), id] {
      if (auto listeners = weak.lock()) {
        std::erase_if(listeners->entries, [id](const Entry& e) { return e.id == id; });
      }
    };
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<Listener> listener;
  };
  struct Listeners {
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
  };

  void notify() {
    // A snapshot, so that listeners may subscribe or unsubscribe while being told;
    // one removed meanwhile is skipped.
    const std::vector<Entry> snapshot = listeners_->entries;
    for (const Entry& entry : snapshot) {
      if (stillSubscribed(entry.id)) {
        (*entry.listener)(state_);
      }
    }
  }

  [[nodiscard]] bool stillSubscribed(std::uint64_t id) const {
    return std::ranges::any_of(listeners_->entries, [id](const Entry& e) { return e.id == id; });
  }

  State state_;
  std::shared_ptr<Listeners> listeners_;
};

template <typename State>
[[nodiscard]] Store<State> createStore(State initial) {
  return Store<State>(std::move(initial));
}

}  // namespace gbx::ui
