/*
 * Reads the page settings from the product's registry values afresh at each call, with a default
 * for a missing one.
 */
#include "publishing/WebPageSettings.h"

#include "publishing/ProductValues.h"

namespace {
constexpr char kManagerKey[] = "\\Manager";
}  // namespace

WebPageSettings ReadWebPageSettings() {
  WebPageSettings s;
  s.useDynIndex = ReadProductDword(kManagerKey, "Use DynIndex", 1) != 0;
  s.indexName = ReadProductText(kManagerKey, "DynIndex Name", "index");
  if (s.indexName.empty()) s.indexName = "index";  // as the main window reads it
  s.useJsIndex = ReadProductDword(kManagerKey, "Use JSIndex", 0) != 0;
  s.audioRate = static_cast<int>(ReadProductDword(kManagerKey, "Audio Rate", 4));
  s.motionLogs = ReadProductDword(kManagerKey, "DynIndex MDLogs", 0) != 0;
  s.mirror = ReadProductDword(kManagerKey, "DynIndex Mirror", 0) != 0;
  s.clips = ReadProductDword(kManagerKey, "DynIndex Clips", 1) != 0;
  // Privacy needs exactly the text "0"; a missing value reads as "1" and leaves it off.
  s.privacy = ReadProductText("", "ShowAdminInfo", "1") == "0";
  return s;
}

std::string ProgramVersionText() {
  // Date and time are those of compiling this source file, not of linking the program.
  return ReadProductText("", "Version", ".") + ", " + __DATE__ + ", " + __TIME__;
}
