#include "capture/vidcap/CaptureDeviceKinds.h"

#include "capture/dshow/DShowDevice.h"
#include "capture/netcam/MjpegCamDevice.h"
#include "capture/screen/ScreenCapDevice.h"

std::unique_ptr<CCaptureDevice> CreateCapturePrototype(platform::DWORD classKey, int deviceNumber, const std::string& detail,
                                                       CaptureClientList* clients) {
  switch (classKey) {
    case kScreenDeviceClass:
      return std::make_unique<CScreenCapDevice>(deviceNumber, clients);
    case kDShowDeviceClass:
      return std::make_unique<CDShowDevice>(deviceNumber, detail, clients);
    case kNetCamDeviceClass:
      return std::make_unique<CMjpegCamDevice>(deviceNumber, clients);
    default:
      return nullptr;
  }
}
