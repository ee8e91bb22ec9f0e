/*
 * Builds the key by which records count as one repeater, and hashes it from part of its fields.
 */
#include "sources/Site.h"

#include "sources/SiteText.h"

namespace RepeaterSourcesMerge {

Site Site::of(const MacRepeater &repeater)
{
    return of(repeater, SiteText::lowerCase(repeater.mode));
}

Site Site::of(const MacRepeater &r, QString lowerCaseMode)
{
    return Site{SiteText::lowerCase(r.callsign), r.latitude, r.longitude, r.frequency, r.offset,
                std::move(lowerCaseMode),        r.encode,   r.decode,    r.isGMRS};
}

size_t qHash(const Site &site, size_t seed) noexcept
{
    // Offset, mode, encode and decode stay out; sites differing just there share a hash and are
    // told apart by the equality.
    return size_t(
        SiteText::siteHash(seed, site.gmrs, site.callsign, false, site.latitude, site.longitude, site.frequency));
}

} // namespace RepeaterSourcesMerge
