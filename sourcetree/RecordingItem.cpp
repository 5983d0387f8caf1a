/*
 * Turns a semicolon-separated registry value, named by the record id, into a recording's place,
 * type, image and name. LoadFromRegistry fetches the line, and ParseRecordingPlace splits and
 * checks it before the node is touched.
 */
#include "sourcetree/RecordingItem.h"

#include <charconv>
#include <vector>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "platform/registry/Registry.h"

namespace {

constexpr char kLocalPrefix[] = "FILE::";
constexpr platform::DWORD kMaxRecord = 16 * 1024;

}  // namespace

// Skip the first character; a field runs to the next ';' or the end; after a ';' one character
// is skipped; at most 13 fields.
std::vector<std::string> SplitRecordingFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 1;
  // The bound keeps substr in range: a line ending in ';' adds no further field, while one ending
  // in "; " adds an empty one.
  while (at <= line.size() && fields.size() < 13) {
    const std::size_t end = line.find(';', at);
    fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return fields;
}

std::optional<RecordingPlace> ParseRecordingPlace(const std::string& line, int id) {
  if (line.empty()) return std::nullopt;
  const auto fields = SplitRecordingFields(line);
  // Twelve fields are the minimum because fields[11] is read below.
  if (fields.size() < 12) return std::nullopt;
  RecordingPlace place;
  place.local = fields[0].rfind(kLocalPrefix, 0) == 0;
  const std::string& video = fields[11];
  const char* first = video.data();
  const char* last = video.data() + video.size();
  while (first < last && *first == ' ') ++first;
  // from_chars skips no blanks itself, hence the loop above. Text after the digits is accepted, so
  // "12 x" gives 12.
  const auto [end, error] = std::from_chars(first, last, place.video);
  if (error != std::errc() || first == end) return std::nullopt;
  const auto uid = static_cast<unsigned>(id);
  // Id 0x10003 gives device 3 from its low 16 bits, and id 27 gives 7, its last decimal digit.
  place.device = uid >= 0x10000 ? static_cast<int>(uid & 0xFFFF) : static_cast<int>(uid % 10);
  return place;
}

CRecordingItem::CRecordingItem(const char* name, int image, int type, int id, CSourceNode* parent)
    : CInputNode(name, image, type, id, parent) {}

CRecordingItem::~CRecordingItem() = default;

bool CRecordingItem::LoadFromRegistry() {
  const char* product = GetProductKey();
  CRegKeyEntry key;
  const std::string path = std::string(product ? product : "") + "\\Manager\\Recording";
  if (key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ) != platform::ERROR_SUCCESS) return false;
  std::string line;
  const std::string name = std::to_string(m_id);
  // The size is checked first so that an oversized value is never read.
  if (key.QueryValueSize(name.c_str()) > kMaxRecord) return false;
  if (key.QueryString(name.c_str(), line, nullptr) != platform::ERROR_SUCCESS) return false;
  auto place = ParseRecordingPlace(line, m_id);
  if (!place) return false;
  // Members change only from here on, so a failed load leaves the node as it was.
  m_place = *place;
  SetType(m_place.local ? kNodeLocalRecording : kNodeFtpRecording);
  m_image = m_place.local ? kLocalRecordingImage : kFtpRecordingImage;
  m_name = m_place.local ? kLocalRecordingName : kFtpUploadName;
  return true;
}
