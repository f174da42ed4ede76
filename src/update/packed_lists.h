// Lists kept packed. With PACKLISTS set, every list in LISTPATH lies there
// as an archive of its own (list_archive.h: FILES.ZIP for FILES.BBS). The
// update run unpacks a list when it first needs it and packs again, at its
// end, every list it unpacked or looked for. With PACKLISTS unset nothing
// here is used.
//
// A list is unpacked in a private directory of LISTPATH
// (external/private_unpack.h) and moved into place only when the archiver
// succeeded and left the list, a regular file of the list's name, whole on
// the disk with the time the archive gave it. It is packed into a new
// archive in a private directory "~KOB-PACK-…", which then replaces the old
// archive in one step; the unpacked list goes only after that. A run
// stopped at any moment leaves the old archive or the new one, and a list
// that is whole or none.
//
// An unpacked list beside its archive (KEEPUNPACKED, or a run that ended
// before it packed the list again) is the newest version of the list: this
// program writes a list only whole. It is taken as the list unless it shows
// that an archiver of an earlier version, which unpacked in LISTPATH
// itself, left it unfinished: its file time has a fraction of a second,
// which no finished writer leaves (this program and the archivers give a
// list its time last, in whole seconds), or it has the time of the
// archive's list but other bytes. Such a list is replaced by the archive's.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "frame/config.h"

namespace kob::update {

// The lists an update run has needed, in the order of first use; each name
// once, with no limit on their number.
class ListNameTable {
 public:
  // Adds `name` unless it is already there (exact comparison).
  void Remember(const std::string& name);
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> known_;
};

// With PACKLISTS: removes what killed runs left of their private
// directories in LISTPATH. Called before any list is unpacked.
void RemovePackingLeftovers(const frame::Settings& settings);

// Remembers `list_name` and makes sure the list exists unpacked in LISTPATH
// if it exists at all, as described above; the archive is left in place.
// Without an archive the list is used as it is (or is missing). An
// archiver that cannot be started, ends with a status other than 0 or
// unpacks more than UNPACKLIMIT stops the run with (24.2), unless a sound
// unpacked list is there: that is then used, with a line that says so. An
// archive that holds other entries than the list is reported (they are
// removed). `list_name` must be a plain file name (diff::IsPlainListName).
void UnpackList(const frame::Settings& settings, ListNameTable* table, const std::string& list_name);

// Packs every remembered list that exists unpacked into a new archive that
// replaces the old one and, unless KEEPUNPACKED is set, erases the unpacked
// list once the new archive is in place. An archiver that cannot be started
// stops the run with (24.3); an archiver that ends with a status other than 0,
// or leaves no archive, is reported on the screen and in the log (kind "?"),
// the old archive stays as it was and the list stays unpacked (the newer
// version, which the next run takes). A failing erase or rename is a
// run-time error.
void RepackLists(const frame::Settings& settings, const ListNameTable& table);

}  // namespace kob::update
