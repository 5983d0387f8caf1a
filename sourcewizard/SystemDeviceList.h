#pragma once
// The capture-device catalogue's view of the machine's capture devices: the V4L2 capture nodes
// (or the test devices of TAMREL_TEST_VIDEO_DEVICES) by their card names, and the settings
// dialogs each offers.

#include <memory>

#include "mediasource/VideoDeviceList.h"

std::unique_ptr<VideoDeviceList> MakeSystemDeviceList();
