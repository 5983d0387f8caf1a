// Variables in text lines: order, kinds, leftover references.
#include "TemplateTestSupport.h"

#include "publishing/TemplateVariables.h"

namespace {

std::string Expand(CTemplateVariables& vars, std::string_view line) {
  std::string out;
  vars.Expand(line, out);
  return out;
}

TEST_F(TemplateTest, VariablesAreSubstitutedEverywhereAndUnsetReferencesRemoved) {
  const Outcome o = RunText("<img src=\"%!Path!%/%!Name!%.gif\" alt=\"%!Name!%\">%!Unset!%\n"
                            "plain line\n",
                            [](CTemplateEngine& e) {
                              e.SetVar("Name", "cam");
                              e.SetVarInt("Width", 320);
                              e.SetVarF("Path", "%s/%d", "images", 7);
                            });
  EXPECT_EQ(o.result, TemplateResult::Done);
  EXPECT_EQ(o.output, "<img src=\"images/7/cam.gif\" alt=\"cam\">\nplain line\n");
}

TEST(TemplateVariables, MarkupValuesChainInTheOrderFirstSet) {
  // A refers to B; B holds x. A set before B: B's substitution sees A's text.
  CTemplateVariables aFirst;
  aFirst.Set("A", "%!B!%", TemplateValue::Markup);
  aFirst.Set("B", "x", TemplateValue::Text);
  EXPECT_EQ(Expand(aFirst, "%!A!%\n"), "x\n");

  // B set before A: the reference A brings in comes too late and is removed as a leftover.
  CTemplateVariables bFirst;
  bFirst.Set("B", "x", TemplateValue::Text);
  bFirst.Set("A", "%!B!%", TemplateValue::Markup);
  EXPECT_EQ(Expand(bFirst, "%!A!%\n"), "\n");

  // Setting A again keeps its first place.
  bFirst.Set("A", "[%!B!%]", TemplateValue::Markup);
  EXPECT_EQ(Expand(bFirst, "%!A!%\n"), "[]\n");
  EXPECT_EQ(bFirst.Count(), 2u);
}

TEST(TemplateVariables, ValueHoldingItsOwnKeyIsInsertedOnce) {
  for (TemplateValue kind : {TemplateValue::Text, TemplateValue::Markup}) {
    CTemplateVariables vars;
    vars.Set("A", "<%!A!%>", kind);
    const std::string expected = kind == TemplateValue::Text ? "<%!A!%><%!A!%>\n" : "<><>\n";
    EXPECT_EQ(Expand(vars, "%!A!%%!A!%\n"), expected);
  }
}

TEST(TemplateVariables, TextValuesAreNeitherExpandedNorRemoved) {
  // A user's title that holds references: later variables and the leftover removal leave it.
  CTemplateVariables vars;
  vars.Set("Title", "50%! off %!Later!% and %!Nope!%", TemplateValue::Text);
  vars.Set("Later", "LATER", TemplateValue::Text);
  EXPECT_EQ(Expand(vars, "<h1>%!Title!%</h1>%!Gone!%<p>%!Later!%</p>\n"),
            "<h1>50%! off %!Later!% and %!Nope!%</h1><p>LATER</p>\n");

  // A reference in the markup never reaches across inserted text to a "!%" beyond it.
  CTemplateVariables across;
  across.Set("T", "keep!%", TemplateValue::Text);
  EXPECT_EQ(Expand(across, "a%!b %!T!% c\n"), "a%!b keep!% c\n");
  EXPECT_EQ(Expand(across, "a%!b %!T!% c!%d\n"), "a%!b keep!% c!%d\n");

  // Text next to markup does not form a key with it.
  CTemplateVariables edge;
  edge.Set("P", "%", TemplateValue::Text);
  edge.Set("Q", "!x!%", TemplateValue::Text);
  edge.Set("x", "X", TemplateValue::Text);
  EXPECT_EQ(Expand(edge, "%!P!%!x!%\n"), "%!x!%\n");
  EXPECT_EQ(Expand(edge, "%!P!%%!Q!%\n"), "%!x!%\n");
}

TEST(TemplateVariables, LeftoverRemoval) {
  CTemplateVariables none;
  const struct {
    const char* line;
    const char* written;
  } cases[] = {
      {"a!%b %!ref!% c\n", "a!%b  c\n"},  // a "!%" before the first "%!" does not close it
      {"%!%x\n", "%!%x\n"},               // the "!%" must begin two characters on
      {"%!a!%%!b!%z\n", "z\n"},
      {"100%! and more\n", "100%! and more\n"},  // no "!%" after it: the removal stops
      {"x%%!a!%!y!%z\n", "xz\n"},               // a reference formed by a removal is removed too
      {"%!only!%", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(none, c.line), c.written) << c.line;
}

}  // namespace
