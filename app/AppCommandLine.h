#pragma once

#include <optional>

class QCommandLineParser;

// The program's command line, shared by the early answer and the full parse in main().
namespace AppCommandLine {

// Description, --help, --version, --demo and the configuration flags.
void describe(QCommandLineParser &parser);

// True when the command line asks for the demo (--demo). Runs before any application object,
// so that the demo's folders can be set up before anything reads a standard path.
bool demoRequested(int argc, char *argv[]);

// For --help or --version: prints the answer on standard output and gives the exit status (0).
// Nothing for any other command line. Runs before any GUI application exists, so it answers
// without a display; sets the application's name and version for the later parse too.
std::optional<int> answerWithoutDisplay(int argc, char *argv[]);

} // namespace AppCommandLine
