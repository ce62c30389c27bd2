// One scenario per flow the app drives against its server.

#include "standin_fixture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <algorithm>

namespace oru::test {
namespace {

// GoogleTest builds a new fixture for each test, so each scenario begins with start() and cannot
// lean on the state another one left.
class FlowsTest : public StandinFixture {
protected:
    // Polls the pull status until it leaves "pulling"; gives the last answer.
    Json waitForPullEnd(const std::string& token)
    {
        Json last;
        (void)QTest::qWaitFor(
            [&] {
                last = client->get("/v1/admin/model/pull/status", token).json;
                // An answer without a status reads as an empty text and also ends the wait, so the
                // caller's check fails at once instead of after the full time.
                return last.value("status", std::string()) != "pulling";
            },
            10000);
        // Running out of the ten seconds is no failure here: the result then still says "pulling",
        // and the caller has to check it.
        return last;
    }

    // Finds one version of one tier in the answer of /v1/admin/model, or gives nullptr when it is
    // not listed. The pointer leads into `model`, so the caller must keep that object in a
    // variable, and field() must hand out references rather than copies.
    static const Json* version(const Json& model, const std::string& tier, int number)
    {
        for (const auto& t : field(model, "tiers"))
            if (field(t, "tier") == tier)
                for (const auto& v : field(t, "versions"))
                    if (field(v, "version") == number)
                        return &v;
        return nullptr;
    }
};

TEST_F(FlowsTest, FreshStartIsReadyAndReportsItsBuild)
{
    start("fresh");
    const auto status = client->get("/v1/onboarding/status");
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(status.header("Content-Type"), "application/json");
    EXPECT_EQ(status.json["onboarded"], false);
    EXPECT_EQ(status.json["admin_exists"], false);
    EXPECT_EQ(status.json["relaunch_required"], false);
    // The expected build is a macro, so it is fixed when the tests are compiled; a server that
    // reports another build fails here.
    EXPECT_EQ(status.json["server_build"], ORU_EXPECTED_SERVER_BUILD);
    EXPECT_EQ(client->get("/v1/auth/users").json["users"], Json::array());
}

// Follows a household from an untouched server to its first joined phone. The order counts:
// consent and the admin come without a session, the later changes need the token, and onboarded
// stays false until a device has joined.
TEST_F(FlowsTest, NewHouseholdSetup)
{
    // The download takes 200 ms, well within the ten seconds waitForPullEnd() allows.
    start("fresh", [](auto& o) { o.pullDuration = std::chrono::milliseconds(200); });
    const auto hardware = client->get("/v1/onboarding/hardware").json;
    EXPECT_EQ(hardware["filevault_on"], false);
    // The recommended tier is the one pulled below, so the test does not hang on a fixed tier
    // name.
    const std::string tier = hardware["recommended_tier"];

    // The choice on usage counting is made before any account exists and read back with a session
    // below, so creating the admin must not reset it.
    ASSERT_EQ(client->post("/v1/privacy/accept", Json{{"version", 1}, {"usage_counting", false}}).status,
              200);
    const auto created =
        client->post("/v1/onboarding/admin", Json{{"full_name", "Ada"}, {"password", "pass-word"}});
    ASSERT_EQ(created.status, 201);
    const std::string id = created.json["user"]["id"];
    const std::string token = client->login(id, "pass-word");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(client->get("/v1/privacy/status", token).json["usage_counting"], false);

    const auto recovery = client->post("/v1/auth/recovery/generate", Json::object(), token);
    ASSERT_EQ(recovery.status, 200);
    EXPECT_TRUE(recovery.json["code"].is_string());
    // The server was fresh, so the first user is the admin just created. The open user list has to
    // show the new recovery code without a session.
    EXPECT_EQ(client->get("/v1/auth/users").json["users"][0]["has_recovery"], true);

    const auto pull = client->post("/v1/admin/model/pull", Json{{"set_active", true}, {"tier", tier}}, token);
    ASSERT_EQ(pull.status, 200);
    // The POST only starts the download and answers while it runs; its end has to be polled for.
    EXPECT_EQ(pull.json["status"], "pulling");
    EXPECT_EQ(waitForPullEnd(token)["status"], "complete");
    const auto model = client->get("/v1/admin/model", token).json;
    // The pull asked for set_active, so finishing it also switches the tier.
    EXPECT_EQ(model["active_tier"], tier);
    EXPECT_EQ(model["active_downloaded"], true);

    const auto pairing = client->post("/v1/devices/pair", Json{{"device_name", "Phone"}}, token);
    ASSERT_EQ(pairing.status, 201);
    const std::string deviceId = pairing.json["device"]["id"];
    // A pairing hands out two codes: this one of six characters, and pair_code, which comes with
    // an expiry time. The device is listed at once but stays pending, and a pending phone does not
    // make the household onboarded.
    EXPECT_EQ(pairing.json["pairing_code"].get<std::string>().size(), 6u);
    EXPECT_TRUE(pairing.json["pair_code"].is_string());
    EXPECT_TRUE(pairing.json["pair_code_expires_at"].is_string());
    EXPECT_EQ(client->get("/v1/devices/" + deviceId, token).json["device"]["status"], "pending");
    EXPECT_EQ(client->get("/v1/onboarding/status").json["onboarded"], false);

    // Joins the phone by a direct call on the server object, so this scenario does not depend on a
    // join delay.
    ASSERT_TRUE(server->joinDevice(deviceId));
    const auto device = client->get("/v1/devices/" + deviceId, token).json["device"];
    EXPECT_EQ(device["status"], "active");
    // The device belongs to the account whose token asked for the pairing.
    EXPECT_EQ(device["user_id"], id);
    EXPECT_EQ(client->get("/v1/onboarding/status").json["onboarded"], true);
}

TEST_F(FlowsTest, PairedPhoneJoinsByItselfAfterTheDelay)
{
    start("household", [](auto& o) { o.joinDelay = std::chrono::milliseconds(150); });
    const std::string token = adminToken();
    const std::string id =
        client->post("/v1/devices/pair", Json{{"device_name", "Phone"}}, token).json["device"]["id"];
    // The join is due after 150 ms, but the poll allows 5 s, so a slow machine does not fail the
    // test.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return client->get("/v1/devices/" + id, token).json["device"]["status"] == "active"; }, 5000));
    // The first delete gives 200; after it both reading and deleting the same id give 404, so a
    // caller that repeats a delete must expect that.
    ASSERT_EQ(client->del("/v1/devices/" + id, token).status, 200);
    EXPECT_EQ(client->get("/v1/devices/" + id, token).status, 404);
    EXPECT_EQ(client->del("/v1/devices/" + id, token).status, 404);
}

// A phone joins by typing the code it was shown: the typed code or the pairing code, blanks and all; a code
// no pending phone was given, or one whose phone already joined, joins nothing.
TEST_F(FlowsTest, APhoneJoinsByTheCodeItTypes)
{
    start("household");
    const std::string token = adminToken();
    const auto pair = [&] {
        return client->post("/v1/devices/pair", Json{{"device_name", "Phone"}}, token).json;
    };
    const auto typeCode = [&](const std::string& code) {
        return client->postRaw("/_standin/phone/join", Json{{"code", code}}.dump(), "application/json")
            .status;
    };
    // Asks the server anew on each call, since the pairing answer keeps the state from the moment
    // it was made.
    const auto status = [&](const Json& pairing) {
        return client->get("/v1/devices/" + pairing["device"]["id"].get<std::string>(), token)
            .json["device"]["status"];
    };
    // Two phones wait at the same time under the same name, so a join that took just any pending
    // phone would show up on the other one.
    const Json first = pair();
    const Json second = pair();
    const std::string typed = first["pair_code"];
    const std::string pairing = second["pairing_code"];
    EXPECT_EQ(typeCode("00000000"), 404);
    // An empty code has to be refused as well, or a blank entry might join a waiting phone.
    EXPECT_EQ(typeCode(""), 404);
    EXPECT_EQ(status(first), "pending");
    // Puts a blank after the fourth character, as in "1234 5678" for "12345678"; the code must
    // match all the same.
    EXPECT_EQ(typeCode(typed.substr(0, 4) + " " + typed.substr(4)), 200);
    EXPECT_EQ(status(first), "active");
    EXPECT_EQ(status(second), "pending");
    // The same code again: its phone is active now, so it no longer joins anything, and the second
    // phone must stay pending.
    EXPECT_EQ(typeCode(typed), 404);
    // The second phone uses the other kind of code, split into three and three characters.
    EXPECT_EQ(typeCode(pairing.substr(0, 3) + " " + pairing.substr(3)), 200);
    EXPECT_EQ(status(second), "active");
}

TEST_F(FlowsTest, WrongPasswordsPauseSignIn)
{
    start("household");
    // Exactly four rounds: these failures still give 401, and the fifth one, after the loop, is
    // the one that starts the pause with 429.
    for (int i = 0; i < 4; ++i) {
        const auto wrong = client->post("/v1/auth/login", Json{{"user_id", "u-ada"}, {"password", "nope"}});
        EXPECT_EQ(wrong.status, 401);
        EXPECT_FALSE(wrong.detail().empty());
    }
    const auto paused = client->post("/v1/auth/login", Json{{"user_id", "u-ada"}, {"password", "nope"}});
    EXPECT_EQ(paused.status, 429);
    EXPECT_EQ(paused.json["code"], "sign_in_paused");
    // While paused even the right password waits.
    EXPECT_EQ(client->post("/v1/auth/login", Json{{"user_id", "u-ada"}, {"password", kAdminPassword}}).status,
              429);
    // Another account is not paused.
    EXPECT_FALSE(client->login("u-ben", kAdminPassword).empty());
}

// A password changed by someone else waits for the owner's answer. Until then the old password
// gives 401 with details of the change; accepting takes the old and the new password together and
// signs the owner in.
TEST_F(FlowsTest, PasswordChangedBySomeoneElseThenAccepted)
{
    start("household");
    ASSERT_EQ(client
                  ->postRaw("/_standin/password-change",
                            R"({"user_id":"u-ada","new_password":"brand-new-pass","changed_by":"Ben Park"})",
                            "application/json")
                  .status,
              200);
    const auto old = client->post("/v1/auth/login", Json{{"user_id", "u-ada"}, {"password", kAdminPassword}});
    EXPECT_EQ(old.status, 401);
    // Here detail is an object, while a plain wrong password gives a text, as the last check
    // shows. Code that reads detail has to cope with both.
    const Json detail = old.json["detail"];
    EXPECT_EQ(detail["code"], "password_changed");
    EXPECT_EQ(detail["changed_by"], "Ben Park");
    EXPECT_EQ(detail["self_change"], false);
    EXPECT_TRUE(detail["changed_at"].is_string());
    EXPECT_TRUE(detail["expires_at"].is_string());

    // The old password is right but the new one is a guess. The 401 shows that accepting compares
    // with the password already set and does not take over whatever is sent.
    EXPECT_EQ(
        client
            ->post("/v1/auth/password-reset/accept",
                   Json{{"user_id", "u-ada"}, {"old_password", kAdminPassword}, {"new_password", "guess"}})
            .status,
        401);
    const auto accepted = client->post(
        "/v1/auth/password-reset/accept",
        Json{{"user_id", "u-ada"}, {"old_password", kAdminPassword}, {"new_password", "brand-new-pass"}});
    ASSERT_EQ(accepted.status, 200);
    EXPECT_TRUE(accepted.json["token"].is_string());
    EXPECT_EQ(accepted.json["user"]["id"], "u-ada");
    // Accepted: the old password is now simply wrong.
    EXPECT_EQ(client->post("/v1/auth/login", Json{{"user_id", "u-ada"}, {"password", kAdminPassword}})
                  .json["detail"],
              "That password isn't right.");
}

// Rejecting takes only the old password and undoes the change: afterwards the old password signs
// in and the new one does not.
TEST_F(FlowsTest, PasswordChangeFrozenRestoresTheOldPassword)
{
    start("household");
    // This change is marked as the user's own and names nobody, so rejecting has to work for that
    // kind too.
    client->postRaw(
        "/_standin/password-change",
        R"({"user_id":"u-ada","new_password":"brand-new-pass","changed_by":"","self_change":true})",
        "application/json");
    // A refused attempt must leave the change open, because the next call still has to find it.
    EXPECT_EQ(
        client->post("/v1/auth/password-reset/reject", Json{{"user_id", "u-ada"}, {"old_password", "nope"}})
            .status,
        401);
    const auto frozen = client->post("/v1/auth/password-reset/reject",
                                     Json{{"user_id", "u-ada"}, {"old_password", kAdminPassword}});
    ASSERT_EQ(frozen.status, 200);
    EXPECT_EQ(frozen.json["ok"], true);
    EXPECT_FALSE(adminToken().empty());
    EXPECT_TRUE(client->login("u-ada", "brand-new-pass").empty());
}

TEST_F(FlowsTest, RecoveryKeyWorksOnce)
{
    start("household");
    const std::string code =
        client->post("/v1/auth/recovery/generate", Json::object(), adminToken()).json["code"];
    // A wrong code must not use up the real one, which is tried right after it.
    EXPECT_EQ(client
                  ->post("/v1/auth/recover",
                         Json{{"user_id", "u-ada"}, {"code", "WRONG"}, {"new_password", "fresh-pass"}})
                  .status,
              401);
    const auto recovered = client->post(
        "/v1/auth/recover", Json{{"user_id", "u-ada"}, {"code", code}, {"new_password", "fresh-pass"}});
    ASSERT_EQ(recovered.status, 200);
    EXPECT_TRUE(recovered.json["token"].is_string());
    EXPECT_FALSE(client->login("u-ada", "fresh-pass").empty());
    // Same user and same code as in the success above, so the 401 can only mean that the code is
    // spent.
    EXPECT_EQ(client
                  ->post("/v1/auth/recover",
                         Json{{"user_id", "u-ada"}, {"code", code}, {"new_password", "other-pass"}})
                  .status,
              401);
}

TEST_F(FlowsTest, DeviceGateAndAwayAccessFlags)
{
    start("household");
    client->patch("/_standin/state", Json{{"flags", {{"device_gate", "code"}}}});
    const auto needsCode =
        client->post("/v1/auth/login", Json{{"user_id", "u-ada"}, {"password", kAdminPassword}});
    // The password is right, yet the gate answers 403. The reason is read from the header, which
    // also comes with the answers of open endpoints such as glance below.
    EXPECT_EQ(needsCode.status, 403);
    EXPECT_EQ(needsCode.header("x-oru-device-gate"), "code");

    client->patch("/_standin/state", Json{{"flags", {{"device_gate", "refused"}}}});
    EXPECT_EQ(client->get("/v1/glance").header("x-oru-device-gate"), "refused");

    // Clears the gate in the same patch that turns away access off, so the 403 below has only one
    // possible cause.
    client->patch("/_standin/state", Json{{"flags", {{"device_gate", ""}, {"away_access_off", true}}}});
    const auto away = client->get("/v1/glance");
    EXPECT_EQ(away.status, 403);
    EXPECT_EQ(away.header("x-oru-away-access"), "off");
    EXPECT_EQ(away.json["away_access_off"], true);
    // The probe still answers, or the app would take the server for gone.
    EXPECT_EQ(client->get("/v1/onboarding/status").status, 200);
}

// Takes the small model through its life beside the standard one that is active at first. The
// steps build on each other: small must be complete before it can be set, and standard can go only
// after small has taken its place.
TEST_F(FlowsTest, ModelDownloadRunsToCompletionAndStays)
{
    start("household");
    const std::string token = adminToken();
    // The download runs until the test has seen it running.
    ASSERT_EQ(client->postRaw("/_standin/pull", R"({"hold":true})", "application/json").status, 200);
    const auto started =
        client->post("/v1/admin/model/pull", Json{{"set_active", false}, {"tier", "small"}}, token);
    ASSERT_EQ(started.status, 200);
    EXPECT_EQ(field(started.json, "status"), "pulling");
    // Its bytes are the size the model announces, in the app's GB of 2^30 bytes.
    const Json pulling = client->get("/v1/admin/model", token).json;
    // The pointer leads into `pulling`, which is why that answer is kept in a variable of its own.
    const Json* small = version(pulling, "small", 1);
    ASSERT_NE(small, nullptr);
    const double announced = field(*small, "size_gb").get<double>();
    // The factor is a power of two, so the product is exact in a double and == is no risk of
    // rounding; 2.5 GB would be 2,684,354,560 bytes.
    EXPECT_EQ(field(started.json, "total").get<double>(), announced * 1073741824.0);
    EXPECT_EQ(field(field(pulling, "pull"), "tier"), "small");
    // Only one download runs at a time: while the first is held, a pull of another tier gives 409.
    EXPECT_EQ(client->post("/v1/admin/model/pull", Json{{"tier", "standard"}, {"version", 1}}, token).status,
              409);
    // Must come before waitForPullEnd(), which would otherwise spend its ten seconds on a download
    // that is still held.
    ASSERT_EQ(client->postRaw("/_standin/pull", R"({"hold":false})", "application/json").status, 200);

    const Json end = waitForPullEnd(token);
    EXPECT_EQ(field(end, "status"), "complete");
    EXPECT_EQ(field(end, "total").get<double>(), announced * 1073741824.0);
    EXPECT_EQ(field(end, "completed"), field(end, "total"));
    // The terminal status stays until the next pull, and the model record drops the pull.
    EXPECT_EQ(field(client->get("/v1/admin/model/pull/status", token).json, "status"), "complete");
    const auto model = client->get("/v1/admin/model", token).json;
    EXPECT_FALSE(model.contains("pull"));
    EXPECT_EQ(field(model, "active_tier"), "standard"); // set_active false keeps the active one
    ASSERT_NE(version(model, "small", 1), nullptr);
    EXPECT_EQ(field(*version(model, "small", 1), "downloaded"), true);

    EXPECT_EQ(client->post("/v1/admin/model/set", Json{{"tier", "small"}, {"version", 1}}, token).json["ok"],
              true);
    // The version in use cannot be removed. After the switch above that is small, so the same call
    // for standard goes through.
    const auto removeInUse =
        client->post("/v1/admin/model/remove", Json{{"tier", "small"}, {"version", 1}}, token);
    EXPECT_EQ(removeInUse.status, 409);
    EXPECT_EQ(removeInUse.json["ok"], false);
    const auto removed =
        client->post("/v1/admin/model/remove", Json{{"tier", "standard"}, {"version", 1}}, token);
    EXPECT_EQ(removed.json["ok"], true);
    EXPECT_GT(removed.json["freed_gb"].get<double>(), 0);
    // Removed a moment ago, standard is no longer downloaded and therefore cannot be made active.
    EXPECT_EQ(client->post("/v1/admin/model/set", Json{{"tier", "standard"}, {"version", 1}}, token).status,
              409);
    // A tier the server knows but will not pull gives 409, whereas an unknown tier name gives 404.
    EXPECT_EQ(client->post("/v1/admin/model/pull", Json{{"tier", "large"}}, token).status, 409);
}

TEST_F(FlowsTest, ModelDownloadCanFail)
{
    start("household");
    const std::string token = adminToken();
    // The outcome has to be set before the pull starts. The given text must come back word for
    // word in the pull status.
    client->postRaw("/_standin/pull", R"({"result":"error","error":"The disk is full."})",
                    "application/json");
    client->post("/v1/admin/model/pull", Json{{"tier", "small"}}, token);
    const Json end = waitForPullEnd(token);
    EXPECT_EQ(end["status"], "error");
    EXPECT_EQ(end["error"], "The disk is full.");
    const auto model = client->get("/v1/admin/model", token).json;
    // A failed pull leaves the version listed but not downloaded, so it has to be found first and
    // then checked.
    ASSERT_NE(version(model, "small", 1), nullptr);
    EXPECT_EQ(field(*version(model, "small", 1), "downloaded"), false);
}

TEST_F(FlowsTest, NookActionsAnswerTheWholeListing)
{
    start("household");
    const std::string token = adminToken();
    // Gives a copy, so the result stays good after the listing is gone, or a null value when the
    // id is not under "yours".
    const auto findNook = [](const Json& listing, const std::string& id) -> Json {
        for (const auto& n : listing["yours"])
            if (n["id"] == id)
                return n;
        return Json();
    };

    auto listing = client->get("/v1/nooks", token).json;
    const Json stories = findNook(listing, "nk-stories");
    ASSERT_TRUE(stories.is_object());
    EXPECT_EQ(stories["folders"][0]["kind"], "own");
    EXPECT_EQ(stories["folders"][0]["state"], "ok");
    EXPECT_EQ(stories["folders"][0]["files"], 1);
    EXPECT_EQ(listing["can_add"], false);
    EXPECT_TRUE(listing["cant_add"]["message"].is_string());

    QDir(home.path()).mkpath("Pictures");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The folder then has exactly one file to count.
    QFile(home.path() + "/Pictures/a.jpg").open(QIODevice::WriteOnly);
    const std::string pictures = (home.path() + "/Pictures").toStdString();
    const auto added = client->post("/v1/nooks/nk-stories/folders", Json{{"path", pictures}}, token);
    ASSERT_EQ(added.status, 200);
    // Index 0 is the folder the profile brings along, so the added one comes second.
    const Json folder = findNook(added.json, "nk-stories")["folders"][1];
    EXPECT_EQ(folder["state"], "ok");
    EXPECT_EQ(folder["files"], 1);
    const std::string fid = folder["id"];

    // The new path does not exist. The answer is still a full listing, in which the folder keeps
    // its place and shows as missing.
    const auto relinked = client->post("/v1/nooks/nk-stories/folders/" + fid + "/relink",
                                       Json{{"path", pictures + "/gone"}}, token);
    EXPECT_EQ(findNook(relinked.json, "nk-stories")["folders"][1]["state"], "missing");
    const auto removed =
        client->post("/v1/nooks/nk-stories/folders/" + fid + "/remove", Json::object(), token);
    EXPECT_EQ(findNook(removed.json, "nk-stories")["folders"].size(), 1u);

    const auto access =
        client->post("/v1/nooks/nk-stories/access", Json{{"user_id", "u-ben"}, {"on", true}}, token);
    const Json people = findNook(access.json, "nk-stories")["people"];
    const auto ben =
        std::find_if(people.begin(), people.end(), [](const Json& p) { return p["id"] == "u-ben"; });
    // Has to stop the test when u-ben is not listed, because the next check dereferences the
    // iterator.
    ASSERT_NE(ben, people.end());
    EXPECT_EQ((*ben)["state"], "on");

    const auto kept = client->post("/v1/nooks/nk-homework/keep", Json{{"keep", true}}, token);
    EXPECT_EQ(findNook(kept.json, "nk-homework")["state"], "kept");

    const auto cantAdd = client->post("/v1/nooks/nk-garden/add", Json::object(), token);
    EXPECT_EQ(cantAdd.status, 409);
    EXPECT_TRUE(cantAdd.json["detail"]["message"].is_string());
    // Switching to the beta channel is what lifts the 409 above: the same add call then gives 200
    // and the nook appears in the listing.
    client->post("/v1/admin/update-channel", Json{{"beta", true}}, token);
    const auto nowAdded = client->post("/v1/nooks/nk-garden/add", Json::object(), token);
    ASSERT_EQ(nowAdded.status, 200);
    EXPECT_TRUE(findNook(nowAdded.json, "nk-garden").is_object());
    EXPECT_EQ(nowAdded.json["beta"], true);

    const auto unknown = client->post("/v1/nooks/nk-nothing/remove", Json::object(), token);
    EXPECT_EQ(unknown.status, 404);
    // Errors on nooks carry an object with a message under detail instead of a plain text.
    EXPECT_TRUE(unknown.json["detail"]["message"].is_string());
    EXPECT_EQ(client->get("/v1/nooks/nk-nothing/icon", token).status, 404);
    const auto icon = client->get("/v1/nooks/nk-stories/icon", token);
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.header("Content-Type"), "image/png");
    // A PNG file begins with one byte that is not a letter, followed by "PNG", so the comparison
    // starts at position 1.
    EXPECT_EQ(icon.body.substr(1, 3), "PNG");
}

// Three server runs in a row: the old household, a fresh server under another HOME, and that one
// again after a restart. Only the exported bytes in `file` pass from the first to the second.
TEST_F(FlowsTest, BackupExportThenRestoreOnAFreshServer)
{
    start("household");
    const std::string token = adminToken();
    // The export accepts only the account's own password as passphrase, which is why the restore
    // below needs that same password.
    const auto refused = client->post("/v1/backup/export", Json{{"passphrase", "not the password"}}, token);
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(refused.detail().empty());
    const auto exported = client->post("/v1/backup/export", Json{{"passphrase", kAdminPassword}}, token);
    ASSERT_EQ(exported.status, 200);
    EXPECT_EQ(exported.header("Content-Type"), "application/octet-stream");
    const std::string file = exported.body;
    ASSERT_EQ(file.substr(0, 8), std::string("ORUBKP1\n"));

    // A new computer: another HOME, nothing set up.
    TempHome other;
    // Both options are set before restart(), which brings up the next server from them.
    options.home = other.path().toStdString();
    options.profile = "fresh";
    restart();
    // Sends no token, because a fresh server has no account that could sign in.
    const auto form = [&](const std::string& archive, const std::string& passphrase) {
        return client->postForm("/v1/backup/restore",
                                {{"archive", archive, "oru-backup.obx", "application/octet-stream"},
                                 {"passphrase", passphrase, "", ""}});
    };
    const auto foreign = form("not a backup at all", kAdminPassword);
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(foreign.detail(), "That file isn't a Oru backup.");
    const auto wrong = form(file, "wrong passphrase");
    EXPECT_EQ(wrong.status, 400);
    // Both failures give 400, so the text is all that tells a foreign file from a wrong
    // passphrase.
    EXPECT_NE(wrong.detail(), foreign.detail());
    // Neither failed attempt may leave an account behind, or the restore below would no longer
    // meet a fresh server.
    EXPECT_EQ(client->get("/v1/onboarding/status").json["admin_exists"], false);

    const auto restored = form(file, kAdminPassword);
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(restored.json["restored"], true);
    EXPECT_EQ(restored.json["message"], "Restore complete.");
    EXPECT_TRUE(restored.json["created_at"].is_string());

    // The restore crosses a restart, as the app restarts the server right after it.
    restart();
    const auto status = client->get("/v1/onboarding/status").json;
    // The mark is still there after the restart, so it is stored with the state; it goes only with
    // the call to /v1/migration/complete at the end.
    EXPECT_EQ(status["restore_pending"], true);
    EXPECT_EQ(status["admin_exists"], true);
    const std::string newToken = adminToken();
    ASSERT_FALSE(newToken.empty());
    const auto model = client->get("/v1/admin/model", newToken).json;
    EXPECT_EQ(model["active_tier"], "standard");
    // The backup brings back the choice of tier but not the model itself, so the active tier has
    // to be downloaded again.
    EXPECT_EQ(model["active_downloaded"], false);
    EXPECT_EQ(client->post("/v1/migration/knock", Json::object(), newToken).json["outcome"],
              "standdown_sent");
    // The outcome of the knock is kept and can be read without a session.
    EXPECT_EQ(client->get("/v1/migration/status").json["last_standdown"]["outcome"], "standdown_sent");
    client->post("/v1/migration/complete", Json::object(), newToken);
    EXPECT_EQ(client->get("/v1/onboarding/status").json["restore_pending"], false);
    server.reset(); // before the second HOME goes away
}

TEST_F(FlowsTest, BackupRunCanFailByControl)
{
    start("household");
    const std::string token = adminToken();
    ASSERT_EQ(client->post("/v1/backup/run", Json::object(), token).status, 200);
    // Three after a single run, so the household profile has to bring two backups of its own.
    EXPECT_EQ(client->get("/v1/backup/status", token).json["count"], 3);
    client->patch("/_standin/state", Json{{"backups", {{"fail_next", true}}}});
    const auto failed = client->post("/v1/backup/run", Json::object(), token);
    EXPECT_EQ(failed.status, 500);
    const auto status = client->get("/v1/backup/status", token).json;
    // The failed run is recorded too, so the status tells of it even after the 500 has been
    // answered.
    EXPECT_EQ(status["last_result"]["ok"], false);
    EXPECT_EQ(status["last_result"]["kind"], "manual");
}

TEST_F(FlowsTest, ActivityLogFiltersAndPages)
{
    start("household");
    const std::string token = adminToken();
    const auto all = client->get("/v1/admin/log?limit=60", token).json;
    // The numbers below rest on the household profile's eight entries, four of them chats and two
    // from Ben's phone. A change to that profile has to be followed here.
    ASSERT_EQ(all["entries"].size(), 8u);
    EXPECT_EQ(client->get("/v1/admin/log?limit=3", token).json["entries"].size(), 3u);
    const auto page = client->get("/v1/admin/log?limit=3&offset=6", token).json;
    // Starting at 6, only entries 6 and 7 of the eight are left, so the page is shorter than its
    // limit of three.
    ASSERT_EQ(page["entries"].size(), 2u);
    EXPECT_EQ(page["entries"][0], all["entries"][6]);
    const Json chats = client->get("/v1/admin/log?type=chat", token).json["entries"];
    EXPECT_EQ(chats.size(), 4u);
    for (const auto& e : chats)
        EXPECT_EQ(e["request_type"], "chat");
    // %27 is the apostrophe and %20 the blank, so the server has to decode the query before it
    // compares names.
    const Json bens = client->get("/v1/admin/log?actor=Ben%27s%20phone", token).json["entries"];
    EXPECT_EQ(bens.size(), 2u);
    for (const auto& e : bens)
        EXPECT_EQ(e["device_name"], "Ben's phone");
    EXPECT_EQ(client->get("/v1/admin/log?q=VOLCANO", token).json["entries"].size(), 1u);
    const std::string since = all["entries"][1]["timestamp"];
    // Two entries from the time of entry 1 on means entries 0 and 1: the list has the newest
    // first, and the given moment itself is included.
    EXPECT_EQ(client->get("/v1/admin/log?since=" + since, token).json["entries"].size(), 2u);
    EXPECT_EQ(client->get("/v1/admin/log?since=yesterday", token).status, 400);
    EXPECT_EQ(client->get("/v1/admin/log?limit=many", token).status, 400);
}

TEST_F(FlowsTest, UpdatesTermsGateClearsWithTheNoticeVersion)
{
    start("household");
    const std::string token = adminToken();
    // The gate asks for notice version 3. Accepting version 2 leaves it closed, accepting 3 clears
    // it and sets the build in the pending updates from 7 back to 0.
    client->patch(
        "/_standin/state",
        Json{{"updates",
              {{"available", true}, {"terms_gate", true}, {"terms_gate_build", 7}, {"notice_version", 3}}}});
    EXPECT_EQ(client->get("/v1/updates/pending").json["terms_gate_build"], 7);
    client->post("/v1/privacy/accept", Json{{"version", 2}}, token);
    EXPECT_EQ(client->get("/v1/admin/update-status", token).json["terms_gate"], true);
    client->post("/v1/privacy/accept", Json{{"version", 3}}, token);
    EXPECT_EQ(client->get("/v1/admin/update-status", token).json["terms_gate"], false);
    EXPECT_EQ(client->get("/v1/updates/pending").json["terms_gate_build"], 0);

    client->post("/v1/updates/progress", Json{{"stage", "downloading"}});
    EXPECT_EQ(client->post("/v1/updates/progress", Json{{"stage", "dancing"}}).status, 400);
    const auto state = client->get("/_standin/state").json;
    // The refused stage must not be recorded, so the last one is still the one sent before it.
    EXPECT_EQ(state["updates"]["stages"].back()["stage"], "downloading");
}

// Makes one change that has to be stored, the backup schedule, and one that has to vanish, the
// relaunch flag, and then looks at both after a restart.
TEST_F(FlowsTest, StateSurvivesARestartButTheRelaunchFlagDoesNot)
{
    start("household");
    const std::string token = adminToken();
    client->post("/v1/backup/schedule", Json{{"enabled", false}}, token);
    client->patch("/_standin/state", Json{{"onboarding", {{"relaunch_required", true}}}});
    EXPECT_EQ(client->get("/v1/onboarding/status").json["relaunch_required"], true);
    restart();
    EXPECT_EQ(client->get("/v1/onboarding/status").json["relaunch_required"], false);
    // The schedule can only be read with a session, so a new login is needed after the restart.
    const std::string again = adminToken();
    EXPECT_EQ(client->get("/v1/admin/status", token).status, 401); // sessions do not survive
    EXPECT_EQ(client->get("/v1/backup/status", again).json["nightly_enabled"], false);
}

} // namespace
} // namespace oru::test
