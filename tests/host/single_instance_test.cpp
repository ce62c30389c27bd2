#include "host/single_instance.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using oru::host::SingleInstance;

TEST(SingleInstance, SecondLaunchAsksTheFirstToShowAndStepsBack)
{
    oru::test::TempHome home;
    const QString path = SingleInstance::socketPathFor(home.path(), home.path());
    SingleInstance first(path);
    ASSERT_EQ(oru::test::await(first.claim()), true);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(path);
    EXPECT_EQ(oru::test::await(second.claim()), false);
    EXPECT_TRUE(shown.count() == 1 || shown.wait(5000));
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceDoesNotBlockTheNextOne)
{
    oru::test::TempHome home;
    const QString path = SingleInstance::socketPathFor(home.path(), home.path());
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance next(path);
    EXPECT_EQ(oru::test::await(next.claim()), true);
}

TEST(SingleInstance, EachHomeHasItsOwnInstance)
{
    EXPECT_NE(SingleInstance::socketPathFor("/run/user/1", "/home/a"),
              SingleInstance::socketPathFor("/run/user/1", "/home/b"));
}

} // namespace
