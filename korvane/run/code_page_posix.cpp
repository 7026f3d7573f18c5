#include "run/code_page.h"

namespace korvane {

// The plug-in of these systems takes UTF-8, which holds every text.
unsigned AnsiCodePage() {
    return kUtf8CodePage;
}

bool CodePageHolds(unsigned, std::string_view) {
    return true;
}

}  // namespace korvane
