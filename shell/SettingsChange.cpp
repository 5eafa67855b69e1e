#include "shell/SettingsChange.h"

#include <algorithm>
#include <cctype>

#include "platform/IniFile.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

SettingsChange& SettingsChange::Set(std::string section, std::string key, std::string value) {
    m_steps.push_back(Step{std::move(section), std::move(key), std::move(value), {}});
    return *this;
}

SettingsChange& SettingsChange::Set(std::string section, std::string key, int value) {
    return Set(std::move(section), std::move(key), std::to_string(value));
}

SettingsChange& SettingsChange::Remove(std::string section, std::string key) {
    m_steps.push_back(Step{std::move(section), std::move(key), std::nullopt, {}});
    return *this;
}

SettingsChange& SettingsChange::Edit(std::string section, TextEdit edit, std::string key) {
    m_steps.push_back(Step{std::move(section), std::move(key), std::nullopt, std::move(edit)});
    return *this;
}

SettingsChange& SettingsChange::Access(platform::FileAccess access) {
    m_access = access;
    return *this;
}

SettingsChange& SettingsChange::Name(std::string section, std::string key) {
    m_name = "[" + section + "] " + key;
    return *this;
}

std::string SettingsChange::Describe() const {
    if (!m_name.empty() || m_steps.empty()) {
        return m_name;
    }
    const Step& first = m_steps.front();
    return "[" + first.section + "]" + (first.key.empty() ? "" : " " + first.key);
}

bool SettingsChange::Touches(std::string_view section, std::string_view key) const {
    return std::any_of(m_steps.begin(), m_steps.end(), [&](const Step& step) {
        return SameName(step.section, section) &&
               (key.empty() || step.key.empty() || SameName(step.key, key));
    });
}

std::optional<std::string> SettingsChange::ApplyTo(std::string_view original) const {
    std::string text(original);
    for (const Step& step : m_steps) {
        if (step.edit) {
            auto edited = step.edit(text);
            if (!edited) {
                return std::nullopt;
            }
            text = std::move(*edited);
        } else if (!step.value) {
            text = platform::ini::RemoveValue(text, step.section, step.key);
        } else if (auto next = platform::ini::SetValue(text, step.section, step.key, *step.value)) {
            text = std::move(*next);
        }
    }
    return text;
}
