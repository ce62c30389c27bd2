#pragma once

#include "glass_window.h"

namespace oru::host {

// The main window. Closing it only hides it, and the host tells the main engine; it is never destroyed.
class MainWindow : public GlassWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

signals:
    // Closed by the user (now hidden) or minimised.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// A pop-out window of one kind. Closing it really closes it; the host then tears its engine down.
class PopoutWindow : public GlassWindow {
    Q_OBJECT
public:
    explicit PopoutWindow(QString kind, QWidget* parent = nullptr);
    QString kind() const { return m_kind; }

signals:
    void closing(const QString& kind);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_kind;
};

// The quick menu's panel: a frameless tool window that does not take the application's place in front.
class QuickPanel : public GlassWindow {
    Q_OBJECT
public:
    explicit QuickPanel(QWidget* parent = nullptr);

signals:
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace oru::host
