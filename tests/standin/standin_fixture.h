/*
 * Gives a test a running server and a client bound to its port. A test calls start() first, since
 * both pointers are null until then. restart() builds the pair again from the options start()
 * filled in.
 */
#pragma once

// An in-process stand-in on a free port with its own temporary HOME.

#include "standin/standin_server.h"
#include "standin_client.h"
#include "support/test_env.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace oru::test {

inline constexpr const char* kAdminPassword = "oru-household";

class StandinFixture : public ::testing::Test {
protected:
    void start(const std::string& profile, const std::function<void(standin::StandinOptions&)>& tweak = {})
    {
        options.home = home.path().toStdString();
        options.port = freePort();
        options.profile = profile;
        options.control = true;
        options.joinDelay = std::chrono::milliseconds(0);
        options.pullDuration = std::chrono::milliseconds(300);
        options.adminPassword = kAdminPassword;
        // Runs after the defaults above, so a test can override any of them.
        if (tweak)
            tweak(options);
        server = std::make_unique<standin::StandinServer>(options);
        std::string error;
        // A failed assertion returns from this function only: client stays null and the caller
        // runs on.
        ASSERT_TRUE(server->start(&error)) << error;
        client = std::make_unique<StandinClient>(server->port());
    }

    // Stops the server and starts a new one on the same HOME, as a relaunch would.
    void restart()
    {
        client.reset();
        server.reset();
        // Only the port is new; whatever tweak set at the start still holds.
        options.port = freePort();
        server = std::make_unique<standin::StandinServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        client = std::make_unique<StandinClient>(server->port());
    }

    std::string adminToken() { return client->login("u-ada", kAdminPassword); }

    // Declared before the server so that it is destroyed after it.
    TempHome home;
    standin::StandinOptions options;
    std::unique_ptr<standin::StandinServer> server;
    std::unique_ptr<StandinClient> client;
};

} // namespace oru::test
