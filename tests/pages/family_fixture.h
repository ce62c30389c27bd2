#pragma once

// The Family and Models pages over a signed-in desktop state against the scripted server, with their own
// bridge, in a themed window like the dashboard's column. Toasts are what the bridge says.

#include "app/core/bridge/shell_bridge.h"
#include "app/core/hub_client.h"
#include "app/shell/controls/press.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/glass/glass_paint.h"
#include "support/picture_checks.h"
#include "support/view_check.h"
#include "windows/window_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QVBoxLayout>
#include <functional>

namespace oru::test {

class FamilyPagesTest : public DesktopTest {
protected:
    void SetUp() override
    {
        toDashboard();
        hub = std::make_unique<HubClient>(nullptr);
        bridge = std::make_unique<ShellBridge>(*state, *hub);
        QObject::connect(bridge.get(), &ShellBridge::said, [this](const QString& text) { toasts << text; });
    }

    void TearDown() override
    {
        // Dialogs left open answer their waiting callers before the window goes.
        window.reset();
        settle();
        bridge.reset();
    }

public:
    // Shows `page` in a dashboard-like column of a light or dark window.
    template <typename P> P* show(P* page, bool dark = false)
    {
        window.reset();
        settle();
        win = std::make_unique<KitWindow>(dark);
        win->env->setReduceMotion(true);
        win->layout->setContentsMargins(0, 0, 0, 0);
        auto* glass = new FakeDesktopGlass(dark);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(page);
        layout->addStretch();
        auto* paint = new GlassPaint(column);
        auto* glassLayout = new QVBoxLayout(glass);
        glassLayout->setContentsMargins(0, 0, 0, 0);
        glassLayout->addWidget(paint);
        win->put(glass);
        win->window->resize(460, 640);
        win->show();
        window = std::move(win->window);
        return page;
    }

    // Saves the window (grown to its content) as <name>-light/-dark.png.
    QString png(const QString& name, bool dark)
    {
        settle();
        const int height = std::max(window->heightForWidth(460), window->sizeHint().height());
        window->resize(460, std::max(height, 360));
        settle();
        return viewPng(window.get(), name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }

    void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    bool until(const std::function<bool()>& done) { return drive(done, std::chrono::milliseconds(50)); }

    // The texts shown under the window now.
    QStringList texts() const { return shownTexts(window.get()); }
    bool showsText(const QString& text) const { return texts().contains(text); }

    GlassModal* dialog() const { return window ? GlassModal::topIn(window.get()) : nullptr; }
    // Presses a button of the open dialog by its label.
    bool answerDialog(const QString& label)
    {
        GlassModal* modal = dialog();
        if (!modal)
            return false;
        auto* button = findByName<Press>(modal, label);
        if (!button)
            return false;
        button->activate();
        return true;
    }

    void script(const std::string& method, const std::string& path, int status, const Value& body)
    {
        http.on(method, "/v1" + path, ScriptedAnswer::json(status, body.dump()));
    }

    static std::string pngBytes(QColor color = QColor(0x4B, 0x6B, 0x5A), QSize size = QSize(8, 8))
    {
        return onePng(size, color).toStdString();
    }
    void photo(const std::string& path, std::string bytes, int status = 200)
    {
        ScriptedAnswer answer;
        answer.status = status;
        answer.body = std::move(bytes);
        answer.contentType = "image/png";
        http.on("GET", path, answer);
    }

    std::unique_ptr<HubClient> hub;
    std::vector<const QObject*> pictureHosts() const override { return {bridge.get()}; }
    std::unique_ptr<ShellBridge> bridge;
    std::unique_ptr<KitWindow> win;
    std::unique_ptr<QWidget> window;
    QStringList toasts;
};

} // namespace oru::test
