#pragma once
// The supervisor's configuration sheet "Configure Quorvex Server": the basic page, then the
// users page. Made once, on first use, and kept with its pages (the users file is read once);
// closing the sheet only ends its window. Shown modeless, without a parent.

#include "platform/ui/PropertySheet.h"
#include "webserverconf/ServerContext.h"
#include "webserverconf/server/PropertyBasic.h"
#include "webserverconf/server/PropertyUsers.h"

// The pages, made before the sheet and ended after it: the sheet lets go of its pages as it ends.
struct ConfigurationPages {
  explicit ConfigurationPages(CServerContext& context) : m_basic(context), m_users(context, m_basic) {}
  CPropertyBasic m_basic;
  CPropertyUsers m_users;
};

class CConfigurationSheet : private ConfigurationPages, public platform::PropertySheet {
 public:
  explicit CConfigurationSheet(CServerContext& context);
  ~CConfigurationSheet() override;

  // Shows the sheet on its first page when it has no window; nothing when it is open already.
  bool Open();

  CPropertyBasic& Basic() { return m_basic; }
  CPropertyUsers& Users() { return m_users; }

 protected:
  platform::BOOL OnInitDialog() override;
};
