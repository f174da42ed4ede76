// The signature beside a file of a trusted series (update/trusted_keys.h):
// whether the archive or unpacked diff `name` in INPATH has a good one, and
// what the update run and --status say when it has not.
//
// The signature of QX123456.Z42 is QS123456.Z42 beside it
// (sign::SignatureFileName), found in any letter case, as a file echo may
// have changed it. It is good when it is a regular file in minisign's
// format, made by the series' TRUST= key, over exactly the bytes checked,
// and its trusted comment (sign/trusted_comment.h) names the file's series
// and the file itself (in any letter case). Whether the list version it
// names (NSize, NTime) is the diff's is checked once the diff is read
// (ListVersionMismatch).
#pragma once

#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "sign/trusted_comment.h"

namespace kob::frame {
struct Settings;
}
namespace kob::platform {
class File;
}

namespace kob::update {

struct TrustedKey;
class TrustedKeys;

enum class SignatureState {
  kGood,
  kMissing,      // no signature lies beside the file (yet): it waits
  kKeyUnusable,  // the TRUST= key cannot be used: the file waits
  kBad,          // refused
};

struct SignatureCheck {
  SignatureState state = SignatureState::kMissing;
  std::string signature_name;       // as found in INPATH; as built when it is missing
  std::string reason;               // kBad: why, one German phrase; kKeyUnusable: which key
  sign::PublishedFile signed_file;  // kGood: what its trusted comment says
};

// Checks the signature beside the INPATH file `name` of the series `trust`
// trusts against the bytes of `file`, open on that file (read from its
// start and left there). A read of the file that fails is a run-time error
// (frame::CheckIo); a signature that is no regular file or cannot be read
// is a bad one.
SignatureCheck CheckSignature(const frame::Settings& settings, const TrustedKey& trust,
                              const std::string& name, platform::File* file);

// The same in two steps, for a file that is copied before it is checked
// (an archive, whose copy is unpacked): FindSignature finds and reads the
// signature, and gives kGood with *text when there is one to check, else
// why not; CheckCopy then checks `found`, so found, against the bytes of
// the copy at `copy_path`.
SignatureCheck FindSignature(const frame::Settings& settings, const TrustedKey& trust,
                             const std::string& name, std::string* text);
SignatureCheck CheckCopy(SignatureCheck found, const TrustedKey& trust, const std::string& name,
                         const std::string& text, const std::string& copy_path);

// "" when `signed_file` names the list version `header` gives, else why not:
//   "sie gilt für NSize 1234, NTime 01.03.2025 10:20:30, der Diff hat NSize
//   1200, NTime 02.03.2025 10:20:30"
std::string ListVersionMismatch(const sign::PublishedFile& signed_file, const diff::DiffHeader& header);

// The same for an archive whose diffs have `headers`: "" when one of them
// gives the list version `signed_file` names (an archive may hold an older
// diff of its day beside it, signed with it), else
//   "sie gilt für NSize 1234, NTime 01.03.2025 10:20:30, die kein Diff des
//   Archivs gibt"
std::string ArchiveListVersionMismatch(const sign::PublishedFile& signed_file,
                                       const std::vector<diff::DiffHeader>& headers);

// `check` as kBad for `reason` (a list version that does not fit).
SignatureCheck Refused(SignatureCheck check, std::string reason);

// Says why the file `name` in INPATH is not taken (`check` is not kGood):
// - a missing signature waits: while the file's time lies less than
//   WAITDAYS days back a line on standard output (log kind " ")
//     QX123456.Z42 wartet auf seine Signatur QS123456.Z42.
//   then a problem that needs a person (log::NeedsAttention)
//     QX123456.Z42: Signatur QS123456.Z42 fehlt ! Wartet seit dem 19.12.2026 (WAITDAYS=3).
// - a key that cannot be used, and a bad signature, are problems that need
//   a person at once:
//     QX123456.Z42: der Schlüssel aus TRUST=123456 kann nicht benutzt werden ! QX123456.Z42 bleibt liegen.
//     QX123456.Z42: Signatur QS123456.Z42 ist ungültig: <reason> ! QX123456.Z42 bleibt liegen.
void ReportUnsigned(const frame::Settings& settings, const std::string& name, const SignatureCheck& check);

// What --status says about the signature of a waiting file:
//   Signatur QS123456.Z42 gut
//   wartet auf seine Signatur QS123456.Z42
//   wartet: der Schlüssel aus TRUST=123456 kann nicht benutzt werden
//   abgelehnt: Signatur QS123456.Z42 ist ungültig: <reason>
std::string SignatureStateText(const SignatureCheck& check);

// Erases the signature beside the INPATH file `name` (a regular file only)
// when its series is trusted: it goes with its file. Without TRUST= a
// signature is no file of the run's, and is left alone. A failing erase is
// a run-time error.
void EraseSignatureOf(const frame::Settings& settings, const TrustedKeys& trusted, const std::string& name);

}  // namespace kob::update
