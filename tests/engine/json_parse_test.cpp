#include "engine/json_parse.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The inverse of an odd number modulo 2^64, by Newton's steps.
constexpr std::uint64_t inverseOf(std::uint64_t a)
{
    std::uint64_t x = a;
    for (int i = 0; i < 6; ++i)
        x *= 2 - a * x;
    return x;
}

// The standard library's string hash (libstdc++, 64 bits) takes 8 bytes at a time: h = (h ^ mix(block)) * m,
// where mix is invertible. So from any state two blocks can be chosen to reach any given state: the first
// freely, the second solved for. Pieces of two blocks that lead one state to the same next state can be
// put one after another in any choice, which gives many keys of one hash value from a few pieces.
class StdHashCollisions {
public:
    // keys of `pieces * 16` printable bytes, `choices` to the power `pieces` of them, all of one hash.
    static std::vector<std::string> make(int pieces, int choices)
    {
        const std::size_t length = std::size_t(pieces) * 16;
        std::uint64_t state = kSeed ^ (length * kMul);
        std::mt19937_64 random(20261218);
        std::vector<std::vector<std::string>> steps;
        for (int p = 0; p < pieces; ++p) {
            std::vector<std::string> same;
            const std::string first = printable(random) + printable(random);
            const std::uint64_t next = step(step(state, load(first, 0)), load(first, 8));
            same.push_back(first);
            while (int(same.size()) < choices) {
                const std::string head = printable(random);
                const std::uint64_t needed = unmix((next * kMulInverse) ^ step(state, load(head, 0)));
                const std::string tail = bytesOf(needed);
                if (isPlainPrintable(tail) && head + tail != first)
                    same.push_back(head + tail);
            }
            steps.push_back(std::move(same));
            state = next;
        }
        std::vector<std::string> keys{""};
        for (const auto& same : steps) {
            std::vector<std::string> longer;
            for (const auto& key : keys)
                for (const auto& piece : same)
                    longer.push_back(key + piece);
            keys = std::move(longer);
        }
        return keys;
    }

private:
    static constexpr std::uint64_t kSeed = 0xc70f6907UL;
    static constexpr std::uint64_t kMul = (std::uint64_t(0xc6a4a793UL) << 32) + 0x5bd1e995UL;
    static constexpr std::uint64_t kMulInverse = inverseOf(kMul);

    static std::uint64_t shiftMix(std::uint64_t v) { return v ^ (v >> 47); }
    static std::uint64_t mix(std::uint64_t block) { return shiftMix(block * kMul) * kMul; }
    // shiftMix by 47 undoes itself.
    static std::uint64_t unmix(std::uint64_t mixed) { return shiftMix(mixed * kMulInverse) * kMulInverse; }
    static std::uint64_t step(std::uint64_t state, std::uint64_t block)
    {
        return (state ^ mix(block)) * kMul;
    }

    static std::uint64_t load(const std::string& bytes, std::size_t at)
    {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
        return v;
    }
    static std::string bytesOf(std::uint64_t v)
    {
        std::string out(8, '\0');
        for (int i = 0; i < 8; ++i)
            out[std::size_t(i)] = char((v >> (8 * i)) & 0xff);
        return out;
    }
    static bool isPlainPrintable(const std::string& bytes)
    {
        for (const char c : bytes)
            if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
                return false;
        return true;
    }
    static std::string printable(std::mt19937_64& random)
    {
        std::string out;
        while (out.size() < 8) {
            const char c = char(0x20 + random() % 0x5f);
            if (c != '"' && c != '\\')
                out += c;
        }
        return out;
    }
};

// A hostile object and what it must read as: its keys in the order they first came, each with its last value.
struct Hostile {
    const char* name;
    std::string text;
    std::vector<std::string> order;
    std::map<std::string, std::string> last; // key -> its last value as JSON text
    std::size_t members = 0;                 // keys in the text, repeats included
};

Hostile objectOf(const char* name, const std::vector<std::string>& keys, std::size_t repeats)
{
    Hostile h{name, "{", {}, {}, 0};
    const auto add = [&h](const std::string& key, const std::string& value) {
        h.text += (h.text.size() > 1 ? ",\"" : "\"") + key + "\":" + value;
        if (!h.last.count(key))
            h.order.push_back(key);
        h.last[key] = value;
        ++h.members;
    };
    for (std::size_t i = 0; i < keys.size(); ++i)
        add(keys[i], std::to_string(i));
    // A key that comes again, early ones and the very last, keeps its place and takes the new value.
    for (std::size_t i = 0; i < repeats; ++i)
        add(keys[i * keys.size() / repeats], "[\"again\"]");
    add(keys.back(), "{\"last\":true}");
    h.text += "}";
    return h;
}

std::vector<std::string> distinctKeys(int count)
{
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(std::to_string(i * 7919 % count));
    return keys;
}

std::vector<std::string> sharedPrefixKeys(int count, std::size_t prefix)
{
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(std::string(prefix, 'k') + std::to_string(i));
    return keys;
}

// Objects built to make a key index slow: keys that share one value of the standard library's hash (which
// a hashed index compares one by one), as many keys as an answer may hold, and long keys that differ only
// at their end. Each reads whole, in order, with first places and last values, and costs key comparisons
// in proportion to n log n, whatever the keys.
TEST(JsonKeyIndex, HostileObjectsReadRightInBoundedWork)
{
    const std::vector<std::string> colliding = StdHashCollisions::make(3, 16);
    const std::size_t oneHash = std::hash<std::string>{}(colliding.front());
    for (const auto& key : colliding)
        ASSERT_EQ(std::hash<std::string>{}(key), oneHash) << "the generated keys do not collide: " << key;

    const Hostile cases[] = {
        objectOf("keys of one std::hash value", colliding, 40),
        objectOf("199,999 distinct keys", distinctKeys(199'999), 100),
        objectOf("long keys that differ at their end", sharedPrefixKeys(500, 4'000), 20),
        objectOf("fewer keys than the index needs", distinctKeys(15), 3),
    };
    for (const auto& c : cases) {
        oru::JsonParseWork work;
        const nlohmann::ordered_json value = oru::parseOrderedJson(c.text, &work);
        ASSERT_TRUE(value.is_object()) << c.name;
        ASSERT_EQ(value.size(), c.order.size()) << c.name;
        std::size_t i = 0;
        for (const auto& [key, member] : value.items()) {
            ASSERT_EQ(key, c.order[i]) << c.name << " at " << i;
            ASSERT_EQ(member.dump(), c.last.at(key)) << c.name << " key " << key;
            ++i;
        }
        const double n = double(c.members);
        const double bound = n * (2 * std::log2(n) + 4) + 16 * 16;
        EXPECT_LE(double(work.keyComparisons), bound) << c.name;
    }
}

// Nested objects keep their own indexes, also when the same keys come at several levels.
TEST(JsonKeyIndex, NestedObjectsReadLikeTheLibrarysOwnReader)
{
    const std::vector<std::string> colliding = StdHashCollisions::make(2, 6);
    std::string text = "{";
    for (std::size_t i = 0; i < colliding.size(); ++i)
        text += "\"" + colliding[i] +
                "\":" + (i % 5 ? std::to_string(i) : "{\"" + colliding[0] + "\":[{},{}]}") + ",";
    text += "\"" + colliding[3] + "\":{\"" + colliding[3] + "\":1,\"" + colliding[3] + "\":2}}";
    const auto value = oru::parseOrderedJson(text);
    EXPECT_EQ(value.dump(), nlohmann::ordered_json::parse(text).dump());
}

} // namespace
