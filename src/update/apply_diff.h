// Applying one accepted diff to its list in LISTPATH.
//
// A complete diff (OTime 0) carries the whole new list; it fits when the list
// is missing or older than NTime. A change diff carries DiffBlock records
// that turn the old list into the new one byte by byte; it fits when the
// list's time equals OTime. Either way the new list is built in the
// temporary file beside the list (update/list_directory.h), gets NTime, goes
// to the disk and is renamed over the list, so that a list is never
// half-written or missing. The old list is only read. A diff
// that does not fit is left alone without a word: the update run offers it
// again in its next pass, and the end-of-run report says why it did not fit.
//
// Messages: "Untersuche: " + diff name when a diff is first looked at (a
// complete diff in every pass), "Bearbeite: " + diff name with the progress
// display when it is applied; in debug mode the header's fields.
//
// A diff that would not give the sender's list is rejected: a change body
// that does not fit the list it claims to fit (records that ask for more of
// the old list than it has, insert text shorter than its count, a record
// cut off, a body that does not end with its end record, a body of no
// record at all), and a result of
// another size than the header's NSize (compared modulo 2^32; a complete
// diff's body is the result), save for Ctrl-Z padding, which is made the
// sender's (diff/list_size.h). The list stays exactly as it was, the diff
// stays in INPATH, and diff name + ": Fehler im Diff ! " + what is a problem
// that needs a person (log/attention.h); for a size, what is
// "Listengröße Ist/Soll: " + the result's size + "/" + NSize.
//
// A diff that changes while it is applied (it grows, shrinks, is touched or
// replaced: it is still arriving), or whose old list changes meanwhile, is
// left for the next run with the line diff name + " ändert sich noch !
// Bleibt für den nächsten Lauf liegen." (kind "?", not in the message
// file), the list as it was.
#pragma once

#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "platform/date_time.h"
#include "platform/file.h"

namespace kob::frame {
struct Settings;
}

namespace kob::update {

class DiffRegistry;
class ListNameTable;

enum class ApplyOutcome {
  kApplied,        // the list is the diff's new version; the diff is kApplied
  kNotApplicable,  // the diff does not fit the list now; its state is unchanged
  kRejected,       // the diff is damaged, unusable or still changing; it is kRejected
};

// What an application works with; all must outlive the call.
struct ApplyContext {
  const frame::Settings* settings;
  DiffRegistry* registry;
  ListNameTable* lists;  // lists unpacked with PACKLISTS, for the repacking
  // The version the diff had when its header was read, and its path: a diff
  // that no longer has it before the new list is committed is changing.
  // Without a version that is not looked at.
  const platform::EntryVersion* diff_version = nullptr;
  std::string diff_path;
};

// Both take the diff `diff_name` open in `diff`, positioned at its header's
// HeaderSize, and the accepted `header`, whose Name is a plain file name
// (diff::IsPlainListName). Both close `diff`. With PACKLISTS the list is
// unpacked first. A list file that cannot be created stops the run with (26)
// for a complete diff and (29) for a change diff; a list that cannot be
// opened after a change diff stops it with (30). Only a list that is not
// there is missing: one that is there but does not open is a run-time
// error (a FIFO or a symlink in its place stops the run through
// log::RefuseIfNotARegularFile), as are failures of the local files (read,
// write, rename).
ApplyOutcome ApplyCompleteDiff(const ApplyContext& context, platform::File* diff,
                               const std::string& diff_name, const diff::DiffHeader& header);
ApplyOutcome ApplyChangeDiff(const ApplyContext& context, platform::File* diff, const std::string& diff_name,
                             const diff::DiffHeader& header);

// The line for a diff or archive `name` that is still being written:
// name + " ändert sich noch ! Bleibt für den nächsten Lauf liegen."
std::string StillChangingText(const std::string& name);

}  // namespace kob::update
