// The field-table value access: base paths, reads into fixed fields, defaults and the subkey
// filter.
#include "mediasource/RegSettings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "MediaSourceTestSupport.h"
#include "mediasource/MediaSourceRecords.h"

using namespace platform;
using namespace mediasource_test;

namespace {

const RegFieldSpec& Row(const std::array<RegFieldSpec, 5>& table, int index) {
  return table[static_cast<std::size_t>(index)];
}

TEST(RegSettings, MissingBaseKeyIsKeptSoThatItCanBeCreated) {
  CRegSettings settings("Software\\Nowhere\\Yet");
  EXPECT_FALSE(settings.SetBaseKey("Software\\Nowhere\\Yet"));
  EXPECT_EQ(settings.BaseKey(), "Software\\Nowhere\\Yet");
  EXPECT_TRUE(settings.CreateKey(""));
  EXPECT_TRUE(settings.SetBaseKey("Software\\Nowhere\\Yet"));
  EXPECT_TRUE(settings.CreateKey("\\Sub"));  // an existing key counts too
  EXPECT_TRUE(settings.CreateKey("\\Sub"));
  EXPECT_TRUE(KeyPresent("Software\\Nowhere\\Yet\\Sub"));

  CRegSettings defaulted;
  EXPECT_EQ(defaulted.BaseKey(), kDefaultSettingsBase);
}

TEST(RegSettings, ReadValueCopiesUpToTheZeroAndAtMostTheBuffer) {
  ImportText("[HKEY_LOCAL_MACHINE\\Software\\S]\n\"Text\"=\"abcdef\"\n\"Bin\"=hex:01,02,03,04\n");
  CRegSettings settings("Software\\S");
  BYTE buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  DWORD type = 0;
  std::size_t copied = 0;
  ASSERT_TRUE(settings.ReadValue("Text", buffer, type, &copied));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(copied, 7u);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "abcdef");
  EXPECT_EQ(buffer[7], 'x');  // nothing behind the zero is touched

  ASSERT_TRUE(settings.ReadValue("Bin", std::span(buffer, 2), type, &copied));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(copied, 2u);
  EXPECT_EQ(buffer[1], 2);

  // A missing value: false, the type stays REG_SZ, the buffer holds an empty text.
  EXPECT_FALSE(settings.ReadValueAt("\\Missing", "Text", buffer, type));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(buffer[0], 0);
  // A value longer than the 1280-byte value buffer does not read.
  std::string big(1281, 'a');
  const auto* data = reinterpret_cast<const BYTE*>(big.data());
  EXPECT_TRUE(settings.WriteValue("Big", std::span(data, big.size()), REG_BINARY));
  EXPECT_FALSE(settings.ReadValue("Big", buffer, type));
}

TEST(RegSettings, FieldReadsTakeTheRowsDefaultForWrongTypesAndMissingValues) {
  ImportText(
      "[HKEY_LOCAL_MACHINE\\Software\\S\\MediaSource1]\n"
      "\"StartMode\"=dword:00000007\n"
      "\"CaptureDevice\"=\"" + std::string(100, 'c') + "\"\n"
      "\"GroupTitle\"=hex:41,42\n");
  CRegSettings settings("Software\\S");
  const std::string path = "\\MediaSource1";

  // A 100-character text arrives whole with its zero; the bytes behind it keep what they held.
  FixedText<128> device;
  std::memset(device.bytes.data(), 'z', 128);
  EXPECT_EQ(settings.ReadFieldWithDefault(path, false, Row(kMediaSourceFields, 2), device.Raw()), FieldStatus::Read);
  EXPECT_EQ(device.View(), std::string(100, 'c'));
  EXPECT_EQ(device.bytes[101], 'z');

  // REG_DWORD where the row says REG_BINARY: status 0 and the default, not the stored bytes.
  BYTE mode[2] = {9, 9};
  EXPECT_EQ(settings.ReadFieldWithDefault(path, false, Row(kMediaSourceFields, 0), mode), FieldStatus::WrongType);
  EXPECT_EQ(mode[0], 0);
  EXPECT_EQ(mode[1], 0);

  // Binary where a text belongs, and a missing text: the default text with its zero.
  FixedText<128> title("previous title that is long");
  EXPECT_EQ(settings.ReadFieldWithDefault(path, false, Row(kMediaSourceFields, 3), title.Raw()),
            FieldStatus::WrongType);
  EXPECT_EQ(title.View(), "Media Source Untitled");
  title = "x";
  EXPECT_EQ(settings.ReadFieldWithDefault("\\MediaSource9", false, Row(kMediaSourceFields, 3), title.Raw()),
            FieldStatus::Defaulted);
  EXPECT_EQ(title.View(), "Media Source Untitled");

  // An unnumbered record is not read at all.
  FixedText<128> unread;
  EXPECT_EQ(settings.ReadFieldWithDefault(path, true, Row(kMediaSourceFields, 2), unread.Raw()), FieldStatus::Defaulted);
  EXPECT_EQ(unread.View(), "");
}

