#pragma once

#include "core/AppConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What every subcommand gets: the configuration and the standard streams.
class CliContext
{
public:
    explicit CliContext(AppConfig config)
        : m_config(std::move(config))
    {}

    const AppConfig &config() const { return m_config; }

    // Exit codes shared by the subcommands.
    static constexpr int kRejected = 1;
    static constexpr int kUsage = 64;

    void print(const QString &line) const;        // one line to standard output, flushed
    void printRaw(const QByteArray &bytes) const; // bytes as they are, flushed
    void error(const QString &line) const;        // one line to standard error

    // The whole content of FILE, or standard input for "-". On failure prints the reason.
    // With maxBytes: a larger input is refused before it is read whole.
    std::optional<QByteArray> readInput(const QString &file, std::optional<qint64> maxBytes = std::nullopt) const;

private:
    AppConfig m_config;
};
