#include "update/waiting_diffs.h"

#include <algorithm>
#include <optional>
#include <set>

#include "external/private_unpack.h"
#include "frame/archivers.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/process.h"
#include "update/header_check.h"
#include "update/trusted_keys.h"
#include "update/unpack_incoming.h"
#include "update/unpacked_diffs.h"

namespace kob::update {
namespace {

// Where an archive is unpacked to be looked at: the system's temporary
// directory, never INPATH.
std::string ScratchParent() {
  const std::string tmp = platform::GetEnvironment("TMPDIR").value_or("");
  return tmp.starts_with("/") && platform::DirectoryExists(tmp) ? tmp : "/tmp";
}

// The header of the diff at `path`; the problems that refuse it otherwise.
std::optional<diff::DiffHeader> ReadHeader(const frame::Settings& settings, const std::string& path,
                                           const std::string& name, std::vector<std::string>* problems) {
  platform::File file;
  if (const int rc = platform::File::OpenExisting(path, platform::OpenMode::kRead, &file);
      frame::IoFailed(rc)) {
    problems->push_back("kann nicht geöffnet werden (#" + frame::NumToStr(rc) + ")");
    return std::nullopt;
  }
  HeaderReading reading = ReadHeaderOf(settings, &file, name);
  (void)file.Close();  // only read from, and --status changes nothing
  *problems = std::move(reading.problems);
  if (!problems->empty()) return std::nullopt;
  return reading.header;
}

// The diff's own signature, checked against the file at `path`; nothing
// when the file cannot be opened (ReadHeader says so).
std::optional<SignatureCheck> OwnSignature(const frame::Settings& settings, const TrustedKey& trust,
                                           const std::string& path, const std::string& name) {
  platform::File file;
  if (frame::IoFailed(platform::File::OpenExisting(path, platform::OpenMode::kRead, &file)))
    return std::nullopt;
  SignatureCheck check = CheckSignature(settings, trust, name, &file);
  (void)file.Close();  // only read from
  return check;
}

// Looks at the diff `name` at `path`; `trust` is the key of its series when
// it needs a signature of its own.
void LookAtDiff(const frame::Settings& settings, const std::string& path, const std::string& name,
                const std::string& archive, const TrustedKey* trust, IncomingDiffs* incoming) {
  std::vector<std::string> problems;
  if (const std::string reason = NotAFileReason(path); !reason.empty()) {
    problems.push_back(reason);
  } else if (std::optional<diff::DiffHeader> header = ReadHeader(settings, path, name, &problems)) {
    std::optional<SignatureCheck> signature;
    if (trust != nullptr) signature = OwnSignature(settings, *trust, path, name);
    if (signature && signature->state == SignatureState::kGood) {
      if (std::string mismatch = ListVersionMismatch(signature->signed_file, *header); !mismatch.empty())
        signature = Refused(std::move(*signature), std::move(mismatch));
    }
    incoming->accepted.push_back({name, *header, archive, std::move(signature)});
    return;
  }
  incoming->refused.push_back({name, std::move(problems), archive});
}

// What an archive that is not unpacked for its signature shows.
std::string NotUnpackedText(const SignatureCheck& check) {
  return SignatureStateText(check) +
         (check.state == SignatureState::kBad ? "" : ", wird bis dahin nicht entpackt");
}

// The diffs of the archive unpacked in `unpack`, as the update run takes them.
std::vector<std::string> DiffsOf(const external::PrivateUnpack& unpack, const std::string& name) {
  std::vector<std::string> diffs;
  for (const platform::DirectoryEntry& entry : unpack.Entries()) {
    if (IsTakenFromArchive(name, entry)) diffs.push_back(entry.name);
  }
  std::sort(diffs.begin(), diffs.end());
  return diffs;
}

// Unpacks the archive `name` privately and looks at its diffs, but for
// those of `in_inpath`; with TRUST for its series only once its signature
// is good, as the update run does.
ArchiveLook LookInto(const frame::Settings& settings, const TrustedKeys& trusted, const std::string& name,
                     const std::set<std::string>& in_inpath, IncomingDiffs* incoming) {
  ArchiveLook look{name, "", {}, std::nullopt};
  const std::string path = frame::JoinPath(settings.InPath, name);
  if (const std::string reason = NotAFileReason(path); !reason.empty()) {
    look.problem = "abgelehnt: " + reason;
    return look;
  }
  const TrustedKey* trust = trusted.Of(name);
  std::string signature_text;
  if (trust != nullptr) {
    look.signature = FindSignature(settings, *trust, name, &signature_text);
    if (look.signature->state != SignatureState::kGood) {
      look.problem = NotUnpackedText(*look.signature);
      return look;
    }
  }
  const frame::PackerIndex archiver = frame::ArchiverOfLetter(name[diff::kArchiverLetterAt]);
  const std::string parent = ScratchParent();
  external::PrivateUnpack unpack;
  if (const int rc = unpack.Prepare(parent, path); frame::IoFailed(rc)) {
    look.problem =
        "kann nicht entpackt werden: kein Verzeichnis dafür in " + parent + " (#" + frame::NumToStr(rc) + ")";
    return look;
  }
  if (trust != nullptr) {
    look.signature = CheckCopy(std::move(*look.signature), *trust, name, signature_text, unpack.copy_path());
    if (look.signature->state != SignatureState::kGood) {
      look.problem = NotUnpackedText(*look.signature);
      frame::CheckIo(unpack.Remove());
      return look;
    }
  }
  unpack.Unpack(settings, archiver);
  const std::string& template_text = settings.UnpackerCmd[archiver];
  if (const std::string failure = unpack.Failure(template_text); !failure.empty()) {
    look.problem = "kann nicht entpackt werden: " + failure;
  } else if (std::vector<std::string> diffs = DiffsOf(unpack, name); diffs.empty()) {
    look.problem = "kann nicht entpackt werden: " + template_text + " hinterließ kein Diff";
  } else if (std::string mismatch = trust == nullptr
                                        ? ""
                                        : ArchiveListVersionMismatch(look.signature->signed_file,
                                                                     HeadersIn(unpack.path(), diffs));
             !mismatch.empty()) {
    look.signature = Refused(std::move(*look.signature), std::move(mismatch));
    look.problem = NotUnpackedText(*look.signature);
  } else {
    for (const std::string& diff : diffs) {
      if (in_inpath.count(diff) == 0)
        LookAtDiff(settings, frame::JoinPath(unpack.path(), diff), diff, name, nullptr, incoming);
    }
    look.diffs = std::move(diffs);
  }
  frame::CheckIo(unpack.Remove());
  return look;
}

}  // namespace

IncomingDiffs LookAtIncoming(const frame::Settings& settings, const TrustedKeys& trusted) {
  std::vector<std::string> names = platform::SearchDirectory(settings.InPath, diff::DiffMask());
  std::sort(names.begin(), names.end());
  IncomingDiffs incoming;
  std::set<std::string> in_inpath;
  for (const std::string& name : names) {
    if (!diff::IsDiffName(name)) continue;
    in_inpath.insert(name);
    LookAtDiff(settings, frame::JoinPath(settings.InPath, name), name, "", trusted.Of(name), &incoming);
  }
  for (const std::string& name : names) {
    if (diff::IsPackedDiffName(name))
      incoming.archives.push_back(LookInto(settings, trusted, name, in_inpath, &incoming));
  }
  return incoming;
}

}  // namespace kob::update
