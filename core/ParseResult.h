#pragma once

#include <QString>

#include <optional>
#include <utility>

// The outcome of reading a document: the value, or one line saying why the whole
// document was rejected.
template <typename T> class ParseResult
{
public:
    static ParseResult success(T value)
    {
        ParseResult result;
        result.m_value.emplace(std::move(value));
        return result;
    }
    static ParseResult failure(QString error)
    {
        ParseResult result;
        result.m_error = std::move(error);
        return result;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const & { return *m_value; }
    T &operator*() & { return *m_value; }
    const T *operator->() const { return &*m_value; }

    // Empty when ok().
    const QString &error() const { return m_error; }

private:
    ParseResult() = default;

    std::optional<T> m_value;
    QString m_error;
};
