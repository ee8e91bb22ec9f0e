#pragma once

#include "core/RepeaterSelection.h"

#include <QString>

// What one search hands to its apply step: the repeaters found, or why the search failed.
class RepeaterSearchOutcome
{
public:
    RepeaterSearchOutcome() = default;

    static RepeaterSearchOutcome success(RepeaterSelection repeaters)
    {
        RepeaterSearchOutcome outcome;
        outcome.m_repeaters = std::move(repeaters);
        return outcome;
    }
    static RepeaterSearchOutcome failure(QString error)
    {
        RepeaterSearchOutcome outcome;
        outcome.m_failed = true;
        outcome.m_error = std::move(error);
        return outcome;
    }

    bool succeeded() const { return !m_failed; }
    const RepeaterSelection &repeaters() const { return m_repeaters; } // empty after a failure
    const QString &error() const { return m_error; }                   // empty after a success

private:
    RepeaterSelection m_repeaters;
    QString m_error;
    bool m_failed = false;
};
