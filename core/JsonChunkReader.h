#pragma once

#include <QByteArrayView>

#include <simdjson.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reads a JSON document a slice at a time: the punctuation, keys and numbers around long
// arrays token by token, and the arrays themselves a few dozen kilobytes of elements per
// parse. A whole-document parse needs memory many times the document's size, which costs
// more to obtain than the parse itself; this keeps it small however long the document is.
//
// A slice is only cut after a "}" that is followed by "," and "{" (or by "]" at the end of
// the array), and only accepted when it parses as a sequence of complete values. Such a
// cut can only fall between two elements, so what this reader returns is what a
// whole-document parse would give. When a step fails (a syntax error, a non-object element,
// a "}]" inside a text that fooled the cut) the reader cannot tell which; callers then
// read the document as a whole, which gives the exact answer.
class JsonChunkReader
{
public:
    explicit JsonChunkReader(QByteArrayView json);
    ~JsonChunkReader();
    JsonChunkReader(const JsonChunkReader &) = delete;
    JsonChunkReader &operator=(const JsonChunkReader &) = delete;

    // After white space: true when nothing else is left.
    bool atEnd();
    // After white space: consumes `c` when it comes next.
    bool consume(char c);
    // A string token, unescaped.
    std::optional<std::string> readString();
    // A number token.
    std::optional<double> readNumber();

    // For an array at the current position: about how many elements it has, counted from
    // the places where one object ends and the next begins; for reserving room.
    qsizetype estimateArrayLength();

    // An array whose elements are objects. Calls `element` (a dom::element, valid only
    // during the call) for each in order; stops with false when it returns false.
    template <typename Element> bool readArray(Element &&element)
    {
        if (!consume('['))
            return false;
        if (consume(']'))
            return true;
        for (;;) {
            qsizetype cut = 0;
            qsizetype next = 0;
            bool last = false;
            if (!findCut(cut, next, last))
                return false;
            simdjson::dom::element slice;
            if (!parseSlice(m_position, cut, slice))
                return false;
            const simdjson::dom::array items = slice.get_array().value_unsafe();
            for (simdjson::dom::element item : items) {
                if (!element(item))
                    return false;
            }
            m_position = next;
            if (last)
                return true;
        }
    }

    // A stretch of the document holding whole elements of an array, cut where readArray
    // cuts.
    struct Slice {
        qsizetype from = 0;
        qsizetype to = 0;
    };
    // For an array at the current position: its slices in order, with the position moved
    // past the array. Nothing (and the position kept) when no cut can be found. The slices
    // can then be parsed on several threads, each with a SliceParser of its own.
    std::optional<std::vector<Slice>> arraySlices();

    // Parses slices of a document; one per thread.
    class SliceParser
    {
    public:
        // The elements of `slice` of `json`, valid until the next call; nothing when the
        // slice is not a sequence of complete values.
        std::optional<simdjson::dom::array> parse(QByteArrayView json, Slice slice);
        // Parses "[" + json[from, to) + "]".
        bool parse(QByteArrayView json, qsizetype from, qsizetype to, simdjson::dom::element &root);

    private:
        simdjson::dom::parser m_parser;
        std::unique_ptr<char[]> m_buffer;
        qsizetype m_bufferSize = 0;
    };

private:
    void skipWhitespace();
    // Where the slice that starts at the current position ends (`cut`), where reading goes
    // on after it (`next`), and whether it closes the array (`last`).
    bool findCut(qsizetype &cut, qsizetype &next, bool &last) const;
    // Parses "[" + bytes[from, to) + "]".
    bool parseSlice(qsizetype from, qsizetype to, simdjson::dom::element &root);

    const char *m_data;
    qsizetype m_size;
    qsizetype m_position = 0;
    SliceParser m_slices;
};
