// The directives of the template language and the run protocol.
#include "TemplateTestSupport.h"

#include <cstdio>

namespace {

TEST_F(TemplateTest, ConditionsWriteTheBranchOfTheFlag) {
  const std::string text =
      "%!if_X!%\n"
      "x on\n"
      "%!if_Y!%\n"
      "x and y\n"
      "%!fi_Y!%\n"
      "%!el_X!%\n"
      "x off\n"
      "%!fi_X!%\n"
      "after\n";
  struct Case {
    bool x, y;
    const char* written;
  } cases[] = {
      {true, true, "x on\nx and y\nafter\n"},
      {true, false, "x on\nafter\n"},
      {false, true, "x off\nafter\n"},
      {false, false, "x off\nafter\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunText(text, [&](CTemplateEngine& e) {
      e.SetFlag("X", c.x);
      e.SetFlag("Y", c.y);
    });
    EXPECT_EQ(o.result, TemplateResult::Done);
    EXPECT_EQ(o.output, c.written) << c.x << c.y;
  }
}

TEST_F(TemplateTest, MarkersThatDoNotCountArePassedOverAndTheLineIsNeverWritten) {
  const Outcome o = RunText(
      "%!com!%\n"
      "%!if_Off!%\n"         // in a comment: changes no flag
      "hidden\n"
      "%!moc!%\n"
      "shown\n"
      "%!moc!%\n"            // no comment open: the depth stays 0
      "still shown\n"
      "%!com!% %!com!%\n"    // one marker acts per line: depth 1
      "%!if_Off!% %!moc!%\n" // the test does not count in a comment; the end does
      "after comment\n"
      "text %!fi_Nobody!% text\n"  // "%!fi_" for an untouched name: nothing, and not written
      "%!el_Off!%\n"
      "else branch\n"
      "%!fi_Off!%\n");
  EXPECT_EQ(o.output, "shown\nstill shown\nafter comment\nelse branch\n");
}

TEST_F(TemplateTest, BlocksSelectWhatARunWrites) {
  const std::string text =
      "outside\n"
      "%!blok_Email!%\n"
      "mail body\n"
      "%!blok_Inner!%\n"
      "inner\n"
      "%!kolb_Inner!%\n"
      "mail end\n"
      "%!kolb_Email!%\n"
      "between\n"
      "%!blok_Signature!%\n"
      "signature\n"
      "%!blok_Deep!%\n"
      "%!kolb_NotOpen!%\n"  // pops every open block down to __main
      "back in main\n";
  EXPECT_EQ(RunText(text, {}, "Email").output, "mail body\nmail end\n");
  EXPECT_EQ(RunText(text, {}, "Signature").output, "signature\n");
  EXPECT_EQ(RunText(text, {}, "Inner").output, "inner\n");
  EXPECT_EQ(RunText(text).output, "outside\nbetween\nback in main\n");
}

TEST_F(TemplateTest, LoopRepeatsWhileTheCallerKeepsItsNameDefined) {
  CTemplateEngine e(Dir());
  e.SetFlag("Cams", true);
  int pass = 0;
  const std::string tpl = Write("loop.tpl",
                                "head\n"
                                "%!wh_Cams!%\n"
                                "cell %!N!%\n"
                                "%!sub_VideoSource!%\n"
                                "%!hw_Cams!%\n"
                                "tail\n");
  const Outcome o = RunAll(e, tpl, CTemplateEngine::kMainBlock, [&](CTemplateEngine& engine, TemplateResult r) {
    if (r == TemplateResult::SubPoint) {
      EXPECT_TRUE(engine.IsStoppedAt("VideoSource"));
      engine.SetVarInt("N", ++pass);
    } else if (pass == 3) {
      engine.SetFlag("Cams", false);
    }
  });
  EXPECT_EQ(o.result, TemplateResult::Done);
  EXPECT_EQ(o.stops, (std::vector<std::string>{"sub:VideoSource", "loop:Cams", "sub:VideoSource", "loop:Cams",
                                               "sub:VideoSource", "loop:Cams"}));
  // The first pass runs before N is set; after Cams is undefined the body writes nothing.
  EXPECT_EQ(o.output, "head\ncell \ncell 1\ncell 2\ntail\n");
  EXPECT_EQ(e.GetState(), TemplateState::Done);
  EXPECT_TRUE(e.Flags().Condition());  // the last "%!hw_" acted as "%!fi_"
}

TEST_F(TemplateTest, OuterLoopEndDropsInnerLoopsStillOpen) {
  CTemplateEngine e(Dir());
  e.SetFlag("Outer", true);
  e.SetFlag("Inner", true);
  const std::string tpl = Write("nested.tpl",
                                "%!wh_Outer!%\n"
                                "o\n"
                                "%!wh_Inner!%\n"
                                "i\n"
                                "%!hw_Outer!%\n"
                                "%!hw_Inner!%\n"
                                "end\n");
  int calls = 0;
  const Outcome o = RunAll(e, tpl, CTemplateEngine::kMainBlock, [&](CTemplateEngine& engine, TemplateResult) {
    if (++calls == 2) engine.SetFlag("Outer", false);
  });
  // Each pass stops at the outer end; Inner's loop is dropped with it, so the second pass
  // pushes it anew, and the final "%!hw_Inner!%" finds no open loop and acts as "%!fi_".
  EXPECT_EQ(o.stops, (std::vector<std::string>{"loop:Outer", "loop:Outer"}));
  EXPECT_EQ(o.output, "o\ni\no\ni\nend\n");
}

