#pragma once
// The names of a frame channel's kernel objects, and the frame-file name of the capture devices
// whose frames do not travel through a channel (device numbers below 10).
//
// Every name is the prefix "642453B0_F565_4ccf_A326_109D2447F4DD", a part, the capture device
// number and the source number, and for the objects of one generation the generation last.
// Numbers are written as signed decimals, as every program of the suite writes them, so a
// generation of 2^31 or more reads as a negative number in the name.

#include <string>
#include <string_view>

#include "platform/base/Win32.h"

enum class FrameChannelObject {
  WriterMutex,  // "_SMX_%d_%d": exists while the channel's writer lives
  InfoLock,     // "_IL_%d_%d": guards the info block and the choice of generation
  InfoBlock,    // "_SI_%d_%d": the 24-byte FrameInfoBlock
  DataLock,     // "_DL_%d_%d_%d": guards the data mapping of one generation
  DataMapping,  // "_DT_%d_%d_%d": the pixels of one generation
};

// The name of one object of the channel (device, source); `generation` is used by DataLock and
// DataMapping only. Any thread.
std::string FrameChannelObjectName(FrameChannelObject object, int device, int source,
                                   platform::DWORD generation = 0);

// The mutex that every frame client of a capture device (the main program, the motion detector,
// the web server's frame programs) takes around one frame request:
// "{TAMREL-E4FE40-2D51-1164-BE18-00D0B351D3_DEV_%d}" with the device number. Any thread.
std::string DeviceMutexName(int device);

// The frame file of a client of a capture device below 10: "<folder>/<device %02d><client id>.dib"
// in the "Temporary Dir" folder as it lies on disk; a trailing '\' of the folder becomes '/',
// and a trailing '/' is not doubled. Any thread.
std::string FrameFileName(std::string_view temporaryDir, int device, unsigned clientId);
