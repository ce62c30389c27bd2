/*
 * Checks how ids, nook actions and activity filters become parts of a request URL. The tables pair
 * an input with the exact encoded text, and nullptr marks an input for which no path may be built.
 * The path tests guard against an id that changes which endpoint is addressed; the query test
 * fixes the order of the parameters and which of them are left out.
 */
#include "app/client/id_segment.h"
#include "app/client/oru_activity.h"
#include "app/client/oru_nook_records.h"

#include <gtest/gtest.h>

namespace oru::test {
namespace {

TEST(IdSegment, EveryIdIsOneSegment)
{
    // A slash, question mark or hash would end the segment and a bare percent would start an
    // escape, so they are escaped; ü becomes its two UTF-8 bytes. Encoding can't help "." and
    // "..", which URL resolution treats as steps in the path, so they are refused, while "..." is
    // an ordinary name.
    const struct {
        const char* id;
        const char* segment; // nullptr: refused
    } cases[] = {
        {"d1", "d1"},           {"a/b", "a%2Fb"}, {"../admin", "..%2Fadmin"},
        {"x?y=1", "x%3Fy%3D1"}, {"x#y", "x%23y"}, {"a b+c", "a%20b%2Bc"},
        {"50%", "50%25"},       {"ü", "%C3%BC"},  {"a\\b", "a%5Cb"},
        {"...", "..."},         {"", nullptr},    {".", nullptr},
        {"..", nullptr},
    };
    for (const auto& c : cases) {
        const auto segment = idSegment(QString::fromUtf8(c.id));
        if (!c.segment) {
            EXPECT_FALSE(segment) << c.id;
        } else {
            // An empty optional compares unequal to a string, so a wrong refusal fails here
            // without a dereference.
            EXPECT_EQ(segment, QString::fromUtf8(c.segment)) << c.id;
        }
    }
}

TEST(NookActionPath, NamesStayFolderIdsAreEncoded)
{
    // The id "x/remove" shows that a slash inside an id must not pass for the one before the verb:
    // the result still ends in /relink.
    const struct {
        QString action;
        const char* path; // nullptr: refused
    } cases[] = {
        {"add", "add"},
        {"remove", "remove"},
        {"new-address", "new-address"},
        {"folders", "folders"},
        {"access", "access"},
        {"keep", "keep"},
        {nookFolderAction("f1", "relink"), "folders/f1/relink"},
        {nookFolderAction("f1", "remove"), "folders/f1/remove"},
        {nookFolderAction("a/b", "relink"), "folders/a%2Fb/relink"},
        {nookFolderAction("x/remove", "relink"), "folders/x%2Fremove/relink"},
        {nookFolderAction("../../admin/shutdown?", "remove"), "folders/..%2F..%2Fadmin%2Fshutdown%3F/remove"},
        {nookFolderAction("..", "remove"), nullptr},
        {nookFolderAction("", "relink"), nullptr},
        {"../../admin/shutdown", "..%2F..%2Fadmin%2Fshutdown"}, // no known action: one segment
        {"folders/", "folders%2F"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto path = nookActionPath(c.action);
        if (!c.path) {
            EXPECT_FALSE(path) << c.action.toStdString();
        } else {
            EXPECT_EQ(path, QString::fromUtf8(c.path)) << c.action.toStdString();
        }
    }
}

TEST(ActivityQuery, OrderAndEncoding)
{
    // The order is limit, offset, since, type, actor, q, whatever the order of the fields. Empty
    // filters vanish, and q is trimmed first, so three blanks count as empty. A plus becomes %2B
    // because form decoding would read it as a space.
    const struct {
        ActivityQuery query;
        const char* text;
    } cases[] = {
        {ActivityQuery{}, "?limit=60&offset=0"},
        {ActivityQuery{.actor = "", .limit = 60, .offset = 120, .q = "   ", .since = "", .type = ""},
         "?limit=60&offset=120"},
        {ActivityQuery{.actor = "Ada Park",
                       .limit = 5,
                       .offset = 0,
                       .q = "  c++ & tea=2 #1 ",
                       .since = "2026-03-14T09:30:00.000+01:00",
                       .type = "chat"},
         "?limit=5&offset=0&since=2026-03-14T09%3A30%3A00.000%2B01%3A00&type=chat&actor=Ada%20Park"
         "&q=c%2B%2B%20%26%20tea%3D2%20%231"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.query.queryString().toStdString(), c.text);
}

} // namespace
} // namespace oru::test
