// Rebuilding a list from its old version and a change body: the receiving
// side's mirror of the line comparison. It works on bytes, never on lines:
// the records say how many bytes to copy from the old list, to pass over,
// and to take from the diff.
//
// A body whose records ask for more than the old list or the diff holds (a
// body too short for its records), or that is cut off (its transfer ended
// early), is damage: the list it would give is not the sender's.
// Every body a sender writes ends with the end record (0, 0, 0), behind a
// tail too; a body that stops before it was cut off. Bytes behind an end
// record that ends the record loop are not looked at.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kob::diff {

class BlockReader;
class BlockWriter;

enum class Damage {
  kNone,
  kHeaderBeyondEnd,  // HeaderSize points behind the end of the diff
  kListTooShort,     // a record copies or skips more than the old list has left
  kInsertTooShort,   // a record inserts more than the diff has left
  kRecordCutOff,     // the diff ends inside a record
  kNoEndRecord,      // a tail is not closed by the end record
  kBodyCutOff,       // the body ends behind a change block (or is empty)
};

// The German text of a damage, for the "Fehler im Diff !" line; empty for
// kNone.
std::string DamageText(Damage damage);

// Applies the change body that `body` reads (from the body's first record to
// the end of the diff) to the old list that `old_list` reads from its start,
// and writes the new list to `out`, flushed when the body applied whole
// (out->end() then tells its size and how it ends).
// `progress` is called with the number of bytes written so far, after every
// piece a record moves and after every record. Returns the damage that
// stopped it, kNone when the whole body applied; after damage `out` holds an
// unspecified part of the list and must be discarded. A failing read or
// write of the files is a run-time error.
Damage RebuildList(BlockReader* body, BlockReader* old_list, BlockWriter* out,
                   const std::function<void(std::int64_t)>& progress);

}  // namespace kob::diff
