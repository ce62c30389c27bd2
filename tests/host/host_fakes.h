#pragma once

#include "host/notifier.h"
#include "host/quit_protocol.h"

#include <QString>
#include <vector>

namespace oru::host::test {

class RecordingExit final : public ProcessExit {
public:
    void exit(int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

struct PostedNotice {
    QString id;
    QString title;
    QString body;
};

class RecordingNotifier final : public Notifier {
public:
    using Notifier::Notifier;
    std::vector<PostedNotice> posted;

protected:
    void deliver(const QString& id, const QString& title, const QString& body) override
    {
        posted.push_back({id, title, body});
    }
};

} // namespace oru::host::test
