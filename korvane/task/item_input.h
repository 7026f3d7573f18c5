#pragma once

#include <string>

#include "task/bound_text.h"

namespace korvane {

// A check box with a text. Content is the live text an entry edits and is not stored;
// Value is the stored text (in the mail lists: the character to mail the item to).
// In the file: "check", "name" and "value".
struct ItemInput {
    bool Check = false;
    std::string Name;
    BoundText Content;
    std::string Value;

    // Content = Value.
    void Load();
    // Value = Content.
    void Save();
    // Diagnostic text "{Name true|false Content}".
    std::string String() const;
};

}  // namespace korvane
