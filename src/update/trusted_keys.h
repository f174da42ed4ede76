// The senders whose files a receiver takes only signed: TRUST=<ADRESSE>
// <public key file> in KOB.CFG names the public key (minisign's format,
// sign/key_files.h) of the series "QX" + ADRESSE. An archive or diff of such
// a series is neither unpacked nor applied unless a good signature by that
// key lies beside it (update/signature_check.h); a series without TRUST= is
// taken as it always was.
//
// A key file that cannot be read, or holds no public key, does not make its
// series one without TRUST=: its files wait until the key can be read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sign/key_files.h"

namespace kob::frame {
struct Settings;
}

namespace kob::update {

struct TrustedKey {
  std::string adresse;                 // the series' six digits
  std::string key_file;                // as TRUST= names it
  std::optional<sign::PublicKey> key;  // nothing when its file cannot be used
  // Why not, when it cannot:
  //   "TRUST=123456: " + what sign::ReadPublicKeyFile says + " Dateien der
  //   Serie QX123456 bleiben liegen."
  std::string problem;
};

class TrustedKeys {
 public:
  // Reads the key file of every TRUST= line of `settings`; the later line
  // for a series counts (config_check.h warns about the earlier). Never
  // ends the run.
  static TrustedKeys Load(const frame::Settings& settings);

  // The key of the series of `name`, a diff's or an archive's name (its
  // characters 3 to 8); nullptr for a series without TRUST=.
  const TrustedKey* Of(const std::string& name) const;

  // The problems of the keys that cannot be used, in the order of their
  // series; what every run and --status warn about on standard error, and
  // what --check reports.
  std::vector<std::string> Problems() const;

 private:
  std::map<std::string, TrustedKey> keys_;  // by adresse
};

}  // namespace kob::update
