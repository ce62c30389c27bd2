#pragma once

#include "app/core/legal_docs.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QHBoxLayout;
class QPushButton;

namespace oru {

class AtAGlance;
class Look;
struct GlassFormTheme;
class Opener;

// The usage-counting choice and the agreement to the two legal texts. It keeps neither value: a tap goes to
// its callback, and the caller sets the new values with setValues().
class PrivacyChoicesForm : public QWidget {
    Q_OBJECT
public:
    PrivacyChoicesForm(LegalDocs docs, bool counting, bool agreed, std::function<void(bool)> onCounting,
                       std::function<void(bool)> onAgreed, Opener& opener, QWidget* parent = nullptr);

    void setValues(bool counting, bool agreed);
    bool detailsShown() const { return m_details; }

private:
    QHBoxLayout* buildCountingRow(const GlassFormTheme& theme, const Look& look);
    QHBoxLayout* buildAgreementRow(const GlassFormTheme& theme);
    void showDetails(bool shown);
    void openText(const LegalDoc& doc);

    LegalDocs m_docs;
    bool m_counting;
    bool m_agreed;
    std::function<void(bool)> m_onCounting;
    std::function<void(bool)> m_onAgreed;
    Opener& m_opener;
    bool m_details = false;
    QCheckBox* m_countingBox;
    QCheckBox* m_agreeBox;
    QPushButton* m_learnMore;
    AtAGlance* m_glance;
};

} // namespace oru
