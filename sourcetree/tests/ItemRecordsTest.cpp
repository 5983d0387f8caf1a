// The item nodes' records: schedule records in their exact bytes, recording lines, and the
// motion profile's load with its sensitivity and response names.
#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "platform/registry/Registry.h"
#include "sourcetree/MotDetProfileItem.h"
#include "sourcetree/RecordingItem.h"
#include "sourcetree/ScheduleItem.h"

namespace {

const std::string kProduct = std::string(kProductBaseKey) + "\\1";

// Creates the key when needed and writes one value. For strings the size has to include the
// closing zero. A failed ASSERT here leaves this helper only, not the test that called it.
void Set(const std::string& relative, const char* name, platform::DWORD type, const void* data, std::size_t size) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, (kProduct + "\\" + relative).c_str(), 0,
                                   platform::KEY_ALL_ACCESS, &key, nullptr),
            platform::ERROR_SUCCESS);
  platform::RegSetValue(key, name, type, static_cast<const platform::BYTE*>(data), static_cast<platform::DWORD>(size));
  platform::RegCloseKey(key);
}

TEST(ItemRecordsTest, ScheduleRecordsDecodeTheirFieldsAndNameOnly) {
  ScheduleRecord record;
  // Neither 3600 nor -1 would pass HasStoredTimeForm in a usual time zone, but the decoder does
  // not apply that check; LoadFromRegistry does. The -1 also shows that the sign survives the
  // unsigned words.
  record.start = 3600;
  record.finish = -1;
  record.kind = 1;
  record.weekdays = 0x1F;
  record.targetType = 8;
  record.targetId = 0x150001;
  record.name = "Nights";
  std::vector<std::uint8_t> bytes = EncodeScheduleRecord(record);
  // The 40-byte header plus the six letters of "Nights" and a zero.
  ASSERT_EQ(bytes.size(), 40u + 7u);
  EXPECT_EQ(bytes[36], 7);  // the name's length with its zero
  EXPECT_EQ(bytes[24], 0x00);
  EXPECT_EQ(bytes[25], 0x10);  // enabled: 0x1000
  auto back = DecodeScheduleRecord(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->finish, -1);
  EXPECT_EQ(back->targetId, 0x150001);
  EXPECT_EQ(back->name, "Nights");

  std::vector<std::uint8_t> longer = bytes;
  longer.insert(longer.end(), {'x', 'y', 0});  // bytes behind the name are ignored
  // The stored length is still 7, so strnlen does not get as far as the added bytes.
  EXPECT_EQ(DecodeScheduleRecord(longer)->name, "Nights");
  std::vector<std::uint8_t> inner = bytes;
  inner[40 + 2] = 0;  // a zero inside the name ends it
  EXPECT_EQ(DecodeScheduleRecord(inner)->name, "Ni");
  std::vector<std::uint8_t> pastEnd = bytes;
  // Only the low byte of the length changes, making it 200 where 7 bytes are left.
  pastEnd[36] = 200;
  EXPECT_FALSE(DecodeScheduleRecord(pastEnd));
  // One byte short of the header, so the record is refused before a field is read.
  EXPECT_FALSE(DecodeScheduleRecord(std::span<const std::uint8_t>(bytes.data(), 39)));
}

