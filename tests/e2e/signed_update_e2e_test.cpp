// A receiver with TRUST= for its sender's series, end to end: what a sender
// with SIGNKEY publishes is applied byte for byte, through ZIP and
// unpacked, and its signatures go with their files; what the sender did not
// sign is refused with a line on standard error, or waits for its signature
// (unpacked only once it has come), and needs a person after WAITDAYS; a
// series without TRUST= is taken as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "sign/key_files.h"
#include "sign/key_pair.h"
#include "sign/signature.h"
#include "sign/trusted_comment.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using testing::Day, testing::HasSubstr, testing::KobSetup, testing::ListDirectory, testing::MakeDirectory,
    testing::Not, testing::ReadFile, testing::RunResult, testing::Time, testing::WriteFile;

bool MinisignInstalled() { return std::system("command -v minisign >/dev/null 2>&1") == 0; }

// The list a sender has on day `day`.
std::string ListOfDay(int day) {
  std::string list;
  for (int i = 0; i < 30 + day; ++i)
    list += "FILE" + std::to_string(i) + ".ZIP  day " + std::to_string(day * i) + "\r\n";
  return list;
}

// A sender with SIGNKEY in a scratch directory of its own.
class Sender {
 public:
  explicit Sender(bool zip) {
    for (const char* dir : {"in", "lists", "out", "log", "keys"}) MakeDirectory(kob_.Path(dir));
    EXPECT_EQ(sign::WriteKeyPair(kob_.Path("keys"), &keys_), "");
    std::vector<std::string> extra = {"SIGNKEY=keys/kob.key"};
    if (zip) extra.insert(extra.end(), {"PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F"});
    kob_.WriteConfig(testing::WithoutKeys(testing::SenderConfigLines("FILES.BBS"), {}, extra));
  }

  // MAKE for the list of `day`.
  void Make(int day) const {
    WriteFile(kob_.Path("lists/FILES.BBS"), ListOfDay(day));
    testing::SetFileTime(kob_.Path("lists/FILES.BBS"), Day(day));
    const RunResult make = kob_.Run({"MAKE"});
    ASSERT_EQ(make.exit_code, 0) << make.out << make.err;
  }

  std::string Out(const std::string& name) const { return kob_.Path("out/" + name); }
  const sign::KeyPairFiles& keys() const { return keys_; }

 private:
  KobSetup kob_;
  sign::KeyPairFiles keys_;
};

// A receiver whose KOB.CFG has `extra` lines (TRUST=).
class Receiver {
 public:
  explicit Receiver(const std::vector<std::string>& extra) {
    for (const char* dir : {"in", "lists", "log"}) MakeDirectory(kob_.Path(dir));
    kob_.WriteConfig(testing::WithoutKeys(testing::ReceiverConfigLines(), {}, extra));
  }

  // Copies the file `from` into INPATH as `name`, new, as a transfer leaves it.
  void Receive(const std::string& from, const std::string& name) const {
    fs::copy_file(from, In(name), fs::copy_options::overwrite_existing);
  }

  std::string In(const std::string& name) const { return kob_.Path("in/" + name); }
  std::string List() const { return kob_.Path("lists/FILES.BBS"); }
  RunResult Run(const std::vector<std::string>& args = {}) const { return kob_.Run(args); }

 private:
  KobSetup kob_;
};

std::string TrustLine(const Sender& sender) { return "TRUST=123456 " + sender.keys().public_key; }

// Day 1 (the complete list) and day 2 (a change diff) go from a signing
// sender to a trusting receiver, packed and unpacked: each list is the
// sender's byte for byte, with its time, and each file goes from INPATH
// with its signature.
TEST(SignedUpdateTest, ASignedRoundTripThroughZipAndUnpacked) {
  testing::UseKobTimeZone();
  for (const bool zip : {true, false}) {
    SCOPED_TRACE(zip ? "ZIP" : "unpacked");
    const Sender sender(zip);
    const Receiver receiver({TrustLine(sender)});
    for (int day = 1; day <= 2; ++day) {
      SCOPED_TRACE("day " + std::to_string(day));
      ASSERT_NO_FATAL_FAILURE(sender.Make(day));
      const std::string ext = zip ? "Z6" + std::to_string(day - 1) : "06" + std::to_string(day - 1);
      for (const std::string prefix : {"QS123456.", "QX123456."})
        receiver.Receive(sender.Out(prefix + ext), prefix + ext);
      const RunResult update = receiver.Run();
      EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
      EXPECT_EQ(update.err, "");
      EXPECT_EQ(ReadFile(receiver.List()), ListOfDay(day));
      EXPECT_EQ(testing::FileTime(receiver.List()), Time(day));
      EXPECT_EQ(ListDirectory(receiver.In("")), std::vector<std::string>{});
    }
  }
}

