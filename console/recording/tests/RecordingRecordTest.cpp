// Snapshot job records in their exact text, the store's ids, and the rules of the two dialogs.
#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "console/recording/RecordingRecord.h"
#include "console/recording/SnapshotSettings.h"
#include "platform/registry/Registry.h"

namespace {

// Fixes the text form field by field, since another program reads it, then parses a local line
// back.
TEST(RecordingRecord, NewJobsHaveTheirDefaultsInTheExactLine) {
  RecordingRecord ftp = RecordingRecord::NewFtp();
  ftp.host = "ftp.example.org";
  ftp.user = "cam";
  ftp.password = "pw";
  ftp.directory = "/pub";
  ftp.fileName = "shot.jpg";
  ftp.video = 0;
  // After the file name come compression 65, interval 20, the fixed 1, no sound, count 1, rename
  // on, input 0 and port 21.
  EXPECT_EQ(EncodeRecordingRecord(ftp), " ftp.example.org; cam; pw; /pub; shot.jpg; 65; 20; 1; 0; 1; 1; 0; 21");
  RecordingRecord local = RecordingRecord::NewLocal("/opt/tamrel/recording/");
  local.fileName = "still.jpg";
  local.video = 2;
  local.playSound = true;
  // User, password and directory are empty here but keep their separators, so the file name stays
  // the fifth field.
  EXPECT_EQ(EncodeRecordingRecord(local), " FILE::/opt/tamrel/recording/; ; ; ; still.jpg; 65; 1; 1; 1; 60; 1; 2; 21");
  auto back = ParseRecordingRecord(EncodeRecordingRecord(local));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->local);
  // The prefix is gone from the host after parsing; it survives only as the local flag.
  EXPECT_EQ(back->host, "/opt/tamrel/recording/");
  EXPECT_TRUE(back->playSound);
  EXPECT_EQ(back->count, 60);
  EXPECT_EQ(back->video, 2);
}

TEST(RecordingRecord, ParsingTable) {
  struct Case {
    const char* line;
    bool ok;
    int port, count, video;
  } cases[] = {
      {" h; u; p; d; f.jpg; 50; 5; 1; 0; 9; 0; 1; 2121", true, 2121, 9, 1},
      {" h; u; p; d; f.jpg; 50; 5; 1; 0; 9; 0; 1", true, 21, 9, 1},       // older line without port
      {" h; u; p; d; f.jpg; 50; 5; 1; 0; 9; 0; 1; 0", true, 21, 9, 1},    // port 0 reads 21
      {" h; u; p; d; f.jpg; 50; 5; 1; 0; x; 0; 1; 21", true, 21, 0, 1},   // not a number reads 0
      {" h; u; p; d; f.jpg; 50; 5; 1; 0; 9; 0", false, 0, 0, 0},          // 11 fields
      {" h; u; p; d; f.jpg; 50; 5; 1; 0; 9; 0; 1; 21; extra", true, 21, 9, 1},  // 13 taken
      {"", false, 0, 0, 0},
  };
  // The line with an extra field is expected to parse although ParseRecordingRecord accepts only
  // 12 or 13 fields, so SplitRecordingFields has to stop at 13.
  for (const Case& c : cases) {
    auto r = ParseRecordingRecord(c.line);
    ASSERT_EQ(r.has_value(), c.ok) << c.line;
    // A refused line has no record to read, so the numbers in its row are not used.
    if (!r) continue;
    EXPECT_EQ(r->port, c.port) << c.line;
    EXPECT_EQ(r->count, c.count) << c.line;
    EXPECT_EQ(r->video, c.video) << c.line;
  }
}

