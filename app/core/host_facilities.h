#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

// Platform facilities the host registers on the main engine only (quick and pop-out engines have none of
// them). Until App calls them, the host registers the not-implemented stand-ins below.

// Native file dialogs. Each completes with the chosen path, or nothing when the user cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QCoro::Task<std::optional<QString>> openFile(QString title, QString extension) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString title) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) = 0;
};

// Files dropped onto the main window.
class DropTarget {
public:
    virtual ~DropTarget() = default;
    // The paths of the last drop, empty when nothing was dropped.
    virtual QStringList takeDropped() = 0;
};

class NotImplementedFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseFolder(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(QString, QString) override { co_return std::nullopt; }
};

class NotImplementedDropTarget final : public DropTarget {
public:
    QStringList takeDropped() override { return {}; }
};

} // namespace oru
