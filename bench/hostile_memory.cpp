// What hostile answers cost in memory: sign-in pictures, Nook icons and their version changes, wide JSON
// answers, and a large unsigned body sent to the stand-in. Prints the resident growth of each, measured in
// this process (run it from a Release tree, or with ASAN_OPTIONS=quarantine_size_mb=0 in a sanitizer tree).
// "as before" rows repeat the old handling (full-size decoding, bytes kept, JSON parsed whole) for
// comparison. Pictures that lie or cost more than they weigh are timed one by one, then as the login picture
// of 31 accounts on a shown sign-in row, and a decoder is let go while it is busy (what a quit waits for).

#include "app/client/account_records.h"
#include "app/core/picture.h"
#include "app/core/picture_worker/decode.h"
#include "app/shell/cards/account_chip.h"
#include "app/shell/controls/avatar.h"
#include "engine/value.h"
#include "standin/standin_server.h"
#include "tests/support/hostile_pictures.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

// Resets the peak so the next reading of VmHWM covers only what follows.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double cpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Span {
    long startKb = statusKb("VmRSS");
    double startCpu = cpuSeconds();
    Span() { resetPeak(); }
    void report(const char* what) const
    {
        std::printf("%-58s kept %+8.1f MB  peak %+8.1f MB  cpu %6.2f s\n", what,
                    (statusKb("VmRSS") - startKb) / 1024.0, (statusKb("VmHWM") - startKb) / 1024.0,
                    cpuSeconds() - startCpu);
        std::fflush(stdout);
    }
};

QByteArray pngOf(int side, QRgb color)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// 31 chips with one picture each on a shown row: the time until the row is on screen, and until the last
// picture is read (an ordinary one after them, so every other has been read by then).
void signInRow(const char* what, const QByteArray& bytes)
{
    const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    const QString last =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(40, 0xFF00FF00).toBase64());
    Span span;
    QElapsedTimer wall;
    wall.start();
    auto row = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(row.get());
    oru::AccountChip* lastChip = nullptr;
    for (int i = 0; i < 32; ++i) {
        oru::LoginUser user;
        user.id = QStringLiteral("u%1").arg(i);
        user.name = QStringLiteral("Person %1").arg(i);
        user.loginAvatar = i == 31 ? last : url;
        lastChip = new oru::AccountChip(user, false, [] {});
        layout->addWidget(lastChip);
    }
    row->show();
    QCoreApplication::processEvents();
    const qint64 shown = wall.elapsed();
    auto* avatar = lastChip->findChild<oru::Avatar*>();
    if (!QTest::qWaitFor([&] { return avatar->hasImage(); }, 120000))
        std::printf("  the last picture never came\n");
    std::printf("  shown after %lld ms, every picture read after %lld ms\n", shown, wall.elapsed());
    span.report(what);
}

void hostilePictures()
{
    for (const auto& [what, bytes] : oru::test::hostilePictureSet()) {
        Span span;
        QElapsedTimer wall;
        wall.start();
        const auto image = oru::decodePicture(bytes, 168, 2048);
        const QSize size = image ? image->size() : QSize();
        std::printf("  %lld ms wall, kept %dx%d, file %lld KB\n", wall.elapsed(), size.width(), size.height(),
                    bytes.size() / 1024);
        span.report(what);
    }
    // The largest pictures still read whole, for comparison.
    const QByteArray largest = pngOf(2048, 0xFFB2542A);
    {
        Span span;
        oru::decodePicture(largest, 168, 4096);
        span.report("a PNG of 2048x2048, the most pixels read whole");
    }
    for (const auto& [what, bytes] : oru::test::hostilePictureSet())
        signInRow((std::string("31 sign-in chips: ") + what).c_str(), bytes);
    signInRow("31 sign-in chips: a PNG of 512x512", pngOf(512, 0xFFB2542A));

    // What a quit waits for while a decoder is busy: the picture in hand, never those still queued.
    auto decoder = std::make_unique<oru::PictureDecoder>();
    std::vector<QCoro::Task<std::optional<QImage>>> asked;
    for (int i = 0; i < 80; ++i)
        asked.push_back(decoder->decode(largest, 168, 4096));
    QTest::qWait(50);
    QElapsedTimer wall;
    wall.start();
    decoder.reset();
    std::printf("%-58s %lld ms\n", "a busy decoder let go with 80 PNGs of 2048x2048 asked", wall.elapsed());
    QTest::qWait(50); // the askers hear back
}

