/*
 * Finds an archiver's index, from 1, by its letter in either case; 0 means none.
 */
#include "frame/packers.h"

namespace kob::frame {

PackerIndex PackerOfLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (PackerIndex i = 1; i <= kPackerCount; ++i) {
    if (PackerLetters[i] == letter) return i;
  }
  return 0;
}

}  // namespace kob::frame
