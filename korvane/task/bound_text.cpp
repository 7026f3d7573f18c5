#include "task/bound_text.h"

#include <mutex>
#include <utility>
#include <vector>

namespace korvane {

struct BoundText::State {
    mutable std::mutex mutex;
    std::string text;
    ListenerId nextId = 1;
    std::vector<std::pair<ListenerId, Listener>> listeners;
};

BoundText::BoundText(std::string initial) : state_(std::make_unique<State>()) {
    state_->text = std::move(initial);
}
BoundText::BoundText(BoundText&&) noexcept = default;
BoundText& BoundText::operator=(BoundText&&) noexcept = default;
BoundText::~BoundText() = default;

std::string BoundText::Get() const {
    std::lock_guard lock(state_->mutex);
    return state_->text;
}

void BoundText::Set(std::string text) {
    std::vector<Listener> toCall;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->text == text) return;
        state_->text = std::move(text);
        for (const auto& [id, listener] : state_->listeners) toCall.push_back(listener);
    }
    for (const auto& listener : toCall) listener();
}

BoundText::ListenerId BoundText::AddListener(Listener listener) {
    std::lock_guard lock(state_->mutex);
    const ListenerId id = state_->nextId++;
    state_->listeners.emplace_back(id, std::move(listener));
    return id;
}

void BoundText::RemoveListener(ListenerId id) {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->listeners, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace korvane
