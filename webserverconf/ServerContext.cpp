/*
 * Puts the shared allow-all flag over the caller's, so a page's older values cannot change it.
 */
#include "webserverconf/ServerContext.h"

HttpdConfResult CServerContext::Rewrite(HttpdConfValues values) {
  values.allowAll = m_allowAll;
  HttpdConfResult result = RewriteHttpdConf(values, m_paths, [this](int port) {
    m_currentPort = port;
    if (m_portListener) m_portListener(port);
  });
  if (result.ok) CountChange();
  return result;
}
