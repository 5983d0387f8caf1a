/*
 * Checks the clip reader and the JPEG header reader against files that are assembled in memory,
 * saved to a temporary folder and opened again. Two layouts run through the tests: a headed clip,
 * with a 17-byte header, a directory and chunks, and a legacy clip, which is a bare video stream.
 * The file position is shared state between the calls, so many checks are about which calls
 * restore it, which move it and which need it at the start. Damaged input must give a definite
 * result code, never a title or frame pieced together from a cut file.
 */
#include "publishing/ClipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "ClipWriter.h"
#include "TestJpeg.h"
#include "TestSupport.h"
#include "publishing/JpegFrameHeader.h"

namespace {

using namespace cliptest;

// Open lends out raw handles that m_files owns, so they stay valid until the test ends or clears
// that list. The list is declared after the folder path and is therefore destroyed before it.
class ClipTest : public ::testing::Test {
 protected:
  // Writes bytes into a clip file and opens it for reading.
  ClipFileHandle Open(const Bytes& bytes) {
    const std::string path = Save(bytes);
    // The vector may move its elements as it grows, but the caller gets the handle's value and not
    // a reference into it.
    m_files.emplace_back(OpenClipFile(path, ClipAccess::Read));
    EXPECT_TRUE(m_files.back()) << path;
    return m_files.back().Get();
  }
  std::string Save(const Bytes& bytes) {
    // A fresh number per file keeps a later Save from writing over a clip that an earlier handle
    // still has open.
    const std::string path = (m_dir / ("clip" + std::to_string(m_count++) + ".tmc")).string();
    tamrel::testing::WriteFile(path, bytes);
    return path;
  }
  static off_t Position(ClipFileHandle f) { return ::lseek(f, 0, SEEK_CUR); }

  // The title by the two-call protocol; the result of the second call (or the first when it fails).
  static ClipResult Title(ClipFileHandle f, std::string* title, std::uint32_t* needed = nullptr) {
    // With no buffer the first call only reports the length, counting the closing NUL. That length
    // goes to the caller even when the call failed.
    std::uint32_t length = 0;
    ClipResult r = ReadClipTitle(f, nullptr, &length);
    if (needed) *needed = length;
    if (r != ClipResult::Success) return r;
    // The filler makes a missing NUL visible: the title "Porch" would come back as "PorchZ".
    std::string buffer(length, 'Z');
    r = ReadClipTitle(f, buffer.data(), &length);
    if (r == ClipResult::Success) *title = buffer.c_str();
    return r;
  }

