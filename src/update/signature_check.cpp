/*
 * Decides whether a file in the incoming directory has a good signature, and puts the outcome into
 * words for the run and the status display. FindSignature locates and reads the signature; its
 * kGood means only that there is text to verify. CheckSignature and CheckCopy then have the bytes
 * verified and pass the result to Judge, which also matches the trusted comment with the file. The
 * list version can be compared only once the headers are read, and Refused turns a mismatch into
 * kBad.
 */
#include "update/signature_check.h"

#include <optional>

#include "frame/config.h"
#include "frame/error_text.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "log/attention.h"
#include "log/log.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "sign/signature.h"
#include "update/diff_registry.h"
#include "update/header_check.h"
#include "update/trusted_keys.h"
#include "update/unpack_incoming.h"

namespace kob::update {
namespace {

std::string KeyUnusableText(const TrustedKey& trust) {
  return "der Schlüssel aus TRUST=" + trust.adresse + " kann nicht benutzt werden";
}

// Takes the check by value and changes only its state and reason, so that the signature's name
// survives for the message.
SignatureCheck Bad(SignatureCheck check, std::string reason) {
  check.state = SignatureState::kBad;
  check.reason = std::move(reason);
  return check;
}

// What the signature beside `name` says, once its bytes were checked:
// whether its comment names this file of this series.
SignatureCheck Judge(SignatureCheck check, const std::string& name, const sign::Verification& verification) {
  // A failed read of the file says nothing about its signature, so it is a run-time error and not
  // kBad.
  if (verification.verdict == sign::Verdict::kUnreadable) frame::CheckIo(verification.error);
  if (verification.verdict != sign::Verdict::kGood) return Bad(std::move(check), verification.reason);
  // The comment is parsed only after a good verdict, since before that nothing vouches for its
  // text.
  const std::optional<sign::PublishedFile> signed_file =
      sign::ParseTrustedComment(verification.trusted_comment);
  if (!signed_file) return Bad(std::move(check), "ihr trusted comment ist keiner von kob");
  // Without this test a good signature of one file would also pass beside a copy of that file
  // under another name.
  if (frame::UpperStr(signed_file->file_name) != frame::UpperStr(name)) {
    return Bad(std::move(check), "sie gilt für " + frame::VisibleName(signed_file->file_name));
  }
  if (frame::UpperStr(signed_file->series) != frame::UpperStr(diff::SeriesPrefix(name))) {
    return Bad(std::move(check), "sie gilt für die Serie " + frame::VisibleName(signed_file->series));
  }
  check.state = SignatureState::kGood;
  check.signed_file = *signed_file;
  return check;
}

std::string ListVersionText(std::int32_t nsize, platform::PackedTime ntime) {
  return "NSize " + std::to_string(nsize) + ", NTime " + DateTimeText(ntime);
}

}  // namespace

SignatureCheck FindSignature(const frame::Settings& settings, const TrustedKey& trust,
                             const std::string& name, std::string* text) {
  SignatureCheck check;
  check.signature_name = sign::SignatureFileName(name);
  // Tested first, so that a kGood result implies a key; CheckSignature and CheckCopy dereference
  // it without a further test.
  if (!trust.key) {
    check.state = SignatureState::kKeyUnusable;
    check.reason = KeyUnusableText(trust);
    return check;
  }
  const std::optional<std::string> found = platform::FindNameAnyCase(settings.InPath, check.signature_name);
  // The state is still kMissing here, its default, and signature_name is the name as built.
  if (!found) return check;
  // The path below needs the name as it stands on disk, as a file system may tell letter cases
  // apart.
  check.signature_name = *found;
  const std::string path = frame::JoinPath(settings.InPath, *found);
  if (std::string reason = NotAFileReason(path); !reason.empty())
    return Bad(std::move(check), std::move(reason));
  // A failed read of the signature refuses this one file, unlike a failed read of the file it
  // signs, which is a run-time error.
  if (const int rc = sign::ReadSignatureFile(path, text); frame::IoFailed(rc)) {
    return Bad(std::move(check), "sie ist nicht lesbar: " + frame::ErrorText(static_cast<std::uint8_t>(rc)));
  }
  check.state = SignatureState::kGood;
  return check;
}

SignatureCheck CheckSignature(const frame::Settings& settings, const TrustedKey& trust,
                              const std::string& name, platform::File* file) {
  std::string text;
  SignatureCheck found = FindSignature(settings, trust, name, &text);
  if (found.state != SignatureState::kGood) return found;
  return Judge(std::move(found), name, sign::VerifyFile(*trust.key, file, text));
}

// `found` has to be a kGood result of FindSignature for the same `trust`, and `text` what that
// call read.
SignatureCheck CheckCopy(SignatureCheck found, const TrustedKey& trust, const std::string& name,
                         const std::string& text, const std::string& copy_path) {
  return Judge(std::move(found), name, sign::VerifyFile(*trust.key, copy_path, text));
}

std::string ListVersionMismatch(const sign::PublishedFile& signed_file, const diff::DiffHeader& header) {
  if (signed_file.nsize == header.NSize && signed_file.ntime == header.NTime) return "";
  return "sie gilt für " + ListVersionText(signed_file.nsize, signed_file.ntime) + ", der Diff hat " +
         ListVersionText(header.NSize, header.NTime);
}

std::string ArchiveListVersionMismatch(const sign::PublishedFile& signed_file,
                                       const std::vector<diff::DiffHeader>& headers) {
  // One fitting header is enough. An archive without headers runs past the loop and counts as a
  // mismatch.
  for (const diff::DiffHeader& header : headers) {
    if (ListVersionMismatch(signed_file, header).empty()) return "";
  }
  return "sie gilt für " + ListVersionText(signed_file.nsize, signed_file.ntime) +
         ", die kein Diff des Archivs gibt";
}

SignatureCheck Refused(SignatureCheck check, std::string reason) {
  return Bad(std::move(check), std::move(reason));
}

void ReportUnsigned(const frame::Settings& settings, const std::string& name, const SignatureCheck& check) {
  const std::string path = frame::JoinPath(settings.InPath, name);
  switch (check.state) {
    case SignatureState::kBad: {
      const std::string text = name + ": Signatur " + check.signature_name +
                               " ist ungültig: " + check.reason + " ! " + name + " bleibt liegen.";
      // The whole text goes into the key here, reason included; the two waiting cases use fixed
      // words instead.
      log::NeedsAttention(log::FileProblemKey(path, text), text);
      return;
    }
    case SignatureState::kKeyUnusable:
      // Waiting mends nothing here: the key has to be.
      log::NeedsAttention(log::FileProblemKey(path, "wartet auf Schlüssel"),
                          name + ": " + check.reason + " ! " + name + " bleibt liegen.");
      return;
    case SignatureState::kMissing:
    case SignatureState::kGood:
      break;
  }
  // Without a value the file is not overdue, and it gets the log line below instead of a problem.
  if (const std::optional<platform::PackedTime> since = OverdueSince(settings, path)) {
    log::NeedsAttention(
        log::FileProblemKey(path, "wartet auf Signatur"),
        name + ": Signatur " + check.signature_name + " fehlt !" + WaitingSinceText(settings, since.value()));
    return;
  }
  log::LogLine(' ', name + " wartet auf seine Signatur " + check.signature_name + ".", log::Echo::kYes);
}

std::string SignatureStateText(const SignatureCheck& check) {
  switch (check.state) {
    case SignatureState::kGood:
      return "Signatur " + check.signature_name + " gut";
    case SignatureState::kMissing:
      return "wartet auf seine Signatur " + check.signature_name;
    case SignatureState::kKeyUnusable:
      return "wartet: " + check.reason;
    case SignatureState::kBad:
      break;
  }
  return "abgelehnt: Signatur " + check.signature_name + " ist ungültig: " + check.reason;
}

void EraseSignatureOf(const frame::Settings& settings, const TrustedKeys& trusted, const std::string& name) {
  if (trusted.Of(name) == nullptr) return;
  const std::optional<std::string> found =
      platform::FindNameAnyCase(settings.InPath, sign::SignatureFileName(name));
  if (!found) return;
  const std::string path = frame::JoinPath(settings.InPath, *found);
  // A signature that is not there has returned above; anything but a regular file under that name
  // stays.
  if (platform::IsRegularFile(path)) frame::CheckIo(platform::EraseFile(path));
}

}  // namespace kob::update
