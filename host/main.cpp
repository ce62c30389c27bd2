#include "app/entry.h"
#include "app/shell/fonts.h"
#include "engine/engine_context.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oru Server"));
    QApplication::setQuitOnLastWindowClosed(false);
    oru::registerBundledFonts();

    oru::EngineContext mainEngine(QStringLiteral("main"));
    const oru::EntryPointTable entries = oru::appEntryPoints();
    entries.run(QString(), mainEngine);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Oru Server"));
    window.setFixedSize(440, 580);
    if (QWidget* view = mainEngine.rootView())
        window.setCentralWidget(view);
    window.show();
    return app.exec();
}
