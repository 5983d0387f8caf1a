#pragma once
// CMotDetProfileItem: a motion-detection profile below the input it watches (type 8). Its
// record is the key "<product key>\MotDet\<id>" of the motion detector.

#include <array>
#include <string>

#include "common/RegKeyEntry.h"
#include "sourcetree/InputNode.h"

inline constexpr int kMotDetProfileImage = 6;

class CMotDetProfileItem : public CInputNode {
 public:
  // Source, delay -1, sensitivity -100, responses "[Unknown]" until loaded.
  CMotDetProfileItem(const char* name, int image, int type, int id, CSourceNode* parent);
  ~CMotDetProfileItem() override;

  // 3 when the profile watches the screen device 9, else 6.
  int GetSourceType() const override;
  int GetSourceId() const override { return m_source; }
  // LoadFromRegistry.
  bool Reload(CManagerDlg* mainWindow) override;
  // Writes the name as the profile's "Description".
  bool SaveName() override;

  // Opens "<product key>\MotDet\<id>", LoadFromKey, closes; false when it does not open.
  bool LoadFromRegistry();
  // "Description", "Delay", "Source", "Sensitivity" ((x + 0.4) * 80), the three responses'
  // names. False only for a key that is not open.
  bool LoadFromKey(CRegKeyEntry& key);
  // "<product key>\MotDet\<id>".
  std::string KeyPath() const;

  int m_source = -1;        // capture device << 16 | input counted from 1
  int m_delay = -1;
  int m_sensitivity = -100;
  std::array<std::string, 3> m_responses;
};
