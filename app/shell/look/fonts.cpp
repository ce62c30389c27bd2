#include "fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <fontconfig/fontconfig.h>

namespace oru {

namespace {

struct BundledFonts {
    QList<int> ids;
    QStringList families;
};

// The font's bytes where the library keeps them (a font barely compresses, so the resource holds it as it
// is): the database reads the few tables it needs in place, instead of a copy of the whole file made on every
// start.
QByteArray fontBytes(const QString& path)
{
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
    return resource.uncompressedData();
}

BundledFonts registerAll()
{
    BundledFonts fonts;
    for (const char* folder : {":/assets/fonts/fraunces", ":/assets/fonts/inter"}) {
        const QDir dir(QString::fromLatin1(folder));
        for (const QString& file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
            const QByteArray bytes = fontBytes(dir.filePath(file));
            const int id = bytes.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(bytes);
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
// never changed after; it holds nothing of any engine. A second thread asking while the first registers
// waits for it.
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

void readSystemFontConfiguration()
{
    FcInit();
}

} // namespace oru
