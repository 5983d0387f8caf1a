/*
 * Fills the tree's records from registry values by table: a row gives a value's name, type, length
 * and default, and each reader pairs the rows with the fields of its record. Row picks the table
 * entry by enum value, the small Read helpers hand it with a buffer to
 * CRegSettings::ReadFieldWithDefault, and Defaulted turns the returned statuses into a count. The
 * rows therefore have to stay in the order of the field enums.
 */
#include "mediasource/MediaSourceRecords.h"

using namespace platform;

namespace {

constexpr BYTE kZeroWord[2] = {0, 0};
constexpr BYTE kVidTypeDefault[2] = {0x00, 0x08};  // 0x0800, little-endian
constexpr BYTE kEmptyText[1] = {0};
constexpr BYTE kZeroRecord[kPrivateStructSize] = {};
constexpr char kMediaSourceTitle[] = "Media Source Untitled";
constexpr char kSourceTitle[] = "Source Untitled";
constexpr char kSwitcherTitle[] = "Switcher Untitled";

// A reinterpret_cast is not allowed in a constant expression, so neither this function nor the
// tables that call it can be constexpr.
const BYTE* Text(const char* text) { return reinterpret_cast<const BYTE*>(text); }

// A u16 field through its 2-byte little-endian form, so that the read semantics (and what a
// short value leaves) are those of the stored bytes.
FieldStatus ReadWord(CRegSettings& settings, const std::string& keyPath, const RegFieldSpec& row, WORD& field) {
  // The present value goes in low byte first: 0x0800 becomes 00 08, and the two bytes join to
  // 0x0800 again below.
  BYTE bytes[2] = {static_cast<BYTE>(field), static_cast<BYTE>(field >> 8)};
  const FieldStatus status = settings.ReadFieldWithDefault(keyPath, keyPath.empty(), row, bytes);
  field = static_cast<WORD>(bytes[0] | bytes[1] << 8);
  return status;
}

template <std::size_t N>
FieldStatus ReadText(CRegSettings& settings, const std::string& keyPath, const RegFieldSpec& row,
                     FixedText<N>& field) {
  const FieldStatus status = settings.ReadFieldWithDefault(keyPath, keyPath.empty(), row, field.Raw());
  // Runs whatever the status was, since registry text may be stored without its terminating zero.
  field.Terminate();
  return status;
}

FieldStatus ReadRecord(CRegSettings& settings, const std::string& keyPath, const RegFieldSpec& row,
                       PrivateStructBytes& field) {
  return settings.ReadFieldWithDefault(keyPath, keyPath.empty(), row, field);
}

int Defaulted(std::initializer_list<FieldStatus> statuses) {
  int count = 0;
  // The comparison adds 1 for each status other than Read.
  for (const FieldStatus status : statuses) count += status != FieldStatus::Read;
  return count;
}

template <class Field, std::size_t N>
const RegFieldSpec& Row(const std::array<RegFieldSpec, N>& table, Field field) {
  // The enum value is the index and is not range-checked, so a row added or moved needs the same
  // change in its enum.
  return table[static_cast<std::size_t>(field)];
}

}  // namespace

// The length of a text row equals the size of the FixedText it is read into; the two must change
// together.
const std::array<RegFieldSpec, 5> kMediaSourceFields = {{
    {"StartMode", REG_BINARY, 2, kZeroWord},
    {"SwitcherDisplayMode", REG_BINARY, 2, kZeroWord},
    {"CaptureDevice", REG_SZ, 128, kEmptyText},
    {"GroupTitle", REG_SZ, 128, Text(kMediaSourceTitle)},
    {"PrivateStruct", REG_BINARY, kPrivateStructSize, kZeroRecord},
}};

const std::array<RegFieldSpec, 5> kSourceFields = {{
    {"State", REG_BINARY, 2, kZeroWord},
    {"VidType", REG_BINARY, 2, kVidTypeDefault},
    {"Title", REG_SZ, 128, Text(kSourceTitle)},
    {"PauseFile", REG_SZ, 128, kEmptyText},
    {"PrivateStruct", REG_BINARY, kPrivateStructSize, kZeroRecord},
}};

const std::array<RegFieldSpec, 3> kSwitchFields = {{
    {"Model", REG_BINARY, 2, kZeroWord},
    {"Port", REG_SZ, 16, kEmptyText},
    {"Title", REG_SZ, 128, Text(kSwitcherTitle)},
}};

int ReadMediaSourceValues(CRegSettings& settings, const std::string& keyPath, MediaSourceRecord& record) {
  using F = MediaSourceField;
  const auto& t = kMediaSourceFields;
  // A braced list is evaluated left to right, so the fields are read in the order written, and a
  // missing value does not stop the ones after it.
  return Defaulted({
      ReadWord(settings, keyPath, Row(t, F::StartMode), record.StartMode),
      ReadWord(settings, keyPath, Row(t, F::SwitcherDisplayMode), record.SwitcherDisplayMode),
      ReadText(settings, keyPath, Row(t, F::CaptureDevice), record.CaptureDevice),
      ReadText(settings, keyPath, Row(t, F::GroupTitle), record.GroupTitle),
      ReadRecord(settings, keyPath, Row(t, F::PrivateStruct), record.PrivateStruct),
  });
}

int ReadSourceValues(CRegSettings& settings, const std::string& keyPath, SourceRecord& record) {
  using F = SourceField;
  const auto& t = kSourceFields;
  return Defaulted({
      ReadWord(settings, keyPath, Row(t, F::State), record.State),
      ReadWord(settings, keyPath, Row(t, F::VidType), record.vidType),
      ReadText(settings, keyPath, Row(t, F::Title), record.Title),
      ReadText(settings, keyPath, Row(t, F::PauseFile), record.PauseFile),
      ReadRecord(settings, keyPath, Row(t, F::PrivateStruct), record.PrivateStruct),
  });
}

int ReadSwitchValues(CRegSettings& settings, const std::string& keyPath, SwitcherRecord& record) {
  using F = SwitchField;
  const auto& t = kSwitchFields;
  // The record keeps its port as a std::string, but the table read needs a fixed buffer of the
  // row's 16 bytes, so the name is copied in here and back out after the reads.
  FixedText<16> port(record.port);
  const int defaulted = Defaulted({
      ReadWord(settings, keyPath, Row(t, F::Model), record.model),
      ReadText(settings, keyPath, Row(t, F::Port), port),
      ReadText(settings, keyPath, Row(t, F::Title), record.Title),
  });
  record.port = port.Str();
  return defaulted;
}
