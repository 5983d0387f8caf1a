#pragma once
// The sound the console plays when a remote viewer connects to an input whose "Play sound when
// user connects" is set: the system's plain beep, a short tone written once into the runtime
// folder as a ".wav" and played on a thread of its own, so that the main window never waits
// for the sound card.

#include <string>

// The tone's file, made when missing; empty when it cannot be written.
std::string ViewerSoundFile();

// Plays the tone unless one is still playing; returns at once.
void PlayViewerSound();
