// The archivers the program knows: their numbers, names and the letters that
// mark their archives. PACKER= and PACKLISTS= choose one by number; packed
// diffs carry its letter as the first character of their extension, lists
// kept packed its name as their extension.
#pragma once

#include <array>
#include <cstdint>

namespace kob::frame {

// Archiver number: 0 none, 1 ARC, 2 ARJ, 3 LHA, 4 ZIP, 5 RAR. While KOB.CFG
// is read, an unknown letter is held as kUnknownArchiver, which the checks
// reject.
using PackerIndex = std::uint8_t;
inline constexpr PackerIndex kArchiverCount = 5;
inline constexpr PackerIndex kUnknownArchiver = 6;

// Names of the archivers by number; index 0 is "ungepackt" (not packed).
inline constexpr std::array<const char*, 6> PackerNames = {"ungepackt", "ARC", "ARJ", "LHA", "ZIP", "RAR"};
// First letter of a packed diff's extension, by archiver number (1 to 5).
inline constexpr std::array<char, 6> PackerLetters = {' ', 'A', 'J', 'L', 'Z', 'R'};

// The archiver number of an extension letter in any case, or 0.
PackerIndex ArchiverOfLetter(char letter);

}  // namespace kob::frame
