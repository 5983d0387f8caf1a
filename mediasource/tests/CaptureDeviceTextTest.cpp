// The "CaptureDevice" text: parsing as the capture process does, building and numbering.
#include "mediasource/CaptureDeviceText.h"

#include <gtest/gtest.h>

namespace {

// Checks how the stored text "number. kind:detail" is taken apart, refused, built and numbered.
// The tables pair each text with the exact fields or the exact error expected. The last test takes
// one awkward device name the whole way, from the unnumbered text through numbering and parsing to
// the title, where it must come out unchanged.
TEST(CaptureDeviceText, ParsesNumberKindAndDetail) {
  struct Case {
    const char* text;
    int number;
    const char* kind;
    const char* detail;
  } const cases[] = {
      {"12. Screen Capture Device", 12, "Screen Capture Device", ""},
      {"21. DirectShow Device:USB Camera (1)", 21, "DirectShow Device", "USB Camera (1)"},
      {"  22.   DirectShow Device  :   Cam: two  ", 22, "DirectShow Device", "Cam: two"},
      {"7.Kind only", 7, "Kind only", ""},
      {"30. Kind:", 30, "Kind", ""},
      {"0012. x", 12, "x", ""},
      {"21.:Name", 21, "", "Name"},  // an empty kind is the reader's to judge
  };
  // The first dot ends the number and the first colon after it ends the kind, and the spaces
  // around each part are dropped. In "22.   DirectShow Device  :   Cam: two" the second colon
  // therefore stays in the detail. A missing colon, or nothing after it, gives an empty detail.
  for (const Case& c : cases) {
    CaptureDeviceFields fields;
    ASSERT_EQ(ParseCaptureDevice(c.text, fields), CaptureDeviceParse::Ok) << c.text;
    EXPECT_EQ(fields.number, c.number) << c.text;
    EXPECT_EQ(fields.kind, c.kind) << c.text;
    EXPECT_EQ(fields.detail, c.detail) << c.text;
  }
}

TEST(CaptureDeviceText, RefusesBadTextsWithTheSetUpStep) {
  struct Case {
    const char* text;
    CaptureDeviceParse result;
  } const cases[] = {
      {"", CaptureDeviceParse::NoDot},
      {"USB Video Capture (VfW driver)", CaptureDeviceParse::NoDot},
      {". DirectShow Device:x", CaptureDeviceParse::BadNumber},
      {"%1d. DirectShow Device:x", CaptureDeviceParse::BadNumber},  // not yet numbered
      {"-3. Kind", CaptureDeviceParse::BadNumber},
      {"1 2. Kind", CaptureDeviceParse::BadNumber},
      {"99999999999. Kind", CaptureDeviceParse::BadNumber},
      {"12.", CaptureDeviceParse::NoKind},
      {"12.   \t", CaptureDeviceParse::NoKind},
  };
  // The dot is looked for first, then the number is checked, then the kind. A text with several
  // faults reports the earliest step: "%1d. DirectShow Device:x" has its dot and fails on the
  // number.
  for (const Case& c : cases) {
    CaptureDeviceFields fields;
    // No successful parse gives -1, so finding it afterwards shows that a refused text leaves the
    // caller's fields alone.
    fields.number = -1;
    EXPECT_EQ(ParseCaptureDevice(c.text, fields), c.result) << c.text;
    EXPECT_EQ(fields.number, -1) << "untouched on failure: " << c.text;
  }
}

TEST(CaptureDeviceText, BuildNumberAndReadBackADirectShowText) {
  // A "%" in a device name is text: it survives building and numbering unchanged.
  const std::string name = "Cam %d 100% (2)";
  const std::string stored = DirectShowDeviceText(name);
  EXPECT_EQ(stored, "%1d. DirectShow Device:Cam %d 100% (2)");
  EXPECT_TRUE(IsDirectShowDeviceText(stored));
  EXPECT_EQ(DirectShowNameFromText(stored), name);

  const std::optional<std::string> numbered = NumberDirectShowDeviceText(stored, 21);
  ASSERT_TRUE(numbered);
  EXPECT_EQ(*numbered, "21. DirectShow Device:Cam %d 100% (2)");
  // The mark for the number is gone after the first numbering, so a second attempt gives nothing
  // and 21 cannot turn into 22.
  EXPECT_FALSE(NumberDirectShowDeviceText(*numbered, 22));  // numbered once only

  CaptureDeviceFields fields;
  ASSERT_EQ(ParseCaptureDevice(*numbered, fields), CaptureDeviceParse::Ok);
  EXPECT_EQ(fields.number, 21);
  EXPECT_EQ(fields.kind, kDirectShowDeviceKind);
  EXPECT_EQ(fields.detail, name);
  EXPECT_EQ(CaptureDeviceTitle(fields), "Cam %d 100% (2) (DirectShow Device)");

  // The fields still hold the camera's detail from the parse above. A title of the kind alone
  // shows that this parse emptied it.
  ASSERT_EQ(ParseCaptureDevice(kScreenCaptureDeviceText, fields), CaptureDeviceParse::Ok);
  EXPECT_EQ(fields.number, kScreenCaptureDeviceNumber);
  EXPECT_EQ(CaptureDeviceTitle(fields), kScreenCaptureDeviceName);

  EXPECT_FALSE(DirectShowNameFromText("12. Screen Capture Device"));
  // The kind by itself is not enough; the number or its mark must come before it.
  EXPECT_FALSE(IsDirectShowDeviceText("DirectShow Device"));
}

}  // namespace
