/*
 * Exercises an engine context as the owner of what one engine has: services by type, a root view,
 * a channel end and child objects. The view tests paint real widgets and watch firstFrame and
 * viewDrawn, which must each come once. Reports may arrive through the Qt event loop, so these
 * tests wait on a signal spy. The rest cover teardown order, the error for a missing service and
 * starting an engine through a table of named functions.
 */
#include "engine/engine_context.h"
#include "engine/entry_points.h"
#include "support/test_env.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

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
    // Run pending events so that a second report still in the queue would be counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
}

// A view added to a shown root is shown a turn of the loop later; the root's paints before that are empty.
TEST(EngineContext, ViewDrawnIsReportedOnceAtTheFirstPaintWithThePlacedViewShown)
{
    struct Case {
        const char* label;
        bool namesTheView;
    };
    for (const Case c : {Case{"the view named", true}, Case{"no view named", false}}) {
        SCOPED_TRACE(c.label);
        oru::EngineContext engine(QStringLiteral("popout:activity"));
        auto* root = new QWidget;
        engine.setRootView(root);
        QSignalSpy drawn(&engine, &oru::EngineContext::viewDrawn);
        root->show();
        root->repaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(drawn.count(), 0) << "an empty root is no view";

        auto* view = new QLabel(QStringLiteral("hello"), root);
        view->hide(); // placed, but not shown yet
        // With a null view the engine has nothing whose visibility it could check, so the next
        // paint of the root counts as drawn. With a named one the report waits until that view is
        // shown.
        engine.markViewPlaced(c.namesTheView ? view : nullptr);
        root->repaint();
        if (c.namesTheView) {
            QCoreApplication::processEvents();
            EXPECT_EQ(drawn.count(), 0) << "the named view is not shown yet";
        } else {
            ASSERT_TRUE(drawn.wait(5000)) << "without a named view, placed is enough";
        }

        view->show();
        root->repaint();
        // The count is tested first because the signal may already be in: without a named view it
        // came in the branch above, and a bare wait() would then run to its limit.
        ASSERT_TRUE(drawn.count() == 1 || drawn.wait(5000));
        EXPECT_TRUE(engine.hasDrawnView());
        root->repaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(drawn.count(), 1);
    }
}

TEST(EngineContext, AnOpaqueViewThatCoversTheRootIsDrawnWithoutTheRoot)
{
    oru::EngineContext engine(QStringLiteral("quick"));
    auto* root = new QWidget;
    root->resize(200, 100);
    engine.setRootView(root);
    auto* view = new QLabel(QStringLiteral("hello"), root);
    // An opaque child over the whole root lets Qt leave out the root's own paint. The report must
    // therefore also come from a paint of the view itself.
    view->setAutoFillBackground(true);
    view->setGeometry(root->rect());
    root->show();
    root->repaint();
    QCoreApplication::processEvents();
    QSignalSpy drawn(&engine, &oru::EngineContext::viewDrawn);
    engine.markViewPlaced(view);
    view->repaint();
    ASSERT_TRUE(drawn.wait(5000));
    EXPECT_EQ(drawn.count(), 1);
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
    // The pointer is moved in so that the engine holds the last strong reference; a copy kept here
    // would stop weak from expiring.
    engine->setService(std::move(service));

    engine->shutdown();
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(child.isNull());
    EXPECT_TRUE(channel.isNull());
    EXPECT_TRUE(weak.expired());
    // The test owns the host end, which survives the shutdown and must learn that its peer is
    // gone.
    EXPECT_FALSE(hostEnd->isConnected());
}

// A service that notes when it goes, and whether the service it was made from was still there.
template <int N> struct Noted {
    std::vector<std::string>* gone;
    oru::EngineContext* engine;
    std::function<bool()> sourceThere;
    ~Noted()
    {
        // This runs while the engine is shutting down, so sourceThere calls service() in the
        // middle of the teardown. The lookup has to work then and give null for a service already
        // dropped.
        gone->push_back(std::to_string(N) +
                        (sourceThere && !sourceThere() ? " (its source already gone)" : ""));
    }
};

TEST(EngineContext, ServicesGoInTheReverseOrderOfRegistration)
{
    // Declared before the engines because the services write to it from their destructors, the
    // last one when other goes at the end of the test.
    std::vector<std::string> gone;
    auto engine = std::make_unique<oru::EngineContext>(QStringLiteral("main"));
    oru::EngineContext* e = engine.get();
    // Types registered in an order unlike their names, so no sorted container passes by luck.
    engine->setService(std::make_shared<Noted<3>>(&gone, e, std::function<bool()>{}));
    engine->setService(std::make_shared<Noted<1>>(&gone, e, [e] { return e->service<Noted<3>>(); }));
    // Registered as 3, 1, 2, with 1 asking for 3 and 2 asking for 1, so the list must read 2, 1, 3
    // with no note of a missing source.
    engine->setService(std::make_shared<Noted<2>>(&gone, e, [e] { return e->service<Noted<1>>(); }));
    engine->shutdown();
    EXPECT_EQ(gone, (std::vector<std::string>{"2", "1", "3"})) << "each went while its source was there";

    // Registering a type again lets the earlier one go at once.
    gone.clear();
    oru::EngineContext other(QStringLiteral("main"));
    other.setService(std::make_shared<Noted<1>>(&gone, &other, std::function<bool()>{}));
    other.setService(std::make_shared<Noted<1>>(&gone, &other, std::function<bool()>{}));
    EXPECT_EQ(gone, (std::vector<std::string>{"1"}));
}

TEST(EngineContext, RequireNamesTheMissingServiceAndTheEngine)
{
    oru::EngineContext engine(QStringLiteral("popout:activity"));
    engine.setService(std::make_shared<Counter>());
    EXPECT_EQ(&engine.require<Counter>(), engine.service<Counter>());
    try {
        engine.require<QString>();
        ADD_FAILURE() << "a missing service was made up";
    } catch (const std::logic_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("popout:activity"), std::string::npos) << what;
        EXPECT_NE(what.find("QString"), std::string::npos) << what;
    }
}

// Leaves a QString service behind as proof that the function ran on this engine.
void markMain(oru::EngineContext& engine)
{
    engine.setService(std::make_shared<QString>(QStringLiteral("main ran")));
}

TEST(EntryPointTable, EmptyNameRunsMainAndUnknownNamesRunNothing)
{
    oru::EntryPointTable table;
    table.add(QStringLiteral("main"), &markMain);
    oru::EngineContext engine(QStringLiteral("main"));
    // The empty name falls back to the entry added as main; an unknown name must return false
    // instead of falling back too.
    EXPECT_TRUE(table.run(QString(), engine));
    ASSERT_NE(engine.service<QString>(), nullptr);
    EXPECT_FALSE(table.run(QStringLiteral("quickMenuMain"), engine));
}

} // namespace
