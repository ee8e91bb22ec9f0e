#pragma once

#include "core/MacRepeater.h"
#include "core/ParseResult.h"

#include <QByteArrayView>
#include <QString>

#include <map>

class ServiceEndpoints;

// The repository index: GMRS repository name to the text of its CSV address, sorted by name.
using RepositoryIndex = std::map<QString, QString>;

// The amateur directory reply: a JSON array of objects, one field record each, mapped with
// the source key "ham" and the object's position as index. Objects the mapping rejects are
// left out. Fails when the bytes are not JSON or the top level is not an array of objects.
ParseResult<MacRepeaterList> parseAmateurList(QByteArrayView reply, const ServiceEndpoints &endpoints);

// The repository index reply: a JSON object whose every member value is a string. For a
// name given twice the last member wins.
ParseResult<RepositoryIndex> parseRepositoryIndex(QByteArrayView reply);
