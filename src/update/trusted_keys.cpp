/*
 * Turns the TRUST lines of the settings into a map from series digits to a key or the reason it
 * cannot be used; Load fills it, Of and Problems only read it.
 */
#include "update/trusted_keys.h"

#include "diff/diff_file.h"
#include "frame/config.h"

namespace kob::update {

TrustedKeys TrustedKeys::Load(const frame::Settings& settings) {
  TrustedKeys trusted;
  for (const frame::TrustedKeyFile& line : settings.Trusts) {
    TrustedKey entry{line.adresse, line.key_file, std::nullopt, ""};
    sign::PublicKey key;
    if (const std::string problem = sign::ReadPublicKeyFile(line.key_file, &key); problem.empty()) {
      entry.key = key;
    } else {
      entry.problem = "TRUST=" + line.adresse + ": " + problem + " Dateien der Serie " +
                      diff::SeriesPrefixOf(line.adresse) + " bleiben liegen.";
    }
    // Stored even without a key, so that Of returns an entry and the series is not mistaken for
    // one without TRUST.
    trusted.keys_[line.adresse] = std::move(entry);
  }
  return trusted;
}

const TrustedKey* TrustedKeys::Of(const std::string& name) const {
  if (keys_.empty()) return nullptr;
  // QX123456.003 and QX123456.Z03 both look up 123456.
  const auto it = keys_.find(diff::AdresseOf(name));
  return it == keys_.end() ? nullptr : &it->second;
}

std::vector<std::string> TrustedKeys::Problems() const {
  std::vector<std::string> problems;
  for (const auto& [adresse, key] : keys_) {
    if (!key.key) problems.push_back(key.problem);
  }
  return problems;
}

}  // namespace kob::update
