// What MAKE signs with SIGNKEY: the secret key, read once at the start of
// the run, and the signature file of a produced file, in minisign's format
// (sign/signature.h), whose trusted comment (sign/trusted_comment.h) binds
// it to that file's name, its series and the list version the diff gives.
// Where the signature file lies and when it is published is the job's
// (make_job.h).
#pragma once

#include <optional>
#include <string>

#include "frame/config.h"
#include "make/journal.h"
#include "sign/key_files.h"

namespace kob::make {

// SIGNKEY's secret key; nothing when SIGNKEY is empty. A key file that is
// missing, cannot be read or is refused (its group or others may reach it,
// it is encrypted, it is damaged or no secret key) stops the run through
// FatalError with what is wrong, before anything is made.
std::optional<sign::SecretKey> LoadSignKey(const frame::Settings& settings);

// What --check says about SIGNKEY: "SIGNKEY: " and what is wrong with its
// key file, or "" when SIGNKEY is empty or its key can be used.
std::string SignKeyProblem(const frame::Settings& settings);

// Signs the produced file of *job with `key` where it lies, staged or
// already in DIFFPATH ("Signiere ..."): its signature file is written into
// the job's staging directory (made again when it is gone), whole and on
// the disk, and job->signature_name and job->signature_inode name it. The
// NSize it carries is the size of the new kept copy in the job directory,
// the list the diff was made from; when that is gone or changed, the run
// stops through FatalError. A failing step is a run-time error.
void SignJob(const frame::Settings& settings, const sign::SecretKey& key, MakeJob* job);

}  // namespace kob::make