// The steps share one registry store and build on each other: the RIDs expected later depend on
// the earlier calls.
TEST(RecordingRecord, IdsAndTheStore) {
  ASSERT_TRUE(SetProductKey("Software\\Quorvex, Inc.\\Tamrel\\1recording"));
  // 0x00020015 is at least 0x10000, so its low 16 bits count: 0x15 is 21.
  EXPECT_EQ(RecordingDeviceOfId(0x00020015), 21);
  EXPECT_EQ(RecordingDeviceOfId(23), 3);  // the older form: id mod 10
  const int rid = AllocateRecordingRid();
  // MaxRID is absent at first and reads 1, so the first RID is 2; this needs a store without an
  // earlier counter.
  EXPECT_EQ(rid, 2);
  const int id = MakeRecordingId(rid, 21);
  EXPECT_EQ(id, 131093);
  RecordingRecord r = RecordingRecord::NewFtp();
  r.host = "h";
  r.fileName = "a.jpg";
  ASSERT_TRUE(SaveRecordingRecord(id, r));
  CRegKeyEntry key;
  // Opens the key by its full path instead of through LoadRecordingRecord, so the place and the
  // value's name are tested too.
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, "Software\\Quorvex, Inc.\\Tamrel\\1recording\\Manager\\Recording",
                     platform::KEY_READ),
            0);
  std::string line;
  ASSERT_EQ(key.QueryString("131093", line, nullptr), 0);
  // The unset texts are stored as empty fields, and the input that was never chosen is stored as
  // -1.
  EXPECT_EQ(line, " h; ; ; ; a.jpg; 65; 20; 1; 0; 1; 1; -1; 21");
  EXPECT_EQ(LoadRecordingRecord(id)->fileName, "a.jpg");
  // Adding 0x10000 raises the RID half to 3 with the same device, an id for which nothing was
  // saved.
  EXPECT_FALSE(LoadRecordingRecord(id + 0x10000));
  EXPECT_EQ(AllocateRecordingRid(), 3);
  // A counter whose next RID would make the id negative gives none.
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, "Software\\Quorvex, Inc.\\Tamrel\\1recording\\Manager",
                     platform::KEY_ALL_ACCESS),
            0);
  ASSERT_EQ(key.SetDword("MaxRID", 0x7FFE), 0);
  // The limit itself is still given out; the next call would reach 0x8000, which sets the sign bit
  // once shifted, and so returns -1.
  EXPECT_EQ(AllocateRecordingRid(), 0x7FFF);
  EXPECT_EQ(MakeRecordingId(0x7FFF, 12), 0x7FFF000C);
  EXPECT_EQ(AllocateRecordingRid(), -1);
}

// Boxes that pass the FTP checks, as a base for cases that spoil one thing. Password and directory
// stay empty, which shows that they are optional.
SnapshotBoxes FilledFtp() {
  SnapshotBoxes b;
  b.host = "ftp.example.org";
  b.user = "cam";
  b.fileName = "shot";
  b.count = "1";
  b.interval = "20";
  b.compression = "65";
  return b;
}

TEST(SnapshotDialogs, ChecksInTheirOrder) {
  using namespace SnapshotText;
  using namespace SnapshotControl;
  // One change to the filled boxes and the first failure it must cause; a null message means that
  // the checks pass.
  struct Case {
    const char* what;
    void (*change)(SnapshotBoxes&);
    const char* message;
    int focus;
  } cases[] = {
      {"all filled", [](SnapshotBoxes&) {}, nullptr, 0},
      {"no host before no user", [](SnapshotBoxes& b) { b.host.clear(); b.user.clear(); }, kHostBlank, kHost},
      {"no user", [](SnapshotBoxes& b) { b.user.clear(); }, kUserBlank, kUser},
      {"no file", [](SnapshotBoxes& b) { b.fileName.clear(); }, kFileBlank, kFileName},
      {"65533 passes", [](SnapshotBoxes& b) { b.count = "65533"; }, nullptr, 0},
      {"65534 fails", [](SnapshotBoxes& b) { b.count = "65534"; }, kCountRange, kCount},
      {"count 0", [](SnapshotBoxes& b) { b.count = "0"; }, kCountRange, kCount},
      {"interval 3601", [](SnapshotBoxes& b) { b.interval = "3601"; }, kIntervalRange, kInterval},
      {"compression 101", [](SnapshotBoxes& b) { b.compression = "101"; }, kCompressionRange, kCompression},
      {"port 65535", [](SnapshotBoxes& b) { b.host = "h:65535"; }, nullptr, 0},
      {"port 65536", [](SnapshotBoxes& b) { b.host = "h:65536"; }, kPortRange, kHost},
      {"port text", [](SnapshotBoxes& b) { b.host = "h:ftp"; }, kPortRange, kHost},
      {"separator in the password", [](SnapshotBoxes& b) { b.password = "a;b"; }, kBadCharacter, kPassword},
      {"line break in the directory", [](SnapshotBoxes& b) { b.directory = "a\nb"; }, kBadCharacter, kDirectory},
  };
  for (const Case& c : cases) {
    // Fresh boxes for every case, so one change cannot affect the next.
    SnapshotBoxes b = FilledFtp();
    c.change(b);
    const SnapshotCheck check = CheckFtpBoxes(b);
    EXPECT_EQ(check.ok, c.message == nullptr) << c.what;
    // EXPECT_STREQ compares the text, not the pointers; the focus matters only when a check
    // failed.
    if (c.message) {
      EXPECT_STREQ(check.message, c.message) << c.what;
      EXPECT_EQ(check.focus, c.focus) << c.what;
    }
  }
  SnapshotBoxes local = FilledFtp();
  local.host.clear();
  local.fileName.clear();
  // Both the folder and the file name are empty, so this shows that the folder is reported first.
  EXPECT_STREQ(CheckLocalBoxes(local).message, kFolderBlank);
  local.user.clear();  // the local dialog has no user box
  local.host = "/tmp/x";
  local.fileName = "f";
  EXPECT_TRUE(CheckLocalBoxes(local).ok);
  EXPECT_TRUE(LocalBoxesFilled(local));
  // The same boxes fill the local dialog but not the FTP one, and the empty user is the only
  // reason.
  EXPECT_FALSE(FtpBoxesFilled(local));
}

