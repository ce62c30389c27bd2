#pragma once

#include "app/core/legal_docs.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace oru {

class Opener;

// The card of the legal text dialog: the title with a close button over one scrolling column (version
// line, status note, at-a-glance columns, the body). At most 640 by 720.
class LegalTextCard : public QWidget {
    Q_OBJECT
public:
    LegalTextCard(const LegalDoc& doc, Opener& opener, QWidget* parent = nullptr);

    QSize sizeHint() const override;

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Shows one whole legal document in a modal dialog over the window of `context`; completes when it closes.
// The dialog closes by itself when `context` goes away, so its links never reach a gone opener.
QCoro::Task<> showLegalText(QWidget* context, LegalDoc doc, Opener& opener);

} // namespace oru
