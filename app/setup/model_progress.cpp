/*
 * Shows a model download and the choice between model sizes. Free functions turn a loosely typed
 * status value into a fraction and a line of text, and the progress view passes these to its bar
 * and label. A missing fraction makes the bar sweep, driven by an animation that runs only while
 * the bar is visible and motion is not reduced. The tier card wraps its content in a press control
 * and mirrors its selected state to the ring mark, the border and the accessibility property, so
 * selection has to go through its setter.
 */
#include "model_progress.h"

#include "app/shell/controls/press.h"
#include "app/shell/controls/text_pill.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/frame/shell_environment.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "engine/timings.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace oru {

namespace {

constexpr double kGiB = 1073741824.0;
constexpr double kMiB = 1048576.0;

} // namespace

// Units are binary despite their labels: 1610612736 bytes gives "1.5 GB" and 734003200 gives "700
// MB".
QString downloadSize(double bytes)
{
    if (bytes >= kGiB)
        return QString::number(bytes / kGiB, 'f', 1) + QStringLiteral(" GB");
    return QString::number(qint64(std::round(bytes / kMiB))) + QStringLiteral(" MB");
}

QString tierSizeText(double sizeGb)
{
    // The size is already in GB and is only rounded: 4.7 gives "4.7 GB", 12.6 gives "13 GB".
    return QString::number(sizeGb, 'f', sizeGb < 10 ? 1 : 0) + QStringLiteral(" GB");
}

std::optional<double> downloadFraction(const Value& status)
{
    const std::optional<double> pct = realNumber(member(status, "pct"));
    // Zero counts as unknown, so a download that has only just begun sweeps instead of showing an
    // empty bar. Written as a negated comparison, the test also turns away NaN.
    if (!pct || !(*pct > 0))
        return std::nullopt;
    // 42 becomes 0.42, and a percentage above 100 is held at 1.
    return std::clamp(*pct / 100.0, 0.0, 1.0);
}

// Being done outranks whatever the status holds. Otherwise the detail and the sizes are joined, as
// in "Pulling · 512 MB of 2.0 GB", and the name appears only when both are absent.
QString downloadLine(const Value& status, bool done, const QString& name)
{
    if (done)
        return name + QStringLiteral(" is ready.");
    QStringList parts;
    const QString detail = textIfString(member(status, "detail")).value_or(QString()).trimmed();
    if (!detail.isEmpty())
        parts << detail;
    const std::optional<double> total = realNumber(member(status, "total"));
    if (total && *total > 0) {
        // A known total with no completed count reads as "0 MB of" that total.
        const double completed = realNumber(member(status, "completed")).value_or(0);
        parts << downloadSize(completed) + QStringLiteral(" of ") + downloadSize(*total);
    }
    if (parts.isEmpty())
        return QStringLiteral("Downloading ") + name + QStringLiteral("…");
    return parts.join(QStringLiteral(" · "));
}

QRectF sweepStripe(double t, const QRectF& track)
{
    // On a track 300 wide the stripe is 100 wide and its left edge travels from -100 to 300. It
    // therefore enters and leaves fully hidden, and at 0.5 it covers 100 to 200, the exact middle.
    // Cutting it to the track keeps it from spilling over the ends.
    const double stripe = track.width() / 3;
    const double left = track.left() - stripe + std::clamp(t, 0.0, 1.0) * (track.width() + stripe);
    return QRectF(left, track.top(), stripe, track.height()).intersected(track);
}

// --- ModelProgress -----------------------------------------------------------------------------------------

