/*
 * Writes preferences through one store and reads them back through another on the same file,
 * checking that types, absent keys and removals hold. Both tests work in a TempHome of their own.
 */
#include "app/core/preference_store.h"
#include "support/test_env.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(SettingsPreferenceStore, ValuesSurviveANewStoreOnTheSameFileWithTheirTypes)
{
    oru::test::TempHome home;
    const QString path = oru::SettingsPreferenceStore::defaultPath(home.path());
    {
        // The inner block destroys this store before `again` is made, so the values must come back
        // by way of the file.
        oru::SettingsPreferenceStore store(path);
        store.setValue("oru.desktop.installId", "ins-0123");
        store.setValue("oru.shell.notified", oru::Value::array({"a", "b"}));
        store.setValue("updates.autoInstall", true);
        // Written as a plain 1, this would come back as an integer; is_number_float() below
        // catches that.
        store.setValue("n", 1.0);
    }
    oru::SettingsPreferenceStore again(path);
    EXPECT_EQ(again.text("oru.desktop.installId"), QString("ins-0123"));
    EXPECT_EQ(again.value("oru.shell.notified"), oru::Value::array({"a", "b"}));
    EXPECT_EQ(again.flag("updates.autoInstall"), true);
    EXPECT_TRUE(again.value("n")->is_number_float());
    EXPECT_FALSE(again.value("missing"));
    EXPECT_EQ(again.flag("oru.desktop.installId"), std::nullopt) << "a text is not a flag";

    again.remove("updates.autoInstall");
    // A third store must see the removal while `again` still lives.
    EXPECT_FALSE(oru::SettingsPreferenceStore(path).value("updates.autoInstall"));
}

TEST(SettingsPreferenceStore, KeysAreStoredUnderTheFixedPrefix)
{
    oru::test::TempHome home;
    const QString path = oru::SettingsPreferenceStore::defaultPath(home.path());
    oru::SettingsPreferenceStore(path).setValue("oru.desktop.installId", "ins-x");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("oru.app.oru.desktop.installId"));
    EXPECT_EQ(std::string(oru::SettingsPreferenceStore::kKeyPrefix).size(), 8u);
}

} // namespace
