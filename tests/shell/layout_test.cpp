#include "app/shell/layout/flow_layout.h"
#include "app/shell/layout/foot_fade.h"
#include "app/shell/layout/row_stack.h"

#include <QApplication>
#include <QBackingStore>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace oru::test {
namespace {

// A block of a set height (and, for some, a smaller smallest height), painted in one colour, counting its
// paints.
class Block : public QWidget {
public:
    Block(int height, QColor colour, int smallest = -1)
        : m_height(height), m_smallest(smallest), m_colour(colour)
    {}
    QSize sizeHint() const override { return {120, m_height}; }
    QSize minimumSizeHint() const override { return {40, m_smallest < 0 ? m_height : m_smallest}; }
    void setColour(QColor colour)
    {
        m_colour = colour;
        update();
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), m_colour);
    }

private:
    int m_height;
    int m_smallest;
    QColor m_colour;
};

// One column's items, built the same way into any column.
using Fill = std::function<void(QVBoxLayout*)>;

struct StackCase {
    const char* name;
    Fill fill;
};

QWidget* hidden(QWidget* w, bool keepsRoom)
{
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(keepsRoom);
    w->setSizePolicy(policy);
    w->hide();
    return w;
}

QLabel* wrapped(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// Where each widget of a column stands once laid out at `width`, given `extra` pixels over what it asks.
std::vector<QRect> placed(const std::function<QVBoxLayout*(QWidget*)>& column, const Fill& fill, int width,
                          int extra)
{
    QWidget host;
    QVBoxLayout* layout = column(&host);
    fill(layout);
    layout->activate();
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    host.resize(width, height + extra);
    layout->setGeometry(host.rect());
    std::vector<QRect> out;
    for (int i = 0; i < layout->count(); ++i)
        out.push_back(layout->itemAt(i)->geometry());
    return out;
}

// Given what it asks for, a stack places every item where a plain column does (only faster); given more,
// or spacing from the style, or a stretch, it is a plain column.
TEST(RowStack, PlacesEveryItemWhereAPlainColumnDoes)
{
    const std::vector<StackCase> cases = {
        {"rows of near-equal heights",
         [](QVBoxLayout* l) {
             for (int i = 0; i < 300; ++i)
                 l->addWidget(new Block(i == 0 ? 54 : 55, Qt::red, 20));
         }},
        {"spacing and margins",
         [](QVBoxLayout* l) {
             l->setSpacing(6);
             l->setContentsMargins(14, 2, 12, 9);
             for (int h : {30, 44, 18})
                 l->addWidget(new Block(h, Qt::blue));
         }},
        {"hidden rows, one keeping its room",
         [](QVBoxLayout* l) {
             l->setSpacing(4);
             l->addWidget(new Block(30, Qt::blue));
             l->addWidget(hidden(new Block(25, Qt::blue), false));
             l->addWidget(hidden(new Block(25, Qt::blue), true));
             l->addWidget(new Block(30, Qt::blue));
         }},
        {"gaps between rows",
         [](QVBoxLayout* l) {
             l->setSpacing(3);
             l->addSpacing(14);
             l->addWidget(new Block(30, Qt::blue));
             l->addSpacing(8);
             l->addWidget(new Block(30, Qt::blue));
         }},
        {"wrapped text and aligned rows",
         [](QVBoxLayout* l) {
             l->setSpacing(2);
             l->addWidget(wrapped(QStringLiteral("A line long enough to wrap over several lines at this "
                                                 "width, and then some more words after it.")));
             l->addWidget(new Block(20, Qt::blue), 0, Qt::AlignHCenter);
             l->addWidget(new Block(20, Qt::blue), 0, Qt::AlignRight);
         }},
        {"a stretch",
         [](QVBoxLayout* l) {
             l->addWidget(new Block(30, Qt::blue));
             l->addStretch(1);
             l->addWidget(new Block(30, Qt::blue));
         }},
        {"spacing left to the style",
         [](QVBoxLayout* l) {
             l->setSpacing(-1);
             l->addWidget(new Block(30, Qt::blue));
             l->addWidget(new Block(30, Qt::blue));
         }},
    };
    const auto plain = [](QWidget* host) { return new QVBoxLayout(host); };
    const auto stack = [](QWidget* host) { return new RowStack(host); };
    for (const StackCase& c : cases) {
        for (int extra : {0, 40}) {
            SCOPED_TRACE(std::string(c.name) + (extra ? ", given more room" : ""));
            EXPECT_EQ(placed(stack, c.fill, 260, extra), placed(plain, c.fill, 260, extra));
        }
    }
}

// A flow of buttons takes the rows it said it needs, each button whole: never narrowed below its label, a
// hidden one taking no room, the margins kept clear.
TEST(FlowLayout, PlacesItsItemsWholeInTheRowsItAskedFor)
{
    // The buttons' natural widths, the flow's smallest width: the width each case lays them out at.
    using Width = int (*)(const std::vector<int>& hints, int smallest);
    struct Case {
        const char* name;
        Width width;
        QMargins margins;
        bool middleHidden;
        int rows;
    };
    const Case cases[] = {
        {"wide enough for one row",
         [](const std::vector<int>& w, int) { return w[0] + w[1] + w[2] + 8; },
         {},
         false,
         1},
        {"two rows", [](const std::vector<int>& w, int) { return w[0] + 4 + w[1]; }, {}, false, 2},
        {"at its smallest width, a row each",
         [](const std::vector<int>&, int smallest) { return smallest; },
         {},
         false,
         3},
        {"narrower than its widest item", [](const std::vector<int>&, int) { return 40; }, {}, false, 3},
        {"margins kept clear",
         [](const std::vector<int>& w, int) { return w[0] + 4 + w[1] + 5 + 7; },
         {5, 6, 7, 8},
         false,
         2},
        {"a hidden item takes no room",
         [](const std::vector<int>& w, int) { return w[0] + 4 + w[2]; },
         {},
         true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* flow = new FlowLayout(&host, 4);
        flow->setContentsMargins(c.margins);
        std::vector<QPushButton*> buttons;
        std::vector<int> hints;
        for (const char* label : {"Read the Privacy Policy", "Read the Terms", "Read the Terms of Service"}) {
            buttons.push_back(new QPushButton(QString::fromLatin1(label), &host));
            flow->addWidget(buttons.back());
            hints.push_back(buttons.back()->sizeHint().width());
        }
        buttons[1]->setHidden(c.middleHidden);
        const int width = c.width(hints, flow->minimumSize().width());
        const int height = flow->heightForWidth(width);
        host.resize(width, height);
        flow->setGeometry(host.rect());

        const QRect room = host.rect().marginsRemoved(c.margins);
        const int row = buttons[0]->sizeHint().height();
        EXPECT_EQ(height, c.rows * row + (c.rows - 1) * 4 + c.margins.top() + c.margins.bottom());
        std::vector<QRect> placed;
        for (QPushButton* b : buttons) {
            if (b->isHidden())
                continue;
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_GE(b->width(), b->minimumSizeHint().width()) << "the label is cut";
            EXPECT_GE(b->x(), room.left());
            EXPECT_GE(b->y(), room.top());
            EXPECT_LE(b->geometry().bottom(), room.bottom()) << "placed in a row nobody made room for";
            if (width >= flow->minimumSize().width())
                EXPECT_LE(b->geometry().right(), room.right());
            for (const QRect& other : placed)
                EXPECT_FALSE(b->geometry().intersects(other));
            placed.push_back(b->geometry());
        }
    }
}

// The largest difference of a channel between two pictures of one size, and where it is.
std::pair<int, QPoint> apartAt(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int apart = x.size() == y.size() ? 0 : 256;
    QPoint where;
    for (int row = 0; apart < 256 && row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > apart) {
                apart = d;
                where = {column, row};
            }
        }
    return {apart, where};
}

// A view with the fade over a ground of stripes, holding a column of blocks taller than it.
struct FadedView {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* view = nullptr;
    std::vector<Block*> blocks;

    FadedView()
    {
        window->resize(200, 300);
        QPalette palette = window->palette();
        QLinearGradient stripes(0, 0, 0, 16);
        stripes.setSpread(QGradient::RepeatSpread);
        stripes.setColorAt(0, QColor(0xE0, 0x40, 0x20));
        stripes.setColorAt(1, QColor(0x20, 0xC0, 0x40));
        palette.setBrush(QPalette::Window, stripes);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        view = new QWidget(window.get());
        view->setGeometry(10, 10, 180, 280);
        auto* column = new QVBoxLayout(view);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int i = 0; i < 7; ++i) {
            // Half see-through, so the ground shows through the blocks as well as under the fade.
            blocks.push_back(new Block(40, QColor::fromHsv(i * 50, 200, 220, 160)));
            column->addWidget(blocks.back());
        }
        view->setGraphicsEffect(new FootFade(0.8, view));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
    }

    // What the window holds as drawn so far against a fresh drawing of it: the largest difference of a
    // channel.
    int apartFromFresh() const
    {
        QCoreApplication::sendPostedEvents();
        const QImage held = window->screen()
                                ->grabWindow(window->winId())
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (held.size() != fresh.size())
            return 256;
        int apart = 0;
        for (int y = 0; y < held.height(); ++y) {
            const uchar* a = held.constScanLine(y);
            const uchar* b = fresh.constScanLine(y);
            for (int i = 0; i < held.width() * 4; ++i)
                apart = std::max(apart, std::abs(int(a[i]) - int(b[i])));
        }
        return apart;
    }
    // The window as held, at row `y` of the view: in the view, and on the ground beside it.
    QColor at(int y) const { return held().pixelColor(100, 10 + y); }
    QColor groundAt(int y) const { return held().pixelColor(4, 10 + y); }
    QImage held() const { return window->screen()->grabWindow(window->winId()).toImage(); }
};

