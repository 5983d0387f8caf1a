// nph-pict.exe: the WAP decks' small GIF pictures (see frameprograms/FramePrograms.h).
#include "frameprograms/FramePrograms.h"

int main() { return RunPictProgram(1); }
