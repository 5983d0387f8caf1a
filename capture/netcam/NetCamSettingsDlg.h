#pragma once
// CNetCamSettingsDlg: the settings dialog of a network camera (template 131 "Settings"). It
// offers the picture sizes and qualities that the camera's section of "netcams.ini" lists, the
// typed numbers of a "%CUSTOM%" entry and the grey switch, and builds the request path from the
// section's template. OK leaves the result in Result(); the caller stores it
// (StoreNetCamSettings) and restarts the device.
//
// When the catalogue does not describe the camera the dialog says so and OK stays disabled, so
// the stored values are never replaced by empty ones. Typed numbers take digits only.
//
// GUI thread (the control window's).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/netcam/NetCamCameraType.h"
#include "platform/ui/Dialog.h"

class CNetCamSettingsDlg : public platform::Dialog {
 public:
  static constexpr platform::UINT kTemplateId = 131;
  static constexpr platform::UINT kNoCameraTypeString = 1310;
  enum Control : int {
    kSizeList = 1013,
    kQualityList = 1014,
    kWidthEdit = 1015,
    kHeightEdit = 1016,
    kQualityEdit = 1017,
    kGrayCheck = 1018,
    kWidthLabel = 1019,
    kHeightLabel = 1020,
    kQualityLabel = 1021,
  };

  CNetCamSettingsDlg(std::string sourceKeyPath, std::uint32_t cameraType, std::uint32_t cameraSubtype,
                     platform::Wnd* parent = nullptr);

  // Reads the camera's section of the catalogue; false when the file, the section or its
  // template is missing (no template, no choices).
  bool LoadCameraType();
  static std::vector<NetCamChoice> ParseChoiceList(std::string_view text) { return ::ParseChoiceList(text); }
  // Enables the edits of a custom entry and OK as the choices allow.
  void UpdateControls();

  const NetCamCameraType& CameraType() const { return m_type; }
  // After OK: what to store.
  const std::optional<NetCamSettings>& Result() const { return m_result; }

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  NetCamChoices ReadChoices() const;
  void FillList(int id, const std::vector<NetCamChoice>& choices, int selected);

  std::string m_sourceKeyPath;
  std::uint32_t m_cameraType;
  std::uint32_t m_cameraSubtype;
  NetCamCameraType m_type;
  std::optional<NetCamSettings> m_result;
};
