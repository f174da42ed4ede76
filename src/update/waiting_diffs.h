// What waits in INPATH, as `kob --status` looks at it: the diffs that lie
// there, and the diffs inside each archive. An archive is unpacked as the
// update run unpacks it (external/private_unpack.h: a copy of it in a
// private directory, the archiver confined and bounded), but in a private
// directory below the system's temporary directory (TMPDIR, else /tmp), so
// that INPATH is not touched; the directory goes with everything in it once
// the archive's diffs have been read. Nothing is taken into INPATH, and
// nothing but that directory is written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "update/signature_check.h"

namespace kob::frame {
struct Settings;
}

namespace kob::update {

class TrustedKeys;

// A diff whose header was read and accepted.
struct WaitingDiff {
  std::string name;
  diff::DiffHeader header;
  std::string archive;  // the archive it lies in; "" for one in INPATH
  // With TRUST for its series, a diff in INPATH: its own signature, its
  // list version checked against the header (a diff in an archive has its
  // archive's).
  std::optional<SignatureCheck> signature;
};

// A diff refused by its header, or an entry of a diff's name that is no
// regular file.
struct RefusedDiff {
  std::string name;
  std::vector<std::string> problems;  // header_check.h's lines, or NotAFileReason
  std::string archive;                // as for WaitingDiff
};

// An archive in INPATH and what unpacking it gave.
struct ArchiveLook {
  std::string name;
  // Why it was not unpacked, or what its unpacking failed at (the update
  // run's reason); "" when it gave diffs.
  std::string problem;
  std::vector<std::string> diffs;  // its diffs, in name order
  // With TRUST for its series: its signature; it is unpacked only when the
  // signature is good, and its diffs are looked at only when one of them
  // has the list version signed (else the problem says why not).
  std::optional<SignatureCheck> signature;
};

struct IncomingDiffs {
  std::vector<WaitingDiff> accepted;
  std::vector<RefusedDiff> refused;
  std::vector<ArchiveLook> archives;
};

// Looks at every entry of INPATH with a diff's or an archive's name, in
// name order. A diff that an archive holds and that lies in INPATH under
// its name too is taken from INPATH only, as the update run does. An
// archiver's failure is the archive's problem, as the update run words it;
// a private directory that cannot be made is one too (its error number).
// The signatures of the series `trusted` has keys for are checked as the
// update run checks them: an archive without a good one is not unpacked.
IncomingDiffs LookAtIncoming(const frame::Settings& settings, const TrustedKeys& trusted);

}  // namespace kob::update
