#pragma once

namespace oru {

// Registers how the kit's custom views present themselves to assistive technology (buttons, toggles,
// progress). Safe to call any number of times.
void installKitAccessibility();

// A widget with this property set to true is presented as a heading.
inline constexpr const char* kHeadingProperty = "oruHeading";

} // namespace oru
