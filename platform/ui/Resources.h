#pragma once
// The resources compiled into a program by the CMake function tamrel_resources(target program):
// the files of resources/<program>/ under the Qt resource path ":/tamrel/<program>/":
//   strings.txt                       the string table (StringTable.h)
//   menus.txt                         the menu resources (Menu.h)
//   <id>[-Name].ui                    dialog templates           -> dialog/<id>.ui
//   icons/<id>[-name].png|.svg|...    icons                      -> icon/<id>
//   bitmaps/<id>[-name].png|.bmp|...  bitmaps                    -> bitmap/<id>
// A program's lookups use its own set first and then the shared set "common" when one is
// embedded.
//
// All functions: any thread (Qt's resource tree is read-only once the program runs); the
// icon and bitmap loaders need a QGuiApplication and run on the GUI thread.

#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include "platform/base/Win32.h"

namespace platform {

// The resource set the lookups use. Programs that embed exactly one set need not call it; a
// program or test that embeds several sets names its own (usually the Application does).
void SetResourceProgram(std::string_view program);
// The set given to SetResourceProgram, else the only embedded set other than "common", else "".
std::string ResourceProgram();
// Every embedded set, in name order.
std::vector<std::string> EmbeddedResourcePrograms();

// The Qt resource path of `relative` ("dialog/141.ui") in the program's set, else in "common";
// an empty string when neither has it.
QString FindResource(std::string_view relative);
// The bytes of a resource; false when it is missing.
bool ReadResource(std::string_view relative, QByteArray* bytes);

// Icon and bitmap resources by id; a null icon or pixmap when the id is missing.
QIcon LoadIcon(UINT id);
QPixmap LoadBitmap(UINT id);
QImage LoadBitmapImage(UINT id);

// Checks every resource of the program's set: the string table and menus parse, every dialog
// template loads. The problems found, one text each; empty when all is well. GUI thread (the
// templates are loaded), so a program's tests can call it once.
std::vector<std::string> VerifyProgramResources();

}  // namespace platform
