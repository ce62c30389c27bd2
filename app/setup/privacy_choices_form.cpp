/*
 * Lets the user choose usage counting and agree to the legal texts, which open from links inside
 * the agreement sentence. The form doesn't decide its own values: a toggled box reports the wanted
 * value through onCounting or onAgreed, and the owner answers with setValues, which updates the
 * stored value and the box together. An owner that never calls setValues leaves the stored values
 * as they were. The details under the counting choice are the form's own affair and are reported
 * to nobody.
 */
#include "privacy_choices_form.h"

#include "app/setup/at_a_glance.h"
#include "app/setup/legal_text_dialog.h"
#include "app/shell/controls/decided_box.h"
#include "app/shell/layout/flow_layout.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/oru_text.h"
#include "engine/lifetime.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace oru {

namespace {

// A word of the agreement line that opens a legal text: underlined, in the link red of the appearance it is
// drawn in (looked up at every paint, so a change of appearance never leaves it in the other one's red; the
// primary colour reads under 4.5:1 on light glass).
class LinkWord : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QString sheet =
            QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; margin: 0; "
                           "min-height: 0; text-decoration: underline; color: %1; }")
                .arg(glassFormTheme(this).scheme.tertiary.name(QColor::HexArgb));
        // Setting a style sheet makes the widget restyle and repaint, so doing it at every paint
        // would never come to rest. The comparison is by text: this string must match the one in
        // linkWord, or the first paint of each link restyles it needlessly.
        if (styleSheet() != sheet)
            setStyleSheet(sheet);
        QPushButton::paintEvent(event);
    }
};

QPushButton* linkWord(const QString& label, const GlassFormTheme& theme, QWidget* parent)
{
    auto* link = new LinkWord(label, parent);
    link->setAccessibleName(label);
    link->setCursor(Qt::PointingHandCursor);
    link->setFlat(true);
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; "
                                       "margin: 0; min-height: 0; text-decoration: underline; color: %1; }")
                            .arg(theme.scheme.tertiary.name(QColor::HexArgb)));
    // The font is set on the button as well as the sheet because onTheLine measures link->font()
    // to size it.
    QFont font = theme.text.bodyMedium.font();
    font.setUnderline(true);
    link->setFont(font);
    return link;
}

// Holds a link word in a box of the plain words' line height, its text on their baseline: the kit's text
// sets extra line height above and below the glyphs, a button centres them.
QWidget* onTheLine(QPushButton* link, const TextStyle& plain, QWidget* parent)
{
    const QFontMetricsF fm(plain.font());
    const double natural = fm.ascent() + fm.descent();
    const double box = plain.height ? *plain.height * plain.size : natural;
    // The baseline sits at the same share of the box as the ascent has of the natural height. With
    // size 14, height 1.5, ascent 12 and descent 3, the box is 21 and the baseline 21 * 12 / 15 =
    // 16.8, so the link moves down by 16.8 - 12 = 4.8, rounded to 5 px. Without a set height the
    // box is the natural height and the shift is 0. The test on natural avoids dividing by zero.
    const double baseline = natural > 0 ? box * fm.ascent() / natural : fm.ascent();
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, int(std::lround(baseline - fm.ascent())), 0, 0);
    layout->setSpacing(0);
    // At exactly its font's height the button has no spare room to centre the text in, so the
    // margin above alone decides where the baseline falls.
    link->setFixedHeight(QFontMetrics(link->font()).height());
    layout->addWidget(link);
    layout->addStretch(1);
    holder->setFixedHeight(int(std::ceil(box)));
    return holder;
}

} // namespace

PrivacyChoicesForm::PrivacyChoicesForm(LegalDocs docs, bool counting, bool agreed,
                                       std::function<void(bool)> onCounting,
                                       std::function<void(bool)> onAgreed, Opener& opener, QWidget* parent)
    : QWidget(parent), m_docs(std::move(docs)), m_counting(counting), m_agreed(agreed),
      m_onCounting(std::move(onCounting)), m_onAgreed(std::move(onAgreed)), m_opener(opener)
{
    const GlassFormTheme theme = glassFormTheme(parent ? parent : this);
    const Look look(theme.dark);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // 1. Usage counting, box first.
    column->addLayout(buildCountingRow(theme, look));

    // 2. and 3. The details.
    m_learnMore = new QPushButton(QStringLiteral("Learn more"), this);
    m_learnMore->setObjectName(QStringLiteral("privacy-learn-more"));
    m_learnMore->setProperty("oruKind", QStringLiteral("text"));
    m_learnMore->setCursor(Qt::PointingHandCursor);
    // The button flips m_details, so the same click opens and closes the details.
    connect(m_learnMore, &QPushButton::clicked, this, [this] { showDetails(!m_details); });
    column->addWidget(m_learnMore, 0, Qt::AlignLeft);
    m_glance = new AtAGlance(m_docs.privacy, true, this);
    m_glance->hide();
    column->addWidget(m_glance);

    // 4. A divider.
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.divider.name(QColor::HexArgb)));
    column->addWidget(divider);

    // 5. The agreement, box first, with its two links.
    column->addLayout(buildAgreementRow(theme));
}

