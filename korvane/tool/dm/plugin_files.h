#pragma once

// What can be told about the plug-in's files before the system loads them, and the system's
// texts made into sentences. Standard library only: the checks run on every system's tests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The machine field of a Windows image ("PE\0\0" header): 0x14c for 32-bit x86, 0x8664 for
// x86-64; nullopt when the file cannot be read or is no such image.
std::optional<std::uint16_t> ReadPeMachine(const std::filesystem::path& file);

// When `machine` is the other of the two x86 machines than the program's, what the player
// must do about it: "dm.dll 是 32 位插件, 请使用 32 位的 korvane.exe"; nullopt otherwise (the
// system's loader reports anything else).
std::optional<std::string> WrongBitness(std::string_view name, std::uint16_t machine, bool program64);

// A message from the system's table with its inserts filled: "%1" becomes `first` (dropped
// when empty), the other numbered inserts are dropped, "%%" is "%", and the spaces left
// around a dropped insert are joined.
std::string FillInserts(std::string_view text, std::string_view first);

}  // namespace korvane
