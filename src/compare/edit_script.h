// A change diff body held as the stretches it replaces, so that it can be
// sized before it is written, refined, and then written: the body of an
// alignment (anchored_compare.h), with the bytes of every pair checked.
//
// Between the replaced stretches, and behind the last, both lists hold the
// same bytes; the body copies them. Whatever follows a list's text (from its
// first Ctrl-Z on) is left to the end record when both lists' rests are
// equal, else carried as tail text, as the look-ahead does.
#pragma once

#include <cstdint>
#include <vector>

namespace kob::compare {

struct Alignment;
class BodyWriter;
class ListFile;

struct Replace {
  std::int64_t old_begin = 0;  // in the kept copy, passed over
  std::int64_t old_size = 0;
  std::int64_t new_begin = 0;  // in the current list, inserted
  std::int64_t new_size = 0;

  std::int64_t old_end() const { return old_begin + old_size; }
  std::int64_t new_end() const { return new_begin + new_size; }
};

struct EditScript {
  std::vector<Replace> blocks;  // in order, none empty
  std::int64_t current_text_end = 0;
  std::int64_t kept_text_end = 0;
  std::int64_t current_size = 0;
  bool rests_equal = true;
};

// The script of an alignment of `current` with `kept`: both are read
// through once; a pair whose bytes differ after all is replaced like an
// unpaired line. After a failed read (list_file.h) the script is
// unspecified.
void ScriptOfAlignment(const Alignment& alignment, ListFile* current, ListFile* kept, EditScript* script);

// Replaces only bytes inside each stretch: the bytes at the start and the
// end of a stretch that both sides share are copied, also line by line where
// the stretch replaces as many lines as it removes, wherever that makes the
// body smaller.
void RefineScript(ListFile* current, ListFile* kept, EditScript* script);

// The size in bytes of the body that WriteScript writes.
std::int64_t ScriptBytes(const EditScript& script);

// Writes the body, end record included; a failed write is a run-time error
// (frame::CheckIo). After a failed read of `current` the body is
// unspecified.
void WriteScript(const EditScript& script, ListFile* current, BodyWriter* out);

}  // namespace kob::compare
