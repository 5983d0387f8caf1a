#include "webserverconf/server/ConfigurationSheet.h"

#include "platform/ui/StringTable.h"

namespace {
constexpr platform::UINT kSheetCaption = 40057;
}  // namespace

CConfigurationSheet::CConfigurationSheet(CServerContext& context)
    : PropertySheet(platform::LoadString(kSheetCaption)), m_basic(context), m_users(context, m_basic) {
  m_basic.SetUsersPage(&m_users);
  AddPage(&m_basic);
  AddPage(&m_users);
}

CConfigurationSheet::~CConfigurationSheet() {
  // The pages are members: their windows end before they do.
  DestroyWindow();
}

bool CConfigurationSheet::Open() {
  if (GetSafeHwnd()) return false;
  return Create();
}

platform::BOOL CConfigurationSheet::OnInitDialog() {
  CenterWindow();
  return TRUE;
}
