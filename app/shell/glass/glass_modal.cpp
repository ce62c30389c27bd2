#include "glass_modal.h"

#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/focus/keys_kept.h"
#include "engine/one_shot.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace oru {

struct GlassModal::Answer {
    bool done = false;
    OneShot<Value> shot;

    void finish(const Value& v)
    {
        if (done)
            return;
        done = true;
        // Resume from the event loop: the window may be half torn down right now.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [shot = shot, v] { shot.answer(v); }, Qt::QueuedConnection);
    }
};

namespace {

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}

} // namespace

QWidget* GlassModal::hostFor(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property("oruModalHost").toBool())
            return const_cast<QWidget*>(w);
        if (w->isWindow())
            break;
    }
    return widget->window();
}

GlassModal* GlassModal::open(QWidget* context, QWidget* content, bool dismissible)
{
    if (!context) {
        delete content;
        return nullptr;
    }
    auto* modal = new GlassModal(hostFor(context), content, dismissible);
    modal->belongTo(context);
    return modal;
}

void GlassModal::belongTo(QWidget* context)
{
    // The page or view that asked: when it goes, or is put away (route change, lock, the window closed), the
    // question goes with it and answers null. A modal asked by the shell itself lives as long as the shell.
    connect(context, &QObject::destroyed, this, &GlassModal::dismiss);
    if (context != m_window && !context->isAncestorOf(m_window)) {
        m_context = context;
        // Asked for a view already put away: nobody is there to answer.
        if (!context->isVisibleTo(m_window))
            dismiss();
    }
}

GlassModal::GlassModal(QWidget* window, QWidget* content, bool dismissible)
    : QWidget(window), m_window(window), m_content(content), m_dismissible(dismissible),
      m_answer(std::make_shared<Answer>())
{
    setObjectName(QStringLiteral("oruGlassModal"));
    installKitAccessibility(); // its content reads as a dialog
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    content->installEventFilter(this);
    window->installEventFilter(this);
    qApp->installEventFilter(this);
    // Where the keyboard was when the question opened (the control that asked): it goes back there after.
    // Asked while the window is not the active one (a Save window just closed), that is the window's own.
    if (QWidget* focused = keysInWindowOf(window); focused && window->isAncestorOf(focused))
        m_returnFocus = focused;
    place();
    show();
    raise();
    content->show();
    // Its first field or main action, so keys work at once; the barrier when it has no control.
    if (!focusFirstIn(this))
        setFocus(Qt::OtherFocusReason);
}

bool GlassModal::focusNextPrevChild(bool next)
{
    return moveFocusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

GlassModal::~GlassModal()
{
    qApp->removeEventFilter(this);
    m_answer->finish(Value());
}

bool GlassModal::isClosed() const
{
    return m_answer->done;
}

void GlassModal::close(const Value& value)
{
    if (m_answer->done)
        return;
    emit closed(value);
    m_answer->finish(value);
    const bool hadKeys = isAncestorOf(keysInWindowOf(this));
    hide();
    // Hiding hands focus to the next control of the window (its first one: "Lock now"); someone answering
    // by keys goes on from the control that asked instead, else from the view that asked.
    if (!giveKeysBackTo(m_returnFocus) && hadKeys && m_context && m_context->isVisible() &&
        !focusPageAround(m_context))
        focusFirstIn(m_context);
    deleteLater();
}

QCoro::Task<Value> GlassModal::result()
{
    return m_answer->shot.wait();
}

GlassModal* GlassModal::topIn(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    GlassModal* top = nullptr;
    for (QObject* child : hostFor(widget)->children())
        if (auto* modal = qobject_cast<GlassModal*>(child); modal && !modal->isClosed())
            top = modal;
    return top;
}

bool GlassModal::isTop() const
{
    return topIn(this) == this;
}

void GlassModal::place()
{
    setGeometry(m_window->rect());
    const QSize hint = m_content->sizeHint();
    const int w = std::min(hint.width(), width());
    const int h =
        std::min(m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : hint.height(), height());
    m_content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void GlassModal::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0x40000000));
}

void GlassModal::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    m_barrierPressed = !m_content->geometry().contains(event->position().toPoint());
}

void GlassModal::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool outside = !m_content->geometry().contains(event->position().toPoint());
    if (m_barrierPressed && outside && m_dismissible)
        dismiss();
    m_barrierPressed = false;
}

void GlassModal::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_dismissible)
            dismiss();
        return;
    }
    event->accept(); // nothing leaks to the window underneath
}

bool GlassModal::eventFilter(QObject* watched, QEvent* event)
{
    // Qt tells every shown widget under one that is hidden, so this covers the page, its view and its window.
    if (watched == m_context && event->type() == QEvent::Hide && !event->spontaneous()) {
        dismiss();
        return false;
    }
    if (watched == m_window && event->type() == QEvent::Resize) {
        place();
        return false;
    }
    // Content that grows or shrinks (an error line appears) is placed again.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !isClosed()) {
        place();
        // Inner layouts finish in the same turn and may still change the content's height: once more after.
        QTimer::singleShot(0, this, [this] {
            if (!isClosed())
                place();
        });
        return false;
    }
    const bool focusIn = event->type() == QEvent::FocusIn;
    if (!(focusIn || isInputEvent(event->type())) || isClosed() || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if ((widget != m_window && !m_window->isAncestorOf(widget)) || widget == this || isAncestorOf(widget) ||
        !isTop())
        return false;
    // Another modal or an overlay entry above us handles its own input.
    for (QWidget* w = widget; w && w != m_window; w = w->parentWidget())
        if (w->parentWidget() == m_window && qobject_cast<GlassModal*>(w))
            return false;
    if (focusIn) {
        // Focus wandered under the barrier (Tab): bring it back once the change has settled.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isClosed() && !isAncestorOf(QApplication::focusWidget()))
                    setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        return false;
    }
    return widget != m_window;
}

} // namespace oru
