/*
 * Finds a client by a linear scan; ids 0x10005 and 5 name the same client.
 */
#include "capture/device/CaptureClient.h"

CaptureClient* FindCaptureClient(const CaptureClientList& clients, platform::DWORD id) {
  const platform::WORD wanted = static_cast<platform::WORD>(id & 0xFFFF);
  for (const auto& client : clients) {
    if (client->id == wanted) return client.get();
  }
  return nullptr;
}
