#pragma once

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace oru {

class Avatar;
class FootFade;
class OruText;
class Press;
class ShellBridge;

// The dashboard's scroll view: faded out at its lower edge, so content runs out softly under the window's
// foot instead of being cut.
class PageScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit PageScroll(QWidget* parent = nullptr);
    // Whether the foot is faded now: only while there is more page below.
    bool fading() const;

    // Puts the page in, sized to the viewport's width and its content's height there.
    void setPage(QWidget* page);
    // The height a page takes at `width`: what its content needs there, at least its own set minimum.
    static int pageHeight(QWidget* page, int width);
    // Fades `area` out from `from` (a share of its height) down while more of it lies below, as the page's
    // foot does: the sign that there is more to scroll to.
    static void fadeWhileMoreBelow(QAbstractScrollArea* area, double from);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Gives the page the viewport's width and the height its content takes there, at least the viewport's.
    void fitPage();
    void updateFade();

    FootFade* m_fade;
};

// The signed-in dashboard: header (icon, who is signed in, lock), tabs, and the page of the bridge's route
// in a scroll view keyed by the route. A page is made when its route is first shown; one that can be kept
// (`KeptPage`) waits hidden while its route is left and is shown again on return, any other is made anew. The
// header and the tabs follow the bridge in place.
class PanelView : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(ShellBridge& bridge, const QString& route)>;
    // `makePage` makes the page of a route; by default the page registry's.
    explicit PanelView(ShellBridge& bridge, PageFactory makePage = {}, QWidget* parent = nullptr);

    // The tab whose name the route belongs to, or empty when no tab carries it.
    static QString highlightedTab(const QString& route, const QMap<QString, QString>& origins,
                                  const QStringList& tabs);
    QStringList tabNames() const { return m_tabNames; }
    QString shownRoute() const { return m_route; }
    QWidget* page() const { return m_page; }
    PageScroll* scroll() const { return m_scroll; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void rebuildTabs();
    void showRoute();
    void takeKeysAsked();
    void placeScroll();

    ShellBridge& m_bridge;
    PageFactory m_makePage;
    OruText* m_signedIn;
    Avatar* m_avatar;
    QWidget* m_tabStrip;
    QHBoxLayout* m_tabLayout;
    QStringList m_tabNames;
    QList<Press*> m_tabs;
    QVBoxLayout* m_layout;
    QPointer<PageScroll> m_scroll;
    QPointer<QWidget> m_page;
    QString m_route;
    QHash<QString, QPointer<PageScroll>> m_kept; // pages visited before, by route
    bool m_built = false;
};

} // namespace oru
