#include "picture_worker_start.h"

#include "app/core/picture_protocol.h"

#include <QCoreApplication>

namespace oru {

QProcessEnvironment pictureWorkerEnvironment(const QProcessEnvironment& app)
{
    static const char* const kPassed[] = {"QT_PLUGIN_PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "LSAN_OPTIONS",
                                          "UBSAN_OPTIONS"};
    QProcessEnvironment worker;
    for (const char* name : kPassed) {
        const QString key = QString::fromLatin1(name);
        if (app.contains(key))
            worker.insert(key, app.value(key));
    }
    return worker;
}

PipedChildStart startPictureWorker(const QString& program)
{
    // Started from the application's thread, which lasts as long as the app: the worker's parent-death
    // signal follows the thread that started it.
    return startPipedChild(program,
                           {QString::fromLatin1(picture_wire::kParentArgument) +
                            QString::number(QCoreApplication::applicationPid())},
                           pictureWorkerEnvironment(QProcessEnvironment::systemEnvironment()));
}

} // namespace oru
