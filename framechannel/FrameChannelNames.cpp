/*
 * Builds the strings by which the programs sharing a frame channel find its kernel objects and
 * frame files. Nothing is stored, so writer and readers reach the same object only by passing
 * equal numbers.
 */
#include "framechannel/FrameChannelNames.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr char kPrefix[] = "642453B0_F565_4ccf_A326_109D2447F4DD";

const char* PartOf(FrameChannelObject object) {
  switch (object) {
    case FrameChannelObject::WriterMutex: return "_SMX_";
    case FrameChannelObject::InfoLock: return "_IL_";
    case FrameChannelObject::InfoBlock: return "_SI_";
    case FrameChannelObject::DataLock: return "_DL_";
    case FrameChannelObject::DataMapping: return "_DT_";
  }
  return "_";
}

}  // namespace

std::string FrameChannelObjectName(FrameChannelObject object, int device, int source, platform::DWORD generation) {
  // The longest result is 75 characters: the 36-character prefix, a 4-character part, three
  // numbers of up to 11 characters and two underscores.
  char name[96];
  const bool perGeneration = object == FrameChannelObject::DataLock || object == FrameChannelObject::DataMapping;
  if (perGeneration) {
    // The signed cast matters to the text: generation 4294967295 is written as -1.
    std::snprintf(name, sizeof name, "%s%s%d_%d_%d", kPrefix, PartOf(object), device, source,
                  static_cast<int>(static_cast<std::int32_t>(generation)));
  } else {
    std::snprintf(name, sizeof name, "%s%s%d_%d", kPrefix, PartOf(object), device, source);
  }
  return name;
}

std::string DeviceMutexName(int device) {
  char name[64];
  std::snprintf(name, sizeof name, "{TAMREL-E4FE40-2D51-1164-BE18-00D0B351D3_DEV_%d}", device);
  return name;
}

std::string FrameFileName(std::string_view temporaryDir, int device, unsigned clientId) {
  std::string path(temporaryDir);
  if (!path.empty() && path.back() == '\\') path.back() = '/';
  if (!path.empty() && path.back() != '/') path += '/';
  char file[32];
  // Device 3 and client 12 give "0312.dib"; an empty folder leaves just this name.
  std::snprintf(file, sizeof file, "%02d%u.dib", device, clientId);
  return path + file;
}
