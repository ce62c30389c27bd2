/*
 * Three kinds of glass window turn raw Qt events into signals for the host and hold no host logic
 * of their own. The main window hides instead of closing and reports both a close and a minimise
 * through one signal. A pop-out accepts its close and then names its kind, so that the receiver
 * can find the matching window and engine.
 */
#include "main_window.h"

#include "window_geometry.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace oru::host {

MainWindow::MainWindow(QWidget* parent) : GlassWindow(Shape::Window, parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Oru Server"));
    setAccessibleName(QStringLiteral("Oru Server"));
    // The user never resizes it: the size follows the window phase.
    setFixedSize(kMainWidth, phaseContentHeight(QStringLiteral("signin")));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
    emit closedByUser();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Other state changes arrive here too. Comparing with the old state reports the step into
        // minimised once, not a further change made while already minimised.
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (!(change->oldState() & Qt::WindowMinimized))
            emit closedByUser();
    }
    GlassWindow::changeEvent(event);
}

PopoutWindow::PopoutWindow(QString kind, QWidget* parent)
    // Close button only: no minimise or maximise, and the size is fixed.
    : GlassWindow(Shape::Window, parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      m_kind(std::move(kind))
{
    // Reads m_kind, as kind has been moved from by now. A kind other than "activity" gets the
    // second title.
    const QString title =
        m_kind == QLatin1String("activity") ? QStringLiteral("Activity") : QStringLiteral("Troubleshooting");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedSize(kPopoutWidth, kPopoutHeight);
}

void PopoutWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // A directly connected receiver runs inside this handler, so it must not delete the window
    // outright.
    emit closing(m_kind);
}

QuickPanel::QuickPanel(QWidget* parent)
    : GlassWindow(Shape::QuickMenu, parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAccessibleName(QStringLiteral("Oru Server menu"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void QuickPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    GlassWindow::keyPressEvent(event);
}

} // namespace oru::host
