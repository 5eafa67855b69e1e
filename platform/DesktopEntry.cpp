#include "platform/DesktopEntry.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/XdgDirs.h"

namespace platform::desktop {

namespace {

constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

bool NeedsQuotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(kReservedInExec) != std::string_view::npos;
}

std::string QuoteArgument(std::string_view arg, bool always) {
    std::string literal;
    for (const char c : arg) {
        literal += c;
        if (c == '%') {
            literal += '%';
        }
    }
    if (!always && !NeedsQuotes(arg)) {
        return literal;
    }
    std::string out = "\"";
    for (const char c : literal) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Desktop file IDs of files in sub-folders join the folder names with '-'.
std::optional<std::string> SearchSubfolders(const std::filesystem::path& base,
                                            std::string_view desktopId) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        base, std::filesystem::directory_options::skip_permission_denied, ec);
    if (ec) {
        return std::nullopt;
    }
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return std::nullopt;
        }
        if (!IsRegularFile(it->path())) {
            continue;
        }
        std::string id = it->path().lexically_relative(base).string();
        for (char& c : id) {
            if (c == '/') {
                c = '-';
            }
        }
        if (id == desktopId) {
            return it->path().string();
        }
    }
    return std::nullopt;
}

}  // namespace

std::string EscapeString(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                // A leading blank would be taken for the space around '='.
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string UnescapeString(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char e = value[++i];
        switch (e) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Not a string escape: kept for the Exec quoting rules to read.
                out += '\\';
                out += e;
        }
    }
    return out;
}

std::string ComposeExec(const std::vector<std::string>& argv) {
    std::string out;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += QuoteArgument(argv[i], i == 0);
    }
    return out;
}

std::optional<std::vector<std::string>> SplitExec(std::string_view exec) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) {
                args.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            continue;
        }
        inArgument = true;
        if (c != '"') {
            current += c;
            continue;
        }
        bool closed = false;
        for (++i; i < exec.size(); ++i) {
            const char q = exec[i];
            if (q == '"') {
                closed = true;
                break;
            }
            if (q == '\\' && i + 1 < exec.size()) {
                const char next = exec[i + 1];
                if (next == '"' || next == '`' || next == '$' || next == '\\') {
                    current += next;
                    ++i;
                    continue;
                }
            }
            current += q;
        }
        if (!closed) {
            return std::nullopt;
        }
    }
    if (inArgument) {
        args.push_back(std::move(current));
    }
    return args;
}

std::optional<std::string> ReadEntryValue(const std::string& filePath, std::string_view key) {
    std::string text;
    if (!ReadWholeFile(filePath, text)) {
        return std::nullopt;
    }
    bool inMainGroup = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t eol = std::min(rest.find('\n'), rest.size());
        const std::string_view line = Trim(rest.substr(0, eol));
        rest.remove_prefix(std::min(eol + 1, rest.size()));
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inMainGroup || eq == std::string_view::npos || Trim(line.substr(0, eq)) != key) {
            continue;
        }
        return UnescapeString(Trim(line.substr(eq + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> FindDesktopFile(std::string_view desktopId) {
    if (desktopId.empty() || desktopId.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> dataDirs{XdgDataHome()};
    for (std::string& dir : XdgDataDirs()) {
        dataDirs.push_back(std::move(dir));
    }
    for (const std::string& dir : dataDirs) {
        const std::filesystem::path base = std::filesystem::path(dir) / "applications";
        if (IsRegularFile(base / desktopId)) {
            return (base / desktopId).string();
        }
        if (auto found = SearchSubfolders(base, desktopId)) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace platform::desktop