TEST_F(TemplateTest, SubPointUnderAFalseConditionDoesNotStop) {
  const Outcome o = RunText("%!if_Off!%\n%!sub_Body!%\n%!fi_Off!%\n%!sub_Tail!%\nend\n");
  EXPECT_EQ(o.stops, std::vector<std::string>{"sub:Tail"});
  EXPECT_EQ(o.output, "end\n");
}

TEST_F(TemplateTest, NestedEnginesShareTheOuterStream) {
  const std::string frame = Write("main.tpl", "<html>%!Title!%\n%!sub_Body!%\n</html>\n");
  const std::string body = Write("body.tpl", "<body>%!Title!%</body>\n");
  const std::string other = Write("other.tpl", "never\n");
  CTemplateEngine outer(Dir());
  outer.SetVar("Title", "outer");
  CTemplateEngine inner(Dir());
  inner.SetVar("Title", "inner");
  const std::string out = Dir() + "/page.html";

  ASSERT_EQ(outer.Run(out, frame), TemplateResult::SubPoint);
  ASSERT_TRUE(outer.IsStoppedAt("Body"));
  ASSERT_NE(outer.Output(), nullptr);
  EXPECT_EQ(inner.RunOnFile(outer.Output(), body), TemplateResult::Done);
  EXPECT_EQ(inner.Output(), nullptr);
  // Continuing ignores the template path: the first template goes on.
  EXPECT_EQ(outer.Run("/nonexistent/x", other), TemplateResult::Done);
  EXPECT_EQ(outer.Output(), nullptr);
  EXPECT_EQ(tamrel::testing::ReadFile(out), "<html>outer\n<body>inner</body>\n</html>\n");

  // The borrowed stream stays open after the inner run ends.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(inner.RunOnFile(f, body), TemplateResult::Done);
  EXPECT_NE(std::fputs("more", f), EOF);
  EXPECT_EQ(std::fflush(f), 0);
  std::fclose(f);
}

TEST_F(TemplateTest, FailuresEndTheRunWithError) {
  const std::string good = Write("good.tpl", "x\n");
  const std::string out = Dir() + "/out.html";
  CTemplateEngine e(Dir());
  EXPECT_EQ(e.GetState(), TemplateState::New);

  EXPECT_EQ(e.Run(out, Dir() + "/missing.tpl"), TemplateResult::Error);
  EXPECT_EQ(e.GetState(), TemplateState::Error);
  EXPECT_FALSE(std::filesystem::exists(out));  // the output is opened only after the template loads

  EXPECT_EQ(e.Run(out, Write("empty.tpl", "")), TemplateResult::Error);
  EXPECT_FALSE(std::filesystem::exists(out));

  EXPECT_EQ(e.Run("", good), TemplateResult::Error);
  EXPECT_EQ(e.Run(Dir() + "/no/such/folder/out.html", good), TemplateResult::Error);
  EXPECT_FALSE(e.InRun());
  EXPECT_EQ(e.RunOnFile(nullptr, good), TemplateResult::Error);
  EXPECT_EQ(e.GetState(), TemplateState::Error);

  // After an error the next call starts afresh.
  EXPECT_EQ(e.Run(out, good), TemplateResult::Done);
  EXPECT_EQ(tamrel::testing::ReadFile(out), "x\n");
}

TEST_F(TemplateTest, ResetEndsTheRunAndKeepsVariablesAndFlags) {
  const std::string tpl = Write("r.tpl", "%!if_F!%\n%!V!%\n%!fi_F!%\n%!sub_S!%\nend\n");
  const std::string out = Dir() + "/out.html";
  CTemplateEngine e(Dir());
  e.SetVar("V", "value");
  e.SetFlag("F", true);
  ASSERT_EQ(e.Run(out, tpl), TemplateResult::SubPoint);
  EXPECT_TRUE(e.InRun());
  e.Reset();
  EXPECT_FALSE(e.InRun());
  EXPECT_EQ(e.GetState(), TemplateState::Done);
  EXPECT_TRUE(e.GetStopName().empty());
  EXPECT_FALSE(e.IsStoppedAt("S"));
  // A new run from the top, with the same variables and flags.
  ASSERT_EQ(e.Run(out, tpl), TemplateResult::SubPoint);
  EXPECT_EQ(e.Run(out, tpl), TemplateResult::Done);
  EXPECT_EQ(tamrel::testing::ReadFile(out), "value\nend\n");
}

TEST_F(TemplateTest, ARunThatNeverEndsItsLoopStopsWithError) {
  CTemplateEngine e(Dir());
  e.SetFlag("Forever", true);
  const std::string tpl = Write("forever.tpl", "%!wh_Forever!%\nx\n%!hw_Forever!%\n");
  const std::string out = Dir() + "/out.html";
  unsigned stops = 0;
  TemplateResult r;
  // The caller's loop is unbounded on purpose: the engine must end it.
  while ((r = e.Run(out, tpl)) == TemplateResult::LoopEnd) ++stops;
  EXPECT_EQ(r, TemplateResult::Error);
  EXPECT_EQ(stops, CTemplateEngine::kMaxStopsPerRun);
  EXPECT_FALSE(e.InRun());
}

}  // namespace
