#pragma once

#include <QByteArray>
#include <QString>

// The demo's geocoder: answers a search with the places of a list (the geocoder's JSON answer
// form, as DemoDataSet writes it) whose name the searched text contains, or whose address
// contains the text, in the list's order.
namespace DemoGeocoder {

QByteArray answer(const QByteArray &places, const QString &text);

} // namespace DemoGeocoder
