#pragma once
// A list of handlers a control calls (a button's click, an input field's end of editing).
// Handlers bound when a screen is put together are persistent; handlers added by code go away
// with RemoveAllListeners, so code can replace what it added without losing the bindings.
#include <functional>
#include <utility>
#include <vector>

namespace zp::ui {

template <class... Args>
class UiEvent {
 public:
  using Handler = std::function<void(Args...)>;
  /// Adds a handler that RemoveAllListeners removes; returns its id.
  int AddListener(Handler h) { return Add(std::move(h), false); }
  /// Adds a handler that stays through RemoveAllListeners (the screen's own binding).
  int AddPersistentListener(Handler h) { return Add(std::move(h), true); }
  /// Removes one handler by the id AddListener returned.
  void RemoveListener(int id) {
    for (auto& e : entries_)
      if (e.id == id) e.handler = nullptr;
    Compact();
  }
  /// Removes every handler added by AddListener.
  void RemoveAllListeners() {
    for (auto& e : entries_)
      if (!e.persistent) e.handler = nullptr;
    Compact();
  }
  /// Replaces every handler added by code with this one (the persistent ones stay); returns its id.
  int SetListener(Handler h) {
    RemoveAllListeners();
    return AddListener(std::move(h));
  }
  /// Number of handlers, persistent ones included.
  int ListenerCount() const { return static_cast<int>(entries_.size()); }
  /// Calls every handler in the order added; handlers added or removed meanwhile take effect on
  /// the next call.
  void Invoke(Args... args) {
    auto copy = entries_;
    for (auto& e : copy)
      if (e.handler) e.handler(args...);
  }

 private:
  struct Entry {
    int id;
    bool persistent;
    Handler handler;
  };
  int Add(Handler h, bool persistent) {
    entries_.push_back({++next_id_, persistent, std::move(h)});
    return next_id_;
  }
  void Compact() {
    std::erase_if(entries_, [](const Entry& e) { return !e.handler; });
  }
  std::vector<Entry> entries_;
  int next_id_ = 0;
};

}  // namespace zp::ui
