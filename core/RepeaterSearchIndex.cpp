#include "core/RepeaterSearchIndex.h"

#include <QChar>

#include <cmath>
#include <limits>

namespace {

using Prepared = RepeaterSearchIndex::Prepared;

constexpr qsizetype kCancellationStride = 128;

// Characters from here on may be combining marks, or compose with one.
constexpr char16_t kFirstComposingCharacter = 0x300;

struct Latin1Folds {
    Latin1Folds()
    {
        for (char16_t c = 0; c < 256; ++c)
            folds[c] = QChar::toCaseFolded(c);
    }
    std::array<char16_t, 256> folds{};
};

const std::array<char16_t, 256> &latin1Folds()
{
    static const Latin1Folds table;
    return table.folds;
}

// Writes the simple case folding of `text` to `out`, which has room for text.size() units
// (folding never changes the length in UTF-16).
void foldInto(QStringView text, char16_t *out)
{
    const std::array<char16_t, 256> &folds = latin1Folds();
    const char16_t *in = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i];
        if (c < 256) {
            out[i] = folds[c];
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[i + 1]));
            out[i] = QChar::highSurrogate(folded);
            out[i + 1] = QChar::lowSurrogate(folded);
            ++i;
        } else {
            out[i] = static_cast<char16_t>(QChar::toCaseFolded(char32_t(c)));
        }
    }
}

bool mayNeedComposing(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= kFirstComposingCharacter)
            return true;
    }
    return false;
}

// Appends the folded form of `text` (see RepeaterSearchIndex::folded) to `out`. Text below
// U+0300 is already composed and is folded in place; only other text is composed first.
void appendFolded(QString &out, QStringView text)
{
    QString composed;
    if (mayNeedComposing(text)) {
        composed = text.toString().normalized(QString::NormalizationForm_C);
        text = composed;
    }
    const qsizetype at = out.size();
    out.resize(at + text.size());
    foldInto(text, reinterpret_cast<char16_t *>(out.data()) + at);
}

void appendSearchText(QString &out, const MacRepeater &record)
{
    appendFolded(out, record.callsign);
    out.append(u' ');
    appendFolded(out, record.city);
    out.append(u' ');
    appendFolded(out, record.mode);
    out.append(u' ');
    appendFolded(out, record.notes);
}

std::shared_ptr<const Prepared> prepare(const MacRepeaterList &records, const CancellationCheck &isCancelled)
{
    auto prepared = std::make_shared<Prepared>();
    const auto count = static_cast<size_t>(records.size());
    prepared->kinds.resize(count);
    prepared->positions.resize(count);
    prepared->outputHz.resize(count);
    prepared->inputHz.resize(count);
    prepared->textStart.resize(count + 1);

    qsizetype textSize = 0;
    for (const MacRepeater &record : records)
        textSize += record.callsign.size() + record.city.size() + record.mode.size() + record.notes.size() + 3;
    // Composing can lengthen a few texts; the string grows for those.
    prepared->text.reserve(textSize);

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < count; ++i) {
        if (i % kCancellationStride == 0 && cancellationRequested(isCancelled))
            return nullptr;
        const MacRepeater &record = records[static_cast<qsizetype>(i)];
        prepared->kinds[i] = quint8((record.isGMRS ? RepeaterSearchIndex::kGMRS : 0) |
                                    (record.operational ? RepeaterSearchIndex::kOperational : 0));
        prepared->positions[i] = std::isfinite(record.latitude) && std::isfinite(record.longitude)
                                     ? SurfaceDistance::unitVector(record.latitude, record.longitude)
                                     : SurfaceDistance::UnitVector{nan, nan, nan};
        prepared->outputHz[i] = record.frequency;
        prepared->inputHz[i] = record.frequency + record.offset;
        prepared->textStart[i] = prepared->text.size();
        appendSearchText(prepared->text, record);
    }
    prepared->textStart[count] = prepared->text.size();

    for (const QChar c : std::as_const(prepared->text)) {
        if (c.unicode() < 256)
            ++prepared->characterCounts[c.unicode()];
    }
    return prepared;
}

} // namespace

RepeaterSearchIndex::RepeaterSearchIndex(MacRepeaterList records)
    : m_records(std::move(records))
{}

std::shared_ptr<const RepeaterSearchIndex::Prepared>
RepeaterSearchIndex::prepared(const CancellationCheck &isCancelled) const
{
    const std::lock_guard lock(m_mutex);
    if (!m_prepared)
        m_prepared = prepare(m_records, isCancelled);
    return m_prepared;
}

QString RepeaterSearchIndex::searchText(const MacRepeater &record)
{
    QString text;
    appendSearchText(text, record);
    return text;
}

QString RepeaterSearchIndex::folded(QStringView text)
{
    QString out;
    appendFolded(out, text);
    return out;
}