  std::filesystem::path m_dir = tamrel::testing::MakeTempDir("clips");
  std::vector<CScopedClipFile> m_files;
  int m_count = 0;
};

TEST_F(ClipTest, ReadsTitleDurationStreamsAndSize) {
  const Bytes video = VideoStream({FrameBlock(32, 24, MakeJpeg(32, 24, 3)), EndBlock()});
  // The video chunk comes first and the audio chunk last; the offsets checked below depend on this
  // order.
  const Bytes clip = BuildClip({{kClipVideoChunk, 0, video},
                                {kClipInfoChunk, 0, InfoChunk({.title = "Back yard", .durationMs = 83500})},
                                {kClipAudioChunk, 0, "audio"}});
  const ClipFileHandle f = Open(clip);
  // An odd position inside the header, so that a lookup which forgets to restore the position is
  // noticed, and one which reads from the current position fails.
  ASSERT_EQ(::lseek(f, 5, SEEK_SET), 5);

  std::string title;
  std::uint32_t needed = 0;
  EXPECT_EQ(Title(f, &title, &needed), ClipResult::Success);
  EXPECT_EQ(title, "Back yard");
  // Nine characters and the NUL.
  EXPECT_EQ(needed, 10u);
  // Starts at a wrong value, so the call has to write the result.
  std::uint32_t ms = 1;
  EXPECT_EQ(ReadClipDuration(f, &ms), ClipResult::Success);
  EXPECT_EQ(ms, 83500u);
  EXPECT_EQ(Position(f), 5);  // lookups keep the position

  ClipChunkEntry entry;
  EXPECT_EQ(FindClipChunk(f, kClipAudioChunk, 0, &entry, ClipSubtype::Match), ClipResult::Success);
  EXPECT_EQ(entry.type, kClipAudioChunk);
  EXPECT_EQ(entry.offset, clip.size() - 5);
  // The last of the eight extra bytes, byte 19 of the entry, shows that the entry was read to its
  // end.
  EXPECT_EQ(entry.extra[7], 0x55);
  // The audio entry has subtype 0. Asking for subtype 1 fails when the subtype must match and
  // succeeds when it is ignored.
  EXPECT_EQ(FindClipChunk(f, kClipAudioChunk, 1, &entry, ClipSubtype::Match), ClipResult::NotFound);
  EXPECT_EQ(entry.type, 0u);  // zeroed on failure
  EXPECT_EQ(FindClipChunk(f, kClipAudioChunk, 1, &entry, ClipSubtype::Ignore), ClipResult::Success);
  EXPECT_EQ(Position(f), 5);

  EXPECT_EQ(SeekClipMedia(f), ClipResult::Success);
  // Header and three directory entries take 17 + 3 * 20 = 77 bytes, and the video chunk starts
  // right behind them.
  EXPECT_EQ(Position(f), 17 + 3 * 20);
  std::uint64_t size = 0;
  EXPECT_EQ(GetClipFileSize(f, &size), ClipResult::Success);
  EXPECT_EQ(size, clip.size());
  // Unlike the lookups, asking for the size leaves the position at the start, so a caller in the
  // middle of the media has to seek again.
  EXPECT_EQ(Position(f), 0);
}

TEST_F(ClipTest, EmptyAndForeignFiles) {
  // An empty file counts as having nothing to find, while the three-byte file further down is a
  // short read.
  const ClipFileHandle empty = Open("");
  ClipChunkEntry entry;
  std::string title;
  EXPECT_EQ(FindClipChunk(empty, kClipInfoChunk, 0, &entry, ClipSubtype::Match), ClipResult::NotFound);
  EXPECT_EQ(Title(empty, &title), ClipResult::NotFound);
  EXPECT_EQ(SeekClipMedia(empty), ClipResult::NotFound);

  // Directory and chunks are intact, so the magic number alone must be enough to refuse the file
  // in each of the calls.
  Bytes badMagic = BuildClip({{kClipInfoChunk, 0, InfoChunk({})}, {kClipVideoChunk, 0, VideoStream({})}},
                             {.magic = 0xF3F3C43D});
  const ClipFileHandle bad = Open(badMagic);
  std::uint32_t ms = 0;
  EXPECT_EQ(FindClipChunk(bad, kClipInfoChunk, 0, &entry, ClipSubtype::Match), ClipResult::BadMagic);
  EXPECT_EQ(SeekClipMedia(bad), ClipResult::BadMagic);
  EXPECT_EQ(Title(bad, &title), ClipResult::BadMagic);
  EXPECT_EQ(ReadClipDuration(bad, &ms), ClipResult::BadMagic);

  // Too short for a header.
  const ClipFileHandle stub = Open(Bytes("\x80\x3c\xc4", 3));
  EXPECT_EQ(FindClipChunk(stub, kClipInfoChunk, 0, &entry, ClipSubtype::Match), ClipResult::ShortRead);
}

TEST_F(ClipTest, LegacyClipIsABareVideoStream) {
  // No header and no directory: the file begins directly with the stream, and its title sits in
  // the first block.
  const Bytes legacy = VideoStream({TitleBlock("Garage at night"), FrameBlock(16, 16, MakeJpeg(16, 16, 1))});
  const ClipFileHandle f = Open(legacy);
  std::string title;
  std::uint32_t needed = 0;
  EXPECT_EQ(Title(f, &title, &needed), ClipResult::Success);
  EXPECT_EQ(title, "Garage at night");
  EXPECT_EQ(needed, 16u);
  // ReadClipTitle went through the title block and then put the position back. The second call of
  // the protocol relies on that, because a legacy title is only read from the start.
  EXPECT_EQ(Position(f), 0);

  std::uint32_t ms = 7;
  EXPECT_EQ(ReadClipDuration(f, &ms), ClipResult::NoHeader);
  // The output is cleared on failure, so the 7 must not survive.
  EXPECT_EQ(ms, 0u);
  ClipChunkEntry entry;
  // A legacy file is itself a video stream of subtype 0, and asking for exactly that gets its own
  // result code, which tells it apart from a plain missing header.
  EXPECT_EQ(FindClipChunk(f, kClipVideoChunk, 0, &entry, ClipSubtype::Ignore), ClipResult::NoHeaderVideo);
  EXPECT_EQ(FindClipChunk(f, kClipVideoChunk, 0, &entry, ClipSubtype::Match), ClipResult::NoHeaderVideo);
  // The requested subtype still counts here, even though the directory search would ignore it.
  EXPECT_EQ(FindClipChunk(f, kClipVideoChunk, 1, &entry, ClipSubtype::Ignore), ClipResult::NoHeader);
  EXPECT_EQ(FindClipChunk(f, kClipInfoChunk, 0, &entry, ClipSubtype::Match), ClipResult::NoHeader);
  ASSERT_EQ(::lseek(f, 3, SEEK_SET), 3);
  EXPECT_EQ(SeekClipMedia(f), ClipResult::Success);
  EXPECT_EQ(Position(f), 3);  // a legacy clip stays where it was
  // From position 3 there is no way to find the first block, so the title read refuses instead of
  // reading from the middle.
  EXPECT_EQ(Title(f, &title), ClipResult::NotAtStart);
  EXPECT_EQ(Position(f), 3);

  // Longer than the caller's buffer: capacity - 1 characters, a NUL, and the full need.
  ASSERT_EQ(::lseek(f, 0, SEEK_SET), 0);
  char small[7];
  std::uint32_t length = sizeof small;
  // Seven bytes hold "Garage" and its NUL. A returned length of 16, above the capacity passed in,
  // is how the caller learns that the title was cut.
  EXPECT_EQ(ReadClipTitle(f, small, &length), ClipResult::Success);
  EXPECT_STREQ(small, "Garage");
  EXPECT_EQ(length, 16u);

  // The legacy read itself leaves the position after the title block.
  length = sizeof small;
  EXPECT_EQ(ReadLegacyClipTitle(f, small, &length), ClipResult::Success);
  // The stream's 6-byte start, the block's 4-byte length, its 4-byte marker and 16 title bytes
  // make 30. The position lands there although only part of the title fitted the buffer.
  EXPECT_EQ(Position(f), 6 + 4 + 4 + 16);
}

TEST_F(ClipTest, LegacyTitleBlockCases) {
  // The broken rows write the block by hand: six bytes of stream start, then a big-endian length
  // that counts the marker but not itself. A length of 2 therefore cannot hold the four-byte
  // marker, and a length near 2 GB must end in a short read.
  struct Case {
    const char* what;
    Bytes file;
    ClipResult result;
    const char* title;
  } cases[] = {
      {"no NUL: runs to the block's end", VideoStream({TitleBlock("Porch", false), EndBlock()}),
       ClipResult::Success, "Porch"},
      {"first block is a frame", VideoStream({FrameBlock(1, 1, "x"), TitleBlock("late")}), ClipResult::NoTitle, ""},
      {"block length 0", Bytes(6, '\0') + Bytes(4, '\0') + "rest", ClipResult::BadMagic, ""},
      {"block shorter than its marker", Bytes(6, '\0') + Bytes("\0\0\0\2ab", 6), ClipResult::NoTitle, ""},
      {"block past the end", Bytes(6, '\0') + Bytes("\x7f\xff\xff\xff\xff\xff\xff\xfb", 8), ClipResult::ShortRead,
       ""},
      {"no block length", Bytes(6, '\0') + "ab", ClipResult::ShortRead, ""},
  };
  for (const Case& c : cases) {
    std::string title;
    // Title leaves its output alone unless it succeeds, so the failing rows expect the empty
    // string.
    EXPECT_EQ(Title(Open(c.file), &title), c.result) << c.what;
    EXPECT_EQ(title, c.title) << c.what;
  }
}

TEST_F(ClipTest, InfoChunkTitleCases) {
  const Bytes video = VideoStream({EndBlock()});
  // titleLengthDelta shifts the stored length away from the true one. "Front door" takes 11 bytes
  // with its NUL; a delta of -1 stores 10, whose last byte is a letter, and the reader reports a
  // short read instead of an unterminated title. A chunk with a smaller fixed part reads the
  // fields it lacks as zero: 16 bytes leave out the duration, and 2 bytes leave out the title
  // offset as well.
  struct Case {
    const char* what;
    Bytes file;
    ClipResult result;
    const char* title;
    std::uint32_t durationMs;
  } cases[] = {
      // The info chunk last: the title's NUL is the file's last byte.
      {"title ends the file", BuildClip({{2, 0, video}, {1, 0, InfoChunk({.durationMs = 9})}}), ClipResult::Success,
       "Front door", 9},
      {"length without its NUL",
       BuildClip({{1, 0, InfoChunk({.titleLengthDelta = -1})}, {2, 0, video}}), ClipResult::ShortRead, "", 0},
      {"fixed part of 16 bytes: no duration",
       BuildClip({{1, 0, InfoChunk({.durationMs = 5000, .size = 16})}, {2, 0, video}}), ClipResult::Success,
       "Front door", 0},
      {"title offset 0", BuildClip({{1, 0, InfoChunk({.hasTitle = false, .durationMs = 3})}, {2, 0, video}}),
       ClipResult::NoTitle, "", 3},
      {"header and video, no info chunk: the title read is not at the start",
       BuildClip({{2, 0, VideoStream({TitleBlock("t")})}}), ClipResult::NotAtStart, "", 0},
      {"two info chunks: the first wins",
       BuildClip({{1, 0, InfoChunk({.title = "first"})}, {1, 0, InfoChunk({.title = "second"})}}),
       ClipResult::Success, "first", 0},
      {"title running past the end of the file",
       BuildClip({{1, 0, InfoChunk({.titleLengthDelta = 1000000})}}), ClipResult::ShortRead, "", 0},
      {"title offset past the end of the file",
       BuildClip({{1, 0, InfoChunk({.titleOffset = 0xFFFFFFF0})}}), ClipResult::ShortRead, "", 0},
      {"fixed part below 4 bytes reads as empty", BuildClip({{1, 0, InfoChunk({.durationMs = 4, .size = 2})}}),
       ClipResult::NoTitle, "", 0},
  };
  for (const Case& c : cases) {
    const ClipFileHandle f = Open(c.file);
    std::string title;
    // A nonzero start value proves that rows expecting 0 really had it written.
    std::uint32_t ms = 77;
    EXPECT_EQ(Title(f, &title), c.result) << c.what;
    EXPECT_EQ(title, c.title) << c.what;
    // The row with this result has no info chunk and so no duration to compare. In the other rows
    // the duration is readable even where the title is damaged, because the two are judged
    // separately.
    if (c.result != ClipResult::NotAtStart) {
      EXPECT_EQ(ReadClipDuration(f, &ms), ClipResult::Success) << c.what;
      EXPECT_EQ(ms, c.durationMs) << c.what;
    }
  }
}

TEST_F(ClipTest, TitleRunningPastEndDoesNotAskForAHugeBuffer) {
  const ClipFileHandle f = Open(BuildClip({{1, 0, InfoChunk({.titleLengthDelta = 0x7FFFFFF0})}}));
  std::uint32_t length = 0;
  EXPECT_EQ(ReadClipTitle(f, nullptr, &length), ClipResult::ShortRead);
  // A caller that sizes its buffer from the length, even after a failure, asks for one byte at
  // most.
  EXPECT_LE(length, 1u);
}

TEST_F(ClipTest, DirectoryCases) {
  ClipChunkEntry entry;
  // Entry size 12: the offset is found, entry bytes 12-19 read as zero.
  const Bytes shortEntries = BuildClip({{1, 0, InfoChunk({})}, {2, 0, "video"}}, {.entrySize = 12});
  const ClipFileHandle f12 = Open(shortEntries);
  EXPECT_EQ(FindClipChunk(f12, 2, 0, &entry, ClipSubtype::Match), ClipResult::Success);
  EXPECT_EQ(entry.offset, shortEntries.size() - 5);
  for (std::uint8_t b : entry.extra) EXPECT_EQ(b, 0);
  std::string title;
  EXPECT_EQ(Title(f12, &title), ClipResult::Success);
  EXPECT_EQ(title, "Front door");

  // Long entries: only the first 20 bytes of each count.
  const Bytes longEntries = BuildClip({{3, 0, "a"}, {2, 0, "v"}}, {.entrySize = 100000});
  EXPECT_EQ(FindClipChunk(Open(longEntries), 2, 0, &entry, ClipSubtype::Match), ClipResult::Success);
  EXPECT_EQ(entry.offset, longEntries.size() - 1);

  // Headers that lie about the directory, followed by a real entry and chunk.
  Bytes entryAndChunk;
  Le32(entryAndChunk, 1);
  Le32(entryAndChunk, 0);
  // Offsets count from the start of the file: the 17-byte header and one 20-byte entry put the
  // chunk at 37.
  Le32(entryAndChunk, 17 + 20);
  entryAndChunk += Bytes(8, '\0') + InfoChunk({});
  // Just the header varies from row to row. A count of 0x7FFFFFFF with 20-byte entries claims
  // about 43 GB; in signed 32-bit arithmetic that product would wrap to -20 and slip past a size
  // check, so it has to be computed wider. The row just past the end claims one byte more than
  // follows the header, which pins the limit exactly.
  struct Case {
    const char* what;
    std::int32_t count;
    std::uint32_t entrySize;
    ClipResult result;
  } cases[] = {
      {"count 0", 0, 20, ClipResult::NotFound},
      {"count negative", -3, 20, ClipResult::NotFound},
      {"directory larger than the file", 0x7FFFFFFF, 20, ClipResult::ShortRead},
      {"entry size 0", 1, 0, ClipResult::NotFound},
      {"huge entries", 0x7FFFFFFF, 0xFFFFFFFF, ClipResult::ShortRead},
      {"one entry just past the end", 1, static_cast<std::uint32_t>(entryAndChunk.size() + 1), ClipResult::ShortRead},
      {"the real entry", 1, 20, ClipResult::Success},
  };
  for (const Case& c : cases) {
    const ClipFileHandle f = Open(Header(c.count, c.entrySize) + entryAndChunk);
    EXPECT_EQ(FindClipChunk(f, 1, 0, &entry, ClipSubtype::Match), c.result) << c.what;
  }
}

TEST_F(ClipTest, MissingArgumentsAndHandles) {
  const ClipFileHandle f = Open(BuildClip({{1, 0, InfoChunk({})}}));
  ClipChunkEntry entry;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  char buffer[4];
  // Missing arguments share the result code of a missing file.
  EXPECT_EQ(FindClipChunk(f, 1, 0, nullptr, ClipSubtype::Match), ClipResult::NoFile);
  EXPECT_EQ(ReadClipTitle(f, buffer, nullptr), ClipResult::NoFile);
  u32 = 0;
  // The same zero length with a null buffer is a valid question for the needed size; only together
  // with a buffer is it an error.
  EXPECT_EQ(ReadClipTitle(f, buffer, &u32), ClipResult::NoFile);  // a buffer of no bytes
  EXPECT_EQ(ReadClipDuration(f, nullptr), ClipResult::NoFile);
  EXPECT_EQ(GetClipFileSize(f, nullptr), ClipResult::NoFile);
  // Two kinds of bad handle: the reader's own value for no file, and a number that this test never
  // opened.
  for (ClipFileHandle none : {kNoClipFile, 9999}) {
    EXPECT_EQ(FindClipChunk(none, 1, 0, &entry, ClipSubtype::Match), ClipResult::NoFile);
    EXPECT_EQ(SeekClipChunk(none, 1, 0, ClipSubtype::Match), ClipResult::NoFile);
    EXPECT_EQ(SeekClipMedia(none), ClipResult::NoFile);
    EXPECT_EQ(ReadClipTitle(none, nullptr, &u32), ClipResult::NoFile);
    EXPECT_EQ(ReadLegacyClipTitle(none, nullptr, &u32), ClipResult::NoFile);
    EXPECT_EQ(ReadClipDuration(none, &u32), ClipResult::NoFile);
    EXPECT_EQ(GetClipFileSize(none, &u64), ClipResult::NoFile);
  }
  // There is no result to check; the call just has to return.
  CloseClipFile(kNoClipFile);
}

TEST_F(ClipTest, OpenModesShareLikeTheRecorderExpects) {
  const std::string path = (m_dir / "shared.tmc").string();
  EXPECT_EQ(OpenClipFile(path, ClipAccess::Read), kNoClipFile);  // must exist
  // Opening for writing creates the file, where opening for reading did not.
  CScopedClipFile writer(OpenClipFile(path, ClipAccess::ReadWrite));
  ASSERT_TRUE(writer);
  EXPECT_TRUE(std::filesystem::exists(path));
  // While the writer holds the file, neither a reader nor a second writer gets in. All handles
  // belong to one process, where classic POSIX record locks do not conflict, so the exclusion has
  // to work per open file.
  EXPECT_EQ(OpenClipFile(path, ClipAccess::Read), kNoClipFile);
  EXPECT_EQ(OpenClipFile(path, ClipAccess::ReadWrite), kNoClipFile);
  // Release takes the handle out of its owner, so this explicit close is the only one and the
  // readers below can open the file.
  CloseClipFile(writer.Release());

  CScopedClipFile reader1(OpenClipFile(path, ClipAccess::Read));
  CScopedClipFile reader2(OpenClipFile(path, ClipAccess::Read));
  EXPECT_TRUE(reader1);
  EXPECT_TRUE(reader2);
  // Readers share the file with each other but keep a writer out.
  EXPECT_EQ(OpenClipFile(path, ClipAccess::ReadWrite), kNoClipFile);
  // Close-on-exec keeps a started child program from inheriting the handle and holding the file
  // open after the reader has closed it.
  EXPECT_EQ(::fcntl(reader1.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(OpenClipFile("", ClipAccess::Read), kNoClipFile);
  // A folder can be opened for reading on POSIX systems, so the reader has to reject it by its
  // file type.
  EXPECT_EQ(OpenClipFile(m_dir.string(), ClipAccess::Read), kNoClipFile);
  const std::string fifo = (m_dir / "fifo.tmc").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(OpenClipFile(fifo, ClipAccess::Read), kNoClipFile);  // and does not wait for a writer
}

TEST_F(ClipTest, FirstFrameTakesItsSizeFromTheJpeg) {
  const Bytes colour = MakeJpeg(48, 32, 3);
  const Bytes grey = MakeJpeg(20, 10, 1);
  ASSERT_FALSE(colour.empty());
  const Bytes title = TitleBlock("t");
  // The block claims 640 x 480; the JPEG is what a decoder produces.
  const Bytes liar = FrameBlock(640, 480, colour);
  const Bytes greyFrame = FrameBlock(20, 10, grey);
  // A small picture whose header claims 8000 x 8000 pixels.
  Bytes claim = MakeJpeg(16, 16, 3);
  // Finds the baseline frame marker FF C0 and overwrites the size behind it: height at bytes 5 and
  // 6, width at 7 and 8, high byte first, so 8000 becomes 1F 40. The compressed data stays that of
  // a 16 x 16 picture. The loop bound keeps the furthest write, i + 8, inside the buffer.
  for (std::size_t i = 0; i + 9 < claim.size(); ++i) {
    if (static_cast<std::uint8_t>(claim[i]) == 0xFF && static_cast<std::uint8_t>(claim[i + 1]) == 0xC0) {
      claim[i + 5] = claim[i + 7] = static_cast<char>(8000 >> 8);
      claim[i + 6] = claim[i + 8] = static_cast<char>(8000 & 0xFF);
      break;
    }
  }
  const auto headed = [](const Bytes& video) {
    return BuildClip({{kClipInfoChunk, 0, InfoChunk({})}, {kClipVideoChunk, 0, video}});
  };
  struct Case {
    const char* what;
    Bytes clip;
    // One expected width per rule, and they differ only in the row with the end block in front.
    // The search gives up after three blocks, which is why a frame in the third is found and one
    // in the fourth is not.
    int endsSearchWidth;  // 0: no frame
    int passedOverWidth;
  } cases[] = {
      {"frame first", headed(VideoStream({liar})), 48, 48},
      {"after a title block", headed(VideoStream({title, greyFrame})), 20, 20},
      {"legacy clip", VideoStream({title, liar}), 48, 48},
      {"behind an end block", headed(VideoStream({EndBlock(), liar})), 0, 48},
      {"third block", headed(VideoStream({title, title, liar})), 48, 48},
      {"fourth block", headed(VideoStream({title, title, title, liar})), 0, 0},
      {"JPEG longer than its block", headed(VideoStream({FrameBlock(48, 32, colour, 1)})), 0, 0},
      {"block shorter than a frame header", headed(VideoStream({Block(kFrameMarker, Bytes(20, '\0'))})), 0, 0},
      {"JPEG length 0", headed(VideoStream({FrameBlock(48, 32, "", 0)})), 0, 0},
      {"not a JPEG", headed(VideoStream({FrameBlock(48, 32, Bytes(200, '\x11'))})), 0, 0},
      {"a header that claims more than its data holds", headed(VideoStream({FrameBlock(8000, 8000, claim)})), 0, 0},
      {"block past the end", headed(VideoStream({liar}).substr(0, 100)), 0, 0},
      {"no video chunk", BuildClip({{kClipInfoChunk, 0, InfoChunk({})}}), 0, 0},
      {"video chunk of subtype 1", BuildClip({{kClipVideoChunk, 1, VideoStream({liar})}}), 0, 0},
  };
  for (const Case& c : cases) {
    const std::string path = Save(c.clip);
    for (auto [rule, width] : {std::pair{ClipEndBlock::EndsSearch, c.endsSearchWidth},
                               std::pair{ClipEndBlock::PassedOver, c.passedOverWidth}}) {
      const std::optional<ClipFrame> frame = ReadFirstClipFrame(path, rule);
      ASSERT_EQ(frame.has_value(), width != 0) << c.what;
      if (!frame) continue;
      EXPECT_EQ(frame->width, width) << c.what;
      // The width identifies the picture: 48 is the 48 x 32 colour one, anything else the 20 x 10
      // grey one.
      EXPECT_EQ(frame->height, width == 48 ? 32 : 10) << c.what;
      EXPECT_EQ(frame->components, width == 48 ? 3 : 1) << c.what;
      // Exactly the JPEG's bytes are handed out, without the block's own header.
      EXPECT_EQ(Bytes(frame->jpeg.begin(), frame->jpeg.end()), width == 48 ? colour : grey) << c.what;
    }
  }
  EXPECT_FALSE(ReadFirstClipFrame((m_dir / "absent.tmc").string(), ClipEndBlock::PassedOver));
}

TEST_F(ClipTest, EveryTruncationOfAClipFailsCleanly) {
  const Bytes jpeg = MakeJpeg(24, 16, 3);
  const Bytes full = BuildClip({{kClipInfoChunk, 0, InfoChunk({.title = "Truncated", .durationMs = 1234})},
                                {kClipVideoChunk, 0, VideoStream({TitleBlock("t"), FrameBlock(24, 16, jpeg)})},
                                {kClipAudioChunk, 0, "pcm"}});
  // Results left out of this set would be wrong for a cut clip: for instance, a title that is cut
  // off must not be reported as a clip that has no title.
  const std::set<ClipResult> allowed{ClipResult::Success, ClipResult::ShortRead, ClipResult::NotFound,
                                     ClipResult::BadMagic, ClipResult::NoHeader};
  // Three bytes of audio end the file, so the frame is complete from this length on.
  const std::size_t frameEnd = full.size() - 3;  // the audio chunk follows the frame
  // The last round uses the whole file, so success is covered as well as each shorter length.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const Bytes cut = full.substr(0, n);
    const ClipFileHandle f = Open(cut);
    std::string title;
    std::uint32_t ms = 0;
    std::uint64_t size = 0;
    EXPECT_TRUE(allowed.count(Title(f, &title))) << n;
    EXPECT_TRUE(allowed.count(ReadClipDuration(f, &ms))) << n;
    EXPECT_TRUE(allowed.count(SeekClipMedia(f))) << n;
    EXPECT_EQ(GetClipFileSize(f, &size), ClipResult::Success);
    EXPECT_EQ(size, n);
    const std::optional<ClipFrame> frame = ReadFirstClipFrame(Save(cut), ClipEndBlock::EndsSearch);
    // The frame appears at exactly the length that completes it: one byte less and there must be
    // none, and the missing audio must not matter.
    EXPECT_EQ(frame.has_value(), n >= frameEnd) << n;
    // Closes this round's file. Otherwise one descriptor per length would stay open until the end
    // of the test and could reach the process limit.
    m_files.clear();
  }
}

TEST_F(ClipTest, FrameReaderWalksEveryFrameOfTheStream) {
  // The three pictures have different widths, so a list of widths tells which frames were read and
  // in what order.
  const Bytes a = MakeJpeg(16, 8, 3, false, 3);
  const Bytes b = MakeJpeg(24, 8, 1, false, 5);
  const Bytes c = MakeJpeg(32, 8, 3, false, 9);
  const Bytes notJpeg(40, 'j');
  // A block with an unfamiliar marker but a valid length, which the reader has to step over.
  const Bytes other = Block(0x12345678, "the recorder's own block");
  struct Case {
    const char* what;
    Bytes clip;
    std::vector<int> widths;  // of the frames read, in order
  };
  const Bytes after = EndBlock() + FrameBlock(32, 8, c);  // a frame after the end block is not played
  // Damage inside a block and damage to its length are treated differently. A bad picture or JPEG
  // length costs just that frame, because the block's length still leads to the next one; a length
  // of 0 or one past the end of the file leads nowhere and ends the walk.
  const std::vector<Case> cases = {
      {"frames between other blocks, a broken picture passed over",
       BuildClip({{2, 0, VideoStream({TitleBlock("t"), FrameBlock(16, 8, a), other, FrameBlock(9, 9, notJpeg),
                                       FrameBlock(24, 8, b), EndBlock()})}}),
       {16, 24}},
      {"ends at its end block", BuildClip({{2, 0, VideoStream({FrameBlock(16, 8, a)}) + after}}), {16}},
      {"legacy clip", VideoStream({TitleBlock("old"), FrameBlock(24, 8, b), FrameBlock(32, 8, c)}), {24, 32}},
      {"a block that runs past the end ends it",
       BuildClip({{2, 0, VideoStream({FrameBlock(16, 8, a), FrameBlock(24, 8, b)}).substr(0, 6 + 40 + a.size() + 10)}}),
       {16}},
      {"a length of 0 ends it", BuildClip({{2, 0, VideoStream({FrameBlock(16, 8, a)}) + Bytes(4, '\0')}}), {16}},
      {"a frame whose JPEG length is too long is passed over",
       BuildClip({{2, 0, VideoStream({FrameBlock(16, 8, a, 1000), FrameBlock(24, 8, b)})}}), {24}},
  };
  for (const Case& k : cases) {
    CClipFrameReader reader;
    ASSERT_TRUE(reader.Open(Save(k.clip))) << k.what;
    // The second pass must give the same frames, which shows that Rewind returns to the first
    // block from wherever the walk ended.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int> widths;
      while (std::optional<ClipFrame> frame = reader.Next()) widths.push_back(frame->width);
      EXPECT_EQ(widths, k.widths) << k.what << ", pass " << pass;
      // Asking again after the end keeps giving nothing; only Rewind starts the stream over.
      EXPECT_FALSE(reader.Next()) << k.what;
      reader.Rewind();
    }
  }
  CClipFrameReader none;
  EXPECT_FALSE(none.Open((m_dir / "missing.tmc").string()));
  // After a failed Open the reader can still be used: Next gives no frame, and another file may be
  // tried with the same object.
  EXPECT_FALSE(none.Next());
  // Opens as a file but holds no video chunk, so there is no stream to walk.
  EXPECT_FALSE(none.Open(Save(BuildClip({{3, 0, "audio only"}}))));
  EXPECT_FALSE(none.Next());
}

TEST(JpegFrameHeader, ReadsTheFrameOfRealImages) {
  struct Case {
    int width, height, components;
    // Progressive images announce their frame with another marker than baseline ones, and both
    // must be understood.
    bool progressive;
  } cases[] = {{320, 240, 3, false}, {17, 5, 1, false}, {64, 48, 3, true}, {1, 1, 1, true}};
  for (const Case& c : cases) {
    const Bytes jpeg = MakeJpeg(c.width, c.height, c.components, c.progressive);
    JpegFrameHeader h;
    ASSERT_TRUE(ReadJpegFrameHeader(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), &h));
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.components, c.components);
    EXPECT_EQ(h.precision, 8);
  }
}