TEST(RegSettings, OverlongTextsAreCutAndShortRecordsPaddedInsideTheirFields) {
  ImportText(
      "[HKEY_LOCAL_MACHINE\\Software\\S\\K]\n"
      "\"Port\"=\"/dev/serial/by-id/usb-x\"\n"
      "\"Raw\"=hex(1):41,42,43\n"
      "\"PrivateStruct\"=hex:08,00,00,00,00,01\n");
  CRegSettings settings("Software\\S");
  const RegFieldSpec port{"Port", REG_SZ, 16, reinterpret_cast<const BYTE*>("")};
  FixedText<16> field;
  EXPECT_EQ(settings.ReadFieldWithDefault("\\K", false, port, field.Raw()), FieldStatus::Read);
  EXPECT_EQ(field.View(), "/dev/serial/by-");

  // A stored text without its zero still ends inside the field.
  const RegFieldSpec raw{"Raw", REG_SZ, 16, reinterpret_cast<const BYTE*>("")};
  std::memset(field.bytes.data(), 'q', 16);
  EXPECT_EQ(settings.ReadFieldWithDefault("\\K", false, raw, field.Raw()), FieldStatus::Read);
  EXPECT_EQ(field.View(), "ABC");

  PrivateStructBytes record;
  record.fill(0xEE);
  EXPECT_EQ(settings.ReadFieldWithDefault("\\K", false, Row(kSourceFields, 4), record), FieldStatus::Read);
  EXPECT_EQ(PrivateStructVersion(record), 8u);
  EXPECT_EQ(record[5], 1);
  for (std::size_t i = 6; i < record.size(); ++i) ASSERT_EQ(record[i], 0) << "byte " << i;
}

TEST(RegSettings, EnumSubkeyKeepsOnlyNamesContainingTheText) {
  ImportText(
      "[HKEY_LOCAL_MACHINE\\Software\\S\\M\\ASwitchB]\n"
      "[HKEY_LOCAL_MACHINE\\Software\\S\\M\\Source0]\n"
      "[HKEY_LOCAL_MACHINE\\Software\\S\\M\\switch1]\n");
  CRegSettings settings("Software\\S");
  const ScopedRegKey key = settings.OpenKey("\\M");
  ASSERT_TRUE(key);
  std::vector<std::string> names;
  std::string name;
  for (DWORD index = 0;; ++index) {
    name = "Switch";
    if (!settings.EnumSubkey(key.Get(), index, name)) break;
    names.push_back(name);
  }
  // The text matches case-sensitively anywhere in the name; other names come back empty.
  EXPECT_EQ(names, (std::vector<std::string>{"ASwitchB", "", ""}));
  EXPECT_TRUE(settings.KeyExists(key.Get(), "SOURCE0"));
  EXPECT_FALSE(settings.KeyExists(key.Get(), "Source1"));
}

}  // namespace
