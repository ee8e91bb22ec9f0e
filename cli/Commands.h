#pragma once

#include <QStringList>

class CliContext;

// One function per subcommand; `arguments` excludes the program and subcommand names
// and the global options. Each returns the process exit code.
namespace Commands {
int grid(CliContext &context, const QStringList &arguments);
int group(CliContext &context, const QStringList &arguments);
int extract(CliContext &context, const QStringList &arguments);
int instructions(CliContext &context, const QStringList &arguments);
int directory(CliContext &context, const QStringList &arguments);
int csv(CliContext &context, const QStringList &arguments);
int unique(CliContext &context, const QStringList &arguments);
int refresh(CliContext &context, const QStringList &arguments);
int updateCheck(CliContext &context, const QStringList &arguments);
int sources(CliContext &context, const QStringList &arguments);
int search(CliContext &context, const QStringList &arguments);
int exportList(CliContext &context, const QStringList &arguments); // "export"
int place(CliContext &context, const QStringList &arguments);
int locate(CliContext &context, const QStringList &arguments);
int profileUrl(CliContext &context, const QStringList &arguments);
int parameterScript(CliContext &context, const QStringList &arguments);
} // namespace Commands
