#pragma once

#include <functional>

class QAbstractButton;

namespace oru {

// A check box whose owner decides: any change (pointer, keys, an assistive tool's toggle) is put back at once
// and handed to `ask` as the wanted value; the owner shows its answer with setChecked. `decided` tells the
// owner's current value, so the owner's own setChecked is not taken for a request.
void askOnToggle(QAbstractButton* box, std::function<bool()> decided, std::function<void(bool)> ask);

} // namespace oru
