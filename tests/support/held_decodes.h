#pragma once

#include "app/core/picture_memo.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <deque>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace oru::test {

// Holds the decodes a memo sends, each until the test lets it go: the decoder held busy, through nothing but
// the decode a memo asks for. A decode let go is decoded by the host's real decoder, answered with "no
// picture" (a decoder that ended the work or could not start), or fails (a decoder that went).
class HeldDecodes {
public:
    enum class Verdict { Decode, NoPicture, Fail };

    explicit HeldDecodes(PictureMemo& memo) : m_memo(&memo)
    {
        memo.setDecode([this, memo = m_memo](QByteArray bytes, PictureAsk ask) {
            auto held = std::make_shared<Held>();
            held->gate.start();
            m_held.push_back(held);
            ++m_asked;
            return decodeWhenLet(memo, held, m_answered, std::move(bytes), ask);
        });
    }
    ~HeldDecodes()
    {
        if (m_memo)
            m_memo->setDecode({});
        letGo(Verdict::Fail, int(m_held.size())); // nothing kept for a decode still held
    }
    HeldDecodes(const HeldDecodes&) = delete;
    HeldDecodes& operator=(const HeldDecodes&) = delete;

    int held() const { return int(m_held.size()); }
    // Decodes asked for since the holding began, and those let go whose askers have gone on.
    int asked() const { return m_asked; }
    int answered() const { return *m_answered; }
    // Lets the `count` oldest held decodes go, in the order they were asked.
    void letGo(Verdict verdict = Verdict::Decode, int count = 1)
    {
        for (; count > 0 && !m_held.empty(); --count) {
            const std::shared_ptr<Held> held = m_held.front();
            m_held.pop_front();
            held->verdict = verdict;
            held->gate.finish();
        }
    }
    void letAllGo(Verdict verdict = Verdict::Decode) { letGo(verdict, int(m_held.size())); }

private:
    struct Held {
        QPromise<void> gate;
        Verdict verdict = Verdict::NoPicture;
    };

    static QCoro::Task<std::optional<QImage>> decodeWhenLet(QPointer<PictureMemo> memo,
                                                            std::shared_ptr<Held> held,
                                                            std::shared_ptr<int> answered, QByteArray bytes,
                                                            PictureAsk ask)
    {
        co_await held->gate.future();
        ++*answered; // its asker goes on from here, in the same turn
        if (held->verdict == Verdict::Fail || !memo)
            throw std::runtime_error("the decoder went");
        if (held->verdict == Verdict::NoPicture)
            co_return std::nullopt;
        auto decoding = memo->decodeOnHost(std::move(bytes), ask);
        co_return co_await std::move(decoding);
    }

    QPointer<PictureMemo> m_memo;
    std::deque<std::shared_ptr<Held>> m_held;
    int m_asked = 0;
    std::shared_ptr<int> m_answered = std::make_shared<int>(0);
};

} // namespace oru::test
