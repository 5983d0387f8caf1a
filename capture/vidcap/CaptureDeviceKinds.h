#pragma once
// The device classes of tmvidcap, chosen by the class key of the media source's PrivateStruct
// ((subtype << 16) | type, CaptureSourceSetup::ClassKey). A device kind joins the process by an
// entry in CreateCapturePrototype and its library in this folder's link line.

#include <functional>
#include <memory>
#include <string>

#include "capture/device/CaptureDevice.h"
#include "platform/base/Win32.h"

inline constexpr platform::DWORD kScreenDeviceClass = 0x00020004;  // CScreenCapDevice
inline constexpr platform::DWORD kNetCamDeviceClass = 0x01010001;  // CMjpegCamDevice
inline constexpr platform::DWORD kDShowDeviceClass = 0x02010002;   // CDShowDevice

// Makes the prototype whose SetUp creates the media source's devices: (capture device number,
// the detail of the CaptureDevice text, the control window's client list).
using CapturePrototypeFactory = std::function<std::unique_ptr<CCaptureDevice>(
    platform::DWORD classKey, int deviceNumber, const std::string& detail, CaptureClientList* clients)>;

// The suite's device classes; null for a key without one.
std::unique_ptr<CCaptureDevice> CreateCapturePrototype(platform::DWORD classKey, int deviceNumber,
                                                       const std::string& detail, CaptureClientList* clients);
