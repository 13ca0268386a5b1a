#pragma once
#include <string>

// The steps of a start that every platform's entry point takes, in this
// order, around its own (PalisarEntry_posix.cpp, PalisarEntry_win.cpp).

// Toolkit assertions off, the log level from PALISAR_LOG.
void PrepareLogging();

// --version and --help answer on stdout before the toolkit starts, so they
// work without a display. Any other first argument is a settings path.
bool AnswerInformationalArgument(int argc, char** argv, int* exitCode);

// An option the program does not have, where a settings file would be
// read: said, with the synopsis, and the run ends with status 2.
bool RefuseUnknownOption(int argc, char** argv, int* exitCode);

// --quit and --autostart work from scripts and need no display either.
bool AnswerCommandArgument(int argc, char** argv, int* exitCode);

// The settings file a run with these arguments uses, counted from the
// first argument after `skip` others.
std::string SettingsArgument(int argc, char** argv, int skip);

// False when another instance already uses this settings file: this one
// then ends before it has opened anything.
bool ClaimInstance(int argc, char** argv);
