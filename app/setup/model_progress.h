#pragma once

#include "app/client/oru_model_records.h"
#include "engine/value.h"

#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace oru {

class OruText;
class Press;

// A byte count as the download line shows it: whole MB below 1 GiB, GB with one decimal from there.
QString downloadSize(double bytes);
// A tier's size: one decimal below 10 GB, none from there.
QString tierSizeText(double sizeGb);
// How far a download is, 0..1; none while the server gives no share (an indeterminate bar).
std::optional<double> downloadFraction(const Value& status);
// The line under the bar.
QString downloadLine(const Value& status, bool done, const QString& name);
// Where the indeterminate bar's stripe (a third of the track) is at driver value t (0..1): it enters at the
// left and leaves at the right, clipped to the track.
QRectF sweepStripe(double t, const QRectF& track);

// The bar (8 px, fully rounded) and the muted line under it.
class ModelProgress : public QWidget {
    Q_OBJECT
public:
    explicit ModelProgress(QWidget* parent = nullptr);
    void set(const Value& status, bool done, const QString& name);

    // Full when done, the fraction, or none while indeterminate.
    std::optional<double> barValue() const { return m_value; }
    QString line() const;
    // The indeterminate stripe moves like the kit's loaders: while shown, unless motion is reduced.
    bool isSweeping() const;

private:
    class Bar;
    Bar* m_bar;
    OruText* m_line;
    std::optional<double> m_value;
};

// One tier as a pressable card with a round radio mark. Only a supported tier takes a tap.
class TierChoice : public QWidget {
    Q_OBJECT
public:
    TierChoice(const OruModelTier& tier, bool recommended, std::function<void()> onTap,
               QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool canTap() const { return m_tier.supported; }
    const OruModelTier& tier() const { return m_tier; }
    // What assistive technology reads for the card.
    QString label() const;
    Press* press() const { return m_press; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Mark;
    QString description() const;

    OruModelTier m_tier;
    bool m_recommended;
    bool m_selected = false;
    Press* m_press;
    Mark* m_mark;
};

} // namespace oru
