#pragma once
// The suite's exception class carrying an error code. It is part of the common services of
// several programs; no routine of the suite raises or catches it.

#include <exception>
#include <memory>
#include <string>

class CRException : public std::exception {
 public:
  // The class's registered name and serialisation schema (none).
  static constexpr const char kClassName[] = "CRException";
  static constexpr unsigned kSchema = 0xFFFF;

  CRException() = default;
  explicit CRException(int errorCode) : m_errorCode(errorCode) {}

  // Dynamic creation by class: an exception with error code 0.
  static std::unique_ptr<CRException> CreateObject();

  int ErrorCode() const { return m_errorCode; }

  // The error message: this class has none of its own, so `text` is emptied and the result is
  // false.
  bool GetErrorMessage(std::string& text) const;

  const char* what() const noexcept override;

  bool m_bAutoDelete = true;  // kept from the framework's exception base; unused here

 private:
  int m_errorCode = 0;
};
