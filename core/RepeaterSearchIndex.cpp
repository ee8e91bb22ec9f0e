/*
 * Turns a list of records into flat arrays and one folded string that a search can scan. prepare()
 * goes through the records once, appends each search text through a FoldedTextWriter and notes
 * where it starts, then counts the characters of the finished string. Queries are folded by the
 * same writer, so both sides of a comparison get identical composing and folding. prepared()
 * builds the result under a mutex and keeps it for later callers.
 */
#include "core/RepeaterSearchIndex.h"

#include <QChar>

#include <algorithm>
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
    // Entries are 16 bits wide because a fold can leave the range: U+00B5 becomes U+03BC.
    std::array<char16_t, 256> folds{};
};

const std::array<char16_t, 256> &latin1Folds()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // folding needs no lock.
    static const Latin1Folds table;
    return table.folds;
}

// Writes the simple case folding of `text` to `out`, which has room for text.size() units
// (folding never changes the length in UTF-16). False when the text holds a character that
// may need composing first; `out` then holds the folding of the uncomposed text.
bool foldInto(QStringView text, char16_t *out)
{
    const std::array<char16_t, 256> &folds = latin1Folds();
    const char16_t *in = text.utf16();
    const qsizetype size = text.size();
    bool composed = true;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i];
        if (c < 256) {
            out[i] = folds[c];
            continue;
        }
        // Surrogates lie above the limit too, so text with a character beyond U+FFFF also takes
        // the composing path. The loop carries on after the flag drops, because append() uses the
        // output of its second call without looking at the result.
        composed = composed && c < kFirstComposingCharacter;
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[i + 1]));
            out[i] = QChar::highSurrogate(folded);
            out[i + 1] = QChar::lowSurrogate(folded);
            ++i;
        } else {
            // An unpaired surrogate ends up here as well and takes one unit.
            out[i] = static_cast<char16_t>(QChar::toCaseFolded(char32_t(c)));
        }
    }
    return composed;
}

// Folded texts back to back in one string, written in place.
class FoldedTextWriter
{
public:
    explicit FoldedTextWriter(qsizetype capacity) { reserve(capacity); }

    qsizetype size() const { return m_size; }

    // Text below U+0300 is composed already and is folded as it is; other text is composed
    // first (the only case that allocates).
    void append(QStringView text)
    {
        reserve(m_size + text.size());
        // m_size moves only on success, so after a false result the composed text overwrites this
        // attempt.
        if (foldInto(text, m_data + m_size)) {
            m_size += text.size();
            return;
        }
        const QString composed = text.toString().normalized(QString::NormalizationForm_C);
        // Composed text can be longer than its source, and growing may move the buffer, so m_data
        // is read only after this call.
        reserve(m_size + composed.size());
        foldInto(composed, m_data + m_size);
        m_size += composed.size();
    }
    void append(char16_t c)
    {
        reserve(m_size + 1);
        m_data[m_size++] = c;
    }

    QString take()
    {
        // Cuts off the spare room. m_size and m_data are not reset, so take() must be the last
        // call on a writer.
        m_text.resize(m_size);
        return std::move(m_text);
    }

private:
    // The length of m_text serves as the capacity, while m_size counts the units written. Doubling
    // keeps repeated appends cheap, and m_data is fetched again because resizing may reallocate.
    void reserve(qsizetype size)
    {
        if (size <= m_text.size())
            return;
        m_text.resize(std::max(size, m_text.size() * 2));
        m_data = reinterpret_cast<char16_t *>(m_text.data());
    }

    QString m_text;
    char16_t *m_data = nullptr;
    qsizetype m_size = 0;
};

void appendSearchText(FoldedTextWriter &out, const MacRepeater &record)
{
    out.append(record.callsign);
    out.append(u' ');
    out.append(record.city);
    out.append(u' ');
    out.append(record.mode);
    out.append(u' ');
    out.append(record.notes);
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
    FoldedTextWriter text(textSize);

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < count; ++i) {
        // Also true for record 0, so a search cancelled beforehand stops before any folding; the
        // half-built result is dropped.
        if (i % kCancellationStride == 0 && cancellationRequested(isCancelled))
            return nullptr;
        const MacRepeater &record = records[static_cast<qsizetype>(i)];
        prepared->kinds[i] = quint8((record.isGMRS ? RepeaterSearchIndex::kGMRS : 0) |
                                    (record.operational ? RepeaterSearchIndex::kOperational : 0));
        // NaN fails every distance comparison, so a radius search leaves such a record out.
        prepared->positions[i] = std::isfinite(record.latitude) && std::isfinite(record.longitude)
                                     ? SurfaceDistance::unitVector(record.latitude, record.longitude)
                                     : SurfaceDistance::UnitVector{nan, nan, nan};
        prepared->outputHz[i] = record.frequency;
        prepared->inputHz[i] = record.frequency + record.offset;
        prepared->textStart[i] = text.size();
        appendSearchText(text, record);
    }
    // Closing entry, which gives the last record an end like the others.
    prepared->textStart[count] = text.size();
    prepared->text = text.take();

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
    // Held during the whole build, so a second caller waits instead of building the same data
    // again. A cancelled build leaves m_prepared null, and the next caller through the lock tries
    // anew.
    const std::lock_guard lock(m_mutex);
    if (!m_prepared)
        m_prepared = prepare(m_records, isCancelled);
    return m_prepared;
}

QString RepeaterSearchIndex::folded(QStringView text)
{
    FoldedTextWriter out(text.size());
    out.append(text);
    return out.take();
}
