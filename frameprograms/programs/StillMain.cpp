// nph-still.exe: the pages' pictures and live video (see frameprograms/FramePrograms.h).
#include "frameprograms/FramePrograms.h"

int main() { return RunStillProgram(1); }
