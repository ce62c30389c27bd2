// Saves pictures of every control and icon, light and dark, under <build>/screenshots for review.
#include "app/shell/cards/tile.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/round_button.h"
#include "app/shell/controls/thin_progress.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "shell/gallery_support.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using oru::ColorRole;
using oru::Look;
using oru::OruText;

// Returns a parentless row that becomes the parent of the items. The stretch at the end takes the
// spare width, so items stay together on the left instead of being spread across the row.
QWidget* row(std::initializer_list<QWidget*> items)
{
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    for (QWidget* item : items)
        l->addWidget(item);
    l->addStretch();
    return w;
}

TEST(Gallery, Icons)
{
    oru::test::expectBothSaved(oru::test::saveInBothModes("kit-icons", [](QVBoxLayout* layout) {
        auto* grid = new QWidget;
        auto* g = new QGridLayout(grid);
        g->setSpacing(8);
        int i = 0;
        const Look look(false);
        for (const auto& [name, svg] : oru::OruIcons::all()) {
            auto* cell = new QWidget;
            auto* v = new QVBoxLayout(cell);
            v->setContentsMargins(0, 0, 0, 0);
            v->addWidget(new oru::OruIcon(svg, 24, ColorRole::Text), 0, Qt::AlignHCenter);
            auto* label = new OruText(name, look.ui(10, {.role = ColorRole::Sub}));
            label->setAlignment(Qt::AlignHCenter);
            v->addWidget(label);
            // Fills five columns from left to right: index 7 lands in row 1, column 2. The grid
            // grows by itself when an icon is added to the set.
            g->addWidget(cell, i / 5, i % 5);
            ++i;
        }
        layout->addWidget(grid);
        // The same icon at three sizes shows whether its strokes scale along with it; the last two
        // show other colour roles at the largest size.
        layout->addWidget(row({new oru::OruIcon(oru::OruIcons::warning(), 12, ColorRole::Warn),
                               new oru::OruIcon(oru::OruIcons::warning(), 17, ColorRole::Warn),
                               new oru::OruIcon(oru::OruIcons::warning(), 36, ColorRole::Warn),
                               new oru::OruIcon(oru::OruIcons::oru(), 36, ColorRole::Accent),
                               new oru::OruIcon(oru::OruIcons::link(), 36, ColorRole::Link)}));
    }));
}

TEST(Gallery, TextStyles)
{
    oru::test::expectBothSaved(oru::test::saveInBothModes("kit-text", [](QVBoxLayout* layout) {
        const Look look(false);
        layout->addWidget(new OruText("Serif 28 — Oru Server", look.serif(28)));
        layout->addWidget(new OruText("Serif 22 semibold", look.serif(22, {.weight = 600})));
        layout->addWidget(new OruText("UI 17 semibold", look.ui(17, {.weight = 600})));
        layout->addWidget(new OruText("UI 13.5 medium in the link colour",
                                      look.ui(13.5, {.role = ColorRole::Link, .weight = 500})));
        // Long enough to wrap at the default width of 420, because the line height can only be
        // seen between two lines.
        auto* para =
            new OruText("UI 12.5 sub, line height 1.45: Family members who are away from home will lose "
                        "their connection to Oru until they're back on your home Wi-Fi.",
                        look.ui(12.5, {.role = ColorRole::Sub, .height = 1.45}));
        layout->addWidget(para);
        // The opening words are also the key by which galleryShowsOnPurpose excuses the cut.
        // Changing them here without changing them there turns the intended ellipsis into a test
        // failure.
        auto* cut = new OruText(
            "One line cut with an ellipsis because it is far too long for the window width", look.ui(12));
        cut->setWrap(false);
        layout->addWidget(cut);
        // The tags and the ampersand should appear literally in the picture; bold words would mean
        // the text was read as markup.
        layout->addWidget(new OruText("<b>not bold</b> & plain", look.ui(13)));
        // Every role uses the same words because galleryShowsOnPurpose excuses contrast reports by
        // that text. A role with a text of its own would be held to the normal contrast check.
        for (ColorRole role : {ColorRole::Ok, ColorRole::OkText, ColorRole::Warn, ColorRole::WarnText,
                               ColorRole::Danger, ColorRole::Idle, ColorRole::Accent})
            layout->addWidget(new OruText("A role colour", look.ui(13, {.role = role, .weight = 600})));
    }));
}

