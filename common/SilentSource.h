#pragma once
// When a live view stops passing a source off as live: the console's local view and the motion
// detector's preview both give way to one line (platform/ui/NoPicture.h) once a running source
// has given no frame for kSilentSourceMs, and the next frame brings the picture back.

// No new frame for this long: the view says that there is no picture.
inline constexpr int kSilentSourceMs = 6000;
