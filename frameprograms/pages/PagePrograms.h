#pragma once
// The whole work of the clip and motion-log programs, one function each; their main() only
// calls it. Being "nph-" programs they write the whole HTTP answer, status line included. The
// query is QUERY_STRING as the web server passes it, read by the frame programs' one parser;
// the install folder is the one the program lies in (ServedFiles.h).
//
// nph-mlog.exe?-index                      the motion-log index (MotionLogIndex.h)
// nph-reel.exe?-index                      the clip index (ClipPages.h)
// nph-reel.exe?-skipjs+-page+-file+PATH    the page of one clip (the clip list's View Clip)
// nph-reel.exe?-file+PATH[+-loop+N]        the clip as a server-push stream of its JPEG frames
//                                          at its own rate, played once and N more times
// nph-reel.exe?-file+PATH+-vid+N           frame N of the clip (0 the first) as one JPEG: the
//                                          index's first pictures
// PATH as ServedFiles.h takes it. A query of no such form gets 400, a PATH that names no clip
// of the clips or logs folders 400 or 404, a program outside an install folder 500.

#include <string>
#include <string_view>

#include "frameprograms/pages/ClipPlayer.h"

namespace framepages {

int AnswerMotionLogQuery(std::string_view query, const std::string& installFolder, int out);
int AnswerClipQuery(std::string_view query, const std::string& installFolder, int out, const ClipWaitUntil& waitUntil);

// With QUERY_STRING and the program's own install folder; the stream waits in real time.
int RunMotionLogProgram(int out);
int RunClipProgram(int out);

}  // namespace framepages
