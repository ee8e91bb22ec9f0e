/*
 * Maps each failure of the custom source list to the fixed text shown for it. The switch has no
 * default, so compilers can warn when a new enumerator lacks a text; a value outside the enum gets
 * an empty string.
 */
#pragma once

#include <QString>

// The failures of the custom source list that the user sees, with their texts.
enum class SourceError { invalidURL, duplicate, invalidCSV, credentialsInURL };

inline QString sourceErrorMessage(SourceError error)
{
    switch (error) {
    case SourceError::invalidURL:
        return QStringLiteral("Enter a complete HTTP or HTTPS URL for a repeater CSV file.");
    case SourceError::duplicate:
        return QStringLiteral("This CSV source is already in the list.");
    case SourceError::invalidCSV:
        return QStringLiteral("No valid repeaters were found. The CSV needs latitude, longitude, frequency (MHz), "
                              "and active or operational columns.");
    case SourceError::credentialsInURL:
        return QStringLiteral("Addresses with a user name or password are not supported.");
    }
    return {};
}
