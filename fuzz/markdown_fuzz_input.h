#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Inputs starting with a zero byte are raw UTF-16 (so lone surrogates reach the scanners); all others are
// UTF-8 text, which keeps the seed files readable.
inline QString markdownFuzzText(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0) {
        std::u16string units((size - 1) / 2, u'\0');
        std::memcpy(units.data(), data + 1, units.size() * 2);
        return QString::fromUtf16(units.data(), qsizetype(units.size()));
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Whether `needle` occurs in `text`, in time linear in both (a library search may be quadratic on a long
// needle, which would hide the scanners' own timing).
inline bool markdownFuzzContains(const QString& text, const QString& needle)
{
    const qsizetype m = needle.size();
    if (m == 0)
        return true;
    std::vector<qsizetype> fail(size_t(m), 0);
    for (qsizetype i = 1, k = 0; i < m; ++i) {
        while (k > 0 && needle[i] != needle[k])
            k = fail[size_t(k - 1)];
        if (needle[i] == needle[k])
            ++k;
        fail[size_t(i)] = k;
    }
    for (qsizetype i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != needle[k])
            k = fail[size_t(k - 1)];
        if (text[i] == needle[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

#define MARKDOWN_FUZZ_CHECK(condition)                                                                       \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "property failed: %s\n", #condition);                                       \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
