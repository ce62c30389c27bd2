/*
 * Checks the reading of legal documents at two levels: the shipped assets, loaded asynchronously,
 * and small texts handed straight to the parser. parseLegalDoc yields header values, a body and
 * the summary columns; versionNumber and bodyWithoutAtAGlance derive their results from the stored
 * version and body. The last two tests build a LegalDoc directly, so those derivations are tried
 * without the parser in between.
 */
#include "app/core/legal_docs.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace oru;
using namespace oru::test;

namespace {

QStringList headings(const LegalDoc& doc)
{
    QStringList out;
    for (const LegalColumn& column : doc.columns())
        out << column.heading;
    return out;
}

// The documents we ship: a whole-number version, the header values, a summary of columns with items, and a
// body that starts after the separator and keeps its further sections.
TEST(LegalAssets, BothDocumentsParseInTheExpectedShape)
{
    const auto docs = await(loadLegalDocs());
    ASSERT_TRUE(docs.has_value());
    for (const LegalDoc* doc : {&docs->privacy, &docs->terms}) {
        SCOPED_TRACE(doc->title().toStdString());
        EXPECT_FALSE(doc->title().isEmpty());
        EXPECT_GE(doc->versionNumber(), 1);
        // Stricter than a successful parse: a version of 007 has the number 7, which prints as 7
        // and would fail here.
        EXPECT_EQ(QString::number(doc->versionNumber()), doc->version());
        EXPECT_FALSE(doc->effective().isEmpty());
        EXPECT_FALSE(doc->status().isEmpty());
        EXPECT_FALSE(doc->body().startsWith(QLatin1String("# ")))
            << "the header belongs before the separator";
        EXPECT_FALSE(doc->body().contains(QLatin1String("Version:")));
        EXPECT_GE(doc->columns().size(), 2);
        for (const LegalColumn& column : doc->columns()) {
            EXPECT_FALSE(column.heading.isEmpty());
            EXPECT_FALSE(column.items.isEmpty()) << column.heading.toStdString();
        }
        const QString rest = doc->bodyWithoutAtAGlance();
        EXPECT_FALSE(rest.contains(QLatin1String("## At a glance")));
        // Third-level headings may occur only inside the summary of a shipped document; one added
        // to a later section fails here even though the parser accepts it.
        EXPECT_FALSE(rest.contains(QLatin1String("### ")));
        EXPECT_TRUE(rest.contains(QLatin1String("\n## "))) << "further sections stay";
        // A carriage return would also keep the parser from finding the separator, as the CR LF
        // case in MalformedDocuments shows.
        EXPECT_FALSE(doc->body().contains(u'\r'));
    }
    EXPECT_EQ(docs->privacy.title(), QStringLiteral("Oru Server Privacy Policy"));
    EXPECT_EQ(docs->terms.title(), QStringLiteral("Oru Server Terms of Service"));
    EXPECT_EQ(headings(docs->privacy),
              (QStringList{"Stays on your computer", "Leaves only when you choose", "Your choices"}));
}

TEST(LegalAssets, AMissingAssetFailsTheLoad)
{
    bool failed = false;
    // The flag is a parameter rather than a capture, so the coroutine frame holds the reference
    // itself and does not depend on the temporary lambda object.
    const bool finished = await([](bool& flag) -> QCoro::Task<> {
        try {
            auto loading = loadLegalDoc(QStringLiteral("assets/legal/no-such-document.md"));
            co_await std::move(loading);
        } catch (const std::exception&) {
            flag = true;
        }
    }(failed));
    ASSERT_TRUE(finished);
    EXPECT_TRUE(failed);
}

TEST(LegalParser, ReadsTheHeaderBodyAndColumns)
{
    // Repeated header lines follow two rules: the first title is kept, while a later version
    // replaces an earlier one, so Version: 3 and then Version: 4 gives 4. A header word counts
    // only at the start of its line, which is why the indented status changes nothing.
    const QString text = QStringLiteral("# Privacy\n"
                                        "# Second title\n"
                                        "Version: 3\n"
                                        "Effective:  1 May 2026  \n"
                                        "Status: Draft\n"
                                        " Status: ignored, it is indented\n"
                                        "Version: 4\n"
                                        "---\n"
                                        "Intro.\n"
                                        "## At a glance\n"
                                        "- dropped, before the first column\n"
                                        "### Kept\n"
                                        "- one\n"
                                        "-   two  \n"
                                        "  - indented, ignored\n"
                                        "#### Not a column\n"
                                        "### Shared\n"
                                        "- three\n"
                                        "## Details\n"
                                        "### After the summary\n"
                                        "- four\n");
    const LegalDoc doc = parseLegalDoc(text);
    EXPECT_EQ(doc.title(), QStringLiteral("Privacy"));
    EXPECT_EQ(doc.version(), QStringLiteral("4"));
    EXPECT_EQ(doc.versionNumber(), 4);
    EXPECT_EQ(doc.effective(), QStringLiteral("1 May 2026"));
    EXPECT_EQ(doc.status(), QStringLiteral("Draft"));
    EXPECT_TRUE(doc.body().startsWith(QLatin1String("Intro.\n## At a glance\n")));
    // The bullet before Kept has no column to join, the fourth-level heading opens none, and the
    // second-level heading Details closes the summary before the last third-level heading.
    ASSERT_EQ(doc.columns().size(), 2);
    EXPECT_EQ(doc.columns()[0].heading, QStringLiteral("Kept"));
    EXPECT_EQ(doc.columns()[0].items, (QStringList{"one", "two"}));
    EXPECT_EQ(doc.columns()[1].heading, QStringLiteral("Shared"));
    EXPECT_EQ(doc.columns()[1].items, (QStringList{"three"}));
    // The cut runs from the summary heading up to, but not including, the next second-level
    // heading. After that, third-level headings and bullets stay as ordinary text.
    EXPECT_EQ(doc.bodyWithoutAtAGlance(),
              QStringLiteral("Intro.\n## Details\n### After the summary\n- four\n"));
}

// Input that is not in the expected shape still parses, the way the format defines it.
TEST(LegalParser, MalformedDocuments)
{
    // The header's end and the body's start are found by different rules. Three dashes with
    // trailing blanks end the header, yet the body waits for an exact separator line, so Version:
    // 9 lands in neither. A separator on the very first line ends the header at once but does not
    // start the body; with no later separator the body is the whole text.
    struct Case {
        const char* name;
        QString text;
        QString title, version, effective, status, body;
        int columns;
    } cases[] = {
        {"empty", QString(), {}, {}, {}, {}, QString(), 0},
        {"no separator: all header, body is the whole text",
         QStringLiteral("Intro\nVersion: 2\n## At a glance\n### A\n- x\n"),
         {},
         "2",
         {},
         {},
         QStringLiteral("Intro\nVersion: 2\n## At a glance\n### A\n- x\n"),
         1},
        {"CR LF: header found, separator not",
         QStringLiteral("# T\r\nVersion: 5\r\n---\r\nBody\r\n"),
         "T",
         "5",
         {},
         {},
         QStringLiteral("# T\r\nVersion: 5\r\n---\r\nBody\r\n"),
         0},
        {"separator with trailing blanks ends the header only",
         QStringLiteral("# T\n---  \nVersion: 9\n---\nBody"),
         "T",
         {},
         {},
         {},
         QStringLiteral("Body"),
         0},
        {"separator first: no header values",
         QStringLiteral("---\n# T\nVersion: 1\n---\nBody"),
         {},
         {},
         {},
         {},
         QStringLiteral("Body"),
         0},
        {"separator first and never again",
         QStringLiteral("---\n# T\nBody"),
         {},
         {},
         {},
         {},
         QStringLiteral("---\n# T\nBody"),
         0},
        {"header words without their colon",
         QStringLiteral("Version 2\nStatus\n#Title\n---\nB"),
         {},
         {},
         {},
         {},
         QStringLiteral("B"),
         0},
        {"empty values",
         QStringLiteral("# \nVersion:\nEffective:\t\nStatus:   \n---\n"),
         {},
         {},
         {},
         {},
         QString(),
         0},
        {"summary without columns",
         QStringLiteral("x\n---\n## At a glance\n- a\n- b\n"),
         {},
         {},
         {},
         {},
         QStringLiteral("## At a glance\n- a\n- b\n"),
         0},
        {"summary heading with blanks",
         QStringLiteral("x\n---\n  ## At a glance  \n### A\n"),
         {},
         {},
         {},
         {},
         QStringLiteral("  ## At a glance  \n### A\n"),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LegalDoc doc = parseLegalDoc(c.text);
        EXPECT_EQ(doc.title(), c.title);
        EXPECT_EQ(doc.version(), c.version);
        EXPECT_EQ(doc.effective(), c.effective);
        EXPECT_EQ(doc.status(), c.status);
        EXPECT_EQ(doc.body(), c.body);
        EXPECT_EQ(doc.columns().size(), c.columns);
    }
}

TEST(LegalParser, VersionNumberIsAWholeDecimalNumberOrZero)
{
    // Zero also stands for no usable number. A leading sign is allowed, but the rest must be ASCII
    // digits to the end, so a trailing blank or an exponent gives 0. The last case has twenty
    // digits, beyond the largest qint64 (about 9.2e18), and gives 0 rather than a clamped value.
    struct Case {
        const char* version;
        qint64 number;
    } cases[] = {
        {"3", 3},
        {"+7", 7},
        {"-2", -2},
        {"007", 7},
        {"3.1", 0},
        {"", 0},
        {"v3", 0},
        {"3 ", 0},
        {"1e3", 0},
        {"+", 0},
        {"-", 0},
        {"٣", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        // Built directly: parseLegalDoc trims header values, so through it the version with a
        // trailing blank would reach versionNumber as a plain 3.
        const LegalDoc doc(QString(), QString::fromUtf8(c.version), QString(), QString(), QString(), {});
        EXPECT_EQ(doc.versionNumber(), c.number) << c.version;
    }
}

TEST(LegalParser, EveryAtAGlanceSectionLeavesTheBody)
{
    // Lines are joined again with newlines between them, so a section at the end takes the newline
    // before it along and leaves just "a". A summary heading is recognised with a trailing blank,
    // but an indented second-level heading does not end the section.
    struct Case {
        const char* name;
        QString body;
        QString without;
    } cases[] = {
        {"no section: unchanged, line for line", QStringLiteral("a\n\n## B\nc\n"),
         QStringLiteral("a\n\n## B\nc\n")},
        {"section at the end", QStringLiteral("a\n## At a glance\n### X\n- y"), QStringLiteral("a")},
        {"two sections", QStringLiteral("## At a glance\nx\n## One\ny\n## At a glance \nz\n## Two\n"),
         QStringLiteral("## One\ny\n## Two\n")},
        {"indented heading does not end it", QStringLiteral("## At a glance\n ## Not\nx\n## Yes"),
         QStringLiteral("## Yes")},
    };
    for (const auto& c : cases) {
        const LegalDoc doc(QString(), QString(), QString(), QString(), c.body, {});
        EXPECT_EQ(doc.bodyWithoutAtAGlance(), c.without) << c.name;
    }
}

} // namespace
