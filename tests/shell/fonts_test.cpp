#include "app/shell/look/fonts.h"
#include "shell/kit_fixture.h"

#include <QFontDatabase>
#include <QLabel>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using oru::test::KitWindow;

// Every window (main, quick menu, each pop-out) gets a theme of its own. The bundled fonts are registered
// once for the whole process: windows opened and closed later, in either appearance, neither add fonts nor
// get new ids for the same files.
TEST(BundledFonts, WindowsAndThemesRegisterNothingAfterTheFirst)
{
    const QList<int> ids = oru::bundledFontIds();
    ASSERT_FALSE(ids.isEmpty()) << "the bundled fonts are in the resources";
    const QStringList families = oru::registerBundledFonts();
    EXPECT_TRUE(families.contains(QString::fromLatin1(oru::kSerifFamily)));
    EXPECT_TRUE(families.contains(QString::fromLatin1(oru::kSansFamily)));
    const int last = *std::max_element(ids.begin(), ids.end());
    const qsizetype familyCount = QFontDatabase::families().size();

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<KitWindow>> windows;
        for (const bool dark : {false, true}) {
            auto window = std::make_unique<KitWindow>(dark);
            window->put(new QLabel(QStringLiteral("Oru Server")));
            window->show();
            window->theme->setForced(dark ? oru::Brightness::Light : oru::Brightness::Dark);
            windows.push_back(std::move(window));
        }
    }

    EXPECT_EQ(oru::bundledFontIds(), ids);
    EXPECT_EQ(oru::registerBundledFonts(), families);
    EXPECT_EQ(QFontDatabase::families().size(), familyCount);
    // Nothing registered any font after ours: a second registration of a file would take the next id.
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(last + 1).isEmpty());
}

} // namespace
