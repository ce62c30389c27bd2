#pragma once

#include "app/client/oru_status_records.h"
#include "app/core/legal_docs.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QPushButton;
class QStackedLayout;

namespace oru {

class DesktopState;
class StepErrorLine;
class PrivacyChoicesForm;
class SetupBackend;

// The dashboard's consent card: the headline, the choices, "I agree" and "Not now".
class PrivacyNoticePanel : public QWidget {
    Q_OBJECT
public:
    PrivacyNoticePanel(OruPrivacyStatus status, LegalDocs docs, SetupBackend& backend,
                       std::function<void()> onDone, QWidget* parent = nullptr);

    static QString headline(const OruPrivacyStatus& status);
    bool busy() const { return m_busy; }

private:
    QCoro::Task<> agree();
    void notNow();
    void refresh();

    OruPrivacyStatus m_status;
    LegalDocs m_docs;
    SetupBackend& m_backend;
    std::function<void()> m_onDone;
    bool m_counting;
    bool m_agreed = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    PrivacyChoicesForm* m_form;
    StepErrorLine* m_errorLine;
    QPushButton* m_agree;
    QPushButton* m_notNow;
};

// Wraps the dashboard: asks the server once whether consent is needed and, when it is, shows the notice
// panel in the dashboard's place until the user agrees or puts it off.
class PrivacyNoticeGate : public QWidget {
    Q_OBJECT
public:
    PrivacyNoticeGate(DesktopState& state, QWidget* child, QWidget* parent = nullptr);
    PrivacyNoticeGate(std::unique_ptr<SetupBackend> backend, QWidget* child, QWidget* parent = nullptr);
    ~PrivacyNoticeGate() override;

    QWidget* child() const { return m_child; }
    PrivacyNoticePanel* panel() const { return m_panel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> check();
    void done();

    std::unique_ptr<SetupBackend> m_backend;
    QWidget* m_child;
    QStackedLayout* m_stack;
    QPointer<PrivacyNoticePanel> m_panel;
    bool m_checked = false;
};

} // namespace oru
