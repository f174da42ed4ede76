#include "diff/rebuild_list.h"

#include <algorithm>

#include "diff/block_stream.h"
#include "diff/diff_file.h"

namespace kob::diff {
namespace {

struct Rebuild {
  BlockReader* body;
  BlockReader* old_list;
  BlockWriter* out;
  const std::function<void(std::int64_t)>& progress;
  std::int64_t done = 0;
};

void Move(Rebuild* rebuild, BlockReader* from, std::int64_t count) {
  while (count > 0) {
    const auto moved = static_cast<std::int64_t>(from->CopySome(rebuild->out, count));
    count -= moved;
    rebuild->done += moved;
    rebuild->progress(rebuild->done);
  }
}

// A count of 0 or below does nothing; only the record's sum tells its kind.
Damage ApplyRecord(Rebuild* rebuild, const DiffBlock& block) {
  const std::int64_t copy = std::max(block.Copy, 0);
  const std::int64_t skip = std::max(block.Skip, 0);
  const std::int64_t insert = std::max(block.Insert, 0);
  if (copy + skip > rebuild->old_list->remaining()) return Damage::kListTooShort;
  if (insert > rebuild->body->remaining()) return Damage::kInsertTooShort;
  Move(rebuild, rebuild->old_list, copy);
  rebuild->old_list->Skip(skip);
  Move(rebuild, rebuild->body, insert);
  rebuild->progress(rebuild->done);
  return Damage::kNone;
}

// Applies change blocks up to the record that ends the body and leaves its
// sum in *end_sum. A sender ends every body with an end record (after a tail
// too); a body that stops before one was cut off, and what is missing of it
// cannot be told.
Damage ApplyRecords(Rebuild* rebuild, std::int64_t* end_sum) {
  *end_sum = 0;
  for (;;) {
    if (rebuild->body->remaining() == 0) return Damage::kBodyCutOff;
    if (rebuild->body->remaining() < static_cast<std::int64_t>(kBlockSize)) return Damage::kRecordCutOff;
    BlockBytes bytes{};
    rebuild->body->Read(bytes.data(), bytes.size());
    const DiffBlock block = DecodeBlock(bytes);
    if (block.Sum() <= 0) {
      *end_sum = block.Sum();
      return Damage::kNone;
    }
    if (const Damage damage = ApplyRecord(rebuild, block); damage != Damage::kNone) return damage;
  }
}

// The tail text runs up to the end record that closes the file; that record
// is never part of the list. Without it the diff was cut somewhere in its
// tail, and writing what is there would lose the cut-off lines unnoticed.
Damage AppendTailText(Rebuild* rebuild) {
  const auto record_size = static_cast<std::int64_t>(kBlockSize);
  if (rebuild->body->remaining() < record_size) return Damage::kNoEndRecord;
  while (rebuild->body->remaining() > record_size) {
    rebuild->body->CopySome(rebuild->out, rebuild->body->remaining() - record_size);
  }
  BlockBytes last{};
  rebuild->body->Read(last.data(), last.size());
  return DecodeBlock(last) == kEndRecord ? Damage::kNone : Damage::kNoEndRecord;
}

Damage AppendRest(Rebuild* rebuild, std::int64_t end_sum) {
  if (end_sum == 0) {
    while (rebuild->old_list->remaining() > 0) {
      rebuild->old_list->CopySome(rebuild->out, rebuild->old_list->remaining());
    }
  } else if (end_sum == -1) {
    return AppendTailText(rebuild);
  }
  return Damage::kNone;
}

}  // namespace

std::string DamageText(Damage damage) {
  switch (damage) {
    case Damage::kHeaderBeyondEnd:
      return "Header-Size zeigt hinter das Ende des Diffs";
    case Damage::kListTooShort:
      return "Bezugsliste kürzer als die Datensätze angeben";
    case Damage::kInsertTooShort:
      return "Einfügetext kürzer als angegeben";
    case Damage::kRecordCutOff:
      return "Letzter Datensatz abgeschnitten";
    case Damage::kNoEndRecord:
      return "Endedatensatz hinter dem Rest fehlt";
    case Damage::kBodyCutOff:
      return "Endedatensatz fehlt, Diff abgeschnitten";
    case Damage::kNone:
      break;
  }
  return "";
}

Damage RebuildList(BlockReader* body, BlockReader* old_list, BlockWriter* out,
                   const std::function<void(std::int64_t)>& progress) {
  Rebuild rebuild{body, old_list, out, progress};
  std::int64_t end_sum = 0;
  Damage damage = ApplyRecords(&rebuild, &end_sum);
  if (damage == Damage::kNone) damage = AppendRest(&rebuild, end_sum);
  if (damage == Damage::kNone) out->Flush();
  return damage;
}

}  // namespace kob::diff