TEST(JpegFrameHeader, RejectsWhatCannotSizeADecoder) {
  // A smallest frame segment: marker, length 11, precision 8, height 16, width 32 and one
  // component of three bytes. The length counts its own two bytes but not the marker, which makes
  // 13 in all. The explicit size is needed because the literal contains NUL bytes.
  const Bytes sof = Bytes("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x20\x01\x01\x11\x00", 13);
  const Bytes soi = "\xFF\xD8";
  // The literal is split because a and b are hex digits and would otherwise be taken into the
  // escape before them.
  const Bytes app = Bytes("\xFF\xE0\x00\x04" "ab", 6);
  // Most rows spoil one thing about the minimal image. The cut row stops after the first byte of
  // the width. The DHT row is the same segment under marker C4, which lies among the frame markers
  // but carries Huffman tables, so accepting the whole range would take its bytes for a picture
  // size.
  struct Case {
    const char* what;
    Bytes data;
    bool ok;
  } cases[] = {
      {"minimal", soi + app + sof, true},
      {"fill bytes before a marker", soi + "\xFF\xFF" + app + sof, true},
      {"no SOI", app + sof, false},
      {"cut inside the SOF", soi + sof.substr(0, 8), false},
      {"scan before the frame", soi + Bytes("\xFF\xDA\x00\x02", 4) + sof, false},
      {"segment longer than the data", soi + Bytes("\xFF\xE0\x7F\xFF", 4) + sof, false},
      {"segment length below 2", soi + Bytes("\xFF\xE0\x00\x01", 4) + sof, false},
      {"garbage between segments", soi + "x" + sof, false},
      {"height 0 (defined later by DNL)", soi + Bytes("\xFF\xC0\x00\x0B\x08\x00\x00\x00\x20\x01\x01\x11\x00", 13),
       false},
      {"DHT is no frame", soi + Bytes("\xFF\xC4\x00\x0B\x08\x00\x10\x00\x20\x01\x01\x11\x00", 13), false},
  };
  for (const Case& c : cases) {
    JpegFrameHeader h;
    EXPECT_EQ(ReadJpegFrameHeader(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size(), &h), c.ok)
        << c.what;
    // The header is checked only where reading succeeded; the failing rows make no promise about
    // its fields.
    if (c.ok) {
      EXPECT_EQ(h.width, 32);
      EXPECT_EQ(h.height, 16);
      EXPECT_EQ(h.components, 1);
    }
  }
}

TEST(ClipBytes, SwapBytes32ReadsMemoryAsBigEndian) {
  // The set high bits would show a sign extension or a signed shift going wrong.
  const unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0xFC};
  std::uint32_t raw;
  std::memcpy(&raw, bytes, 4);
  EXPECT_EQ(SwapBytes32(raw), 0xFFFFFFFCu);
  const unsigned char counting[4] = {1, 2, 3, 4};
  // On a little-endian machine these bytes load as 0x04030201, and the swap turns them into
  // 0x01020304, the value they spell in file order.
  std::memcpy(&raw, counting, 4);
  EXPECT_EQ(SwapBytes32(raw), 0x01020304u);
}

}  // namespace
