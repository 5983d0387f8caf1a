// Loading templates: line cutting, CR removal and includes.
#include "TemplateTestSupport.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "publishing/TemplateText.h"

namespace {

std::vector<std::string> LinesOf(const CTemplateText& text) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < text.LineCount(); ++i) lines.emplace_back(text.Line(i));
  return lines;
}

TEST_F(TemplateTest, LongLinesAreCutAt299Characters) {
  CTemplateText text;
  ASSERT_EQ(text.Load(Write("long.tpl", std::string(700, 'a')), ""), 3u);
  EXPECT_EQ(text.Line(0).size(), 299u);
  EXPECT_EQ(text.Line(1).size(), 299u);
  EXPECT_EQ(text.Line(2).size(), 102u);

  // 299 characters and a line end: the line end comes as a line of its own.
  ASSERT_EQ(text.Load(Write("edge.tpl", std::string(299, 'b') + "\n" + std::string(298, 'c') + "\n"), ""), 3u);
  EXPECT_EQ(LinesOf(text), (std::vector<std::string>{std::string(299, 'b'), "\n", std::string(298, 'c') + "\n"}));

  // A directive cut in two is no directive: both pieces are written as text.
  const std::string line = std::string(295, 'x') + "%!sub_Body!%" + "\n";
  const Outcome o = RunText(line);
  EXPECT_EQ(o.result, TemplateResult::Done);
  EXPECT_TRUE(o.stops.empty());
  EXPECT_EQ(o.output, line);
}

TEST_F(TemplateTest, CarriageReturnsAreRemovedBeforeCutting) {
  CTemplateText crlf;
  CTemplateText lf;
  const std::string body = "%!if_X!%\r\n" + std::string(299, 'y') + "\r\nend\r\n";
  std::string plain = body;
  std::erase(plain, '\r');
  crlf.Load(Write("crlf.tpl", body), "");
  lf.Load(Write("lf.tpl", plain), "");
  EXPECT_EQ(LinesOf(crlf), LinesOf(lf));
  EXPECT_EQ(LinesOf(crlf).front(), "%!if_X!%\n");
}

TEST_F(TemplateTest, IncludesResolveBesideTheIncludingFileOrInTheRoot) {
  Write("programs/templates/frame.tpl", "frame top\n%!inc_parts/head.tpl%!\nframe end\n");
  Write("programs/templates/parts/head.tpl", "head\n%!inc_..\\shared\\foot.tpl%!\n");
  Write("programs/templates/shared/foot.tpl", "foot\n");
  Write("common.tpl", "root file\n");
  const std::string main = Write("programs/templates/main.tpl",
                                 "begin\n"
                                 "dropped %!inc_frame.tpl%! dropped\n"
                                 "%!inc_~/common.tpl%!\n"
                                 "%!inc_~\\programs\\templates\\shared\\foot.tpl%!\n"
                                 "%!inc_missing.tpl%!\n"
                                 "%!inc_no end marker\n"
                                 "end\n");
  const std::vector<std::string> expected{"begin\n", "frame top\n", "head\n", "foot\n", "frame end\n",
                                          "root file\n", "foot\n", "%!inc_no end marker\n", "end\n"};
  // The root joins the name with one separator, with or without a trailing one.
  for (const std::string& root : {Dir(), Dir() + "/"}) {
    CTemplateText text;
    text.Load(main, root);
    EXPECT_EQ(LinesOf(text), expected) << root;
  }
  EXPECT_EQ(CTemplateText::IncludePath("~/a/b.tpl", "x/y.tpl", "/opt/tamrel"), "/opt/tamrel/a/b.tpl");
  EXPECT_EQ(CTemplateText::IncludePath("b.tpl", "main.tpl", "/opt/tamrel"), "b.tpl");
  EXPECT_EQ(CTemplateText::IncludePath("~/b.tpl", "main.tpl", ""), "b.tpl");
}

TEST_F(TemplateTest, TemplateOfOnlyAMissingRootIncludeLoadsNothing) {
  CTemplateEngine e(Dir());
  const std::string out = Dir() + "/page.html";
  EXPECT_EQ(e.Run(out, Write("only.tpl", "%!inc_~/does-not-exist.tpl%!\n")), TemplateResult::Error);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(TemplateTest, IncludeCyclesAndFloodsAreBounded) {
  CTemplateText text;
  // A file that includes itself ends at the nesting bound.
  EXPECT_EQ(text.Load(Write("self.tpl", "x\n%!inc_self.tpl%!\n"), ""),
            static_cast<std::size_t>(CTemplateText::kMaxIncludeDepth) + 1);

  // Four self-includes per level would give 4^8 copies: the include bound fails the load.
  const std::string flood = Write("flood.tpl", "y\n%!inc_flood.tpl%!\n%!inc_flood.tpl%!\n%!inc_flood.tpl%!\n"
                                               "%!inc_flood.tpl%!\n");
  EXPECT_EQ(text.Load(flood, ""), 0u);
  CTemplateEngine e(Dir());
  EXPECT_EQ(e.Run(Dir() + "/out.html", flood), TemplateResult::Error);

  // A name that is no regular file (here a FIFO, which would block a reader) includes nothing.
  const std::string fifo = Dir() + "/pipe.tpl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  text.Load(Write("fifo.tpl", "a\n%!inc_pipe.tpl%!\nb\n"), "");
  EXPECT_EQ(LinesOf(text), (std::vector<std::string>{"a\n", "b\n"}));
}

TEST_F(TemplateTest, ReloadReusesOnlyTemplatesThatCannotHaveChanged) {
  const std::string main = Write("main.tpl", "main\n%!inc_part.tpl%!\n%!inc_later.tpl%!\n");
  const std::string part = Write("part.tpl", "part one\n");
  CTemplateText text;
  // Every file looks long settled.
  text.SetClock([] { return std::time(nullptr) + 3600; });
  ASSERT_EQ(text.Load(main, Dir()), 2u);
  EXPECT_FALSE(text.LastLoadReused());
  ASSERT_EQ(text.Load(main, Dir()), 2u);
  EXPECT_TRUE(text.LastLoadReused());
  EXPECT_EQ(text.Load(main, Dir() + "/"), 2u);  // another root is another template
  EXPECT_FALSE(text.LastLoadReused());

  // An include that was missing and now exists.
  Write("later.tpl", "later\n");
  EXPECT_EQ(text.Load(main, Dir()), 3u);
  EXPECT_FALSE(text.LastLoadReused());

  // An included file rewritten with the same size and its old modification time put back:
  // the inode change time tells.
  text.Load(main, Dir());
  const auto modified = std::filesystem::last_write_time(part);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past a coarse timestamp tick
  Write("part.tpl", "part two\n");
  std::filesystem::last_write_time(part, modified);
  text.Load(main, Dir());
  EXPECT_FALSE(text.LastLoadReused());
  EXPECT_EQ(text.Line(1), "part two\n");
}

TEST_F(TemplateTest, ATemplateRewrittenAtOnceIsReadAgain) {
  // Two writes within one timestamp tick leave the same times: a fresh file is never reused.
  CTemplateEngine e(Dir());
  const std::string tpl = Write("fresh.tpl", "first\n");
  EXPECT_EQ(RunAll(e, tpl).output, "first\n");
  Write("fresh.tpl", "again\n");
  EXPECT_EQ(RunAll(e, tpl).output, "again\n");
}

}  // namespace
