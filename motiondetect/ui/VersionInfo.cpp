/*
 * Fills the version record from constants compiled into the program and keeps the detector's copy
 * in a function-local static.
 */
#include "motiondetect/ui/VersionInfo.h"

#ifndef TAMREL_PRODUCT_VERSION
// Used only when the build does not define the macro; it feeds both FileVersion and
// ProductVersion.
#define TAMREL_PRODUCT_VERSION "3.5"
#endif

FileVersionStrings ReadVersionInfo(const std::string& languageAndCodePage) {
  FileVersionStrings strings;
  // The comparison is exact, so "040904B0" gives empty strings too.
  if (languageAndCodePage != "040904b0") return strings;
  strings.CompanyName = "Quorvex, Inc.";
  strings.FileDescription = "Tamrel Motion Detection";
  strings.FileVersion = TAMREL_PRODUCT_VERSION;
  strings.InternalName = "QuorMotDet";
  strings.LegalCopyright = "Copyright (C) Quorvex, Inc.";
  strings.OriginalFileName = "QuorMotDet";
  strings.ProductName = "Tamrel";
  strings.ProductVersion = TAMREL_PRODUCT_VERSION;
  return strings;
}

const FileVersionStrings& DetectorVersion() {
  static const FileVersionStrings version = ReadVersionInfo("040904b0");
  return version;
}
