#pragma once

// The settings page over a signed-in bridge against the in-process stand-in, with page hooks that record
// what would have reached the desktop and a save panel that answers what the test chose.

#include "app/core/bridge/refresh.h"
#include "app/pages/platform_hooks.h"
#include "app/pages/settings_page.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/glass_modal.h"
#include "core/bridge_rig.h"
#include "shell/kit_fixture.h"
#include "support/test_env.h"
#include "support/view_check.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace oru::test {

class RecordingHooks : public PlatformHooks {
public:
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget*, QString suggestedName, QString,
                                                           QString) override
    {
        suggested.push_back(suggestedName);
        // A copy: QCoro moves a returned lvalue, which would empty the scripted answer.
        co_return std::optional<QString>(savePath);
    }
    QCoro::Task<bool> showFolder(QString path) override
    {
        shown.push_back(path);
        co_return true;
    }
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened.push_back(url);
        co_return true;
    }

    std::optional<QString> savePath;
    std::vector<QString> suggested;
    std::vector<QString> shown;
    std::vector<QUrl> opened;
};

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.start()) << rig.startError;
        ASSERT_TRUE(rig.signIn());
        auto recording = std::make_unique<RecordingHooks>();
        hooks = recording.get();
        setPlatformHooks(*rig.bridge, std::move(recording));
        QObject::connect(rig.bridge.get(), &ShellBridge::said,
                         [this](const QString& text) { toasts << text; });
    }

    void TearDown() override
    {
        // Open dialogs answer their waiting flows before the window goes.
        if (kit)
            while (GlassModal* modal = GlassModal::topIn(kit->window.get()))
                modal->dismiss();
        kit.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Shows the page and waits for its first load.
    void open(bool dark = false)
    {
        kit = std::make_unique<KitWindow>(dark);
        kit->window->resize(560, 1000);
        // The glass behind the dashboard, as the shell draws it in each theme.
        QPalette back = kit->window->palette();
        back.setColor(QPalette::Window, dark ? QColor(0x24, 0x22, 0x20) : QColor(0xF4, 0xF1, 0xEC));
        kit->window->setPalette(back);
        kit->window->setAutoFillBackground(true);
        page = kit->put(new SettingsPage(*rig.bridge));
        QObject::connect(page, &SettingsPage::settled, [this] { ++settledCount; });
        kit->show();
        // A change redraws the page's rows, and new rows show on the turn after: until then nothing shows.
        ASSERT_TRUE(rig.drive([&] { return settledCount >= 1 && !shownTexts(page).isEmpty(); }));
    }

    bool clearFaults()
    {
        httplib::Client control("127.0.0.1", rig.server->port());
        auto res = control.Delete("/_standin/faults");
        return res && res->status == 200;
    }

    // Making an encrypted backup takes the stand-in real seconds on a busy machine: a generous bound.
    bool waitFor(const std::function<bool()>& done)
    {
        return rig.drive(done, std::chrono::milliseconds(100), 6000);
    }

    bool refresh() { return rig.run(rig.bridge->refresh().refreshExtras()); }

    // Runs `act` and waits until one more of the page's flows has ended.
    bool settleAfter(const std::function<void()>& act)
    {
        const int before = settledCount;
        act();
        return waitFor([&] { return settledCount > before; });
    }

    template <typename W = QWidget> W* named(const QString& name) const { return findByName<W>(page, name); }
    OruSwitch* switchNamed(const QString& name) const { return named<OruSwitch>(name); }

    GlassDialog* dialog()
    {
        if (!rig.drive([&] { return GlassModal::topIn(page) != nullptr; }))
            return nullptr;
        return qobject_cast<GlassDialog*>(GlassModal::topIn(page)->content());
    }
    QString dialogTitle()
    {
        GlassDialog* d = dialog();
        return d ? shownTexts(d).value(0) : QString();
    }

    // Types the password into the export dialog and continues.
    bool enterPassword(const QString& password)
    {
        GlassDialog* d = dialog();
        auto* field = d ? findByName<QLineEdit>(d, QStringLiteral("Password")) : nullptr;
        if (!field)
            return false;
        field->setText(password);
        d->confirmButton()->activate();
        return true;
    }

    QString png(const QString& name) { return viewPng(kit->window.get(), name); }

    BridgeRig rig;
    RecordingHooks* hooks = nullptr;
    std::unique_ptr<KitWindow> kit;
    SettingsPage* page = nullptr;
    int settledCount = 0;
    QStringList toasts;
};

} // namespace oru::test
