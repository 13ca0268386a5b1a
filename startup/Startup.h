#pragma once
#include <string>

// The steps of a start that every platform's entry point takes, in this
// order, around its own (Entry_posix.cpp, Entry_win.cpp), before the
// toolkit runs.

class SingleInstance;

// Toolkit assertions off, the log level from PALISAR_LOG.
void PrepareLogging();

// The arguments a run answers without the toolkit, so that they work from
// scripts and without a display: --version and --help on stdout; an
// option the program does not have where a settings file would be read,
// said with the synopsis (status 2); --quit and --autostart. True when
// the run ends here, with `*exitCode`. Any other first argument is a
// settings path.
bool AnswerArguments(int argc, char** argv, int* exitCode);

// The settings file a run with these arguments uses, counted from the
// first argument after `skip` others.
std::string SettingsArgument(int argc, char** argv, int skip);

// False when another instance already uses this settings file: this one
// then ends before it has opened anything.
bool ClaimInstance(int argc, char** argv);

// The claim ClaimInstance made, which the running program listens on for
// quit requests; nothing when there is none.
SingleInstance* ClaimedInstance();
