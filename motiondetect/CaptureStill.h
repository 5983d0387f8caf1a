#pragma once
// One still of a profile's source for the region editor: the detector registers with the
// device's capture window, asks for one frame and reads it from the frame file (devices below
// 10) or the device's frame channel (10 and up). It may take up to 20 s, so the setup dialog runs
// it on a worker thread while its window goes on; the messages are the caller's to show.

#include <string>

#include "common/Dib.h"

enum class StillStatus {
  Ok,
  NotConnected,   // no client id within 10 s ("Unable to connect to Tamrel software.")
  NoFrame,        // no frame within 10 s ("Error capturing image")
  ReadFailed,     // the frame could not be read (no message)
};

struct StillResult {
  StillStatus status = StillStatus::ReadFailed;
  DibBlock dib;  // a packed DIB (40-byte header) when status is Ok
};

struct StillTimings {
  unsigned registerTimeoutMs = 10000;
  unsigned registerRetryMs = 200;
  unsigned frameTimeoutMs = 10000;
  unsigned frameRetryMs = 20;
  unsigned sendTimeoutMs = 2000;
};

// Any thread. input: counted from 0. temporaryDir: "Temporary Dir" as the caller read it.
StillResult CaptureStill(int device, int input, const std::string& temporaryDir, const StillTimings& timings = {});
