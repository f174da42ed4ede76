#include "make/journal.h"

#include <charconv>
#include <map>
#include <string_view>

#include "diff/diff_file.h"
#include "frame/day_number.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/text.h"
#include "make/files_bbs.h"
#include "sign/trusted_comment.h"

namespace kob::make {
namespace {

constexpr char kJournalHeader[] = "KOB MAKE JOURNAL 1";
constexpr char kStepKey[] = "STEP";

struct StepName {
  JobStep step;
  const char* name;
};
constexpr StepName kStepNames[] = {
    {JobStep::kPublish, "PUBLISH"}, {JobStep::kPublished, "PUBLISHED"}, {JobStep::kDone, "DONE"}};

// The whole of `text` as a decimal number that fits T.
template <typename T>
bool ParseNumber(const std::string& text, T* value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  return !text.empty() && error == std::errc() && stop == end;
}

bool ProducedFits(const MakeJob& job, const JobOwner& owner) {
  const std::string day_ext = DayExtOf(job);
  if (job.produced_name == diff::DiffName(owner.adresse, day_ext)) return true;
  for (frame::PackerIndex archiver = 1; archiver <= frame::kArchiverCount; ++archiver) {
    if (job.produced_name == diff::PackedDiffName(owner.adresse, frame::PackerLetters[archiver], day_ext))
      return true;
  }
  return false;
}

// Checked after PRODUCED, whose name it is made from.
bool SignatureFits(const MakeJob& job, const JobOwner& /*owner*/) {
  return job.signature_name.empty() || job.signature_name == sign::SignatureFileName(job.produced_name);
}

bool StagingFits(const MakeJob& job, const JobOwner& owner) {
  const std::string series = diff::SeriesPrefix(diff::DiffName(owner.adresse, DayExtOf(job)));
  for (int variant = 0; variant <= frame::kTemporaryNameVariants; ++variant) {
    if (job.staging_name == StagingName(series, variant)) return true;
  }
  return false;
}

bool DayFits(const MakeJob& job) {
  const platform::DateTime date = platform::UnpackDateTime(job.list_time);
  return job.list_day == frame::DayNumber(date.year, date.month, date.day);
}

// Checked after PRODUCED, whose name it begins with.
bool LineFits(const MakeJob& job, const JobOwner& owner) {
  if (job.files_bbs_size < 0) return job.files_bbs_line.empty();
  return job.files_bbs_line ==
         FilesBbsLine(job.produced_name, owner.my_own, DayExtOf(job), ProducedArchiver(job));
}

// A field of MakeJob: how it is written in the journal, read back, and
// checked against the job of the sender that reads it.
struct Field {
  const char* key;
  std::string (*write)(const MakeJob& job);
  bool (*read)(const std::string& value, MakeJob* job);
  bool (*fits)(const MakeJob& job, const JobOwner& owner);
  // A journal written before the field existed lacks it; it then keeps its
  // default, which tells the reader that it is unknown.
  bool since_later_version = false;
};

// How a field of each kind is written and read: text as it is, numbers in
// decimal, whole and within their type.
template <auto member>
std::string WriteText(const MakeJob& job) {
  return job.*member;
}
template <auto member>
bool ReadText(const std::string& value, MakeJob* job) {
  job->*member = value;
  return true;
}
template <auto member>
std::string WriteNumber(const MakeJob& job) {
  return std::to_string(job.*member);
}
template <auto member>
bool ReadNumber(const std::string& value, MakeJob* job) {
  return ParseNumber(value, &(job->*member));
}

std::string WriteFlag(const MakeJob& job) { return job.complete ? "1" : "0"; }
bool ReadFlag(const std::string& value, MakeJob* job) {
  job->complete = value == "1";
  return value == "0" || value == "1";
}

// For a field whose every value read is one a job can have.
bool Fits(const MakeJob& /*job*/, const JobOwner& /*owner*/) { return true; }

// Every key but STEP, in the order written; checked in this order too.
constexpr Field kFields[] = {
    {"DIFFPATH", WriteText<&MakeJob::diff_path>, ReadText<&MakeJob::diff_path>,
     [](const MakeJob& job, const JobOwner& /*owner*/) { return !job.diff_path.empty(); }},
    {"DIFFPATHINODE", WriteNumber<&MakeJob::diff_path_inode>, ReadNumber<&MakeJob::diff_path_inode>, Fits,
     true},
    {"STAGING", WriteText<&MakeJob::staging_name>, ReadText<&MakeJob::staging_name>, StagingFits},
    {"PRODUCED", WriteText<&MakeJob::produced_name>, ReadText<&MakeJob::produced_name>, ProducedFits},
    {"PRODUCEDINODE", WriteNumber<&MakeJob::produced_inode>, ReadNumber<&MakeJob::produced_inode>, Fits,
     true},
    {"SIGNATURE", WriteText<&MakeJob::signature_name>, ReadText<&MakeJob::signature_name>, SignatureFits,
     true},
    {"SIGNATUREINODE", WriteNumber<&MakeJob::signature_inode>, ReadNumber<&MakeJob::signature_inode>, Fits,
     true},
    {"KEPT", WriteText<&MakeJob::kept_name>, ReadText<&MakeJob::kept_name>,
     [](const MakeJob& job, const JobOwner& owner) {
       return job.kept_name == frame::KeptName(owner.my_own);
     }},
    {"TIME", WriteNumber<&MakeJob::list_time>, ReadNumber<&MakeJob::list_time>, Fits},
    {"DAY", WriteNumber<&MakeJob::list_day>, ReadNumber<&MakeJob::list_day>,
     [](const MakeJob& job, const JobOwner& /*owner*/) { return DayFits(job); }},
    {"COMPLETE", WriteFlag, ReadFlag, Fits},
    {"FILESBBS", WriteNumber<&MakeJob::files_bbs_size>, ReadNumber<&MakeJob::files_bbs_size>,
     [](const MakeJob& job, const JobOwner& /*owner*/) { return job.files_bbs_size >= -1; }},
    {"LINE", WriteText<&MakeJob::files_bbs_line>, ReadText<&MakeJob::files_bbs_line>, LineFits},
};

bool IsKey(const std::string& key) {
  if (key == kStepKey) return true;
  for (const Field& field : kFields) {
    if (key == field.key) return true;
  }
  return false;
}

// The lines "KEY=value" of `text` after the header, by key; false for a
// text that is not made of such lines, every one ended by LF, or that has
// a key twice.
bool SplitFields(const std::string& text, std::map<std::string, std::string>* fields) {
  const std::string header = std::string(kJournalHeader) + "\n";
  if (text.compare(0, header.size(), header) != 0) return false;
  for (std::size_t at = header.size(); at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    if (!fields->emplace(line.substr(0, equals), line.substr(equals + 1)).second) return false;
  }
  return true;
}

std::string Invalid(const std::string& key, const std::string& value) {
  return "Ungültig: " + key + "=" + value;
}

// The job in `fields`, read and checked; nothing with *fault set otherwise.
std::optional<MakeJob> JobOf(const std::map<std::string, std::string>& fields, const JobOwner& owner,
                             std::string* fault) {
  MakeJob job;
  for (const Field& field : kFields) {
    const auto found = fields.find(field.key);
    if (found == fields.end()) {
      if (field.since_later_version) continue;
      *fault = std::string("Fehlt: ") + field.key;
      return std::nullopt;
    }
    if (!field.read(found->second, &job)) {
      *fault = Invalid(field.key, found->second);
      return std::nullopt;
    }
  }
  for (const Field& field : kFields) {
    if (!field.fits(job, owner)) {
      *fault = Invalid(field.key, fields.count(field.key) != 0 ? fields.at(field.key) : "");
      return std::nullopt;
    }
  }
  return job;
}

}  // namespace

std::string StagingName(const std::string& series, int variant) {
  std::string name = frame::kStagingDirPrefix + series;
  if (variant != 0) name.append("-").append(std::to_string(variant));
  return name;
}

std::string JournalText(const MakeJob& job, JobStep step) {
  std::string text = std::string(kJournalHeader) + "\n";
  for (const StepName& s : kStepNames) {
    if (s.step == step) text += std::string(kStepKey) + "=" + s.name + "\n";
  }
  for (const Field& field : kFields) text += std::string(field.key) + "=" + field.write(job) + "\n";
  return text;
}

std::optional<MakeJob> ParseJournal(const std::string& text, const JobOwner& owner, JobStep* step,
                                    std::string* fault) {
  std::string unused;
  if (fault == nullptr) fault = &unused;
  fault->clear();
  std::map<std::string, std::string> fields;
  if (!SplitFields(text, &fields)) return std::nullopt;
  for (const auto& [key, value] : fields) {
    if (!IsKey(key)) {
      *fault = Invalid(key, value);
      return std::nullopt;
    }
  }
  const auto step_text = fields.find(kStepKey);
  if (step_text == fields.end()) {
    *fault = std::string("Fehlt: ") + kStepKey;
    return std::nullopt;
  }
  const StepName* known = nullptr;
  for (const StepName& s : kStepNames) {
    if (step_text->second == s.name) known = &s;
  }
  if (known == nullptr) {
    *fault = Invalid(kStepKey, step_text->second);
    return std::nullopt;
  }
  std::optional<MakeJob> job = JobOf(fields, owner, fault);
  if (job) *step = known->step;
  return job;
}

std::string StagingPath(const MakeJob& job) { return frame::JoinPath(job.diff_path, job.staging_name); }

std::string StagedPath(const MakeJob& job, const std::string& name) {
  return frame::JoinPath(StagingPath(job), name);
}

std::string PublishedPath(const MakeJob& job, const std::string& name) {
  return frame::JoinPath(job.diff_path, name);
}

std::string DayExtOf(const MakeJob& job) {
  const platform::DateTime date = platform::UnpackDateTime(job.list_time);
  return frame::NumToStr(frame::DayOfYear(date.year, date.month, date.day), 3);
}

frame::PackerIndex ProducedArchiver(const MakeJob& job) {
  const std::string& name = job.produced_name;
  return name.size() > diff::kArchiverLetterAt ? frame::ArchiverOfLetter(name[diff::kArchiverLetterAt]) : 0;
}

}  // namespace kob::make
