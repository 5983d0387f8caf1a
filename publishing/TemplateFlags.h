#pragma once
// The condition flags of one template engine.
//
// Two ordered lists of {name, flag}: the names the caller has defined, and the names that a
// condition directive tested while they were not defined. The condition is the AND of every
// flag of both lists (true when both are empty), so each open test holds one entry and nested
// tests combine by AND. A name stands in at most one list; names compare byte-wise.
// Not thread-safe: one flag set belongs to one engine on its caller's thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CTemplateFlags {
 public:
  // "%!if_": a defined name gets flag 1, a remembered one flag 0; an unknown name is
  // remembered with flag 0. Returns the new condition.
  bool If(std::string_view name);
  // "%!el_": a defined name gets flag 0, a remembered one flag 1; an unknown name is
  // remembered with flag 1. Returns the new condition.
  bool Else(std::string_view name);
  // "%!fi_": a defined name gets flag 1, a remembered one is forgotten; an unknown name is
  // left alone. Returns the new condition.
  bool EndIf(std::string_view name);

  // Defines a name with flag 1. A remembered name moves, keeping its flag, to the end of the
  // defined list, so a test in progress keeps the flag it gave until its "%!fi_". Defining a
  // defined name changes nothing.
  void Define(std::string_view name);
  // Removes the name from the defined list, or when it is not defined from the remembered list.
  void Undefine(std::string_view name);

  // The AND of all flags; true when no name is defined or remembered.
  bool Condition() const;
  bool IsDefined(std::string_view name) const;
  bool IsRemembered(std::string_view name) const;
  // Forgets every entry of both lists.
  void Clear();

 private:
  struct Entry {
    std::string name;
    std::uint8_t flag;
  };
  using List = std::vector<Entry>;

  static List::iterator Find(List& list, std::string_view name);
  static List::const_iterator Find(const List& list, std::string_view name);

  List m_defined;
  List m_remembered;
};
