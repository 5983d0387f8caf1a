/*
 * Pins down the query language of the picture addresses: words parted by "+", where a key starts
 * with "-" and may be followed by a value word. ParseFrameQuery turns the text into a FrameQuery
 * or an error, and ClassifyFrameQuery then finds the form that the given keys make up. The tests
 * follow these two steps: queries that pass both, queries the parser refuses, and queries that
 * parse but fit no form. A caller therefore needs both answers before acting on a query.
 */
#include "frameprograms/FrameQuery.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One query with what must come out of it. A device or video of -1 means that the query did not
// give that key.
struct GoodCase {
  const char* query;
  FrameQueryForm form;
  int device;
  int video;
  SmallScreenKind kind;
};

TEST(FrameQueryTest, EveryFormThePagesWriteParses) {
  // The spelling of the keys chooses the form: "-device" and "-video" ask for a stream, "-dev" and
  // "-vid" for a still, though both pairs fill the same two fields. Order and letter case do not
  // matter. Escapes are decoded before a word is compared or read as a number, so "%2Ddevice+3%31"
  // means device 31.
  const GoodCase cases[] = {
      {"-device+31+-video+0", FrameQueryForm::kStream, 31, 0, SmallScreenKind::kNone},
      {"-video+0+-device+31", FrameQueryForm::kStream, 31, 0, SmallScreenKind::kNone},
      {"-video+2", FrameQueryForm::kStream, -1, 2, SmallScreenKind::kNone},
      {"-dev+31+-vid+0+-imode", FrameQueryForm::kStill, 31, 0, SmallScreenKind::kImode},
      {"-dev+31+-vid+0+-palm", FrameQueryForm::kStill, 31, 0, SmallScreenKind::kPalm},
      {"-dev+31+-vid+0+-ppc", FrameQueryForm::kStill, 31, 0, SmallScreenKind::kPocketPc},
      {"-brew+-vid+1+-dev+12", FrameQueryForm::kStill, 12, 1, SmallScreenKind::kBrew},
      {"-dev+12+-vid+0", FrameQueryForm::kStill, 12, 0, SmallScreenKind::kNone},
      {"-vid+0", FrameQueryForm::kStill, -1, 0, SmallScreenKind::kNone},
      {"-DEVICE+31+-Video+0", FrameQueryForm::kStream, 31, 0, SmallScreenKind::kNone},
      {"%2Ddevice+3%31+-video+0", FrameQueryForm::kStream, 31, 0, SmallScreenKind::kNone},
      {"-gw+80+-gh+60+-dev+31+-vid+0+-wap+11", FrameQueryForm::kPict, 31, 0, SmallScreenKind::kNone},
      {"-index", FrameQueryForm::kIndex, -1, -1, SmallScreenKind::kNone},
      {"-file+clips%2Fone%20clip.avi+-loop+0", FrameQueryForm::kFile, -1, -1, SmallScreenKind::kNone},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.query);
    FrameQuery q;
    ASSERT_EQ(ParseFrameQuery(c.query, q), FrameQueryError::kNone);
    EXPECT_EQ(ClassifyFrameQuery(q), c.form);
    EXPECT_EQ(q.device, c.device);
    EXPECT_EQ(q.video, c.video);
    EXPECT_EQ(q.kind, c.kind);
  }
  // The table has no columns for size, WAP value, file or loop, so these two queries are parsed
  // again to check those fields.
  FrameQuery pict;
  ASSERT_EQ(ParseFrameQuery("-gw+80+-gh+60+-dev+31+-vid+0+-wap+11", pict), FrameQueryError::kNone);
  EXPECT_EQ(pict.width, 80);
  EXPECT_EQ(pict.height, 60);
  EXPECT_EQ(pict.wap, 11);
  FrameQuery file;
  ASSERT_EQ(ParseFrameQuery("-file+clips%2Fone%20clip.avi+-loop+3", file), FrameQueryError::kNone);
  // "%2F" becomes a slash and "%20" a space, and the decoded path stays one value.
  EXPECT_EQ(file.file, "clips/one clip.avi");
  EXPECT_EQ(file.loop, 3);
}

