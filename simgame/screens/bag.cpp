#include "screens/bag.h"

#include <memory>

namespace simgame {

Pos Bag::SlotPos(int slot) {
    return {Origin.x + (slot % Columns) * Step, Origin.y + (slot / Columns) * Step};
}

Rect Bag::SlotArea(int slot) {
    const Pos p = SlotPos(slot);
    return {p.x, p.y, p.x + 30, p.y + 30};
}

std::optional<int> Bag::SlotAt(Pos p) {
    for (int slot = 0; slot < Slots; ++slot)
        if (SlotArea(slot).Contains(p)) return slot;
    return std::nullopt;
}

Bag::Bag() {
    for (auto& tab : tabs_) tab.resize(Slots);
}

const std::optional<BagItem>& Bag::At(int tab, int slot) const {
    return tabs_.at(static_cast<std::size_t>(tab)).at(static_cast<std::size_t>(slot));
}

void Bag::Set(int tab, int slot, std::optional<BagItem> item) {
    tabs_.at(static_cast<std::size_t>(tab)).at(static_cast<std::size_t>(slot)) = std::move(item);
}

bool Bag::Put(int tab, BagItem item) {
    auto& slots = tabs_.at(static_cast<std::size_t>(tab));
    const int usable = capacity.at(static_cast<std::size_t>(tab));
    for (int i = 0; i < usable; ++i) {
        auto& s = slots[static_cast<std::size_t>(i)];
        if (s && s->picture == item.picture && s->damage == item.damage) {
            s->count += item.count;
            return true;
        }
    }
    for (int i = 0; i < usable; ++i) {
        auto& s = slots[static_cast<std::size_t>(i)];
        if (!s) {
            s = std::move(item);
            return true;
        }
    }
    return false;
}

std::optional<BagItem> Bag::Take(int tab, int slot, int count) {
    auto& s = tabs_.at(static_cast<std::size_t>(tab)).at(static_cast<std::size_t>(slot));
    if (!s) return std::nullopt;
    BagItem taken = *s;
    if (count >= 0 && count < s->count) {
        taken.count = count;
        s->count -= count;
    } else {
        s.reset();
    }
    return taken;
}

int Bag::Count(std::string_view picture, int tab) const {
    int n = 0;
    for (int t = 0; t < 2; ++t) {
        if (tab >= 0 && t != tab) continue;
        for (const auto& s : tabs_[static_cast<std::size_t>(t)])
            if (s && s->picture == picture) n += s->count;
    }
    return n;
}

int Bag::FreeSlots(int tab) const {
    const auto& slots = tabs_.at(static_cast<std::size_t>(tab));
    int n = 0;
    for (int i = 0; i < capacity.at(static_cast<std::size_t>(tab)); ++i)
        if (!slots[static_cast<std::size_t>(i)]) ++n;
    return n;
}

std::vector<std::pair<int, BagItem>> Bag::Items(int tab) const {
    std::vector<std::pair<int, BagItem>> out;
    const auto& slots = tabs_.at(static_cast<std::size_t>(tab));
    for (int i = 0; i < Slots; ++i)
        if (const auto& s = slots[static_cast<std::size_t>(i)]) out.emplace_back(i, *s);
    return out;
}

void Bag::Tidy(int tab) {
    auto& slots = tabs_.at(static_cast<std::size_t>(tab));
    std::size_t next = 0;
    for (auto& s : slots)
        if (s) {
            auto item = std::move(s);
            s.reset();
            slots[next++] = std::move(item);
        }
}

void Bag::Show(Screen& screen, int tab) const {
    for (const auto& [slot, item] : Items(tab)) {
        const Pos at = SlotPos(slot);
        screen.ShowPicture(item.picture, at.x, at.y);
    }
}

Bag& BagOf(Client& client) {
    auto& slot = client.shared["bag"];
    if (!slot) slot = std::make_shared<Bag>();
    return *std::static_pointer_cast<Bag>(slot);
}

}  // namespace simgame
