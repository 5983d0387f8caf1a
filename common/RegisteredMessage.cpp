#include "common/RegisteredMessage.h"

#include "platform/bus/Bus.h"

platform::UINT RegisteredMessage::Get() const {
  platform::UINT number = m_number.load(std::memory_order_acquire);
  if (number != 0) return number;
  // Racing threads get the same number from the bus; either store is right.
  number = platform::RegisterWindowMessage(m_name);
  if (number != 0) m_number.store(number, std::memory_order_release);
  return number;
}
