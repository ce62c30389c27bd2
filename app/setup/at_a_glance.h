#pragma once

#include "app/core/legal_docs.h"

#include <QWidget>

namespace oru {

// A legal document's "at a glance" columns of bullet points, side by side or stacked. Empty (no size) when
// the document has no columns.
class AtAGlance : public QWidget {
    Q_OBJECT
public:
    AtAGlance(const LegalDoc& doc, bool sideBySide, QWidget* parent = nullptr);
    bool sideBySide() const { return m_sideBySide; }

private:
    bool m_sideBySide;
};

} // namespace oru
