#pragma once
// The names of a capture device's events: "{5E450393941C47b19D3DC476D6A93301_" with the
// capture device number, a letter and the source number. All are manual-reset events of the
// device's process.

#include <string>

enum class CaptureEvent : char {
  FrameWanted = 'A',  // a client asked for a frame; starts and keeps a run going
  Stop = 'Z',         // end the current run
  Idle = 'Y',         // no run: set between two runs, waited for by Stop
  Quit = 'Q',         // end the capture thread
};

// "{5E450393941C47b19D3DC476D6A93301_%d%c%d".
std::string CaptureEventName(CaptureEvent event, int deviceNumber, int sourceNumber);
