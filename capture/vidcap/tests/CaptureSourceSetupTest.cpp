// What the control window reads of its media source, and the step codes of what it refuses.
#include "capture/vidcap/CaptureSourceSetup.h"

#include <gtest/gtest.h>

#include "VidCapTestSupport.h"
#include "capture/vidcap/VidCapApp.h"
#include "mediasource/CaptureDeviceText.h"

namespace {

using namespace vidcaptest;

TEST(CaptureSourceSetup, ReadsTheDeviceTextAndRecordAndNamesTheFailingStep) {
  ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
  // Each damaged record differs from a good one in a single field, so the version (787) and the
  // size word (794) are tested apart.
  PrivateStructBytes oldRecord = Record(4, 2);
  WriteLeU32(oldRecord, private_struct::kVersion, 7);
  PrivateStructBytes wrongSize = Record(4, 2);
  WriteLeU32(wrongSize, private_struct::kSize, 128);
  const PrivateStructBytes empty{};
  struct Case {
    const char* name;
    const char* device;         // nullptr: no "CaptureDevice" value
    PrivateStructBytes record;
    std::size_t recordBytes;    // 0: no "PrivateStruct" value
    int step;
    int number;
    const char* title;
    platform::DWORD classKey;
  };
  // The device text is checked before the record: a bad text leaves number -1 and no title, while
  // a bad record leaves the number and title already read. Only the DirectShow rows pass with an
  // empty record. Record(4, 2) gives class key 0x00020004, the second value in the high word and
  // the first in the low one.
  const Case cases[] = {
      {"screen", "12. Screen Capture Device", Record(4, 2), 256, 0, 12, "Screen Capture Device", 0x00020004},
      {"trimmed", "  12.   Screen Capture Device  ", Record(4, 2), 256, 0, 12, "Screen Capture Device", 0x00020004},
      {"directshow renewed", "21. DirectShow Device:USB Cam", empty, 256, 0, 21, "USB Cam (DirectShow Device)",
       0x02010002},
      {"directshow short record", "22. DirectShow Device: Card ", empty, 10, 0, 22, "Card (DirectShow Device)", 0x02010002},
      {"network camera", "31. Network Camera:Porch", Record(1, 0x101), 256, 0, 31, "Porch (Network Camera)", 0x01010001},
      {"record longer than 256", "12. Screen Capture Device", Record(4, 2), 300, 0, 12, "Screen Capture Device",
       0x00020004},
      {"no device text", nullptr, Record(4, 2), 256, 712, -1, "", 0},
      {"no dot", "12 Screen Capture Device", Record(4, 2), 256, 722, -1, "", 0},
      {"blank before the dot", "12 . Screen Capture Device", Record(4, 2), 256, 728, -1, "", 0},
      {"ends at the dot", "12.", Record(4, 2), 256, 733, -1, "", 0},
      {"no record", "12. Screen Capture Device", Record(4, 2), 0, 769, 12, "Screen Capture Device", 0},
      {"old record", "12. Screen Capture Device", oldRecord, 256, 787, 12, "Screen Capture Device", 0},
      {"empty record", "12. Screen Capture Device", empty, 256, 787, 12, "Screen Capture Device", 0},
      {"wrong size word", "12. Screen Capture Device", wrongSize, 256, 794, 12, "Screen Capture Device", 0},
  };
  int mediaSource = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a media source of its own, from 11 on, so no value of an earlier row is read
    // by a later one.
    ++mediaSource;
    if (c.device) SetText(MediaKey(mediaSource), "CaptureDevice", c.device);
    if (c.recordBytes) {
      std::vector<platform::BYTE> bytes(c.record.begin(), c.record.end());
      // Cuts or extends the record to the stored length: 10 keeps the first ten bytes, and 300
      // adds 44 bytes of 0xEE that the reader must ignore.
      bytes.resize(c.recordBytes, 0xEE);
      SetValue(MediaKey(mediaSource), "PrivateStruct", platform::REG_BINARY, bytes.data(), bytes.size());
    }
    if (!c.device && !c.recordBytes) continue;
    SetText(MediaKey(mediaSource), "GroupTitle", c.name);
    CaptureSourceSetup setup;
    EXPECT_EQ(ReadCaptureSource(mediaSource, kDirectShowDeviceKind, setup), c.step);
    EXPECT_EQ(setup.deviceNumber, c.number);
    EXPECT_EQ(setup.titleText, c.title);
    // The class key is compared only after success; the 0 in the failing rows is never checked.
    if (c.step == 0) {
      EXPECT_EQ(setup.ClassKey(), c.classKey);
    }
  }
  CaptureSourceSetup setup;
  // Nothing was written for media source 99, so reading stops at the first step.
  EXPECT_EQ(ReadCaptureSource(99, kDirectShowDeviceKind, setup), 701);
  EXPECT_EQ(VidCapInstanceMutexName(3), "556C3626_EE4B_11D4_975A_0001021CC060_3");
}

TEST(CaptureSourceSetup, AShortRecordIsPaddedWithZeros) {
  ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
  PrivateStructBytes record = Record(4, 2);
  // Byte 200 lies beyond the 24 bytes stored below, so its 0x55 never reaches the registry and
  // must read back as 0.
  record[200] = 0x55;
  MakeMediaSource(2, kScreenCaptureDeviceText, record, 24);
  CaptureSourceSetup setup;
  ASSERT_EQ(ReadCaptureSource(2, kDirectShowDeviceKind, setup), 0);
  EXPECT_EQ(setup.privateStruct[200], 0);
  // The class key survives the cut because the fields it is made from lie within the stored bytes.
  EXPECT_EQ(setup.ClassKey(), 0x00020004u);
}

}  // namespace
