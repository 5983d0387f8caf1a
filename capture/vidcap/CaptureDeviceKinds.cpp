#include "capture/vidcap/CaptureDeviceKinds.h"

#include "capture/screen/ScreenCapDevice.h"

std::unique_ptr<CCaptureDevice> CreateCapturePrototype(platform::DWORD classKey, int deviceNumber, const std::string&,
                                                       CaptureClientList* clients) {
  switch (classKey) {
    case kScreenDeviceClass:
      return std::make_unique<CScreenCapDevice>(deviceNumber, clients);
    default:
      return nullptr;
  }
}
