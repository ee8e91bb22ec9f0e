/*
 * Loads the offline cache file into an outcome that holds a cache, a missing flag or a problem
 * text. The bytes go to RepeaterCacheForm::readCache, from a mapping where possible and otherwise
 * from a plain read. A refused document is parsed a second time to word the reason, so that cost
 * falls on failures alone.
 */
#include "core/OfflineCacheFile.h"

#include "core/JsonBytes.h"

#include <QFile>

#include <simdjson.h>

namespace OfflineCacheFile {

namespace {

// Only asked after the strict reader refused the document, to say which way it is wrong.
QString problemWith(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("the file is empty");
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(bytes.data(), size_t(bytes.size()));
    if (const auto error = parser.parse(padded).error())
        return QStringLiteral("the file is not complete JSON: %1")
            .arg(QString::fromUtf8(simdjson::error_message(error)));
    return QStringLiteral("the file is JSON but not a list of repeaters by source");
}

} // namespace

ReadOutcome read(const QString &path)
{
    ReadOutcome outcome;
    QFile file(path);
    // Tested before opening, because a failed open alone would not tell an absent file from an
    // unreadable one.
    if (!file.exists()) {
        outcome.missing = true;
        return outcome;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.problem = QStringLiteral("the file could not be opened: %1").arg(file.errorString());
        return outcome;
    }
    // Mapped rather than read: the document is tens of megabytes and is needed only once.
    const qint64 size = file.size();
    // An empty file is not mapped; it takes the plain read below and is reported as empty.
    if (const uchar *mapped = size > 0 ? file.map(0, size) : nullptr) {
        const QByteArrayView bytes(mapped, size);
        outcome.cache = RepeaterCacheForm::readCache(bytes);
        if (!outcome.cache)
            outcome.problem = problemWith(bytes);
        // Unmapped last, since problemWith still reads the mapped bytes.
        file.unmap(const_cast<uchar *>(mapped));
        return outcome;
    }
    const QByteArray bytes = file.readAll();
    // readAll reports no failure itself; without this test a broken read would be described as bad
    // JSON.
    if (file.error() != QFileDevice::NoError) {
        outcome.problem = QStringLiteral("the file could not be read: %1").arg(file.errorString());
        return outcome;
    }
    outcome.cache = RepeaterCacheForm::readCache(bytes);
    if (!outcome.cache)
        outcome.problem = problemWith(bytes);
    return outcome;
}

QString unreadableLine(const QString &problem)
{
    return QStringLiteral("Could not read the offline cache (%1); it will be downloaded again by the next refresh.")
        .arg(problem);
}

} // namespace OfflineCacheFile
