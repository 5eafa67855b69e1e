#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// One named value of a key; the empty name is the key's default value.
struct Value {
    enum class Type { kDword, kString };
    std::string name;
    Type type = Type::kDword;
    uint32_t dword = 0;
    std::string text;
};

// A key by its full path below the root, components separated by '\'.
struct Key {
    std::string path;
    std::vector<Value> values;

    const Value* Find(std::string_view name) const;
    // Replaces the value of the same name or appends it.
    void Set(Value value);
};

// The keys of one root. Key paths and value names compare without regard to ASCII letter case,
// as the registry does; the spelling of the first creation is kept.
struct Hive {
    std::vector<Key> keys;

    const Key* Find(std::string_view path) const;
    // True for the root itself, a stored key, or a key above a stored one.
    bool Exists(std::string_view path) const;
    Key& Create(std::string_view path);
};

// The hive kept in `text`; nothing when the text is not a well-formed store.
std::optional<Hive> Parse(std::string_view text);

// The text Parse reads back as the same hive.
std::string Serialize(const Hive& hive);

}  // namespace platform::registry
