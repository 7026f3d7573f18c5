#pragma once

// UTF-8 text on the standard streams of a console program, on every platform.
//
//   int main() { qvr::UseUtf8Console(); ... std::cout << "中文\n"; }
//
// On Linux nothing changes. On Windows the streams become binary (no CR is added before a
// line feed, so redirected output is the same bytes as on Linux), and where a stream is a
// console its text goes out through the console's wide-character interface: a console
// shows UTF-8 bytes as garbage even with code page 65001. Call it before the first output.

#include <cstdio>
#include <string_view>

namespace qvr {

void UseUtf8Console();

// Writes UTF-8 text to stdout or stderr, as the streams are set up above. Whole writes:
// stdio's lock keeps lines of several threads apart.
void WriteUtf8(std::FILE* stream, std::string_view text);

}  // namespace qvr
