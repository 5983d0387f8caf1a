#include "publishing/TemplateFlags.h"

#include <gtest/gtest.h>

namespace {

enum class Where { Defined, Remembered, Neither };

// Puts X where the case wants it, with the given flag.
CTemplateFlags FlagsWithX(Where where, bool flag) {
  CTemplateFlags f;
  if (where == Where::Defined) {
    f.Define("X");
    if (!flag) f.Else("X");
  } else if (where == Where::Remembered) {
    if (flag) {
      f.Else("X");
    } else {
      f.If("X");
    }
  }
  return f;
}

TEST(TemplateFlags, OperationTable) {
  using Op = void (*)(CTemplateFlags&);
  struct Case {
    const char* what;
    Where before;
    Op op;
    Where after;
    bool condition;  // the condition afterwards, X being the only entry
  };
  const Op ifOp = [](CTemplateFlags& f) { f.If("X"); };
  const Op elseOp = [](CTemplateFlags& f) { f.Else("X"); };
  const Op endOp = [](CTemplateFlags& f) { f.EndIf("X"); };
  const Op defOp = [](CTemplateFlags& f) { f.Define("X"); };
  const Op undefOp = [](CTemplateFlags& f) { f.Undefine("X"); };
  const Case cases[] = {
      {"If defined", Where::Defined, ifOp, Where::Defined, true},
      {"If remembered", Where::Remembered, ifOp, Where::Remembered, false},
      {"If neither", Where::Neither, ifOp, Where::Remembered, false},
      {"Else defined", Where::Defined, elseOp, Where::Defined, false},
      {"Else remembered", Where::Remembered, elseOp, Where::Remembered, true},
      {"Else neither", Where::Neither, elseOp, Where::Remembered, true},
      {"EndIf defined", Where::Defined, endOp, Where::Defined, true},
      {"EndIf remembered", Where::Remembered, endOp, Where::Neither, true},
      {"EndIf neither", Where::Neither, endOp, Where::Neither, true},
      {"Define neither", Where::Neither, defOp, Where::Defined, true},
      {"Undefine defined", Where::Defined, undefOp, Where::Neither, true},
      {"Undefine remembered", Where::Remembered, undefOp, Where::Neither, true},
  };
  for (const Case& c : cases) {
    // Each case from both flag values where the starting place has one.
    for (bool startFlag : {true, false}) {
      if (c.before == Where::Neither && !startFlag) continue;
      CTemplateFlags f = FlagsWithX(c.before, startFlag);
      c.op(f);
      EXPECT_EQ(f.IsDefined("X"), c.after == Where::Defined) << c.what;
      EXPECT_EQ(f.IsRemembered("X"), c.after == Where::Remembered) << c.what;
      EXPECT_EQ(f.Condition(), c.condition) << c.what << " from flag " << startFlag;
    }
  }
}

TEST(TemplateFlags, DefineKeepsTheFlagOfATestInProgressUntilItsEnd) {
  CTemplateFlags f;
  EXPECT_FALSE(f.If("X"));  // not defined: the test is false
  f.Define("X");            // moved to the defined list with flag 0
  EXPECT_TRUE(f.IsDefined("X"));
  EXPECT_FALSE(f.Condition());
  f.Define("X");  // a second define changes nothing
  EXPECT_FALSE(f.Condition());
  EXPECT_TRUE(f.EndIf("X"));
  EXPECT_TRUE(f.IsDefined("X"));
}

TEST(TemplateFlags, NestedTestsCombineByAndAndNamesAreCaseSensitive) {
  CTemplateFlags f;
  f.Define("A");
  EXPECT_TRUE(f.If("A"));
  EXPECT_FALSE(f.If("a"));  // another name
  EXPECT_FALSE(f.Else("A"));
  EXPECT_FALSE(f.EndIf("a"));  // a is forgotten; A still holds the else branch's 0
  EXPECT_FALSE(f.IsRemembered("a"));
  EXPECT_TRUE(f.EndIf("A"));
  f.Clear();
  EXPECT_FALSE(f.IsDefined("A"));
  EXPECT_TRUE(f.Condition());
}

}  // namespace
