#include "entry.h"

#include "engine/engine_context.h"

#include <QLabel>

namespace oru {

namespace {
// Until the windows exist, each engine shows a plain placeholder so the host has something to embed.
void placeholder(EngineContext& engine, const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    engine.setRootView(label);
}
} // namespace

void appMain(EngineContext& engine)
{
    placeholder(engine, QStringLiteral("Oru Server"));
}

void quickMenuMain(EngineContext& engine)
{
    placeholder(engine, QStringLiteral("Oru Server"));
}

void popoutMain(EngineContext& engine)
{
    placeholder(engine, QStringLiteral("Oru Server"));
}

EntryPointTable appEntryPoints()
{
    EntryPointTable table;
    table.add(QStringLiteral("main"), &appMain);
    table.add(QStringLiteral("quickMenuMain"), &quickMenuMain);
    table.add(QStringLiteral("popoutMain"), &popoutMain);
    return table;
}

} // namespace oru
