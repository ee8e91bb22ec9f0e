#pragma once

#include "core/FieldRecord.h"
#include "core/MacRepeater.h"
#include "core/ServiceEndpoints.h"
#include "core/TextPool.h"

#include <QString>

#include <optional>

// The source key of the amateur directory; every other key marks GMRS records in MHz.
inline const QString kAmateurSourceKey = QStringLiteral("ham");

// Builds records from field records for one source. Holds the texts that every record
// of the source shares so that they are built once, not once per row, and shares
// repeated cities, modes and tones among the records it builds. One instance serves one
// thread at a time.
class RepeaterFromRecord
{
public:
    RepeaterFromRecord(const ServiceEndpoints &endpoints, QString sourceKey);

    // The record for one row, or nothing when the row is not acceptable.
    std::optional<MacRepeater> operator()(const FieldRecord &record, qint64 index) const;

    const QString &sourceKey() const { return m_sourceKey; }

private:
    static QString pooledText(TextPool &pool, const FieldRecord &record, FieldRecord::Field field);

    QString m_sourceKey;
    QString m_idPrefix;           // key + ":"
    QString m_repeaterPagePrefix; // https://host/repeaters/
    QString m_gmrsPage;
    bool m_amateur;
    mutable TextPool m_cities{4096};
    mutable TextPool m_modes{256};
    mutable TextPool m_tones{1024};
};

// One-off form of the mapping.
std::optional<MacRepeater> repeaterFromRecord(const FieldRecord &record, const QString &sourceKey, qint64 index,
                                              const ServiceEndpoints &endpoints);