class ModelProgress::Bar final : public QWidget {
public:
    explicit Bar(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(std::optional<double> value)
    {
        // Status updates may repeat a value; returning early spares a repaint and leaves a running
        // sweep alone.
        if (value == m_value)
            return;
        m_value = value;
        followMotion();
        update();
    }
    bool isSweeping() const { return m_driver && m_driver->state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const GlassFormTheme theme = glassFormTheme(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF r = rect();
        p.setBrush(theme.scheme.surfaceContainerHighest);
        // The radius is half the fixed height of 8, which makes the ends full half circles.
        p.drawRoundedRect(r, 4, 4);
        // Indeterminate: a third of the track that keeps moving, so a stalled download never looks finished;
        // at rest in the middle when motion is reduced.
        const QRectF fill = m_value ? QRectF(r.left(), r.top(), r.width() * *m_value, r.height())
                                    : sweepStripe(isSweeping() ? m_t : 0.5, r);
        p.setBrush(theme.scheme.primary);
        p.drawRoundedRect(fill, 4, 4);
    }
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // The flag keeps repeated shows from connecting twice. If no environment is found, the
        // next show looks again.
        if (!m_watching) {
            if (auto* env = ShellEnvironment::of(this)) {
                m_watching = true;
                connect(env, &ShellEnvironment::reduceMotionChanged, this, [this] { followMotion(); });
            }
        }
        // The widget counts as visible by now, so a sweep requested while it was hidden starts
        // here.
        followMotion();
    }
    void hideEvent(QHideEvent* event) override
    {
        // Stops the timer behind the sweep while nobody can see it; the next show decides afresh
        // whether to start it.
        if (m_driver)
            m_driver->stop();
        QWidget::hideEvent(event);
    }

private:
    // Brings the animation in line with the value, visibility and motion setting. Call it whenever
    // one of them changes, since painting only reads whether the animation is running.
    void followMotion()
    {
        const bool sweep = !m_value && isVisible() && !ShellEnvironment::reduceMotionOf(this);
        if (!sweep) {
            if (m_driver)
                m_driver->stop();
            update();
            return;
        }
        // Created on the first sweep, so a bar that always knows its fraction never owns an
        // animation.
        if (!m_driver) {
            m_driver = new QVariantAnimation(this);
            m_driver->setStartValue(0.0);
            m_driver->setEndValue(1.0);
            m_driver->setLoopCount(-1);
            m_driver->setEasingCurve(QEasingCurve::InOutQuad);
            connect(m_driver, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                m_t = v.toDouble();
                update();
            });
        }
        // Restarting a running sweep would throw the stripe back to the left edge. The duration is
        // read at each start, so changed timings apply from the next one.
        if (!isSweeping()) {
            // Slower than the dots: the stripe crosses the whole track.
            m_driver->setDuration(int(2 * ShellEnvironment::timingsOf(this).loaderPeriod.count()));
            m_driver->start();
        }
    }

    // Starts at a value no status can produce, so the first set() always counts as a change, even
    // when it brings no fraction.
    std::optional<double> m_value = -1.0;
    double m_t = 0;
    bool m_watching = false;
    // Guarded: hide events can arrive while the view is being torn down.
    QPointer<QVariantAnimation> m_driver;
};

ModelProgress::ModelProgress(QWidget* parent) : QWidget(parent)
{
    const Look look(glassFormTheme(this).dark);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_bar = new Bar(this);
    m_bar->setAccessibleName(QStringLiteral("Download progress"));
    column->addWidget(m_bar);
    m_line = new OruText({}, look.ui(12, {.role = ColorRole::Sub}), this);
    column->addWidget(m_line);
}

void ModelProgress::set(const Value& status, bool done, const QString& name)
{
    // Done forces a full bar whatever percentage the status last gave, which also ends a sweep.
    m_value = done ? std::optional<double>(1.0) : downloadFraction(status);
    m_bar->set(m_value);
    m_line->setText(downloadLine(status, done, name));
}

QString ModelProgress::line() const
{
    return m_line->text();
}

bool ModelProgress::isSweeping() const
{
    return m_bar->isSweeping();
}

// --- TierChoice --------------------------------------------------------------------------------------------

