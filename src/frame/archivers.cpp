/*
 * Finds an archiver's number by folding the letter to upper case and scanning PackerLetters from
 * 1.
 */
#include "frame/archivers.h"

namespace kob::frame {

PackerIndex ArchiverOfLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (PackerIndex i = 1; i <= kArchiverCount; ++i) {
    if (PackerLetters[i] == letter) return i;
  }
  return 0;
}

}  // namespace kob::frame
