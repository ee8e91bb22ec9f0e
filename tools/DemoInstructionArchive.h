#pragma once

#include <QByteArray>

// The fake service's radio instruction archive: our own pages ("index.html" and a second
// page) that show the eight values the program injects, packed as a plain ZIP archive.
namespace DemoInstructionArchive {

QByteArray build();

} // namespace DemoInstructionArchive