class TierChoice::Mark final : public QWidget {
public:
    explicit Mark(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Look look(glassFormTheme(this).dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on its path, so insetting by half its width keeps the outer edge at
        // 18 in both states. Selected, the ring of 5 leaves a hole of 8; otherwise the hole is 15.
        const double width = m_selected ? 5 : 1.5;
        p.setPen(QPen(m_selected ? look.accent() : look.idle(), width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }

private:
    bool m_selected = false;
};

TierChoice::TierChoice(const OruModelTier& tier, bool recommended, std::function<void()> onTap,
                       QWidget* parent)
    : QWidget(parent), m_tier(tier), m_recommended(recommended)
{
    const Look look(glassFormTheme(this).dark);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    m_mark = new Mark(content);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(
        new OruText(tier.displayName, look.ui(14, {.role = ColorRole::Text, .weight = 600}), content));
    if (recommended) {
        // Its words on a soft green, with room at their sides.
        auto* pill =
            new TextPill({.text = QStringLiteral("Recommended"),
                          .style = look.ui(11, {.role = ColorRole::OkText, .weight = 600}),
                          .fill = [](const QWidget* pill) { return Look(glassFormTheme(pill).dark).avBg(); },
                          .padding = {7, 1, 7, 1},
                          .radius = 8});
        pill->setObjectName(QStringLiteral("recommended-pill"));
        nameRow->addWidget(pill, 0, Qt::AlignVCenter);
    }
    nameRow->addStretch();
    texts->addLayout(nameRow);
    // An unsupported tier has a reason to show in any case, so this line is left out only for a
    // supported tier without a description.
    if (!description().isEmpty()) {
        auto* text =
            new OruText(description(), look.ui(12, {.role = ColorRole::Sub, .height = 1.35}), content);
        texts->addWidget(text);
    }
    row->addLayout(texts, 1);
    row->addWidget(new OruText(tierSizeText(tier.sizeGb), look.ui(12.5, {.role = ColorRole::Sub}), content),
                   0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // An unsupported tier gets an empty callback as well as a disabled control, and is faded
    // below. The label can be built here because the tier and the recommended flag are set in the
    // initializer list.
    m_press = new Press(content, tier.supported ? std::move(onTap) : std::function<void()>{}, label(), this);
    m_press->setEnabled(tier.supported);
    // Set from the start because setSelected(false) on a new card returns early and would leave
    // the property missing.
    m_press->setProperty(kSelectedProperty, m_selected);
    layout->addWidget(m_press);
    if (!tier.supported)
        setWidgetOpacity(this, 0.5);
}

QString TierChoice::description() const
{
    if (m_tier.supported)
        return m_tier.description;
    // A missing reason and an empty one are treated alike and fall back to a general sentence.
    const QString reason = m_tier.unsupportedReason.value_or(QString());
    return reason.isEmpty() ? QStringLiteral("This Mac can’t run it.") : reason;
}

QString TierChoice::label() const
{
    // Read as one phrase, such as "Small, 4.7 GB, recommended. Good for notes."
    return m_tier.displayName + QStringLiteral(", ") + tierSizeText(m_tier.sizeGb) +
           (m_recommended ? QStringLiteral(", recommended") : QString()) + QStringLiteral(". ") +
           description();
}

void TierChoice::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_mark->setSelected(selected);
    // The property has to change before the announcement, so that whoever reacts to it reads the
    // new state.
    m_press->setProperty(kSelectedProperty, selected);
    announceSelected(m_press);
    update();
}

void TierChoice::paintEvent(QPaintEvent*)
{
    const GlassFormTheme theme = glassFormTheme(this);
    const Look look(theme.dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_selected ? look.accent() : theme.scheme.outlineVariant;
    // Unselected, the fill is fully transparent and only the outline shows.
    fill.setAlphaF(m_selected ? 0.10 : 0.0);
    QColor border = m_selected ? look.accent() : theme.scheme.outlineVariant;
    p.setPen(QPen(border, m_selected ? 1.5 : 1));
    p.setBrush(fill);
    // The inset is half of the thicker 1.5 pen, so the selected border is not cut off at the edge.
    // Using it for the thin border too keeps the outline in place when the selection changes.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
}

} // namespace oru