TEST(Gallery, Controls)
{
    // Our own picture: what a decoded one would be.
    QImage photo(64, 40, QImage::Format_ARGB32);
    {
        // A new QImage has uninitialised pixels, so the gradient has to cover the whole rectangle.
        // The inner block ends the painter before the builder below captures its copy of the
        // image.
        QPainter p(&photo);
        QLinearGradient g(0, 0, 64, 40);
        g.setColorAt(0, QColor(0x5A, 0x86, 0xC9));
        g.setColorAt(1, QColor(0xEF, 0xC6, 0x4A));
        p.fillRect(photo.rect(), g);
    }
    // The photo is captured by value, and both appearances use the same pixels.
    oru::test::expectBothSaved(oru::test::saveInBothModes("kit-controls", [photo](QVBoxLayout* layout) {
        const Look look(false);
        layout->addWidget(row({new oru::RoundButton(
                                   oru::OruIcons::lock(), "Lock now", [] {}, 16),
                               new oru::RoundButton(
                                   oru::OruIcons::gear(), "Open Oru Server", [] {}, 17),
                               new oru::OruSwitch(
                                   false, [](bool) {}, "off"),
                               new oru::OruSwitch(
                                   true, [](bool) {}, "on")}));
        // Shown at half opacity and with an empty handler, next to the live switches of the row
        // above.
        auto* disabled = new oru::OruSwitch(true, {}, "disabled");
        oru::setWidgetOpacity(disabled, 0.5);
        // The pointer is kept for the mouse event at the end of the builder. The label is matched
        // by galleryShowsOnPurpose too, so renaming it brings back the report about the held
        // control's position.
        auto* pressed = new oru::Press(
            new OruText("Held press", look.ui(13, {.weight = 600})), [] {}, "Held");
        layout->addWidget(row({disabled, pressed}));
        // The avatars cover a lower-case name, an empty name, a small size and a picture. The
        // photo is 64 by 40 while its avatar has size 40, so the picture also shows how an image
        // that is not square is fitted.
        layout->addWidget(row({new oru::Avatar("maya", 40), new oru::Avatar("", 28),
                               new oru::Avatar("Ana", 16), new oru::Avatar("Photo", 40, photo)}));
        layout->addWidget(row({new oru::OruAppIcon(72, std::nullopt, true), new oru::OruAppIcon(40, 10.0),
                               new oru::OruAppIcon(24, 6.0)}));
        // Two spinners are forced to 14 and 18 pixels; the third in the row keeps the size it asks
        // for itself.
        auto* s14 = new oru::OruSpinner(look.sub());
        s14->setFixedSize(14, 14);
        auto* s18 = new oru::OruSpinner();
        s18->setFixedSize(18, 18);
        layout->addWidget(row({s14, s18, new oru::OruSpinner()}));
        layout->addWidget(new oru::ThinProgress(0.456, "Download"));
        layout->addWidget(
            new oru::Tile(new OruText("A strong tile", look.serif(19)), {.strong = true, .radius = 20}));
        layout->addWidget(new oru::Tile(new OruText("A plain tile", look.ui(13.5, {.weight = 500}))));
        // Holds the press down so its dimmed look shows.
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership, so an event on the stack is
        // enough. No release is ever sent, which keeps the control pressed until the helper saves
        // the picture.
        QApplication::sendEvent(pressed, &down);
    }));
}

TEST(Gallery, GlassForm)
{
    oru::test::expectBothSaved(oru::test::saveInBothModes("kit-glass-form", [](QVBoxLayout* layout) {
        auto* form = new QWidget;
        auto* f = new QVBoxLayout(form);
        f->setSpacing(10);
        auto* name = new QLineEdit;
        name->setPlaceholderText("Household name");
        auto* bad = new QLineEdit("wrong");
        // Dynamic properties mark the variants: oruError for a field with a wrong entry, oruKind
        // for the button looks. "Back" further down has no oruKind, so it shows the default
        // button.
        bad->setProperty("oruError", true);
        auto* check = new QCheckBox("Send anonymous crash reports");
        check->setChecked(true);
        auto* primary = new QPushButton("Continue");
        primary->setProperty("oruKind", "filled");
        auto* off = new QPushButton("Disabled");
        off->setProperty("oruKind", "filled");
        // Has the same kind as the "Continue" button, so the two differ only in text and in being
        // disabled.
        off->setEnabled(false);
        auto* link = new QPushButton("Restore from a backup");
        link->setProperty("oruKind", "text");
        f->addWidget(name);
        f->addWidget(bad);
        f->addWidget(check);
        f->addWidget(new QCheckBox("Unchecked"));
        f->addWidget(primary);
        f->addWidget(off);
        f->addWidget(new QPushButton("Back"));
        f->addWidget(link);
        layout->addWidget(form);
        // Installed last, when all the widgets are in the form and their properties are set, so
        // the theme does not depend on noticing later additions or property changes.
        oru::installGlassFormTheme(form);
    }));
}

} // namespace
