#pragma once
// The files a run sends or uploads. "E-mail File" and "FTP File" are written into the response
// profile by the motion detector before each run: the picture of an event, which lies in the
// log folder "webcast/motdet/profile<n>" of the detection profile n that names this response.
// Any other path (another user's files, the store, a key file) is refused, since the record can
// be written by more than the detector.

#include <string>

// The real path (symbolic links resolved) of `file` when it is an existing regular file inside
// the log folder of a detection profile whose "Response_1", "Response_2" or "Response_3" is
// `responseId`; empty otherwise, and when the product key or "Installed Dir" is missing.
std::string ResolveEventFile(int responseId, const std::string& file);
