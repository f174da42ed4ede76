// Lists kept packed. With PACKLISTS set, every list in LISTPATH lies there
// as an archive of its own: the list's name up to and including its first
// "." followed by the archiver's name (FILES.LST as FILES.ZIP with ZIP; a
// name without a dot gives the bare archiver name). The update run unpacks
// a list when it first needs it and packs again, at its end, every list it
// unpacked or looked for. With PACKLISTS unset nothing here is used.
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

// The archive name of the list `list_name` for the archiver `packer` (1-5).
std::string ListArchiveName(const std::string& list_name, frame::PackerIndex packer);

// Remembers `list_name` and makes sure the list exists unpacked in LISTPATH
// if it exists at all: an unpacked list is used as it is; otherwise its
// archive, when there is one, is unpacked in LISTPATH and left in place.
// An unpacker that cannot be started stops the run with (24.2), and so does
// one that ends with a status other than 0, after erasing the list it may
// have left half unpacked. `list_name` must be a plain file name
// (diff::IsPlainListName).
void UnpackList(const frame::Settings& settings, ListNameTable* table, const std::string& list_name);

// Packs every remembered list that exists unpacked into a new archive (the
// old one is erased first, so the archive holds only the list) and, unless
// KEEPUNPACKED is set, erases the unpacked list once the archive exists. A
// packer that cannot be started stops the run with (24.3); a packer that
// leaves no archive is reported on the screen and in the log (kind "?") and
// the list stays unpacked, as does a list whose archive name would be its
// own name (FILES.ZIP with ZIP). A packer that ends with a status other
// than 0 is reported the same way, and what it left of the archive is
// erased. A failing erase is a run-time error.
void RepackLists(const frame::Settings& settings, const ListNameTable& table);

}  // namespace kob::update