void wideKeys()
{
    std::string text = "{";
    for (int i = 0; i < 199'999; ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    text += "}";
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    QElapsedTimer wall;
    wall.start();
    Span span;
    const auto parsed = oru::parseJson(bytes);
    std::printf("  %lld ms wall, %zu keys, %lld KB\n", wall.elapsed(), parsed ? parsed->size() : 0,
                bytes.size() / 1024);
    span.report("one map of 199,999 distinct short keys");
}

void loginPictures()
{
    const QByteArray png = pngOf(4096, 0xFFB2542A);
    {
        Span span;
        std::vector<QImage> kept;
        for (int i = 0; i < 31; ++i)
            kept.push_back(QImage::fromData(png));
        span.report("  as before: 31 pictures decoded at full size");
    }
}

void nookIcons()
{
    std::vector<QByteArray> first;
    std::vector<QByteArray> second;
    for (int i = 0; i < 80; ++i) {
        first.push_back(pngOf(2048, 0xFF000000u | QRgb(i * 3000)));
        second.push_back(pngOf(2048, 0xFF800000u | QRgb(i * 3000)));
    }
    {
        oru::PictureCache cache(16 * 1024 * 1024);
        Span span;
        for (int i = 0; i < 80; ++i)
            cache.insert(QStringLiteral("n%1@1").arg(i),
                         oru::decodePicture(first[i], 168, 2048).value_or(QImage()));
        span.report("80 Nook icons of 2048x2048");
        Span change;
        for (int i = 0; i < 80; ++i)
            cache.insert(QStringLiteral("n%1@2").arg(i),
                         oru::decodePicture(second[i], 168, 2048).value_or(QImage()));
        change.report("  and a version change of each");
    }
    {
        QHash<QString, QByteArray> bytes;
        QHash<QString, QImage> images;
        Span span;
        for (int i = 0; i < 80; ++i) {
            bytes.insert(QStringLiteral("n%1@1").arg(i), QByteArray(first[i].constData(), first[i].size()));
            images.insert(QStringLiteral("n%1@1").arg(i),
                          oru::decodePicture(first[i], 0, 2048).value_or(QImage()));
        }
        span.report("  as before: 80 icons, bytes and full size kept");
    }
}

void wideJson()
{
    std::string text = "[";
    for (int i = 0; text.size() < 8u * 1024 * 1024 - 3; ++i)
        text += i ? ",[]" : "[]";
    text += "]";
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    {
        Span span;
        for (int read = 0; read < 10; ++read) {
            const auto parsed = oru::parseJson(bytes);
            if (parsed)
                std::printf("unexpectedly parsed\n");
        }
        span.report("10 reads of 8 MB of [] (all ten)");
    }
    {
        Span span;
        const oru::Value parsed = oru::Value::parse(text, nullptr, false);
        span.report("  as before: one such read parsed whole");
    }
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the head and as much of the body as the server takes, then reads the status line.
std::string sendLargeBody(int port, const std::string& head, std::size_t bodyBytes)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return "no connection";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(64 * 1024, '[');
    std::string piece;
    for (std::size_t i = 0; i < chunk.size() / 3; ++i)
        piece += "[],";
    std::size_t sent = 0;
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    while (sent < bodyBytes) {
        const ssize_t n = ::send(fd, piece.data(), std::min(piece.size(), bodyBytes - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    char answer[256] = {};
    const ssize_t got = ::recv(fd, answer, sizeof answer - 1, 0);
    ::close(fd);
    const std::string line(answer, got > 0 ? std::size_t(got) : 0);
    return line.substr(0, line.find('\r')) + " after " + std::to_string(sent / (1024 * 1024)) + " MB sent";
}

void standinBody()
{
    QTemporaryDir home;
    oru::standin::StandinOptions options;
    options.home = home.path().toStdString();
    options.port = 0;
    for (int port = 47200; port < 47300 && options.port == 0; ++port) {
        const int probe = connectTo(port);
        if (probe < 0)
            options.port = port;
        else
            ::close(probe);
    }
    options.profile = "household";
    oru::standin::StandinServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::printf("stand-in did not start: %s\n", error.c_str());
        return;
    }
    const std::size_t body = 60u * 1000 * 1000;
    const std::string head = "POST /v1/admin/model/set HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "application/json\r\nContent-Length: " +
                             std::to_string(body) + "\r\n\r\n";
    Span span;
    const std::string answer = sendLargeBody(server.port(), head, body);
    span.report("stand-in: a 60 MB body of [] without a sign-in");
    std::printf("  answered: %s\n", answer.c_str());

    // Signed in, the body is read whole, then refused by its count of values without being parsed.
    const std::string login = R"({"user_id":"u-ada","password":")" + options.adminPassword + R"("})";
    const std::string loginRequest = "POST /v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                     "application/json\r\nContent-Length: " +
                                     std::to_string(login.size()) + "\r\n\r\n" + login;
    std::string token;
    if (const int fd = connectTo(server.port()); fd >= 0) {
        ::send(fd, loginRequest.data(), loginRequest.size(), MSG_NOSIGNAL);
        char reply[4096] = {};
        const ssize_t got = ::recv(fd, reply, sizeof reply - 1, MSG_WAITALL);
        ::close(fd);
        const std::string text(reply, got > 0 ? std::size_t(got) : 0);
        const auto at = text.find("\"token\":\"");
        if (at != std::string::npos)
            token = text.substr(at + 9, text.find('"', at + 9) - at - 9);
    }
    const std::string signedHead =
        "POST /v1/admin/model/set HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
    Span signedSpan;
    const std::string signedAnswer = sendLargeBody(server.port(), signedHead, body);
    signedSpan.report("stand-in: the same body signed in");
    std::printf("  answered: %s\n", signedAnswer.c_str());
    server.stop();
}

} // namespace

// One picture per process, for figures that the pictures made before don't blur (run each under
// /usr/bin/time -v against "none"):
//   oru_hostile_memory write DIR          the hostile pictures as files 0..n in DIR
//   oru_hostile_memory decode FILE        one decode, as a member photo is decoded
//   oru_hostile_memory chips FILE         31 sign-in chips with it as login picture, shown until all are read
//   oru_hostile_memory none               the baseline
int onePicture(const QStringList& args)
{
    if (args.size() < 2)
        return 0;
    if (args[0] == QLatin1String("write")) {
        using namespace oru::test;
        auto pictures = hostilePictureSet();
        // And the costliest each limit still lets through.
        pictures.emplace_back("a PNG of 2048 x 2048",
                              encodedPicture(filledPicture(QSize(2048, 2048)), "PNG"));
        pictures.emplace_back("a JPEG of 4096 x 4096",
                              encodedPicture(filledPicture(QSize(4096, 4096)), "JPEG"));
        pictures.emplace_back("a 16-bit PNG of 1024 x 1024",
                              encodedPicture(filledPicture(QSize(1024, 1024), QImage::Format_RGBA64), "PNG"));
        pictures.emplace_back("a progressive JPEG of 2048 x 2048",
                              encodedPicture(filledPicture(QSize(2048, 2048)), "JPEG", true));
        pictures.emplace_back("a PNG of 512 x 512", encodedPicture(filledPicture(QSize(512, 512)), "PNG"));
        int i = 0;
        for (const auto& [what, bytes] : pictures) {
            QFile file(args[1] + QStringLiteral("/%1").arg(i++));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
            std::printf("%d %s\n", i - 1, what);
        }
        return 0;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    QElapsedTimer wall;
    wall.start();
    const double cpu = cpuSeconds();
    if (args[0] == QLatin1String("decode")) {
        const auto image = oru::decodePicture(bytes, 102, oru::Avatar::kMaxImageSide);
        std::printf("decoded %dx%d in %lld ms wall, %.3f s cpu\n", image ? image->width() : 0,
                    image ? image->height() : 0, wall.elapsed(), cpuSeconds() - cpu);
    } else if (args[0] == QLatin1String("chips")) {
        signInRow("31 sign-in chips", bytes);
    }
    return 0;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        return onePicture(app.arguments().mid(1));
    hostilePictures();
    wideKeys();
    loginPictures();
    nookIcons();
    wideJson();
    standinBody();
    return 0;
}
