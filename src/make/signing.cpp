/*
 * Loads the secret key and writes the signature of a job's produced file into the job's staging
 * directory. LoadSignKey and SignKeyProblem read the key alike, but the first stops the run on a
 * problem and the second returns it as text. SignJob then takes the loaded key, signs the file
 * where it currently lies, and records the signature's name and inode in the job.
 */
#include "make/signing.h"

#include "diff/diff_file.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "make/make_job.h"
#include "platform/file.h"
#include "sign/signature.h"
#include "sign/trusted_comment.h"

namespace kob::make {

using frame::CheckIo;

std::optional<sign::SecretKey> LoadSignKey(const frame::Settings& settings) {
  if (settings.SignKey.empty()) return std::nullopt;
  sign::SecretKey key;
  if (const std::string problem = sign::ReadSecretKeyFile(settings.SignKey, &key); !problem.empty()) {
    log::FatalError(problem, platform::kOk, "MAKE erstellt ohne den Schlüssel aus SIGNKEY nichts.");
  }
  return key;
}

std::string SignKeyProblem(const frame::Settings& settings) {
  if (settings.SignKey.empty()) return "";
  sign::SecretKey key;
  const std::string problem = sign::ReadSecretKeyFile(settings.SignKey, &key);
  return problem.empty() ? "" : "SIGNKEY: " + problem;
}

void SignJob(const frame::Settings& settings, const sign::SecretKey& key, MakeJob* job) {
  const std::optional<std::int64_t> list_size = NewKeptCopySize(settings, *job);
  job->signature_name = sign::SignatureFileName(job->produced_name);
  // Checked before anything is signed or written, since the size goes into the trusted comment.
  if (!list_size) {
    log::FatalError(job->signature_name + " kann nicht erstellt werden: " +
                    frame::JoinPath(JobDir(settings), job->kept_name) + " fehlt oder ist verändert !");
  }
  log::LogLine(' ', "Signiere " + PublishedPath(*job, job->produced_name), log::Echo::kYes);
  const std::string staged = StagedPath(*job, job->produced_name);
  // The staged path counts only while it still holds the inode recorded for the produced file;
  // otherwise the published path is signed.
  const std::string signed_path =
      IsJobFile(staged, job->produced_inode) ? staged : PublishedPath(*job, job->produced_name);
  const sign::PublishedFile published{diff::SeriesPrefix(job->produced_name), job->produced_name,
                                      static_cast<std::int32_t>(*list_size), job->list_time};
  std::string text;
  CheckIo(sign::SignFile(key, signed_path, sign::TrustedComment(published), &text));
  if (platform::EntryKindOf(StagingPath(*job)) == platform::EntryKind::kMissing) {
    CheckIo(platform::MakeDirectory(StagingPath(*job)));
  }
  // One an earlier try left before its inode reached the journal.
  const std::string path = StagedPath(*job, job->signature_name);
  if (platform::EntryKindOf(path) != platform::EntryKind::kMissing) CheckIo(platform::EraseFile(path));
  platform::File file;
  CheckIo(platform::File::CreateNew(path, &file));
  CheckIo(file.Write(text.data(), text.size()));
  CheckIo(file.Sync());
  platform::EntryVersion version;
  // Taken from the open file, so the inode is that of the file just written, whatever the path may
  // name later.
  CheckIo(file.Version(&version));
  CheckIo(file.Close());
  // Set last, after the sync and close, so a step that fails earlier leaves the job without this
  // new inode.
  job->signature_inode = version.inode;
}

}  // namespace kob::make
