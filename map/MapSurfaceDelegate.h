#pragma once

#include "map/PinAppearance.h"

#include <memory>
#include <optional>

class Pin;

// What a map surface tells the object that drives it. Every call comes on the main thread.
class MapSurfaceDelegate
{
public:
    virtual ~MapSurfaceDelegate() = default;

    // After every change of the visible rectangle, once the change has ended (animated: it
    // came from an animation).
    virtual void regionDidChange(bool animated) = 0;
    // The look of a pin's marker; nothing: the pin is not drawn.
    virtual std::optional<PinAppearance> appearanceFor(const Pin &pin) = 0;
    // The user tapped (clicked) a pin; the surface has already made it its selection.
    virtual void didSelect(const std::shared_ptr<const Pin> &pin) = 0;
    // The user clicked the map away from every pin and the surface dropped its selection, pin.
    virtual void didDeselect(const std::shared_ptr<const Pin> &pin) { (void)pin; }
};