QHBoxLayout* PrivacyChoicesForm::buildCountingRow(const GlassFormTheme& theme, const Look& look)
{
    auto* countingRow = new QHBoxLayout;
    countingRow->setSpacing(10);
    const QString countingTitle = QStringLiteral("Help make Oru better");
    m_countingBox = new QCheckBox(this);
    m_countingBox->setObjectName(QStringLiteral("privacy-counting-box"));
    m_countingBox->setAccessibleName(countingTitle);
    m_countingBox->setChecked(m_counting);
    // The box is given a way to read the decided value and a way to ask for another. The callback
    // only passes the wish on and leaves m_counting alone; that changes in setValues. An empty
    // callback is allowed and simply drops the wish.
    askOnToggle(
        m_countingBox, [this] { return m_counting; },
        [this](bool wanted) {
            if (m_onCounting)
                m_onCounting(wanted);
        });
    countingRow->addWidget(m_countingBox, 0, Qt::AlignTop);
    auto* countingText = new QVBoxLayout;
    countingText->setSpacing(2);
    countingText->addWidget(new OruText(countingTitle, theme.text.titleSmall, this));
    countingText->addWidget(new OruText(
        QStringLiteral(
            "Help improve Oru by counting basic usage. If you turn this off, Oru still works exactly "
            "the same. You just won't be included in our counts."),
        theme.text.bodySmall.withRole(ColorRole::Sub, look).withHeight(1.4), this));
    countingRow->addLayout(countingText, 1);
    return countingRow;
}

QHBoxLayout* PrivacyChoicesForm::buildAgreementRow(const GlassFormTheme& theme)
{
    auto* agreeRow = new QHBoxLayout;
    agreeRow->setSpacing(10);
    m_agreeBox = new QCheckBox(this);
    m_agreeBox->setObjectName(QStringLiteral("privacy-agree-box"));
    m_agreeBox->setAccessibleName(QStringLiteral("I agree to the Terms of Service and Privacy Policy"));
    m_agreeBox->setChecked(m_agreed);
    // Works as the counting box does: m_agreed changes only when the owner calls setValues.
    askOnToggle(
        m_agreeBox, [this] { return m_agreed; },
        [this](bool wanted) {
            if (m_onAgreed)
                m_onAgreed(wanted);
        });
    agreeRow->addWidget(m_agreeBox, 0, Qt::AlignTop);
    auto* words = new QWidget(this);
    // The sentence speaks for its plain words; its links read on their own.
    words->setAccessibleName(m_agreeBox->accessibleName());
    auto* flow = new FlowLayout(words, 0);
    flow->setContentsMargins(0, 0, 0, 0);
    const TextStyle plain = theme.text.bodyMedium;
    // Each run of plain words is one unwrapped piece, so the sentence breaks between pieces and a
    // link is never torn apart. The pieces are hidden from assistive technology because the
    // sentence's container already carries the full wording.
    const auto word = [&](const QString& text) {
        auto* piece = new OruText(text, plain, words);
        piece->setWrap(false);
        piece->setAccessibleHidden(true);
        flow->addWidget(piece);
    };
    // The gaps around the links are no-break spaces inside the words, as the flow is made with a
    // spacing of 0.
    word(QStringLiteral("I agree to the\u00A0"));
    auto* terms = linkWord(QStringLiteral("Terms of Service"), theme, words);
    connect(terms, &QPushButton::clicked, this, [this] { openText(m_docs.terms); });
    flow->addWidget(onTheLine(terms, plain, words));
    word(QStringLiteral("\u00A0and\u00A0"));
    auto* privacy = linkWord(QStringLiteral("Privacy Policy"), theme, words);
    connect(privacy, &QPushButton::clicked, this, [this] { openText(m_docs.privacy); });
    flow->addWidget(onTheLine(privacy, plain, words));
    agreeRow->addWidget(words, 1);
    return agreeRow;
}

void PrivacyChoicesForm::setValues(bool counting, bool agreed)
{
    // The stored values change before the boxes do, so the readers given to askOnToggle already
    // return the new value when setChecked sends its signals.
    m_counting = counting;
    m_agreed = agreed;
    m_countingBox->setChecked(counting);
    m_agreeBox->setChecked(agreed);
}

void PrivacyChoicesForm::showDetails(bool shown)
{
    // Text, accessible name and visibility change together here. Going through this method keeps
    // the button from saying "Hide details" while they are hidden.
    m_details = shown;
    m_learnMore->setText(shown ? QStringLiteral("Hide details") : QStringLiteral("Learn more"));
    m_learnMore->setAccessibleName(m_learnMore->text());
    m_glance->setVisible(shown);
}

void PrivacyChoicesForm::openText(const LegalDoc& doc)
{
    // The work is handed off and not waited for, so the click handler returns at once. doc refers
    // into m_docs, so it is valid only as long as this form exists.
    detachFor(this, showLegalText(this, doc, m_opener), "setup");
}

} // namespace oru
