#include "engine/engine_context.h"
#include "engine/entry_points.h"

#include "support/test_env.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

struct Counter {
    int value = 0;
};

TEST(EngineContext, ServicesArePerEngine)
{
    oru::EngineContext a(QStringLiteral("main"));
    oru::EngineContext b(QStringLiteral("quick"));
    a.setService(std::make_shared<Counter>());
    a.service<Counter>()->value = 5;
    EXPECT_EQ(a.service<Counter>()->value, 5);
    EXPECT_EQ(b.service<Counter>(), nullptr);
}

TEST(EngineContext, FirstFrameIsReportedOnceAfterTheFirstPaint)
{
    oru::EngineContext engine(QStringLiteral("quick"));
    auto* view = new QLabel(QStringLiteral("hello"));
    engine.setRootView(view);
    QSignalSpy spy(&engine, &oru::EngineContext::firstFrame);
    EXPECT_EQ(spy.count(), 0);
    view->show();
    view->repaint();
    ASSERT_TRUE(spy.wait(5000));
    view->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
}

TEST(EngineContext, ShutdownDestroysWhatTheEngineMade)
{
    auto engine = std::make_unique<oru::EngineContext>(QStringLiteral("popout:activity"));
    auto [hostEnd, engineEnd] = oru::MethodChannel::createPair(QStringLiteral("oru/hub"));
    QPointer<oru::MethodChannel> channel = engineEnd.get();
    engine->attachChannel(std::move(engineEnd));
    QPointer<QWidget> view = new QLabel;
    engine->setRootView(view);
    QPointer<QObject> child = new QObject(engine.get());
    auto service = std::make_shared<Counter>();
    std::weak_ptr<Counter> weak = service;
    engine->setService(std::move(service));

    engine->shutdown();
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(child.isNull());
    EXPECT_TRUE(channel.isNull());
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(hostEnd->isConnected());
}

void markMain(oru::EngineContext& engine)
{
    engine.setService(std::make_shared<QString>(QStringLiteral("main ran")));
}

TEST(EntryPointTable, EmptyNameRunsMainAndUnknownNamesRunNothing)
{
    oru::EntryPointTable table;
    table.add(QStringLiteral("main"), &markMain);
    oru::EngineContext engine(QStringLiteral("main"));
    EXPECT_TRUE(table.run(QString(), engine));
    ASSERT_NE(engine.service<QString>(), nullptr);
    EXPECT_FALSE(table.run(QStringLiteral("quickMenuMain"), engine));
}

} // namespace
