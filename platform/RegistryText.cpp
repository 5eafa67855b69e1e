/*
 * Converts a Hive to and from a line-based text: a header line, then "key" lines, each followed by
 * the "dword" and "string" lines of its values. Serialize escapes line breaks inside names and
 * texts, which lets Parse split at '\n' before it looks at any quoting. Parse hands each line to a
 * LineReader, whose methods consume tokens from the front, and gives up on the whole text at the
 * first line that doesn't fit. Lookups in Key and Hive are linear scans, and both Parse and the
 * callers that edit a hive go through Create and Set, which keep names unique.
 */
#include "platform/RegistryText.h"

#include <charconv>

#include "platform/Text.h"

namespace platform::registry {

namespace {

// First line of every store file; anything else is not ours.
constexpr std::string_view kHeader = "registry-store 1";

// Writes the form that LineReader::Quoted reads back; an escape added here needs its counterpart
// there.
void AppendQuoted(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : s) {
        // Taken as unsigned so that bytes from 0x80 up, such as those of UTF-8 text, don't count
        // as negative and pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    // Always two digits, as the reader expects: byte 0x1b has the halves 1 and 11
                    // and becomes \x1b.
                    out += "\\x";
                    out += kHex[u >> 4];
                    out += kHex[u & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Accepts lower case only, matching the digits AppendQuoted writes; -1 marks anything else.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads the tokens of one line strictly; any deviation fails the whole line.
class LineReader {
  public:
    explicit LineReader(std::string_view line) : m_rest(line) {}

    // Consumes the word only when it matches. A failed attempt leaves the position alone, so
    // callers can try "key ", "dword " and "string " in turn on one reader. substr clamps its
    // length, so a shorter rest simply doesn't match.
    bool Word(std::string_view word) {
        if (m_rest.substr(0, word.size()) != word) {
            return false;
        }
        m_rest.remove_prefix(word.size());
        return true;
    }

    bool Blank() { return Word(" "); }

    // Takes everything up to the first unescaped quote and leaves the reader just behind it.
    // Running out of input before that quote, or meeting an unknown escape, gives nothing.
    std::optional<std::string> Quoted() {
        if (!Word("\"")) {
            return std::nullopt;
        }
        std::string out;
        while (!m_rest.empty()) {
            const char c = m_rest.front();
            m_rest.remove_prefix(1);
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_rest.empty()) {
                return std::nullopt;
            }
            const char e = m_rest.front();
            m_rest.remove_prefix(1);
            switch (e) {
                case '\\':
                case '"':
                    out += e;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'x': {
                    if (m_rest.size() < 2) {
                        return std::nullopt;
                    }
                    const int hi = HexDigit(m_rest[0]);
                    const int lo = HexDigit(m_rest[1]);
                    if (hi < 0 || lo < 0) {
                        return std::nullopt;
                    }
                    // The reverse of AppendQuoted: \x1b gives 1 * 16 + 11 = 27.
                    out += static_cast<char>(hi * 16 + lo);
                    m_rest.remove_prefix(2);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Decimal digits only, since from_chars skips no blanks and takes no plus sign. 4294967295 is
    // the largest number accepted; 4294967296 is out of range and fails. It stops at the first
    // non-digit, so "12x" yields 12 and leaves "x" for the AtEnd check in ParseValue to reject.
    std::optional<uint32_t> Number() {
        uint32_t value = 0;
        const auto [end, ec] = std::from_chars(m_rest.data(), m_rest.data() + m_rest.size(), value);
        if (ec != std::errc() || end == m_rest.data()) {
            return std::nullopt;
        }
        m_rest.remove_prefix(static_cast<size_t>(end - m_rest.data()));
        return value;
    }

    bool AtEnd() const { return m_rest.empty(); }

  private:
    std::string_view m_rest;
};

// Reads a complete value line, such as: dword "Level" 3. The reader must stand at the start of the
// line, where Parse leaves it after "key " failed to match.
std::optional<Value> ParseValue(LineReader& reader) {
    Value value;
    if (reader.Word("dword ")) {
        auto name = reader.Quoted();
        if (!name || !reader.Blank()) {
            return std::nullopt;
        }
        auto number = reader.Number();
        if (!number) {
            return std::nullopt;
        }
        value.name = std::move(*name);
        value.type = Value::Type::kDword;
        value.dword = *number;
    } else if (reader.Word("string ")) {
        auto name = reader.Quoted();
        if (!name || !reader.Blank()) {
            return std::nullopt;
        }
        auto text = reader.Quoted();
        if (!text) {
            return std::nullopt;
        }
        value.name = std::move(*name);
        value.type = Value::Type::kString;
        value.text = std::move(*text);
    } else {
        return std::nullopt;
    }
    if (!reader.AtEnd()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

const Value* Key::Find(std::string_view name) const {
    for (const Value& v : values) {
        if (EqualsIgnoreCaseAscii(v.name, name)) {
            return &v;
        }
    }
    return nullptr;
}

void Key::Set(Value value) {
    for (Value& v : values) {
        if (EqualsIgnoreCaseAscii(v.name, value.name)) {
            // Carries the stored spelling over before the whole value is replaced: setting "LEVEL"
            // over "Level" changes the type and data but keeps "Level".
            value.name = v.name;
            v = std::move(value);
            return;
        }
    }
    values.push_back(std::move(value));
}

const Key* Hive::Find(std::string_view path) const {
    for (const Key& k : keys) {
        if (EqualsIgnoreCaseAscii(k.path, path)) {
            return &k;
        }
    }
    return nullptr;
}

bool Hive::Exists(std::string_view path) const {
    if (path.empty()) {
        return true;
    }
    for (const Key& k : keys) {
        const std::string_view stored(k.path);
        // The match must end at a component boundary. With "Software\App" stored, "Software" is
        // found because a '\' follows at index 8, while "Soft" is not, as 'w' follows. Indexing
        // stored relies on the first test failing when stored is shorter than path.
        if (EqualsIgnoreCaseAscii(stored.substr(0, path.size()), path) &&
            (stored.size() == path.size() || stored[path.size()] == '\\')) {
            return true;
        }
    }
    return false;
}

// Returns the key already stored under this path, or appends an empty one. The reference holds
// only until the next key is appended, since the vector may then move its elements.
Key& Hive::Create(std::string_view path) {
    for (Key& k : keys) {
        if (EqualsIgnoreCaseAscii(k.path, path)) {
            return k;
        }
    }
    keys.push_back(Key{std::string(path), {}});
    return keys.back();
}

std::optional<Hive> Parse(std::string_view text) {
    Hive hive;
    // Points into hive.keys and is set anew at each key line, because Create may have moved the
    // keys.
    Key* current = nullptr;
    bool first = true;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        if (eol == std::string_view::npos) {
            return std::nullopt;  // every line we write ends with a line break
        }
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        if (first) {
            if (line != kHeader) {
                return std::nullopt;
            }
            first = false;
            continue;
        }
        LineReader reader(line);
        if (reader.Word("key ")) {
            auto path = reader.Quoted();
            if (!path || !reader.AtEnd()) {
                return std::nullopt;
            }
            // A repeated path continues the earlier key, and a value name repeated in it replaces
            // the earlier value.
            current = &hive.Create(*path);
            continue;
        }
        auto value = ParseValue(reader);
        // Rejects a value line that comes before the first key line; a blank line fails here too.
        if (!value || !current) {
            return std::nullopt;
        }
        current->Set(std::move(*value));
    }
    // Still set only when the text was empty. The header line alone is a valid store and gives an
    // empty hive.
    if (first) {
        return std::nullopt;
    }
    return hive;
}

// Keeps the order of the vectors, so unchanged entries stay in place from one write to the next.
std::string Serialize(const Hive& hive) {
    std::string out(kHeader);
    out += '\n';
    for (const Key& key : hive.keys) {
        out += "key ";
        AppendQuoted(out, key.path);
        out += '\n';
        for (const Value& v : key.values) {
            if (v.type == Value::Type::kDword) {
                out += "dword ";
                AppendQuoted(out, v.name);
                out += ' ';
                out += std::to_string(v.dword);
            } else {
                out += "string ";
                AppendQuoted(out, v.name);
                out += ' ';
                AppendQuoted(out, v.text);
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace platform::registry
