#pragma once

#include "engine/lifetime.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QTimer;
class QVBoxLayout;

namespace oru {

// What a part of a page shows, written down so two redraws can be compared: the same text keeps the part's
// widgets as they are.
class PartData {
public:
    PartData& operator<<(const QString& text);
    PartData& operator<<(const char* text);
    PartData& operator<<(const std::optional<QString>& text);
    PartData& operator<<(bool flag);
    PartData& operator<<(qint64 number);
    PartData& operator<<(int number) { return *this << qint64(number); }
    PartData& operator<<(double number);
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// One part of a page, top to bottom: its key (the id of a row, or the name of a section), what it shows, how
// it is made, and optionally how an existing widget takes new data in place (false: make it anew).
struct PagePart {
    QString key;
    QByteArray data;
    std::function<QWidget*()> make;
    std::function<bool(QWidget*)> update = {};
    int gapBefore = 0;
    Qt::Alignment align = {};
};

// The column of a page's parts. `show` matches the parts by key with the ones on screen: a part whose data is
// the same is left alone, a changed one is updated in place or replaced where it stands, gone ones go. Focus
// inside a replaced part moves to the control of the same name in its successor, so a redraw never drops the
// keyboard's place; the layout is touched only when the order or a widget changed.
class PartColumn {
public:
    // `endStretch`: the parts sit at the top and the room left stays empty below them.
    explicit PartColumn(QVBoxLayout* layout, bool endStretch = false)
        : m_layout(layout), m_endStretch(endStretch)
    {}

    void show(std::vector<PagePart> parts);
    // Adds parts under the ones shown (their keys new), touching none of those.
    void append(std::vector<PagePart> parts);
    QWidget* widget(const QString& key) const;
    // The parts' widgets, top to bottom.
    std::vector<QWidget*> widgets() const;
    int count() const { return int(m_shown.size()); }
    // How many widgets the last `show` made or updated (for tests and benchmarks).
    int touched() const { return m_touched; }

private:
    struct Shown {
        QString key;
        QByteArray data;
        QPointer<QWidget> widget;
        int gapBefore = 0;
        Qt::Alignment align;
    };
    QWidget* remakeInPlace(const Shown& old, PagePart& part, QWidget* host);
    void relayOut(const std::vector<QWidget*>& gone, QWidget* host);

    QVBoxLayout* m_layout;
    bool m_endStretch;
    std::vector<Shown> m_shown;
    int m_touched = 0;
};

// A single-shot timer of no delay owned by `owner`, for work that must follow the frame already due (the
// rest of a long list): a queued call, or QTimer::singleShot with no delay, runs before that frame.
QTimer* afterFrame(QObject* owner, std::function<void()> run);

// The small centred spinner a page shows until its first data.
PagePart loadingPart();

// A group of rows (the look of the kit's `Group`) whose rows are parts: matched by key, kept while their data
// stays, hairlines between them.
class PartGroup : public QWidget {
    Q_OBJECT
public:
    explicit PartGroup(bool strong, QWidget* parent = nullptr);
    // Rows with `gap` between them and no card or hairlines of the group's own (each row its own card).
    struct Bare {
        int gap = 0;
    };
    explicit PartGroup(Bare bare, QWidget* parent = nullptr);
    ~PartGroup() override;

    // Each row's `make` and `update` get the row itself, without its hairline.
    void setRows(std::vector<PagePart> rows);
    // More rows under the ones shown, which are left as they are.
    void appendRows(std::vector<PagePart> rows);
    // The row of `key`, or none.
    QWidget* row(const QString& key) const;
    int rowCount() const;
    int touched() const;
    // While the page is away its rows out of sight (outside `seen`, in this group's coordinates) rest hidden,
    // keeping their room, so showing the page again shows only the rows a person sees; `wake` brings the
    // rest back a few at a time, nearest first, once the page is shown.
    void rest(const QRect& seen);
    void wake();
    bool resting() const { return !m_resting.empty(); }

private:
    void startWaker();
    // Each row's making and updating through its cell, which stands at `firstPlace` onward.
    void inCells(std::vector<PagePart>& rows, int firstPlace) const;
    void wakeSome();

    std::unique_ptr<PartColumn> m_rows;
    bool m_divided = true;
    std::vector<QPointer<QWidget>> m_resting;
    QTimer* m_waker = nullptr;
};

// A long list in a group, made a step at a time: the first step's rows in the page's first frame, one more
// step after each frame until all are there, so the window keeps drawing and answering meanwhile; none
// while the page is away (they come after the frame that shows it again).
class RowSteps {
public:
    struct Source {
        std::function<PartGroup*()> group; // the list's group, or none
        std::function<PagePart(int)> row;  // the list's row at an index
        std::function<bool()> away;        // the page is not on screen
        std::function<void()> whole;       // the last step's rows are in: the list is whole (optional)
    };
    RowSteps(QObject* owner, int step, Source source);

    // The list holds `count` rows now: the group shows those made so far (the first step at first).
    void show(int count);
    // Whether show(count) shows a list of `count` rows whole, with no step to come.
    bool wholeAt(int count) const { return count <= m_limit; }

private:
    void grow();

    int m_step;
    Source m_source;
    int m_count = 0;
    int m_limit;
    QTimer* m_next;
};

// Every row group in a kept page's scroll view rests what lies out of its sight, or wakes again.
void restUnseenRows(QAbstractScrollArea* view);
void wakeRestingRows(QAbstractScrollArea* view);

// A page the dashboard keeps while its route is left and shows again on return. While parked it draws
// nothing (a change meanwhile is drawn on return); `returned` reads again what the page reads when shown and
// starts it clean. Each stay on screen is a visit of its own: leaving ends the visit, so a flow begun in it
// (shownPage, page_flow.h) shows nothing more, even once the page is back.
class KeptPage {
public:
    virtual ~KeptPage() = default;
    void park()
    {
        m_parked = true;
        m_visit->end();
    }
    void unpark()
    {
        m_parked = false;
        m_visit = std::make_unique<LifeFlag>();
        returned();
    }
    bool parked() const { return m_parked; }
    // Alive while this visit lasts: until the route is left or the page goes.
    Owner visit() const { return Owner(*m_visit); }

protected:
    virtual void returned() = 0;

private:
    bool m_parked = false;
    std::unique_ptr<LifeFlag> m_visit = std::make_unique<LifeFlag>();
};

} // namespace oru
