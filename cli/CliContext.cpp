/*
 * Writes results to standard output and messages to standard error, and reads a whole file or pipe
 * into memory. Each write is flushed at once, so lines sent to the two streams appear in the order
 * they were written when both go to one terminal. Reading prints the reason for its own failures,
 * so a caller that gets nothing back only has to pick an exit code.
 */
#include "cli/CliContext.h"

#include <QFile>

#include <cstdio>

void CliContext::print(const QString &line) const
{
    printRaw(line.toUtf8() + '\n');
}

void CliContext::printRaw(const QByteArray &bytes) const
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void CliContext::error(const QString &line) const
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

std::optional<QByteArray> CliContext::readInput(const QString &file, std::optional<qint64> maxBytes) const
{
    QFile input;
    bool opened;
    if (file == u"-")
        opened = input.open(stdin, QIODevice::ReadOnly);
    else {
        input.setFileName(file);
        opened = input.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        error(QStringLiteral("Cannot read %1: %2").arg(file, input.errorString()));
        return std::nullopt;
    }
    // A sequential input skips this test and is held to the limit by the bounded read below.
    if (maxBytes && !input.isSequential() && input.size() > *maxBytes) {
        error(QStringLiteral("%1 is larger than %2 bytes.").arg(file).arg(*maxBytes));
        return std::nullopt;
    }
    // A pipe has no size: read one byte more than allowed, never the whole stream.
    QByteArray bytes = maxBytes ? input.read(*maxBytes + 1) : input.readAll();
    if (maxBytes && bytes.size() > *maxBytes) {
        error(QStringLiteral("%1 is larger than %2 bytes.").arg(file).arg(*maxBytes));
        return std::nullopt;
    }
    // A read that breaks off can still hand back the bytes it got, so the error state has to be
    // checked before they count as the whole content.
    if (input.error() != QFileDevice::NoError) {
        error(QStringLiteral("Cannot read %1: %2").arg(file, input.errorString()));
        return std::nullopt;
    }
    return bytes;
}
