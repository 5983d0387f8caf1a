/*
 * Turns a query string into one complete HTTP answer written to the descriptor `out`. The query is
 * parsed and its form checked first, then the install folder, and only then are files looked up,
 * so a malformed query gets its 400 even where nothing is installed. Failures reach the viewer as
 * the status and text of the answer; the functions that answer return 0 in either case.
 */
#include "frameprograms/pages/PagePrograms.h"

#include <cstdlib>
#include <strings.h>
#include <thread>

#include "frameprograms/FrameQuery.h"
#include "frameprograms/HttpAnswer.h"
#include "frameprograms/pages/ClipPages.h"
#include "frameprograms/pages/MotionLogIndex.h"
#include "frameprograms/pages/PageText.h"
#include "frameprograms/pages/ServedFiles.h"

namespace framepages {

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";

int Error(int out, int status, const std::string& title, const std::string& line) {
  WriteHttpAnswer(out, status, kHtml, ErrorPage(title, line));
  return 0;
}

int BadQuery(int out, const std::string& line) { return Error(out, 400, "Bad request", line); }

int NoInstallFolder(int out) {
  return Error(out, 500, "Not installed", "This program must lie in the cgi folder of the install folder's webcast folder.");
}

// The clip list's View Clip asks "-skipjs+-page+-file+PATH": the two leading words ask for the
// clip's page. They are taken off here, and the rest goes to the one parser of the frame
// programs' queries, which knows every other word.
bool TakePageWords(std::string_view& query) {
  constexpr std::string_view kPageWords = "-skipjs+-page+";
  // The comparison ignores case. A query that holds nothing but these words is left untouched and
  // goes to the parser whole.
  if (query.size() <= kPageWords.size() || ::strncasecmp(query.data(), kPageWords.data(), kPageWords.size()) != 0) {
    return false;
  }
  query.remove_prefix(kPageWords.size());
  return true;
}

std::string QueryFromEnvironment() {
  // The variable may be unset, and a string must not be built from a null pointer.
  const char* query = std::getenv("QUERY_STRING");
  return query ? query : "";
}

void SleepUntil(ClipClock::time_point due) { std::this_thread::sleep_until(due); }

// Frames are read in order from the start until the wanted one is reached, so a late picture costs
// reading all before it. An index past the last frame, or a clip that does not open, ends in the
// 404.
int AnswerStill(int out, const ServedFile& clip, int index) {
  CClipFrameReader reader;
  if (reader.Open(clip.path)) {
    for (int i = 0; std::optional<ClipFrame> frame = reader.Next(); ++i) {
      if (i == index) {
        WriteHttpAnswer(out, 200, "image/jpeg", std::span<const std::uint8_t>(frame->jpeg));
        return 0;
      }
    }
  }
  return Error(out, 404, "No such picture", "The clip has no picture " + std::to_string(index) + ".");
}

int AnswerStream(int out, const ServedFile& clip, int loop, const ClipWaitUntil& waitUntil) {
  IgnoreBrokenPipe();
  CServerPushWriter push(out);
  bool headFailed = false;
  const ClipPlayOutcome outcome = PlayClip(
      clip.path, loop,
      [&](const ClipFrame& frame) {
        // The stream's head waits for the first frame. Until then nothing has been sent, so a clip
        // without frames can still be answered with a proper 404 page below.
        if (push.Parts() == 0 && !push.WriteHead()) {
          headFailed = true;
          return false;
        }
        return push.WritePart("image/jpeg", std::span<const std::uint8_t>(frame.jpeg));
      },
      waitUntil);
  // An error page is written only if the sink was never refused: after a failed write the viewer
  // is gone or part of the stream is already out.
  if (outcome.framesSent == 0 && !outcome.sinkFailed && !headFailed) {
    return Error(out, 404, "No pictures", "The clip has no pictures to play.");
  }
  return 0;
}

}  // namespace

int AnswerMotionLogQuery(std::string_view query, const std::string& installFolder, int out) {
  FrameQuery parsed;
  const FrameQueryError error = ParseFrameQuery(query, parsed);
  if (error != FrameQueryError::kNone) return BadQuery(out, FrameQueryErrorText(error));
  if (ClassifyFrameQuery(parsed) != FrameQueryForm::kIndex) return BadQuery(out, "The motion logs answer -index only.");
  if (installFolder.empty()) return NoInstallFolder(out);
  WriteHttpAnswer(out, 200, kHtml, MotionLogIndexPage(ReadMotionLogs(installFolder)));
  return 0;
}

int AnswerClipQuery(std::string_view query, const std::string& installFolder, int out, const ClipWaitUntil& waitUntil) {
  const bool page = TakePageWords(query);
  FrameQuery parsed;
  const FrameQueryError error = ParseFrameQuery(query, parsed);
  if (error != FrameQueryError::kNone) return BadQuery(out, FrameQueryErrorText(error));

  const FrameQueryForm form = ClassifyFrameQuery(parsed);
  // The page words go with a file only, so "-skipjs+-page+-index" is refused.
  const bool index = form == FrameQueryForm::kIndex && !page;
  // Also true when the page words were taken off, since what remains is a plain file query. That
  // is why `page` has to be tested before the stream is started at the end.
  const bool play = form == FrameQueryForm::kFile;
  // The set of words must match exactly, so adding "-loop" to "-file" and "-vid" does not pass as
  // a still.
  const bool still = parsed.words == (kFrameWordFile | kFrameWordVideo) && !page && !parsed.longVideoKey;
  if (!index && !play && !still) {
    return BadQuery(out,
                    "The clips answer -index, -file PATH with -loop N, -file PATH with -vid N, and -skipjs -page -file PATH.");
  }
  if (installFolder.empty()) return NoInstallFolder(out);
  if (index) {
    WriteHttpAnswer(out, 200, kHtml, ClipIndexPage(ReadClipEntries(installFolder)));
    return 0;
  }
  const ServedFile clip = ResolveServedClip(installFolder, parsed.file);
  if (clip.error == ServedFileError::kBadName) return BadQuery(out, "The file named is no clip file.");
  if (clip.error != ServedFileError::kNone) return Error(out, 404, "No such clip", "There is no such clip.");
  if (still) return AnswerStill(out, clip, parsed.video);
  if (page) {
    // The web path comes from the resolved file and not from the query, so a clip named by its
    // whole path gets the same links as one named below the webcast folder.
    WriteHttpAnswer(out, 200, kHtml, ClipViewPage(ReadClipEntry(clip.path, clip.webPath)));
    return 0;
  }
  return AnswerStream(out, clip, parsed.loop, waitUntil);
}

int RunMotionLogProgram(int out) { return AnswerMotionLogQuery(QueryFromEnvironment(), OwnInstallFolder(), out); }

int RunClipProgram(int out) { return AnswerClipQuery(QueryFromEnvironment(), OwnInstallFolder(), out, SleepUntil); }

}  // namespace framepages
