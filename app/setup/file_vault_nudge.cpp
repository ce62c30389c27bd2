/*
 * Builds a card that asks for FileVault to be turned on and offers a button to its settings page.
 * The constructor lays out icon, words and button once, in the theme of that moment; a click runs
 * openSettings, which passes the address to the Opener or shows a toast. The card keeps only a
 * reference to the Opener, which must outlive it.
 */
#include "file_vault_nudge.h"

#include "app/core/opener.h"
#include "app/shell/glass/shell_toast.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace oru {

FileVaultNudge::FileVaultNudge(Opener& opener, QString settingsAddress, QWidget* parent)
    : TintedCard(CardTint::tertiary, 12, parent), m_opener(opener), m_address(std::move(settingsAddress))
{
    // With a null parent the card itself answers for the theme, so glassFormTheme is not handed a
    // null widget.
    const GlassFormTheme theme = glassFormTheme(parent ? parent : this);
    const Look look(theme.dark);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new OruIcon(OruIcons::lock(), 20, ColorRole::Link, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(new OruText(QStringLiteral("Turn on FileVault for full at-rest protection"),
                                  look.ui(13.5, {.role = ColorRole::Text, .weight = 600}), this));
    column->addWidget(new OruText(
        QStringLiteral(
            "Oru encrypts each person's data under their own key. FileVault protects the one thing it "
            "can't (the on-disk search index) if this Mac is ever lost or stolen. Turn it on under "
            "System Settings > Privacy & Security > FileVault."),
        look.ui(12.5, {.role = ColorRole::Sub, .height = 1.45}), this));
    auto* open = new QPushButton(QStringLiteral("Open FileVault settings"), this);
    open->setProperty("oruKind", QStringLiteral("outlined"));
    open->setAccessibleName(open->text());
    open->setIcon(QIcon(QPixmap::fromImage(renderIcon(OruIcons::settings(), 16, look.text(), 2.0))));
    open->setCursor(Qt::PointingHandCursor);
    connect(open, &QPushButton::clicked, this, &FileVaultNudge::openSettings);
    column->addSpacing(4);
    column->addWidget(open, 0, Qt::AlignLeft);
    // A button that can open nothing is not offered: here the text says where the setting is.
    open->setVisible(!m_address.isEmpty());
    row->addLayout(column, 1);
}

void FileVaultNudge::openSettings()
{
    // The button is already hidden for an empty address; this keeps any other caller from handing
    // on an empty URL.
    if (m_address.isEmpty())
        return;
    // An address can be non-empty and still not parse as a URL; that case ends in the toast and
    // does not reach the Opener.
    const QUrl url(m_address);
    if (url.isValid())
        openOrSay(this, m_opener, url);
    else
        shellToast(this, couldNotOpenText(url));
}

} // namespace oru
