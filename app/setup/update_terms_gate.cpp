/*
 * Shows the agreement for an update: a heading, two links to the legal texts and a tick box. The
 * held answer, m_ticked, changes only through setTicked(); a tap on the box merely reports the
 * wanted value to the callback, and the caller has to answer with setTicked() for it to count. The
 * links go through the borrowed Opener, which must outlive this widget.
 */
#include "update_terms_gate.h"

#include "app/core/opener.h"
#include "app/core/product_settings.h"
#include "app/shell/controls/decided_box.h"
#include "app/shell/glass/shell_toast.h"
#include "app/shell/layout/flow_layout.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace oru {

// Names the version only from 1 upwards: 3 adds " (version 3)", while none, 0 or a negative number
// leave the plain sentence.
QString UpdateTermsGate::title(std::optional<qint64> noticeVersion)
{
    QString text = QStringLiteral("This update comes with a new Privacy Policy and Terms of Service");
    if (noticeVersion && *noticeVersion >= 1)
        text += QStringLiteral(" (version %1)").arg(*noticeVersion);
    return text;
}

UpdateTermsGate::UpdateTermsGate(bool ticked, std::function<void(bool)> onTicked,
                                 std::optional<qint64> noticeVersion, Opener& opener, QWidget* parent)
    : QWidget(parent), m_ticked(ticked), m_onTicked(std::move(onTicked)), m_opener(opener)
{
    const GlassFormTheme theme = glassFormTheme(parent ? parent : this);
    const Look look(theme.dark);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new OruText(title(noticeVersion), theme.text.titleSmall.withWeight(600), this);
    heading->setObjectName(QStringLiteral("update-gate-title"));
    column->addWidget(heading);
    column->addSpacing(6);
    column->addWidget(
        new OruText(QStringLiteral("Read them, then agree to install the update. You can also keep "
                                   "the version you have. Oru keeps working exactly as it does today."),
                    theme.text.bodySmall.withRole(ColorRole::Sub, look).withHeight(1.5), this));
    column->addSpacing(4);

    auto* links = new QWidget(this);
    auto* flow = new FlowLayout(links, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    const auto linkButton = [&](const QString& label, const QString& id, const QString& address) {
        auto* button = new QPushButton(label, links);
        button->setProperty("oruKind", QStringLiteral("text"));
        button->setObjectName(id);
        button->setAccessibleName(label);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(QIcon(QPixmap::fromImage(renderIcon(OruIcons::openInNew(), 14, look.link(), 2.0))));
        // Swaps the sides of icon and label, which puts the icon after the words.
        button->setLayoutDirection(Qt::RightToLeft);
        // The address is captured by value, because the click comes long after this constructor's
        // references are gone.
        connect(button, &QPushButton::clicked, this, [this, address] { open(address); });
        flow->addWidget(button);
    };
    linkButton(QStringLiteral("Read the Privacy Policy"), QStringLiteral("update-gate-read-privacy"),
               settings::kPrivacyPolicyUrl);
    linkButton(QStringLiteral("Read the Terms of Service"), QStringLiteral("update-gate-read-terms"),
               settings::kTermsUrl);
    column->addWidget(links);

    // The box first, its words wrapping beside it: a tick box's own label never wraps, and a card no wider
    // than the window would have to cut it.
    const QString agree =
        QStringLiteral("I have read and agree to the new Terms of Service and Privacy Policy");
    auto* agreeRow = new QHBoxLayout;
    agreeRow->setSpacing(0); // the box keeps its own gap before its words
    m_box = new QCheckBox(this);
    m_box->setObjectName(QStringLiteral("update-gate-agree"));
    m_box->setAccessibleName(agree);
    // Set before the toggle hook below exists, so the starting value can't be taken for a tap.
    m_box->setChecked(m_ticked);
    // The held answer is handed over as a function, not as a copy, so later setTicked() calls are
    // seen. Without a callback the wish is dropped.
    askOnToggle(
        m_box, [this] { return m_ticked; },
        [this](bool wanted) {
            if (m_onTicked)
                m_onTicked(wanted);
        });
    agreeRow->addWidget(m_box, 0, Qt::AlignTop);
    agreeRow->addWidget(new OruText(agree, theme.text.bodyMedium, this), 1);
    column->addLayout(agreeRow);
}

// The member changes first: setChecked() signals at once, and whoever asks for the held answer
// during that signal must get the new one.
void UpdateTermsGate::setTicked(bool ticked)
{
    m_ticked = ticked;
    m_box->setChecked(ticked);
}

// A valid URL alone is not enough, since a relative one such as "terms.html" parses too; it needs
// a scheme to be opened. Anything else ends in a toast, so the click is never silent.
void UpdateTermsGate::open(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        openOrSay(this, m_opener, url);
    else
        shellToast(this, couldNotOpenText(url));
}

} // namespace oru
