/*
 * Joins the parts without separators: device 1, Stop, source 2 ends in "_1Z2".
 */
#include "capture/device/CaptureEvents.h"

std::string CaptureEventName(CaptureEvent event, int deviceNumber, int sourceNumber) {
  return "{5E450393941C47b19D3DC476D6A93301_" + std::to_string(deviceNumber) + static_cast<char>(event) +
         std::to_string(sourceNumber);
}
