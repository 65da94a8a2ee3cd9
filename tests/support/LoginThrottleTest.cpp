#include "support/LoginThrottle.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

class LoginThrottleTest : public ::testing::Test {
protected:
    SettableClock clock{QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))};
    LoginThrottle throttle{clock};
    const QString guesser = QStringLiteral("192.0.2.7");
    const QString other = QStringLiteral("192.0.2.8");
};

TEST_F(LoginThrottleTest, DelayDoublesFromTheThirdFailureUpToThirtySecondsForThatAddressOnly) {
    // Failures one second apart: the delay counts from the last one.
    const qint64 expectedSeconds[] = {0, 0, 2, 4, 8, 16, 30, 30, 30};
    int n = 0;
    for (const qint64 seconds : expectedSeconds) {
        SCOPED_TRACE(++n);
        EXPECT_EQ(throttle.failed(guesser), n == 3) << "told once, when slowing starts";
        EXPECT_EQ(throttle.delayFor(guesser), milliseconds(seconds * 1000));
        EXPECT_EQ(throttle.delayFor(other), milliseconds(0));
        clock.advanceSeconds(1);
    }
    EXPECT_EQ(throttle.delayFor(guesser), milliseconds(29000));
}

TEST_F(LoginThrottleTest, AddressIsForgottenAMinuteAfterItsLastFailureOrWhenItLogsIn) {
    for (int i = 0; i < 4; ++i)
        throttle.failed(guesser);
    clock.advanceSeconds(59);
    EXPECT_EQ(throttle.delayFor(guesser), milliseconds(0)) << "its 4 s have passed";
    throttle.failed(guesser);
    EXPECT_EQ(throttle.delayFor(guesser), milliseconds(8000)) << "still counted within the minute";
    clock.advanceSeconds(60);
    EXPECT_FALSE(throttle.failed(guesser));
    EXPECT_EQ(throttle.delayFor(guesser), milliseconds(0)) << "counting starts again";

    throttle.failed(other);
    throttle.failed(other);
    EXPECT_TRUE(throttle.failed(other));
    throttle.succeeded(other);
    EXPECT_EQ(throttle.delayFor(other), milliseconds(0));
    EXPECT_FALSE(throttle.failed(other));
}

} // namespace
