#pragma once

// The bag of a character: two tabs, each a grid of slots holding items (a picture and a
// count). Every screen that shows the bag (the bag panel, the compose view, sell mode, the
// warehouse, the refining panel) draws and changes the same bag, the window's one:
//
//   Bag& bag = BagOf(client);
//   bag.Put(Bag::PropTab, {"resources/mail/合4_2.bmp", 3});
//   bag.Show(screen, Bag::PropTab);                 // its items as pictures in the grid
//   screen.OnClick(Bag::SlotArea(slot), ...);       // the screen decides what a click does
//
// The grid lies on the right of the game area, clear of the tab buttons at x 887. Change the
// bag only while holding the desktop's lock (handlers always do).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simgame.h"

namespace simgame {

struct BagItem {
    std::string picture;  // as the program searches it, e.g. "resources/mail/合4_2.bmp"
    int count = 1;
    bool damage = false;  // its information shows the damage line
    friend bool operator==(const BagItem&, const BagItem&) = default;
};

class Bag {
  public:
    // The first tab (equipment: card boxes, clothes) and the second (props).
    static constexpr int EquipTab = 0, PropTab = 1;
    static constexpr int Columns = 7, Rows = 7, Slots = Columns * Rows;
    static constexpr Pos Origin{545, 160};  // top left corner of slot 0
    static constexpr int Step = 45;         // slot pitch, both ways

    // Top left corner of a slot, where its item's picture is drawn.
    static Pos SlotPos(int slot);
    // The live area of a slot (30 x 30 from its corner).
    static Rect SlotArea(int slot);
    // The slot whose area holds p.
    static std::optional<int> SlotAt(Pos p);

    Bag();

    // Usable slots of each tab; a test makes a small bag to fill it quickly.
    std::array<int, 2> capacity{Slots, Slots};

    const std::optional<BagItem>& At(int tab, int slot) const;
    void Set(int tab, int slot, std::optional<BagItem> item);
    // Adds to the slot of the same picture, else to the first free slot; false when the
    // tab is full (nothing changes).
    bool Put(int tab, BagItem item);
    // Takes up to `count` pieces from a slot (all of them when count < 0); the slot empties
    // when nothing is left. Nothing when the slot is empty.
    std::optional<BagItem> Take(int tab, int slot, int count = -1);
    // Pieces of a picture in a tab, or in both when tab < 0.
    int Count(std::string_view picture, int tab = -1) const;
    int FreeSlots(int tab) const;
    // Items in slot order: (slot, item).
    std::vector<std::pair<int, BagItem>> Items(int tab) const;
    // Moves every item up into the free slots before it, keeping their order.
    void Tidy(int tab);
    // Draws the tab's items at their slots.
    void Show(Screen& screen, int tab) const;

  private:
    std::array<std::vector<std::optional<BagItem>>, 2> tabs_;
};

// The window's bag, created empty on first use and shared by every screen of the client.
Bag& BagOf(Client& client);

}  // namespace simgame
