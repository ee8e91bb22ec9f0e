/*
 * Matches one named option in either spelling. When nothing matches, as when "--near" is the last
 * argument, it returns false and leaves index and value untouched.
 */
#include "cli/OptionValue.h"

bool takeOptionValue(const QStringList &arguments, qsizetype &index, QStringView name, QString &value)
{
    const QString &argument = arguments[index];
    if (argument == name && index + 1 < arguments.size()) {
        value = arguments[++index];
        return true;
    }
    if (argument.size() > name.size() && argument.startsWith(name) && argument[name.size()] == u'=') {
        value = argument.mid(name.size() + 1);
        return true;
    }
    return false;
}
