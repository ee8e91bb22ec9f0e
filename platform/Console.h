#pragma once

#include <QString>

#include <functional>

// Where background work reports its failures: one line each, on standard output by default.
// A copyable value: stores keep their own copy. Tests pass a sink to collect the lines.
// Writing to standard output is safe from any thread; a sink is called on the writer's thread.
class Console
{
public:
    using Sink = std::function<void(const QString &line)>;

    // Standard output, each line flushed at once.
    Console();
    explicit Console(Sink sink);

    // Line breaks inside `line` become spaces, so every call gives exactly one line.
    void writeLine(const QString &line) const;

private:
    Sink m_sink;
};
