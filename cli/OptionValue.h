#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Reads "--name VALUE" or "--name=VALUE" at arguments[index] into value. A separate value
// moves index onto it, so the caller's loop goes on after it.
bool takeOptionValue(const QStringList &arguments, qsizetype &index, QStringView name, QString &value);
