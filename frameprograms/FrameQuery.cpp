/*
 * Turns the raw query string into a FrameQuery and names the form its keys make. Parse first
 * splits and decodes the text into words, then walks them as keys and values against the kKeys
 * table, setting one bit per key named. ParseFrameQuery hands the result out only when the whole
 * query was good. ClassifyFrameQuery afterwards looks mainly at those bits, so a key given the
 * value 0 still counts as named.
 */
#include "frameprograms/FrameQuery.h"

#include <array>
#include <charconv>
#include <vector>

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which DecodeWord turns into a bad
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One '+'-separated word, percent-decoded; false for a bad escape or a control byte.
bool DecodeWord(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up are not negative and do not fall under the control-byte
    // test below.
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '%') {
      // Both digits must lie inside the word: "%41" passes with i = 0 and size 3, "%4" does not.
      if (i + 2 >= raw.size()) return false;
      const int high = HexValue(raw[i + 1]);
      const int low = HexValue(raw[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<unsigned char>(high * 16 + low);
      i += 2;
    }
    // Tested after decoding, so "%0A" is refused just like a raw line feed.
    if (c < 0x20 || c == 0x7F) return false;
    out += static_cast<char>(c);
  }
  return true;
}

// Folds only A to Z, independent of the locale. Lengths must agree, so "-vid" does not match
// "-video".
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A decimal number of at most 7 digits within [low, high]; no sign, no spaces.
bool ParseNumber(std::string_view text, int low, int high, int& value) {
  // Seven digits reach at most 9999999, which fits an int, so the conversion cannot overflow.
  if (text.empty() || text.size() > 7) return false;
  int parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole word must be used up: "12a" stops at the 'a' and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// What follows a key: nothing, a number checked against low and high, or a path taken as text.
enum class Value { kNone, kNumber, kPath };

struct Key {
  const char* name;
  unsigned word;
  Value value;
  int low;
  int high;
};

// Long and short spellings share one word bit, so "-dev+1+-device+2" counts as a repeat. The array
// size must equal the number of rows, since a spare row would have a null name, which cannot be
// compared. Names must differ, as the search in Parse does not stop at its first match.
constexpr std::array<Key, 14> kKeys{{
    {"-device", kFrameWordDevice, Value::kNumber, 0, kFrameQueryMaxDevice},
    {"-dev", kFrameWordDevice, Value::kNumber, 0, kFrameQueryMaxDevice},
    {"-video", kFrameWordVideo, Value::kNumber, 0, kFrameQueryMaxVideo},
    {"-vid", kFrameWordVideo, Value::kNumber, 0, kFrameQueryMaxVideo},
    {"-imode", kFrameWordKind, Value::kNone, 0, 0},
    {"-palm", kFrameWordKind, Value::kNone, 0, 0},
    {"-ppc", kFrameWordKind, Value::kNone, 0, 0},
    {"-brew", kFrameWordKind, Value::kNone, 0, 0},
    {"-gw", kFrameWordWidth, Value::kNumber, 1, kFrameQueryMaxPictSide},
    {"-gh", kFrameWordHeight, Value::kNumber, 1, kFrameQueryMaxPictSide},
    {"-wap", kFrameWordWap, Value::kNumber, 0, kFrameQueryMaxNumber},
    {"-index", kFrameWordIndex, Value::kNone, 0, 0},
    {"-file", kFrameWordFile, Value::kPath, 0, 0},
    {"-loop", kFrameWordLoop, Value::kNumber, 0, kFrameQueryMaxNumber},
}};

// Called only for keys with the kind bit; whatever is not one of the first three is taken as
// -brew, so a new kind in kKeys needs its own test here.
SmallScreenKind KindOf(std::string_view key) {
  if (EqualsNoCase(key, "-imode")) return SmallScreenKind::kImode;
  if (EqualsNoCase(key, "-palm")) return SmallScreenKind::kPalm;
  if (EqualsNoCase(key, "-ppc")) return SmallScreenKind::kPocketPc;
  return SmallScreenKind::kBrew;
}

// May leave `q` half filled on an error; ParseFrameQuery keeps that from its caller.
FrameQueryError Parse(std::string_view query, FrameQuery& q) {
  if (query.size() > kFrameQueryMaxLength) return FrameQueryError::kTooLong;
  if (query.empty()) return FrameQueryError::kEmpty;
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    // The split comes before the decoding, so an escaped plus, "%2B", stays inside its word.
    const std::size_t plus = query.find('+', start);
    const std::string_view raw = query.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // A trailing '+' ends here too: `start` then equals the query's length and the last word is
    // empty.
    if (raw.empty()) return FrameQueryError::kEmptyWord;
    if (static_cast<int>(words.size()) >= kFrameQueryMaxWords) return FrameQueryError::kTooLong;
    std::string word;
    if (!DecodeWord(raw, word)) return FrameQueryError::kBadEscape;
    words.push_back(std::move(word));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Key* key = nullptr;
    for (const Key& k : kKeys) {
      if (EqualsNoCase(words[i], k.name)) key = &k;
    }
    if (!key) return FrameQueryError::kUnknownKey;
    // Checked before the bit is set, so the first use of a key passes and the second fails.
    if (q.Has(key->word)) return FrameQueryError::kRepeated;
    q.words |= key->word;
    if (key->value == Value::kNone) {
      if (key->word == kFrameWordKind) q.kind = KindOf(words[i]);
      continue;
    }
    if (i + 1 >= words.size()) return FrameQueryError::kMissingValue;
    // Steps over the value so that the loop does not read it as a key: in "-vid+0+-ppc" the next
    // round starts at "-ppc".
    const std::string& value = words[++i];
    // A path may begin with '-': "-file+-loop+0" takes "-loop" as the path and then fails on "0"
    // as an unknown key.
    if (key->value == Value::kPath) {
      if (value.empty() || value.size() > kFrameQueryMaxPath) return FrameQueryError::kBadValue;
      q.file = value;
      continue;
    }
    int number = 0;
    if (!ParseNumber(value, key->low, key->high, number)) {
      // A key where its value belongs ("-device+-video+0") is a missing value.
      return !value.empty() && value.front() == '-' ? FrameQueryError::kMissingValue : FrameQueryError::kBadValue;
    }
    switch (key->word) {
      case kFrameWordDevice: q.device = number; break;
      case kFrameWordVideo:
        q.video = number;
        // Compares the table's name, not the typed word, so "-VIDEO" sets it as well.
        q.longVideoKey = EqualsNoCase(key->name, "-video");
        break;
      case kFrameWordWidth: q.width = number; break;
      case kFrameWordHeight: q.height = number; break;
      case kFrameWordWap: q.wap = number; break;
      // Only -loop gets here; another number key added to kKeys needs a case of its own, or it
      // would overwrite `loop`.
      default: q.loop = number; break;
    }
  }
  return FrameQueryError::kNone;
}

}  // namespace