// What is done to the files of day 1 before they reach a receiver, and what
// the receiver makes of them. Each case starts with an empty receiver.
TEST(SignedUpdateTest, WhatTheSenderDidNotSignIsRefusedOrWaits) {
  testing::UseKobTimeZone();
  const Sender zipped(true);
  ASSERT_NO_FATAL_FAILURE(zipped.Make(1));
  ASSERT_NO_FATAL_FAILURE(zipped.Make(2));
  const Sender plain(false);
  ASSERT_NO_FATAL_FAILURE(plain.Make(1));
  sign::SecretKey other_key;
  ASSERT_TRUE(sign::NewSecretKey(&other_key));
  const std::string archive = "QX123456.Z60";
  const std::string signature = "QS123456.Z60";
  const std::string diff = "QX123456.060";
  const std::string diff_signature = "QS123456.060";
  // The trusted comment of a signature text.
  const auto comment_of = [](const std::string& text) {
    const std::size_t at = text.find("\ntrusted comment: ") + 18;
    return text.substr(at, text.find('\n', at) - at);
  };
  // Signs in/<name> into in/<signature name> with `key` and `comment`.
  const auto sign = [](const Receiver& r, const std::string& name, const sign::SecretKey& key,
                       const std::string& comment) {
    std::string text;
    ASSERT_EQ(sign::SignFile(key, r.In(name), comment, &text), platform::kOk);
    WriteFile(r.In(sign::SignatureFileName(name)), text);
  };
  const auto receive_zipped = [&](const Receiver& r) {
    r.Receive(zipped.Out(signature), signature);
    r.Receive(zipped.Out(archive), archive);
  };
  const std::string refused = ": Signatur QS123456.Z60 ist ungültig: ";
  const std::string trusted = TrustLine(zipped);
  struct Case {
    const char* what;
    std::string trust;  // the receiver's TRUST= line
    std::function<void(const Receiver&)> deliver;
    int exit_code;
    std::string err;  // the beginning of standard error, with times masked; "" for none
    std::string out;  // a line on standard output
    bool applied;
    std::vector<std::string> left;  // in INPATH after the run
  };
  std::vector<Case> cases = {
      {"a changed archive byte",
       trusted,
       [&](const Receiver& r) {
         receive_zipped(r);
         std::string bytes = ReadFile(r.In(archive));
         bytes[bytes.size() / 2] ^= 0x01;
         WriteFile(r.In(archive), bytes);
       },
       10,
       archive + refused + "die Datei ist nicht die signierte ! QX123456.Z60 bleibt liegen.\n",
       "",
       false,
       {signature, archive}},
      {"a signature by another key",
       trusted,
       [&](const Receiver& r) {
         receive_zipped(r);
         sign(r, archive, other_key, comment_of(ReadFile(r.In(signature))));
       },
       10,
       archive + refused + "mit einem anderen Schlüssel signiert: ",
       "",
       false,
       {signature, archive}},
      {"another day's archive and signature, renamed",
       trusted,
       [&](const Receiver& r) {
         r.Receive(zipped.Out("QS123456.Z61"), signature);
         r.Receive(zipped.Out("QX123456.Z61"), archive);
       },
       10,
       archive + refused + "sie gilt für QX123456.Z61 ! QX123456.Z60 bleibt liegen.\n",
       "",
       false,
       {signature, archive}},
      {"a diff signed for another list version",
       TrustLine(plain),
       [&](const Receiver& r) {
         r.Receive(plain.Out(diff), diff);
         const std::optional<sign::PublishedFile> signed_file =
             sign::ParseTrustedComment(comment_of(ReadFile(plain.Out(diff_signature))));
         ASSERT_TRUE(signed_file);
         sign::PublishedFile published = *signed_file;
         published.nsize += 1;
         sign::SecretKey key;
         ASSERT_EQ(sign::ReadSecretKeyFile(plain.keys().secret_key, &key), "");
         sign(r, diff, key, sign::TrustedComment(published));
       },
       10,
       diff + ": Signatur QS123456.060 ist ungültig: sie gilt für NSize ",
       "",
       false,
       {diff_signature, diff}},
      {"a diff without its signature after WAITDAYS",
       TrustLine(plain),
       [&](const Receiver& r) {
         r.Receive(plain.Out(diff), diff);
         fs::last_write_time(r.In(diff), fs::file_time_type::clock::now() - std::chrono::hours(24 * 5));
       },
       10,
       diff + ": Signatur QS123456.060 fehlt ! Wartet seit dem dd.mm.yyyy (WAITDAYS=3).\n",
       "",
       false,
       {diff}},
      {"a key file that cannot be read",
       "TRUST=123456 missing.pub",
       [&](const Receiver& r) { receive_zipped(r); },
       10,
       "TRUST=123456: Schlüsseldatei missing.pub fehlt ! Dateien der Serie QX123456 bleiben liegen.\n"
       "QX123456.Z60: der Schlüssel aus TRUST=123456 kann nicht benutzt werden ! QX123456.Z60 bleibt "
       "liegen.\n",
       "",
       false,
       {signature, archive}},
      {"a series without TRUST, with a signature that is none",
       "TRUST=654321 " + zipped.keys().public_key,
       [&](const Receiver& r) {
         r.Receive(zipped.Out(archive), archive);
         WriteFile(r.In(signature), "not a signature");
       },
       0,
       "",
       "",
       true,
       {signature}},
  };
  if (MinisignInstalled()) {
    Case by_minisign{"signed by minisign -S with the sender's key",
                     trusted,
                     [&](const Receiver& r) {
                       receive_zipped(r);
                       const std::string comment = comment_of(ReadFile(r.In(signature)));
                       ASSERT_EQ(testing::RunTool({"minisign", "-S", "-s", zipped.keys().secret_key, "-m",
                                                   r.In(archive), "-x", r.In(signature), "-t", comment}),
                                 0);
                     },
                     0,
                     "",
                     "",
                     true,
                     {}};
    cases.push_back(std::move(by_minisign));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Receiver receiver({c.trust});
    ASSERT_NO_FATAL_FAILURE(c.deliver(receiver));
    const RunResult update = receiver.Run();
    EXPECT_EQ(update.exit_code, c.exit_code) << update.out << update.err;
    const std::string err = testing::MaskTimes(update.err);
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << err;
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    }
    EXPECT_THAT(update.out, HasSubstr(c.out));
    EXPECT_EQ(testing::Exists(receiver.List()), c.applied);
    if (c.applied) {
      EXPECT_EQ(ReadFile(receiver.List()), ListOfDay(1));
    }
    std::vector<std::string> left = c.left;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(ListDirectory(receiver.In("")), left);
  }
}

