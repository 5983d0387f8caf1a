/*
 * Checks how wireless nodes get their ids, are stored as binary registry values and are read back.
 * An id comes from the MaxWID count in the manager key, and the node's record is a value in the
 * Wireless key below it, named by the id in decimal. The tests write through the node and read the
 * raw bytes, or plant raw bytes and load them, so both directions are checked against the stored
 * form. Several of them need a registry that starts without these keys.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "publishing/WirelessDeviceKind.h"
#include "publishing/WirelessNode.h"
#include "publishing/WirelessRecord.h"

namespace {

using platform::DWORD;

// The two keys below must stay under this one: SetUp makes it the product key the node code works
// with, while the helpers open the full paths themselves.
constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";
constexpr char kManager[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5\\Manager";
constexpr char kWireless[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5\\Manager\\Wireless";

class WirelessNodeTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against another product key.
  void SetUp() override { ASSERT_TRUE(SetProductKey(kProduct)); }

  // Returns the raw bytes of a value, or an empty vector when the key or the value cannot be read;
  // `type` is written only on success. QueryValue takes the buffer size in `size` and leaves the
  // stored length there, to which the buffer is then cut.
  static std::vector<std::uint8_t> StoredValue(const char* name, DWORD* type = nullptr) {
    CRegKeyEntry key;
    if (key.Open(platform::HKEY_LOCAL_MACHINE, kWireless, platform::KEY_READ) != 0) return {};
    std::vector<std::uint8_t> bytes(8192);
    DWORD size = static_cast<DWORD>(bytes.size());
    DWORD valueType = 0;
    if (key.QueryValue(name, &valueType, bytes.data(), &size) != 0) return {};
    if (type) *type = valueType;
    bytes.resize(size);
    return bytes;
  }

  // Writes bytes past the node's own encoder, which is how malformed records get into the key. A
  // failed assertion leaves only this helper, not the calling test.
  static void StoreValue(const char* name, DWORD type, const std::vector<std::uint8_t>& bytes) {
    CRegKeyEntry key;
    ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, kWireless, platform::REG_OPTION_NON_VOLATILE,
                         platform::KEY_ALL_ACCESS),
              0);
    ASSERT_EQ(key.SetValue(name, type, bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  }

  // Gives 0 both when the manager key is absent and when it holds no count.
  static DWORD MaxWid() {
    CRegKeyEntry key;
    if (key.Open(platform::HKEY_LOCAL_MACHINE, kManager, platform::KEY_READ) != 0) return 0;
    return key.GetDwordDefault("MaxWID", 0);
  }
};

// Records the last enable state per command.
class RecordingMenu : public CNodeMenu {
 public:
  void EnableItem(platform::UINT id, bool enabled) override { enabled_[id] = enabled; }
  void CheckItem(platform::UINT, bool) override {}
  std::map<platform::UINT, bool> enabled_;
};

TEST_F(WirelessNodeTest, IdsCountFromMaxWid) {
  // With no count stored the first id is 2, and the id handed out is itself the new count.
  EXPECT_EQ(CWirelessNode::AllocateId(), 2);
  EXPECT_EQ(MaxWid(), 2u);
  EXPECT_EQ(CWirelessNode::AllocateId(), 3);
  EXPECT_EQ(MaxWid(), 3u);

  // A count that cannot grow hands out no id.
  CRegKeyEntry key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, kManager, platform::KEY_ALL_ACCESS), 0);
  // This is the largest positive 32-bit signed value, so one more would not fit the int id. The
  // refusal must also leave the count as it was.
  ASSERT_EQ(key.SetDword("MaxWID", 0x7FFFFFFF), 0);
  EXPECT_EQ(CWirelessNode::AllocateId(), -1);
  EXPECT_EQ(MaxWid(), 0x7FFFFFFFu);
}

TEST_F(WirelessNodeTest, RecordLayoutByteForByte) {
  CWirelessNode node("WAP phone", kWirelessNodeImage, kNodeWireless, -1, nullptr);
  EXPECT_EQ(node.m_state, kStateStopped);
  EXPECT_EQ(node.Type(), kNodeWireless);
  // An id of -1 means the node has no value name yet, so Save has nothing to write to.
  EXPECT_FALSE(node.Save());  // not stored yet
  node.m_id = CWirelessNode::AllocateId();
  node.m_width = 120;
  node.m_height = 90;
  node.m_kind = kWirelessPalm;
  node.m_sourceType = kNodeVideoInput;
  // The source id packs two halves: the device, 21, in the upper 16 bits and 2 in the lower.
  // Stored low byte first this gives 2, 0, 21, 0.
  node.m_sourceId = (21u << 16) | 2;
  node.m_device = 21;
  node.m_inputIndex = 1;
  ASSERT_TRUE(node.Save());

  DWORD type = 0;
  const std::vector<std::uint8_t> stored = StoredValue("2", &type);
  EXPECT_EQ(type, platform::REG_BINARY);
  // Twelve 32-bit little-endian fields make a 48-byte header, then come the name, its zero and one
  // pad byte. "WAP phone" has 9 letters, so the name size is 10 and the whole value 48 + 10 + 1 =
  // 59 bytes. Grey and the first reserved field were not set above; their 1s are the node's
  // defaults.
  const std::vector<std::uint8_t> expected = {
      120, 0, 0, 0, 90, 0, 0, 0,          // width, height
      1, 0, 0, 0, 1, 0, 0, 0,             // grey, reserved
      2, 0, 0, 0, 6, 0, 0, 0,             // kind, source type
      2, 0, 21, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // source id, reserved id
      0xFF, 0xFF, 0xFF, 0xFF, 21, 0, 0, 0,  // reserved id, device
      1, 0, 0, 0, 10, 0, 0, 0,            // input index, name size
      'W', 'A', 'P', ' ', 'p', 'h', 'o', 'n', 'e', 0, 0,
  };
  EXPECT_EQ(stored.size(), 59u);
  EXPECT_EQ(stored, expected);

  // A second Save replaces the value and yields the same bytes.
  ASSERT_TRUE(node.Save());
  EXPECT_EQ(StoredValue("2"), expected);
}

TEST_F(WirelessNodeTest, LoadReadsEveryFieldBack) {
  CWirelessNode saved("PocketPC device", kWirelessNodeImage, kNodeWireless, 7, nullptr);
  saved.m_width = 176;
  saved.m_height = 144;
  saved.m_grayscale = false;
  saved.m_reserved = 9;
  saved.m_kind = kWirelessPocketPc;
  saved.m_sourceType = kNodeNetworkCamera;
  saved.m_sourceId = (22u << 16) | 1;
  saved.m_device = 22;
  saved.m_inputIndex = 0;
  ASSERT_TRUE(saved.Save());

  // The loader name is only a placeholder: Reload replaces it with the stored name.
  CWirelessNode loaded(kWirelessLoaderName, kWirelessNodeImage, kNodeWireless, 7, nullptr);
  ASSERT_TRUE(loaded.Reload(nullptr));
  EXPECT_EQ(loaded.m_name, "PocketPC device");
  EXPECT_EQ(loaded.m_width, 176);
  EXPECT_EQ(loaded.m_height, 144);
  EXPECT_FALSE(loaded.m_grayscale);
  EXPECT_EQ(loaded.m_reserved, 9);
  EXPECT_EQ(loaded.m_kind, kWirelessPocketPc);
  EXPECT_EQ(loaded.m_sourceType, kNodeNetworkCamera);
  EXPECT_EQ(loaded.m_sourceId, (22u << 16) | 1);
  EXPECT_EQ(loaded.m_device, 22);
  EXPECT_EQ(loaded.m_inputIndex, 0);
  EXPECT_EQ(loaded.m_reservedId1, -1);
  EXPECT_EQ(loaded.m_reservedId2, -1);

  // Any non-zero grey field means grey.
  std::vector<std::uint8_t> bytes = StoredValue("7");
  // Byte 8 is the low byte of the third header field, grey.
  bytes[8] = 5;
  StoreValue("7", platform::REG_BINARY, bytes);
  ASSERT_TRUE(loaded.Load());
  EXPECT_TRUE(loaded.m_grayscale);
}

TEST_F(WirelessNodeTest, DamagedRecordsAreRefusedAndLeaveTheNodeAlone) {
  WirelessRecord good;
  good.width = 1;
  good.name = "ok";
  const std::vector<std::uint8_t> valid = EncodeWirelessRecord(good);  // 48 + 2 + 2 bytes

  auto withNameSize = [&](std::uint32_t size) {
    std::vector<std::uint8_t> bytes = valid;
    // The name size is the last header field, bytes 44 to 47, low byte first.
    for (int i = 0; i < 4; ++i) bytes[44 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return bytes;
  };
  std::vector<std::uint8_t> unterminated = valid;
  // In the 52-byte record "ok" lies at 48 and 49, its zero at 50 and the pad at 51. The result is
  // 51 bytes whose name size of 3 fits but whose last name byte is not zero.
  unterminated[50] = 'x';
  unterminated.pop_back();  // "ok" plus 'x' where the zero belongs, no pad byte

  // Each case breaks one rule of the record. A name size of 5 needs 48 + 5 = 53 bytes where 52
  // exist; 0xFFFFFFFF added to 48 in 32 bits would wrap to 47 and seem to fit.
  const struct {
    const char* what;
    DWORD type;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"header only", platform::REG_BINARY, std::vector<std::uint8_t>(valid.begin(), valid.begin() + 48)},
      {"shorter than the header", platform::REG_BINARY, std::vector<std::uint8_t>(valid.begin(), valid.begin() + 20)},
      {"name size 0", platform::REG_BINARY, withNameSize(0)},
      {"name past the value", platform::REG_BINARY, withNameSize(5)},
      {"huge name size", platform::REG_BINARY, withNameSize(0xFFFFFFFF)},
      {"name not terminated", platform::REG_BINARY, unterminated},
      {"not binary", platform::REG_SZ, valid},
      {"too long", platform::REG_BINARY, std::vector<std::uint8_t>(kWirelessRecordMaxSize + 1, 0)},
  };
  for (const auto& c : cases) {
    StoreValue("5", c.type, c.bytes);
    CWirelessNode node("before", kWirelessNodeImage, kNodeWireless, 5, nullptr);
    EXPECT_FALSE(node.Load()) << c.what;
    EXPECT_EQ(node.m_name, "before") << c.what;
    // 112 is the default width. The valid record holds 1, so a load that assigned fields before
    // checking the name would show here.
    EXPECT_EQ(node.m_width, 112) << c.what;
  }

  // A record without its pad byte is still whole.
  StoreValue("5", platform::REG_BINARY, std::vector<std::uint8_t>(valid.begin(), valid.end() - 1));
  // The name size of 3 ends exactly at byte 51, the length stored now.
  CWirelessNode node("before", kWirelessNodeImage, kNodeWireless, 5, nullptr);
  EXPECT_TRUE(node.Load());
  EXPECT_EQ(node.m_name, "ok");

  CWirelessNode missing("m", kWirelessNodeImage, kNodeWireless, 6, nullptr);
  EXPECT_FALSE(missing.Load());
  CWirelessNode unstored("u", kWirelessNodeImage, kNodeWireless, -1, nullptr);
  EXPECT_FALSE(unstored.Load());
}

TEST_F(WirelessNodeTest, StoredNodesLoadInKeyOrderPassingOverBadValues) {
  EXPECT_TRUE(CWirelessNode::LoadStoredNodes().empty());  // no key yet
  // Saved as 4, then 2, and expected back in that order: nodes follow the key's enumeration and
  // are not sorted by id. Taking id - 2 as the kind gives each node a different device name.
  for (int id : {4, 2}) {
    CWirelessNode node(FindWirelessKind(id - 2)->deviceName, kWirelessNodeImage, kNodeWireless, id, nullptr);
    node.m_kind = id - 2;
    ASSERT_TRUE(node.Save());
  }
  const std::vector<std::uint8_t> record = StoredValue("2");
  // These three names carry a sound record, so they are passed over for the name alone. "02" would
  // otherwise repeat id 2, and -1 is the id of an unstored node. "9" is a proper name with a
  // record too short to decode.
  StoreValue("02", platform::REG_BINARY, record);
  StoreValue("x3", platform::REG_BINARY, record);
  StoreValue("-1", platform::REG_BINARY, record);
  StoreValue("9", platform::REG_BINARY, {1, 2, 3});

  const auto nodes = CWirelessNode::LoadStoredNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->m_id, 4);
  EXPECT_EQ(nodes[0]->m_name, "Palm[TM] handheld");
  EXPECT_EQ(nodes[1]->m_id, 2);
  EXPECT_EQ(nodes[1]->m_name, "WAP phone");
  EXPECT_EQ(nodes[1]->Parent(), nullptr);
}

TEST_F(WirelessNodeTest, MenuGreysTheNodesOwnSetupCommand) {
  // Indexed by kind; the last command does not follow on from the others, so it cannot be computed
  // from the first.
  const platform::UINT commands[kWirelessKindCount] = {32794, 32795, 32796, 32797, 32857};
  // The loop runs one past the last kind on purpose: a kind of 5 matches no command, and all five
  // must then stay enabled.
  for (int kind = 0; kind <= kWirelessKindCount; ++kind) {
    CWirelessNode node("n", kWirelessNodeImage, kNodeWireless, 2, nullptr);
    node.m_kind = kind;
    RecordingMenu menu;
    node.UpdateMenu(menu);
    for (int other = 0; other < kWirelessKindCount; ++other) {
      // Reading the map with [] gives false for a command that was never updated.
      EXPECT_EQ(menu.enabled_[commands[other]], other != kind) << "kind " << kind << " command " << commands[other];
    }
    EXPECT_FALSE(menu.enabled_[ID_NODE_STOP]);  // the base node's update ran first
    EXPECT_TRUE(menu.enabled_[ID_NODE_START]);
  }
}

}  // namespace
