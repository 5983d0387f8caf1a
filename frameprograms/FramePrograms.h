#pragma once
// The frame programs' whole work, one function each; their main() only calls it. Each reads
// QUERY_STRING, REMOTE_ADDR and the connection's addresses and ports as the web server sets
// them and writes its whole HTTP answer to `out` (standard output), being an "nph-" program.
//
// nph-still: -video V [-device D] streams the input as a server-push series of JPEGs (the
//   pages' pictures: the index's cells and each camera's page); -vid V [-dev D] [-KIND] answers
//   one JPEG (video e-mail, small screens). A device that is not running or not webcast, or an
//   input that does not exist, gets the no-picture image at once, as does a stream whose source
//   stops being webcast; an input with all its viewer places taken gets the busy picture (a
//   stream keeps it, repeated, until a place frees and the camera follows); a query of no known
//   form gets 400. A stream's parts are written out as their bytes come from the relay, and
//   each is answered to the relay once written.
// nph-pict: -gw W -gh H [-dev D] -vid V -wap N answers a W x H GIF of the input (the no-picture
//   and busy pictures scaled alike).

// A stream whose camera sends nothing new repeats its last picture this often, so that the web
// server (Timeout 20) and the viewer see it alive, and a viewer who left is noticed.
inline constexpr int kStreamRepeatMs = 5000;
// How long a still waits for the capture program's first frame before it answers no-picture.
inline constexpr int kFirstFrameWaitMs = 4000;

int RunStillProgram(int out);
int RunPictProgram(int out);
