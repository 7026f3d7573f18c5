#pragma once

#include <functional>
#include <memory>
#include <string>

namespace korvane {

// A text that an entry field edits and the core reads, from any thread. Listeners learn
// that the text changed and read it with Get(), so late notifications never show a stale
// text. They run on the thread that changed the text, after the change and outside any
// lock; a GUI listener posts to its own thread.
class BoundText {
public:
    using Listener = std::function<void()>;
    using ListenerId = int;

    explicit BoundText(std::string initial = {});
    // Moving hands over the text and the listeners; the moved-from object may only be
    // assigned or destroyed.
    BoundText(BoundText&&) noexcept;
    BoundText& operator=(BoundText&&) noexcept;
    ~BoundText();

    std::string Get() const;
    // Listeners are called only when the text actually changes.
    void Set(std::string text);

    ListenerId AddListener(Listener listener);
    // A listener removed while a change is being reported may still be called once.
    void RemoveListener(ListenerId id);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvane
