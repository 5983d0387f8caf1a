// nph-mlog.exe: the motion-log index (see frameprograms/pages/PagePrograms.h).
#include "frameprograms/pages/PagePrograms.h"

int main() { return framepages::RunMotionLogProgram(1); }