// An archive whose signature has not come yet is not unpacked, not even by
// --status; once the signature comes, the next run applies it.
TEST(SignedUpdateTest, AnArchiveWaitsUnpackedForItsSignature) {
  testing::UseKobTimeZone();
  const Sender sender(true);
  ASSERT_NO_FATAL_FAILURE(sender.Make(1));
  const Receiver receiver({TrustLine(sender)});
  receiver.Receive(sender.Out("QX123456.Z60"), "QX123456.Z60");

  RunResult run = receiver.Run();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, HasSubstr("QX123456.Z60 wartet auf seine Signatur QS123456.Z60.\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("Entpacke")));
  run = receiver.Run({"--status"});
  EXPECT_THAT(run.out,
              HasSubstr(": wartet auf seine Signatur QS123456.Z60, wird bis dahin nicht entpackt\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("Entpacke")));
  EXPECT_EQ(ListDirectory(receiver.In("")), std::vector<std::string>{"QX123456.Z60"});

  receiver.Receive(sender.Out("QS123456.Z60"), "QS123456.Z60");
  run = receiver.Run({"--status"});
  EXPECT_THAT(run.out, HasSubstr(", Signatur QS123456.Z60 gut: enthält QX123456.060\n"));
  run = receiver.Run();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(receiver.List()), ListOfDay(1));
  EXPECT_EQ(ListDirectory(receiver.In("")), std::vector<std::string>{});
}

}  // namespace
}  // namespace kob