// The fade draws into the window only what is due: one block changing draws that block, not the view's
// every widget, and the window then holds what a fresh drawing shows, also when only part of the foot was
// drawn again.
TEST(FootFade, DrawsOnlyWhatIsDueAndLeavesTheWindowAsAFreshDrawing)
{
    FadedView faded;
    ASSERT_EQ(faded.apartFromFresh(), 0);
    // The foot fades toward the ground: the rows above it are the blocks over the ground, the last is
    // nearly the ground itself.
    const auto apart = [](const QColor& a, const QColor& b) {
        return std::max(
            {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    };
    EXPECT_GT(apart(faded.at(200), faded.groundAt(200)), 40);
    EXPECT_LT(apart(faded.at(279), faded.groundAt(279)), 8);

    for (Block* b : faded.blocks)
        b->paints = 0;
    Block* inFoot = faded.blocks[5]; // rows 200-239 of the view: half of it in the foot
    inFoot->setColour(QColor(0x10, 0x10, 0xF0, 200));
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_GE(inFoot->paints, 1);
    for (Block* b : faded.blocks) {
        if (b != inFoot)
            EXPECT_EQ(b->paints, 0) << "a block not due was drawn again";
    }
    EXPECT_EQ(faded.apartFromFresh(), 0);

    // A block above the foot, and the foot's last block: each drawn again on its own.
    faded.blocks[1]->setColour(Qt::yellow);
    QApplication::processEvents();
    EXPECT_EQ(faded.apartFromFresh(), 0);
    faded.blocks[6]->setColour(Qt::cyan);
    QApplication::processEvents();
    EXPECT_EQ(faded.apartFromFresh(), 0);
}

// Drawn anywhere but into the window's own image, or into an image whose pixels are not four bytes that each
// blend on their own, the faded view is what a fresh drawing of the window shows: the view drawn straight
// into the target would skip what only the window's own drawing sets up, or blend its foot byte by byte in a
// format where bytes are not channels.
TEST(FootFade, DrawsIntoAnyImageAsIntoAFreshPicture)
{
    FadedView faded;
    struct Case {
        const char* name;
        QImage::Format format;
        QPoint at; // where the window is drawn into the image
        int slack; // what the format's rounding may take from a channel
    };
    const Case cases[] = {
        {"an image of the window's own format", QImage::Format_ARGB32_Premultiplied, {}, 1},
        {"the same, the window drawn away from the corner", QImage::Format_ARGB32_Premultiplied, {30, 40}, 1},
        // Five bits a channel: the ground and the view each rounded to them before they are laid together.
        {"a 16-bit image", QImage::Format_RGB16, {}, 24},
        {"a 30-bit image", QImage::Format_A2RGB30_Premultiplied, {}, 2},
    };
    const QSize size = faded.window->size();
    const QImage fresh = faded.window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage target(size + QSize(c.at.x(), c.at.y()), c.format);
        target.fill(Qt::black);
        faded.window->render(&target, c.at);
        const QImage drawn =
            target.copy(QRect(c.at, size)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // What the format itself makes of the fresh picture.
        const QImage expected =
            fresh.convertToFormat(c.format).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto [apart, where] = apartAt(drawn, expected);
        EXPECT_LE(apart, c.slack) << "at " << where.x() << "," << where.y();
    }
}

// A window whose own image is not four bytes a pixel that each blend on their own (an X server at depth 16,
// a 30-bit one) is faded through a picture of its own, as any such image is: blending its bytes one by one
// would mix channels, or run past a row.
TEST(FootFade, AWindowWhosePixelsAreNotFourBlendableBytesIsFadedAsAFreshPicture)
{
    struct Case {
        const char* name;
        QImage::Format format;
        int slack; // what the format's rounding may take from a channel
    };
    const Case cases[] = {
        {"30 bits a pixel", QImage::Format_A2RGB30_Premultiplied, 2},
        {"16 bits a pixel", QImage::Format_RGB16, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FadedView faded;
        // The window's own image, as the platform would have made it in that format.
        auto* image = static_cast<QImage*>(faded.window->backingStore()->paintDevice());
        *image = QImage(image->size(), c.format);
        faded.window->repaint();
        ASSERT_EQ(image->format(), c.format);
        const QImage fresh = faded.window->grab().toImage().convertToFormat(c.format);
        const auto [apart, where] = apartAt(faded.held(), fresh);
        EXPECT_LE(apart, c.slack) << "at " << where.x() << "," << where.y();
    }
}

// A picture item of a scene, drawn by a painter of a window's own image, is faded through a picture of its
// own: the view's way of drawing straight in holds only for a widget, which draws itself again, not for a
// picture, which is drawn by the painter it was given.
TEST(FootFade, APictureItemIsFadedThroughAPictureOfItsOwn)
{
    auto window = std::make_unique<QWidget>();
    window->resize(200, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::sendPostedEvents();
    QGraphicsScene scene;
    QPixmap blue(180, 280);
    blue.fill(QColor(0x20, 0x60, 0xC0));
    scene.addPixmap(blue)->setGraphicsEffect(new FootFade(0.8, window.get()));
    const QRectF box(0, 0, 180, 280);
    const auto drawInto = [&](QImage& target) {
        target.fill(QColor(0xF0, 0xE0, 0x40));
        QPainter painter(&target);
        scene.render(&painter, box, box);
    };
    QImage expected(window->size(), QImage::Format_ARGB32_Premultiplied);
    drawInto(expected);
    auto* image = static_cast<QImage*>(window->backingStore()->paintDevice());
    drawInto(*image);
    EXPECT_EQ(image->pixelColor(90, 100).name(), QColor(0x20, 0x60, 0xC0).name()) << "the picture is drawn";
    const auto [apart, where] = apartAt(*image, expected);
    EXPECT_LE(apart, 1) << "at " << where.x() << "," << where.y();
}

} // namespace
} // namespace oru::test