TEST(ItemRecordsTest, RecordingLinesGiveTheJobsPlace) {
  // The lines begin with a blank because the parser skips the first character. The input is field
  // 12, counted from 0, and the device comes from the id: (3 << 16) | 21 gives 21, while 37 is
  // below 0x10000 and gives 37 mod 10 = 7, although field 13 of that line says 21. The second line
  // has just 12 fields and is still valid. For invalid lines the last three columns are not
  // compared.
  const struct {
    const char* line;
    int id;
    bool valid;
    bool local;
    int device, video;
  } cases[] = {
      {" ftp.example; u; p; d; snap.jpg; 65; 20; 1; 0; 1; 1; 2; 21", (3 << 16) | 21, true, false, 21, 2},
      {" FILE::/srv/shots; ; ; ; snap.jpg; 65; 20; 1; 0; 1; 1; 0", (4 << 16) | 22, true, true, 22, 0},
      {" host; u; p; d; f; 65; 20; 1; 0; 1; 1; 1; 21", 37, true, false, 7, 1},  // the older id form
      {" host; u; p; d; f; 65; 20; 1; 0; 1; 1", 37, false, false, 0, 0},          // 11 fields
      {" host; u; p; d; f; 65; 20; 1; 0; 1; 1; x; 21", 37, false, false, 0, 0},
      {"", 37, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto place = ParseRecordingPlace(c.line, c.id);
    // An ASSERT, because the checks below dereference the result and need it to hold a value.
    ASSERT_EQ(place.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(place->local, c.local);
    EXPECT_EQ(place->device, c.device);
    EXPECT_EQ(place->video, c.video);
  }
}

TEST(ItemRecordsTest, AMotionProfileLoadsItsValuesAndResponseNames) {
  // Values left by an earlier run would change what is loaded, so the product's tree is removed
  // first. The product key must be set before the item loads, since the records lie below it.
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kProduct.c_str());
  ASSERT_TRUE(SetProductKey(kProduct.c_str()));
  const std::string key = "MotDet\\3";
  const std::string description = "Hall";
  Set(key, "Description", platform::REG_SZ, description.c_str(), description.size() + 1);
  // The three response numbers cover three outcomes: 45 has a key with a description, written
  // below; 44 has none; and 0xFFFFFFFF is expected to give a text of its own.
  const platform::DWORD source = (21 << 16) | 2, delay = 5, none = 0xFFFFFFFF, missing = 44, present = 45;
  Set(key, "Source", platform::REG_DWORD, &source, 4);
  Set(key, "Delay", platform::REG_DWORD, &delay, 4);
  const double sensitivity = 0.6;
  // The sensitivity is stored as the eight raw bytes of a double, not as text or a number type of
  // the registry.
  Set(key, "Sensitivity", platform::REG_BINARY, &sensitivity, 8);
  Set(key, "Response_1", platform::REG_DWORD, &present, 4);
  Set(key, "Response_2", platform::REG_DWORD, &none, 4);
  Set(key, "Response_3", platform::REG_DWORD, &missing, 4);
  const std::string responseName = "Siren";
  Set("Response\\45", "_Description", platform::REG_SZ, responseName.c_str(), responseName.size() + 1);

  // The id 3 matches the key "MotDet\3" filled above. There is no parent, so the source id and
  // type checked below cannot come from the tree.
  CMotDetProfileItem item("", kMotDetProfileImage, kNodeMotionProfile, 3, nullptr);
  // Checked before loading, so that the names seen afterwards are known to come from
  // LoadFromRegistry.
  EXPECT_EQ(item.m_responses[0], "[Unknown]");
  ASSERT_TRUE(item.LoadFromRegistry());
  EXPECT_EQ(item.m_name, "Hall");
  EXPECT_EQ(item.GetSourceId(), static_cast<int>(source));
  EXPECT_EQ(item.GetSourceType(), kNodeVideoInput);
  EXPECT_EQ(item.m_delay, 5);
  EXPECT_EQ(item.m_sensitivity, 80);  // (0.6 + 0.4) * 80
  // The array counts from 0 and the value names from 1, so m_responses[0] belongs to "Response_1".
  EXPECT_EQ(item.m_responses[0], "Siren");
  EXPECT_EQ(item.m_responses[1], "None created");
  EXPECT_EQ(item.m_responses[2], "None");

  item.m_name = "Stairs";
  EXPECT_TRUE(item.SaveName());
  // A second item with the same id starts with an empty name, so "Stairs" can only have come from
  // what SaveName stored.
  CMotDetProfileItem again("", kMotDetProfileImage, kNodeMotionProfile, 3, nullptr);
  ASSERT_TRUE(again.LoadFromRegistry());
  EXPECT_EQ(again.m_name, "Stairs");
  // No key was written for id 9, so the load has to report failure.
  CMotDetProfileItem gone("", kMotDetProfileImage, kNodeMotionProfile, 9, nullptr);
  EXPECT_FALSE(gone.LoadFromRegistry());
}

}  // namespace
