#include "task/item_input.h"

namespace korvane {

void ItemInput::Load() { Content.Set(Value); }

void ItemInput::Save() { Value = Content.Get(); }

std::string ItemInput::String() const {
    return "{" + Name + " " + (Check ? "true" : "false") + " " + Content.Get() + "}";
}

}  // namespace korvane
