#pragma once

#include "app/shell/controls/press.h"

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <optional>

namespace oru {

class OruText;
class OruSpinner;

// The building blocks the main window's views share.

// The app icon over a serif title and an optional subtitle, all centred.
class Hero : public QWidget {
    Q_OBJECT
public:
    explicit Hero(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
                  QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setSubtitle(const std::optional<QString>& subtitle);
    OruText* titleText() const { return m_title; }
    OruText* subtitleText() const { return m_subtitle; }

private:
    OruText* m_title;
    OruText* m_subtitle;
};

// "Password" over a single-line hidden field. Return submits; every change is reported.
class PasswordField : public QWidget {
    Q_OBJECT
public:
    PasswordField(std::function<void()> onSubmit, std::function<void(const QString&)> onChanged,
                  QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    void clear() { m_edit->clear(); }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restyle();

    QLineEdit* m_edit;
    bool m_focusedOnce = false;
};

// The full-width accent button of the main window's views. Busy: a spinner instead of the label, taps
// ignored, full opacity. Without an action: half opacity.
class WideButton : public Press {
    Q_OBJECT
public:
    explicit WideButton(const QString& label, QWidget* parent = nullptr);
    void setAction(std::function<void()> onTap);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

private:
    void refresh();

    std::function<void()> m_action;
    bool m_busy = false;
    OruText* m_text;
    OruSpinner* m_spinner;
};

// A centred text link. Without an action it does nothing.
class TextLink : public Press {
    Q_OBJECT
public:
    explicit TextLink(const QString& label, QWidget* parent = nullptr);
};

// The tile at the foot of the signed-out views: Oru keeps running while you are away.
class StillRunning : public QWidget {
    Q_OBJECT
public:
    explicit StillRunning(QWidget* parent = nullptr);
};

// A centred line of 12.5 in the theme's error colour (or Look's danger), hidden while there is no error.
class WindowErrorLine : public QWidget {
    Q_OBJECT
public:
    explicit WindowErrorLine(bool themeError = true, QWidget* parent = nullptr);
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const { return m_error; }
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void recolor();

    bool m_themeError;
    OruText* m_text;
    std::optional<QString> m_error;
};

// Adds one part of free space above `group` and two below, placing it a third of the way down.
void placeAThirdDown(QWidget* view, QWidget* group);

} // namespace oru
