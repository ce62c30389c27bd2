#include "fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace oru {

QStringList registerBundledFonts()
{
    QStringList families;
    for (const char* folder : {":/assets/fonts/fraunces", ":/assets/fonts/inter"}) {
        const QDir dir(QString::fromLatin1(folder));
        for (const QString& file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
            // The database hands back the same id for a file it already knows.
            const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
            if (id < 0)
                continue;
            for (const QString& family : QFontDatabase::applicationFontFamilies(id))
                if (!families.contains(family))
                    families << family;
        }
    }
    return families;
}

} // namespace oru
