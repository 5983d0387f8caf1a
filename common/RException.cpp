/*
 * Gives the exception its creation by class and fixed answers for message and name.
 */
#include "common/RException.h"

std::unique_ptr<CRException> CRException::CreateObject() { return std::make_unique<CRException>(); }

bool CRException::GetErrorMessage(std::string& text) const {
  text.clear();
  return false;
}

const char* CRException::what() const noexcept { return kClassName; }
