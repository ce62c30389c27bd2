#pragma once

#include "engine/value.h"

#include <QPointer>
#include <QWidget>
#include <coroutine>
#include <memory>
#include <qcoro/qcorotask.h>

namespace oru {

// A modal layer inside one window: a 25 % black barrier over the whole window with the content centred on
// it. Input to the rest of the window is held back while it is the window's top modal. It closes with a
// value; a tap on the barrier or Escape (when dismissible), the window going away, and the widget that opened
// it (its page or view) going or being hidden, or hidden already when it opens, close it with null.
// No nested event loop: callers await result().
class GlassModal : public QWidget {
    Q_OBJECT
public:
    // Opens over the window of `context` (over the app shell's root inside it, when there is one); none when
    // there is no context.
    static GlassModal* open(QWidget* context, QWidget* content, bool dismissible = true);

    ~GlassModal() override;

    QWidget* content() const { return m_content; }
    bool isDismissible() const { return m_dismissible; }
    // Closes with `value` (the first close wins) and removes the layer.
    void close(const Value& value);
    void dismiss() { close(Value()); }
    bool isClosed() const;

    // Resolves with the closing value, after the layer has gone (never inside a destructor).
    QCoro::Task<Value> result();

    // What a modal or pop-up menu of `widget` belongs to and covers: the app shell's root when there is one
    // (it fills its window, carries the theme and ends with its engine), else the window itself.
    static QWidget* hostFor(const QWidget* widget);

    // The modal on top in the window of `widget`, if any.
    static GlassModal* topIn(const QWidget* widget);

    struct Answer;

signals:
    void closed(const oru::Value& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    GlassModal(QWidget* window, QWidget* content, bool dismissible);
    void place();
    bool isTop() const;
    void belongTo(QWidget* context);

    QWidget* m_window;
    QWidget* m_content;
    QPointer<QWidget> m_context;
    QPointer<QWidget> m_returnFocus;
    bool m_dismissible;
    bool m_barrierPressed = false;
    std::shared_ptr<Answer> m_answer;
};

} // namespace oru
