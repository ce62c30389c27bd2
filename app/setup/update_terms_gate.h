#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;

namespace oru {

class Opener;
class OruText;

// The agreement an application update asks for when it brings new legal texts. It never ticks itself: a tap
// goes to the callback and the caller sets the new value.
class UpdateTermsGate : public QWidget {
    Q_OBJECT
public:
    UpdateTermsGate(bool ticked, std::function<void(bool)> onTicked, std::optional<qint64> noticeVersion,
                    Opener& opener, QWidget* parent = nullptr);

    void setTicked(bool ticked);
    bool ticked() const { return m_ticked; }

    static QString title(std::optional<qint64> noticeVersion);

private:
    void open(const QString& address);

    bool m_ticked;
    std::function<void(bool)> m_onTicked;
    Opener& m_opener;
    QCheckBox* m_box;
};

} // namespace oru