// Parses into a local, so a failed query leaves nothing of its earlier words in `out`.
FrameQueryError ParseFrameQuery(std::string_view query, FrameQuery& out) {
  FrameQuery parsed;
  const FrameQueryError error = Parse(query, parsed);
  out = error == FrameQueryError::kNone ? std::move(parsed) : FrameQuery{};
  return error;
}

// Returns fixed literals that hold no part of the query; the caller does not free them.
const char* FrameQueryErrorText(FrameQueryError error) {
  switch (error) {
    case FrameQueryError::kNone: return "no error";
    case FrameQueryError::kEmpty: return "the query is empty";
    case FrameQueryError::kTooLong: return "the query is too long";
    case FrameQueryError::kBadEscape: return "the query has a bad escape or a control character";
    case FrameQueryError::kEmptyWord: return "the query has an empty word";
    case FrameQueryError::kUnknownKey: return "the query has an unknown word";
    case FrameQueryError::kMissingValue: return "a word of the query lacks its value";
    case FrameQueryError::kBadValue: return "a value of the query is out of range";
    case FrameQueryError::kRepeated: return "a word of the query is repeated";
  }
  return "the query is malformed";
}

// Each form has bits it needs and bits it allows; masking with the complement of the allowed set
// finds a stray key. "-gw+80+-gh+60+-vid+0+-wap+11" has all four that kPict needs, and -dev may be
// added. "-vid+0+-gw+80" lacks -gh and -wap, and -gw is no camera key, so it is kInvalid.
FrameQueryForm ClassifyFrameQuery(const FrameQuery& q) {
  const unsigned camera = kFrameWordDevice | kFrameWordVideo | kFrameWordKind;
  const unsigned pict = kFrameWordWidth | kFrameWordHeight | kFrameWordDevice | kFrameWordVideo | kFrameWordWap;
  const unsigned pictNeeds = kFrameWordWidth | kFrameWordHeight | kFrameWordVideo | kFrameWordWap;
  if (q.words == kFrameWordIndex) return FrameQueryForm::kIndex;
  if (q.Has(kFrameWordFile) && (q.words & ~(kFrameWordFile | kFrameWordLoop)) == 0) return FrameQueryForm::kFile;
  if (q.Has(pictNeeds) && (q.words & ~pict) == 0) return FrameQueryForm::kPict;
  if (q.Has(kFrameWordVideo) && (q.words & ~camera) == 0) {
    // "-video+0" is a stream; "-vid+0" and "-video+0+-ppc" are stills.
    return q.longVideoKey && !q.Has(kFrameWordKind) ? FrameQueryForm::kStream : FrameQueryForm::kStill;
  }
  return FrameQueryForm::kInvalid;
}
