#include "update/series_binding.h"

#include <string_view>

#include "diff/diff_file.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::update {
namespace {

constexpr char kHeading[] = "; KOB: die Serie (ADRESSE des Absenders) jeder empfangenen Liste\n";

// The text of KOB.SER; empty when there is none.
std::string ReadText(const std::string& path) {
  platform::File file;
  if (const int rc =
          platform::File::OpenExisting(path, platform::OpenMode::kRead, &file, platform::Links::kRefuse);
      frame::IoFailed(rc)) {
    if (rc == platform::kFileNotFound) return "";
    log::RefuseIfNotARegularFile(path, rc);
    frame::CheckIo(rc);
  }
  std::int64_t size = 0;
  frame::CheckIo(file.Size(&size));
  std::string text(static_cast<std::size_t>(size), '\0');
  frame::CheckIo(file.ReadExact(text.data(), text.size()));
  frame::CheckIo(file.Close());
  return text;
}

void ParseText(const std::string& path, std::string_view text, std::map<std::string, std::string>* kept) {
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    const std::optional<frame::SenderPin> binding = frame::SenderPinOf(line);
    if (!binding || !diff::IsPlainListName(binding->list_name)) {
      log::FatalError(path + " Zeile " + std::to_string(number) + " ist beschädigt: \"" + std::string(line) +
                      "\" !");
    }
    (*kept)[binding->list_name] = binding->adresse;
  }
}

}  // namespace

SeriesBindings SeriesBindings::Load(const frame::Settings& settings) {
  SeriesBindings bindings;
  bindings.path_ = frame::JoinPath(settings.ProgramDir, frame::kSeriesFileName);
  for (const frame::SenderPin& pin : settings.Senders) bindings.pinned_[pin.list_name] = pin.adresse;
  ParseText(bindings.path_, ReadText(bindings.path_), &bindings.kept_);
  return bindings;
}

std::optional<std::string> SeriesBindings::SeriesOf(const std::string& list_name) const {
  if (const auto pin = pinned_.find(list_name); pin != pinned_.end()) return pin->second;
  if (const auto kept = kept_.find(list_name); kept != kept_.end()) return kept->second;
  return std::nullopt;
}

void SeriesBindings::Bind(const std::string& list_name, const std::string& adresse) {
  const auto kept = kept_.find(list_name);
  if (kept != kept_.end() && kept->second == adresse) return;
  kept_[list_name] = adresse;
  Write();
}

void SeriesBindings::Write() const {
  std::string text = kHeading;
  for (const auto& [list_name, adresse] : kept_) text.append(adresse).append(" ").append(list_name) += '\n';
  frame::ReplacementFile file;
  frame::CheckIo(file.Create(path_, frame::NewVersionPath(path_)));
  frame::CheckIo(file.file().Write(text.data(), text.size()));
  file.Commit(std::nullopt);
}

std::string SeriesOfName(const std::string& diff_name) {
  // Characters 1 and 2 are "QX" in any letter case.
  return diff::SeriesPrefix(diff_name).substr(2);
}

std::string ForeignSeriesText(const std::string& diff_name, const std::string& list_name,
                              const std::string& bound) {
  return diff_name + ": " + list_name + " gehört zur Serie QX" + bound + ", nicht zu QX" +
         SeriesOfName(diff_name) + " ! Diff bleibt liegen.";
}

}  // namespace kob::update
