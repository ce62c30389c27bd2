#pragma once

// Reads a JSON text into an ordered value in time that grows with the text, whatever its shape. The
// library's own reader looks a new key up among every key its object already holds, so one object of many
// keys costs the square of its size. Here an object that grows past a few members gets an index of its keys
// for as long as it is being read. The index is ordered, not hashed: a sender who knows a hash function can
// send keys that all share one value, but no choice of keys makes a tree search longer than its depth. Keys
// keep the order they came in; a key that comes again keeps its first place and takes the last value, as the
// library's reader does. No Qt: the stand-in server uses it too.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace oru {

// What a parse did with its keys, for tests of its bound: each comparison of two keys, in the search of a
// small object and in the index of a large one.
struct JsonParseWork {
    std::size_t keyComparisons = 0;
};

namespace json_parse_detail {

template <typename Json> class OrderedBuilder {
public:
    using Number = typename Json::number_integer_t;
    using Unsigned = typename Json::number_unsigned_t;
    using Real = typename Json::number_float_t;
    using Text = typename Json::string_t;
    using Binary = typename Json::binary_t;
    using Object = typename Json::object_t;
    using Members = typename Object::Container;

    explicit OrderedBuilder(Json& root, std::size_t& comparisons) : m_root(root), m_comparisons(comparisons)
    {}

    bool null() { return add(nullptr) != nullptr; }
    bool boolean(bool v) { return add(v) != nullptr; }
    bool number_integer(Number v) { return add(v) != nullptr; }
    bool number_unsigned(Unsigned v) { return add(v) != nullptr; }
    bool number_float(Real v, const Text&) { return add(v) != nullptr; }
    bool string(Text& v) { return add(std::move(v)) != nullptr; }
    bool binary(Binary& v) { return add(std::move(v)) != nullptr; }

    bool start_object(std::size_t)
    {
        m_open.push_back(Level{add(Json::value_t::object), {}});
        return true;
    }
    bool start_array(std::size_t)
    {
        m_open.push_back(Level{add(Json::value_t::array), {}});
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Text& text)
    {
        Level& level = m_open.back();
        Members& members = *level.value->template get_ptr<Object*>();
        if (level.index) {
            const auto at = level.index->lower_bound(std::string_view(text));
            if (at != level.index->end() && members[*at].first == text) {
                m_slot = &members[*at].second;
                return true;
            }
            members.emplace_back(std::move(text), nullptr);
            level.index->emplace_hint(at, members.size() - 1);
        } else {
            for (auto& member : members) {
                ++m_comparisons;
                if (member.first == text) {
                    m_slot = &member.second;
                    return true;
                }
            }
            members.emplace_back(std::move(text), nullptr);
            if (members.size() >= kIndexFrom) {
                level.index.emplace(KeyOrder{&members, &m_comparisons});
                for (std::size_t i = 0; i < members.size(); ++i)
                    level.index->insert(level.index->end(), i);
            }
        }
        m_slot = &members.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Below this many members a plain search is cheaper than keeping an index.
    static constexpr std::size_t kIndexFrom = 16;

    // Orders the places of an object's members by their keys, so the index holds no copy of a key.
    struct KeyOrder {
        using is_transparent = void;
        const Members* members;
        std::size_t* comparisons;

        std::string_view at(std::size_t i) const { return (*members)[i].first; }
        bool operator()(std::size_t a, std::size_t b) const { return less(at(a), at(b)); }
        bool operator()(std::size_t a, std::string_view b) const { return less(at(a), b); }
        bool operator()(std::string_view a, std::size_t b) const { return less(a, at(b)); }
        bool less(std::string_view a, std::string_view b) const
        {
            ++*comparisons;
            return a < b;
        }
    };

    struct Level {
        Json* value;
        std::optional<std::set<std::size_t, KeyOrder>> index;
    };

    template <typename V> Json* add(V&& v)
    {
        if (m_open.empty()) {
            m_root = Json(std::forward<V>(v));
            return &m_root;
        }
        Json* parent = m_open.back().value;
        if (parent->is_array()) {
            parent->push_back(Json(std::forward<V>(v)));
            return &parent->back();
        }
        *m_slot = Json(std::forward<V>(v));
        return m_slot;
    }

    bool close()
    {
        m_open.pop_back();
        return true;
    }

    Json& m_root;
    std::size_t& m_comparisons;
    std::vector<Level> m_open;
    Json* m_slot = nullptr;
};

} // namespace json_parse_detail

// The value of a JSON text, or a discarded value when the text is not JSON. `work`, when given, learns
// what the parse did.
inline nlohmann::ordered_json parseOrderedJson(std::string_view text, JsonParseWork* work = nullptr)
{
    nlohmann::ordered_json value;
    std::size_t comparisons = 0;
    json_parse_detail::OrderedBuilder<nlohmann::ordered_json> builder(value, comparisons);
    const bool parsed = nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &builder);
    if (work)
        work->keyComparisons = comparisons;
    if (!parsed)
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return value;
}

} // namespace oru
