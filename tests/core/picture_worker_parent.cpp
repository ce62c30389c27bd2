// The app's side of the picture worker on its own, for the tests only: starts the worker named on its command
// line as the app does, has it decode one picture, so it is ready, then prints the worker's process id and
// waits to be ended.

#include "app/core/picture_workers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    oru::PictureWorkers& workers = oru::PictureWorkers::instance();
    oru::PictureWorkerSettings settings = workers.settings();
    settings.program = QString::fromLocal8Bit(argv[1]);
    settings.idleEnd = std::chrono::hours(1); // the worker waits with the app for the test
    workers.setSettings(settings);

    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(picture);
    oru::picture_wire::Request request;
    request.maxSide = 64;
    request.maxPixels = 64 * 64;
    workers.ask(&app, png, request, [&workers](const oru::PictureWorkers::Result& result) {
        std::printf("%lld\n", result.image ? static_cast<long long>(workers.workerPid()) : 0LL);
        std::fflush(stdout);
    });
    return app.exec();
}
