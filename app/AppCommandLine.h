#pragma once

#include <optional>

class QCommandLineParser;

// The program's command line, shared by the early answer and the full parse in main().
namespace AppCommandLine {

// Description, --help, --version and the configuration flags.
void describe(QCommandLineParser &parser);

// For --help or --version: prints the answer on standard output and gives the exit status (0).
// Nothing for any other command line. Runs before any GUI application exists, so it answers
// without a display; sets the application's name and version for the later parse too.
std::optional<int> answerWithoutDisplay(int argc, char *argv[]);

} // namespace AppCommandLine
