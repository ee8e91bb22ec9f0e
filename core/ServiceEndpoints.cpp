/*
 * Builds the service's addresses by joining fixed paths to one https base, which the constructor
 * derives from the host value. The API and page methods hand their path to url(), which parses the
 * joined text; two of them then attach coordinates as a query. commentPage is static and extends
 * the address it is given instead of using the base.
 */
#include "core/ServiceEndpoints.h"

#include "core/NumberText.h"

#include <QUrlQuery>

// m_base is built from the member, since the parameter has been moved from by then; this relies on
// m_serviceHost being declared before m_base.
ServiceEndpoints::ServiceEndpoints(QString serviceHost)
    : m_serviceHost(std::move(serviceHost))
    , m_base(QStringLiteral("https://") + m_serviceHost)
{
}

QString ServiceEndpoints::hostName() const
{
    return QUrl(m_base).host().toLower();
}

QString ServiceEndpoints::urlText(QStringView path) const
{
    return m_base + path.toString();
}

QUrl ServiceEndpoints::url(const QString &path) const
{
    // Plain joining: without its leading "/" the path would run into the host name.
    return QUrl(m_base + path);
}

QUrl ServiceEndpoints::amateurDirectory() const
{
    return url(QStringLiteral("/api/repeaters/v1"));
}

QUrl ServiceEndpoints::repositoryIndex() const
{
    return url(QStringLiteral("/api/repeaters/v1/repo"));
}

QUrl ServiceEndpoints::updateCheck() const
{
    return url(QStringLiteral("/api/updatecheck/mac"));
}

QUrl ServiceEndpoints::radioInstructions() const
{
    return url(QStringLiteral("/api/repeaters/v1/radios"));
}

QUrl ServiceEndpoints::terrainProfile(double latitude1, double longitude1, double latitude2, double longitude2) const
{
    QUrl result = url(QStringLiteral("/api/topo/v1/svg"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lat1"), NumberText::shortestDescription(latitude1));
    query.addQueryItem(QStringLiteral("lon1"), NumberText::shortestDescription(longitude1));
    query.addQueryItem(QStringLiteral("lat2"), NumberText::shortestDescription(latitude2));
    query.addQueryItem(QStringLiteral("lon2"), NumberText::shortestDescription(longitude2));
    result.setQuery(query);
    return result;
}

QUrl ServiceEndpoints::repeaterPage(QStringView number) const
{
    return url(QStringLiteral("/repeaters/") + number.toString());
}

QUrl ServiceEndpoints::gmrsPage() const
{
    return url(QStringLiteral("/GMRS"));
}

QUrl ServiceEndpoints::addRepeaterPage(double latitude, double longitude) const
{
    QUrl result = url(QStringLiteral("/repeaters/add"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lat"), NumberText::shortest(latitude));
    query.addQueryItem(QStringLiteral("lon"), NumberText::shortest(longitude));
    result.setQuery(query);
    return result;
}

QUrl ServiceEndpoints::commentPage(const QUrl &pageUrl)
{
    QUrl result = pageUrl;
    QString path = result.path();
    // "/repeaters/12" and "/repeaters/12/" both end up as "/repeaters/12/comment". Only the path
    // is replaced, so a query in the page address stays.
    if (!path.endsWith(u'/'))
        path += u'/';
    result.setPath(path + QStringLiteral("comment"));
    return result;
}
