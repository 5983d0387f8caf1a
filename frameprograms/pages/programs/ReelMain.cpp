// nph-reel.exe: the clip index, a clip's page, picture and stream (see frameprograms/pages/PagePrograms.h).
#include "frameprograms/pages/PagePrograms.h"

int main() { return framepages::RunClipProgram(1); }
