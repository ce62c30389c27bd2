#include "fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace oru {

namespace {

struct BundledFonts {
    QList<int> ids;
    QStringList families;
};

BundledFonts registerAll()
{
    BundledFonts fonts;
    for (const char* folder : {":/assets/fonts/fraunces", ":/assets/fonts/inter"}) {
        const QDir dir(QString::fromLatin1(folder));
        for (const QString& file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
            if (id < 0)
                continue;
            fonts.ids << id;
            for (const QString& family : QFontDatabase::applicationFontFamilies(id))
                if (!fonts.families.contains(family))
                    fonts.families << family;
        }
    }
    return fonts;
}

// The font database is one per process and Qt 6.4 takes a file registered twice as a new font (a new id
// and its whole size again), so every window's theme registering them cost 2 MB that never came back. The
// registration is therefore process-wide too: made once, under the guard of a function-local static, and
// never changed after; it holds nothing of any engine.
const BundledFonts& bundled()
{
    static const BundledFonts fonts = registerAll();
    return fonts;
}

} // namespace

QStringList registerBundledFonts()
{
    // Without a GUI application the database refuses fonts: nothing is kept, so a later call still registers.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    return bundled().families;
}

QList<int> bundledFontIds()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    return bundled().ids;
}

} // namespace oru
