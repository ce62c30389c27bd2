#pragma once

namespace oru {

// Registers how the kit's custom views present themselves to assistive technology (buttons, toggles,
// progress). Safe to call any number of times.
void installKitAccessibility();

} // namespace oru