// The current column is the job's port before the edit; it differs from the typed port so that a
// kept port can be told from a read one.
TEST(SnapshotDialogs, HostBoxPortsAndIpv6) {
  struct Case {
    const char* typed;
    int current;
    const char* host;
    int port;
    bool valid;
  } cases[] = {
      {"ftp.example.org", 2121, "ftp.example.org", 2121, true},  // no colon keeps the job's port
      {"ftp.example.org:2121", 21, "ftp.example.org", 2121, true},
      {"ftp.example.org:0", 2121, "ftp.example.org", 21, true},
      {"ftp.example.org:", 2121, "ftp.example.org", 21, true},
      {"[::1]:2121", 21, "::1", 2121, true},
      {"[fe80::1]", 990, "fe80::1", 990, true},
      {"fe80::1", 990, "fe80::1", 990, true},  // a bare address has no port
      {"h:99999", 21, "", 21, false},
  };
  for (const Case& c : cases) {
    const HostAndPort hp = SplitHostBox(c.typed, c.current);
    EXPECT_EQ(hp.valid, c.valid) << c.typed;
    // After an invalid port the caller must not use the rest, so host and port are not compared.
    if (!c.valid) continue;
    EXPECT_EQ(hp.host, c.host) << c.typed;
    EXPECT_EQ(hp.port, c.port) << c.typed;
  }
  EXPECT_EQ(JoinHostBox("ftp.example.org", 21), "ftp.example.org");
  EXPECT_EQ(JoinHostBox("ftp.example.org", 2121), "ftp.example.org:2121");
  // The brackets keep the port apart from the address's own colons, in the form SplitHostBox
  // reads.
  EXPECT_EQ(JoinHostBox("::1", 2121), "[::1]:2121");
}

// The same record goes through several edits, so later steps start from the port stored by the
// first.
TEST(SnapshotDialogs, FileNamesAndReopening) {
  RecordingRecord r = RecordingRecord::NewFtp();
  SnapshotBoxes b = FilledFtp();
  b.host = "ftp.example.org:2121";
  ApplyFtpBoxes(b, false, r);
  EXPECT_EQ(r.fileName, "shot.jpg");
  EXPECT_EQ(r.port, 2121);
  EXPECT_EQ(r.host, "ftp.example.org");
  // Reopening the job hides the added ".jpg" but shows the port, because it is not 21.
  const SnapshotBoxes shown = BoxesOf(r);
  EXPECT_EQ(shown.fileName, "shot");
  EXPECT_EQ(shown.host, "ftp.example.org:2121");
  // Removing the port from the box keeps it.
  b.host = "ftp.example.org";
  ApplyFtpBoxes(b, false, r);
  EXPECT_EQ(r.port, 2121);
  // A typed ending: Yes adds a second one, No keeps the name.
  b.fileName = "shot.JPG";
  ApplyFtpBoxes(b, true, r);
  EXPECT_EQ(r.fileName, "shot.JPG.jpg");
  // The name is built from the typed text, not from the stored one, so the second ending of the
  // previous call does not remain.
  ApplyFtpBoxes(b, false, r);
  EXPECT_EQ(r.fileName, "shot.JPG");
  EXPECT_TRUE(EndsWithJpg("a.JpG"));
  // Three characters are too short for the ending, which covers the length test in EndsWithJpg.
  EXPECT_FALSE(EndsWithJpg("jpg"));
}

}  // namespace
