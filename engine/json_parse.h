#pragma once

// Reads a JSON text into an ordered value in time that grows with the text, whatever its shape. The
// library's own reader looks a new key up among every key its object already holds, so one object of many
// keys costs the square of its size. Here an object that grows past a few members gets a hashed index of its
// keys for as long as it is being read. Keys keep the order they came in; a key that comes again keeps its
// first place and takes the last value, as the library's reader does. No Qt: the stand-in server uses it too.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace oru {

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

    explicit OrderedBuilder(Json& root) : m_root(root) {}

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
        if (!level.index.empty()) {
            const auto [at, added] = level.index.try_emplace(text, members.size());
            if (!added) {
                m_slot = &members[at->second].second;
                return true;
            }
        } else {
            for (auto& member : members) {
                if (member.first == text) {
                    m_slot = &member.second;
                    return true;
                }
            }
            if (members.size() + 1 >= kIndexFrom) {
                level.index.reserve(members.size() * 2);
                for (std::size_t i = 0; i < members.size(); ++i)
                    level.index.emplace(members[i].first, i);
                level.index.emplace(text, members.size());
            }
        }
        members.emplace_back(std::move(text), nullptr);
        m_slot = &members.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Below this many members a plain search is cheaper than keeping an index.
    static constexpr std::size_t kIndexFrom = 16;

    struct Level {
        Json* value;
        std::unordered_map<std::string, std::size_t> index;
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
    std::vector<Level> m_open;
    Json* m_slot = nullptr;
};

} // namespace json_parse_detail

// The value of a JSON text, or a discarded value when the text is not JSON.
inline nlohmann::ordered_json parseOrderedJson(std::string_view text)
{
    nlohmann::ordered_json value;
    json_parse_detail::OrderedBuilder<nlohmann::ordered_json> builder(value);
    if (!nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &builder))
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return value;
}

} // namespace oru