TEST(FrameQueryTest, MalformedQueriesAreErrorsAndLeaveNothing) {
  // A word that starts with "-" is taken as a key, so "-device+-1" lacks its value instead of
  // having a negative one. "%2B3" decodes to "+3" and is refused because a sign is no digit.
  // "-device" and "-dev" count as the same key, as do "-ppc" and "-palm", hence kRepeated. The
  // long run of "-index" words gives kTooLong, so size is judged before repeats.
  const std::pair<std::string, FrameQueryError> cases[] = {
      {"", FrameQueryError::kEmpty},
      {std::string(kFrameQueryMaxLength + 1, 'a'), FrameQueryError::kTooLong},
      {"-index+-index+-index+-index+-index+-index+-index+-index+-index+-index+-index+-index+-index+-index+-index+-index+-index",
       FrameQueryError::kTooLong},
      {"-device+31+-video+0%", FrameQueryError::kBadEscape},
      {"-device+31+-video+%4", FrameQueryError::kBadEscape},
      {"-device+31+-video+%zz", FrameQueryError::kBadEscape},
      {"-file+a%00b", FrameQueryError::kBadEscape},
      {"-file+a%0Ab", FrameQueryError::kBadEscape},
      {"-device++31", FrameQueryError::kEmptyWord},
      {"+-index", FrameQueryError::kEmptyWord},
      {"-index+", FrameQueryError::kEmptyWord},
      {"-camera+1", FrameQueryError::kUnknownKey},
      {"device+31", FrameQueryError::kUnknownKey},
      {"-device=31&-video=0", FrameQueryError::kUnknownKey},
      {"-device+31+-video", FrameQueryError::kMissingValue},
      {"-device+-video+0", FrameQueryError::kMissingValue},
      {"-device+256+-video+0", FrameQueryError::kBadValue},
      {"-device+-1+-video+0", FrameQueryError::kMissingValue},
      {"-device+3x+-video+0", FrameQueryError::kBadValue},
      {"-device++3+-video+0", FrameQueryError::kEmptyWord},
      {"-device+%2B3+-video+0", FrameQueryError::kBadValue},
      {"-device+99999999999+-video+0", FrameQueryError::kBadValue},
      {"-gw+0+-gh+60+-vid+0+-wap+11", FrameQueryError::kBadValue},
      {"-gw+5000+-gh+60+-vid+0+-wap+11", FrameQueryError::kBadValue},
      {"-file+" + std::string(kFrameQueryMaxPath + 1, 'a'), FrameQueryError::kBadValue},
      {"-device+1+-dev+2+-video+0", FrameQueryError::kRepeated},
      {"-vid+0+-ppc+-palm", FrameQueryError::kRepeated},
  };
  for (const auto& [query, error] : cases) {
    SCOPED_TRACE(query.substr(0, 80));
    FrameQuery q;
    // A leftover value is planted so that the checks below can tell a query that was reset from
    // one that was merely not written to. After an error the caller must find -1 here, not 7.
    q.device = 7;
    EXPECT_EQ(ParseFrameQuery(query, q), error);
    EXPECT_EQ(q.words, 0u);
    EXPECT_EQ(q.device, -1);
    EXPECT_NE(std::string(FrameQueryErrorText(error)), "");
  }
}

TEST(FrameQueryTest, KeysThatMakeNoFormAreInvalid) {
  // Each query lacks a partner key or mixes forms. "-gw+80+-gh+60+-vid+0" needs "-wap" to be a WAP
  // picture, and adding "-ppc" to the complete set spoils it again.
  for (const char* query : {"-device+31", "-index+-vid+0", "-gw+80+-gh+60+-vid+0", "-loop+0", "-ppc",
                            "-file+a+-vid+0", "-gw+80+-gh+60+-vid+0+-wap+11+-ppc"}) {
    SCOPED_TRACE(query);
    FrameQuery q;
    // Parsing has to succeed first, which shows that the parser judges single keys and values and
    // leaves their combination to ClassifyFrameQuery.
    ASSERT_EQ(ParseFrameQuery(query, q), FrameQueryError::kNone);
    EXPECT_EQ(ClassifyFrameQuery(q), FrameQueryForm::kInvalid);
  }
}

}  // namespace
