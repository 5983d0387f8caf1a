#pragma once
// The one reader of the query words the pages hand the frame programs, e.g.
//   nph-still.exe?-device+31+-video+0        nph-still.exe?-dev+31+-vid+0+-ppc
//   nph-pict.exe?-gw+80+-gh+60+-dev+31+-vid+0+-wap+11
//   nph-reel.exe?-index                      nph-reel.exe?-file+clips%2Fa.avi+-loop+0
// Words are separated by '+', each is percent-decoded on its own, a word beginning with '-' is
// a key, and a key that takes a value is followed by it. Keys are compared without regard to
// ASCII case and may come in any order; each key once. Anything else is an error, so that the
// program answers 400 and never guesses.

#include <cstdint>
#include <string>
#include <string_view>

// Bounds on what a query may hold.
inline constexpr std::size_t kFrameQueryMaxLength = 2048;  // raw query text
inline constexpr int kFrameQueryMaxWords = 16;
inline constexpr std::size_t kFrameQueryMaxPath = 1024;    // decoded -file value
inline constexpr int kFrameQueryMaxDevice = 255;           // ADDUSER carries the device in 8 bits
inline constexpr int kFrameQueryMaxVideo = 255;            // input counted from 0
inline constexpr int kFrameQueryMaxPictSide = 2048;        // -gw, -gh
inline constexpr int kFrameQueryMaxNumber = 1000000;       // -wap, -loop

// The keys a query named (FrameQuery::words).
enum FrameQueryWord : unsigned {
  kFrameWordDevice = 1u << 0,  // -device D or -dev D
  kFrameWordVideo = 1u << 1,   // -video V or -vid V
  kFrameWordKind = 1u << 2,    // -imode, -palm, -ppc or -brew (no value)
  kFrameWordWidth = 1u << 3,   // -gw W
  kFrameWordHeight = 1u << 4,  // -gh H
  kFrameWordWap = 1u << 5,     // -wap N
  kFrameWordIndex = 1u << 6,   // -index (no value)
  kFrameWordFile = 1u << 7,    // -file PATH
  kFrameWordLoop = 1u << 8,    // -loop N
};

// The small-screen device a page was written for.
enum class SmallScreenKind { kNone, kImode, kPalm, kPocketPc, kBrew };

struct FrameQuery {
  unsigned words = 0;           // FrameQueryWord bits
  int device = -1;              // -1: not named
  int video = -1;               // -1: not named
  bool longVideoKey = false;    // the input was named "-video" (the pages' form), not "-vid"
  SmallScreenKind kind = SmallScreenKind::kNone;
  int width = 0;                // -gw, 1 to kFrameQueryMaxPictSide
  int height = 0;               // -gh
  int wap = 0;                  // -wap
  std::string file;             // -file, decoded, 1 to kFrameQueryMaxPath bytes, no control bytes
  int loop = 0;                 // -loop

  bool Has(unsigned word) const { return (words & word) == word; }
};

enum class FrameQueryError {
  kNone = 0,
  kEmpty,          // no words at all
  kTooLong,        // over kFrameQueryMaxLength bytes or kFrameQueryMaxWords words
  kBadEscape,      // a '%' not followed by two hex digits, or a decoded NUL or control byte
  kEmptyWord,      // two '+' in a row, or one at an end
  kUnknownKey,     // a word that is no key where a key belongs
  kMissingValue,   // a key without its value
  kBadValue,       // a number out of range or not a number, a path too long
  kRepeated,       // the same key twice (also: two small-screen kinds)
};

// Parses `query` (QUERY_STRING as the web server passes it, still percent-encoded). On
// kNone `out` holds what the query named; on an error `out` is left as a default FrameQuery.
FrameQueryError ParseFrameQuery(std::string_view query, FrameQuery& out);

// A short English reason for a 400 answer.
const char* FrameQueryErrorText(FrameQueryError error);

// What a query asks of the frame programs, by the keys it holds and nothing else.
enum class FrameQueryForm {
  kInvalid,      // no form below (parsed, but the keys do not make one)
  kStream,       // -video V [-device D]: the pages' picture, served as live video
  kStill,        // -vid V [-dev D] [-KIND]: one picture (video e-mail, small screens)
  kPict,         // -gw W -gh H [-dev D] -vid V -wap N: a W x H GIF for WAP decks
  kIndex,        // -index
  kFile,         // -file PATH [-loop N]
};
// The form of a parsed query. Live video is asked with the long "-video" key the pages write;
// the short "-vid" key of mail and small-screen pages asks one picture. A small-screen kind
// always asks one picture.
FrameQueryForm ClassifyFrameQuery(const FrameQuery& query);
