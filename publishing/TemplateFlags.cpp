/*
 * Keeps the condition of a template run as one flag per name, held in two lists that are searched
 * in a fixed order: defined first, then remembered. A name enters the remembered list only after
 * both searches fail, which keeps it in at most one list. The three directive handlers change at
 * most one entry and then recompute the AND, so their result also reflects enclosing tests that
 * are still open.
 */
#include "publishing/TemplateFlags.h"

#include <algorithm>

CTemplateFlags::List::iterator CTemplateFlags::Find(List& list, std::string_view name) {
  return std::find_if(list.begin(), list.end(), [name](const Entry& e) { return e.name == name; });
}

CTemplateFlags::List::const_iterator CTemplateFlags::Find(const List& list, std::string_view name) {
  return std::find_if(list.begin(), list.end(), [name](const Entry& e) { return e.name == name; });
}

// For an undefined X, this stores {X, 0} and the condition is false; Else then sets 1, which lets
// the other branch through, and EndIf drops the entry. A defined X goes 1, 0, 1 instead.
bool CTemplateFlags::If(std::string_view name) {
  if (auto it = Find(m_defined, name); it != m_defined.end()) {
    it->flag = 1;
  } else if (auto rt = Find(m_remembered, name); rt != m_remembered.end()) {
    rt->flag = 0;
  } else {
    m_remembered.push_back({std::string(name), 0});
  }
  return Condition();
}

bool CTemplateFlags::Else(std::string_view name) {
  if (auto it = Find(m_defined, name); it != m_defined.end()) {
    it->flag = 0;
  } else if (auto rt = Find(m_remembered, name); rt != m_remembered.end()) {
    rt->flag = 1;
  } else {
    m_remembered.push_back({std::string(name), 1});
  }
  return Condition();
}

// A defined name goes back to 1 and stays, because the caller's definition outlives the test; a
// remembered entry exists for the test alone.
bool CTemplateFlags::EndIf(std::string_view name) {
  if (auto it = Find(m_defined, name); it != m_defined.end()) {
    it->flag = 1;
  } else if (auto rt = Find(m_remembered, name); rt != m_remembered.end()) {
    m_remembered.erase(rt);
  }
  return Condition();
}

void CTemplateFlags::Define(std::string_view name) {
  if (Find(m_defined, name) != m_defined.end()) return;
  if (auto rt = Find(m_remembered, name); rt != m_remembered.end()) {
    // Moved out first, since the erase destroys the element that rt refers to.
    Entry moved = std::move(*rt);
    m_remembered.erase(rt);
    m_defined.push_back(std::move(moved));
    return;
  }
  m_defined.push_back({std::string(name), 1});
}

void CTemplateFlags::Undefine(std::string_view name) {
  if (auto it = Find(m_defined, name); it != m_defined.end()) {
    m_defined.erase(it);
  } else if (auto rt = Find(m_remembered, name); rt != m_remembered.end()) {
    m_remembered.erase(rt);
  }
}

bool CTemplateFlags::Condition() const {
  const auto off = [](const Entry& e) { return e.flag == 0; };
  return std::none_of(m_defined.begin(), m_defined.end(), off) &&
         std::none_of(m_remembered.begin(), m_remembered.end(), off);
}

bool CTemplateFlags::IsDefined(std::string_view name) const {
  return Find(m_defined, name) != m_defined.end();
}

bool CTemplateFlags::IsRemembered(std::string_view name) const {
  return Find(m_remembered, name) != m_remembered.end();
}

void CTemplateFlags::Clear() {
  m_defined.clear();
  m_remembered.clear();
}
