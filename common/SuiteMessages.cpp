/*
 * Registers the messages a given program uses and reports whether all of them got a nonzero
 * number. A failure does not stop the rest; the results are only combined.
 */
#include "common/SuiteMessages.h"

#include <initializer_list>

namespace {

bool RegisterAll(std::initializer_list<const RegisteredMessage*> messages) {
  bool ok = true;
  // Get stands left of && so that it runs for each message even after one has failed.
  for (const RegisteredMessage* m : messages) ok = m->Get() != 0 && ok;
  return ok;
}

}  // namespace

bool RegisterSuiteMessages(SuiteProgram program) {
  bool ok = true;
  if (program != SuiteProgram::Config) {
    for (const RegisteredMessage* m : kSuiteMessages) {
      const bool wanted = program != SuiteProgram::PrepKit ||
                          (m != &WM_TAMREL_SET_PARAM && m != &WM_TAMREL_GET_PARAM && m != &WM_TAMREL_HELP);
      if (wanted) ok = m->Get() != 0 && ok;
    }
  }
  switch (program) {
    case SuiteProgram::Tamrel:
      return RegisterAll({&WM_TAMREL_FINDOTHER, &WM_TAMREL_TOFRONT, &WM_TASKBARCREATED}) && ok;
    case SuiteProgram::MotDet:
      return RegisterAll({&WM_MOTDET_FINDOTHER, &WM_MOTDET_TOFRONT}) && ok;
    case SuiteProgram::Resp:
      return RegisterAll({&WM_RESP_FINDOTHER, &WM_RESP_STARTPROFILE}) && ok;
    // Config arrives here with nothing registered and gets true.
    default:
      return ok;
  }
}
