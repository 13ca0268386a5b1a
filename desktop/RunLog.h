#pragma once
#include <string>

// What the program says to the user, kept where a user finds it (Windows):
// a program started from the desktop has no standard error, so every line
// of its voice (voice/Voice.h) goes to a log file beside the settings file
// (palisar.ini: palisar.log) with the time it was said, and on to the
// standard error the program was given, or the console it was started
// from, when there is one. A log over 1 MiB at start is kept as .log.old
// and a new one begun. Linux has no need of it: standard error goes to the
// session's journal or the terminal.

// Gives the program the console it was started from, if any, for its
// standard output and error. Call first thing.
void ConnectConsole();

// From here on, the voice's lines also go to the log beside
// `settingsPath`. Returns the log's path, or empty when it could not be
// opened (the lines then go only where they went before).
std::string StartRunLog(const std::string& settingsPath);
