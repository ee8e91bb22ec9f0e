/*
 * Flattens text to one line, then passes it to the sink chosen at construction.
 */
#include "platform/Console.h"

#include <cstdio>

namespace {

void writeToStandardOutput(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

Console::Console()
    : m_sink(writeToStandardOutput)
{}

// Calling an empty std::function throws, so an empty sink falls back to standard output.
Console::Console(Sink sink)
    : m_sink(sink ? std::move(sink) : Sink(writeToStandardOutput))
{}

void Console::writeLine(const QString &line) const
{
    QString single = line;
    // Pairs go first: "a\r\nb" becomes "a b" with one space, not two.
    single.replace(QLatin1String("\r\n"), QLatin1String(" "));
    single.replace(u'\n', u' ');
    single.replace(u'\r', u' ');
    m_sink(single);
}
