#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"

// A set of changes to the settings file made together: applied to the settings object and to
// the file in one replacement, in the order given. Keys are written as the profile functions
// write them ("%d" for numbers, strings unchanged).
class SettingsChange {
  public:
    // Rewrites the text of the whole file; nothing refuses the change as a whole.
    using TextEdit = std::function<std::optional<std::string>(std::string_view)>;

    SettingsChange& Set(std::string section, std::string key, std::string value);
    SettingsChange& Set(std::string section, std::string key, int value);
    SettingsChange& Remove(std::string section, std::string key);
    // An edit of its own, for a section rewritten as a whole; `section` (and `key`, when it
    // touches one key alone) names what it touches.
    SettingsChange& Edit(std::string section, TextEdit edit, std::string key = {});

    // Who may read the file once it holds this change.
    SettingsChange& Access(platform::FileAccess access);
    platform::FileAccess FileAccess() const { return m_access; }

    bool Empty() const { return m_steps.empty(); }
    // Names the first key for the log ("[main] fps"); an edit of its own may be named.
    std::string Describe() const;
    SettingsChange& Name(std::string section, std::string key);
    // Whether the change touches the section, or that key of it (names compare as the file's).
    bool Touches(std::string_view section, std::string_view key = {}) const;

    // The text with every step applied. A value that cannot be one line is left out, as a single
    // write leaves it; an edit of its own that gives nothing refuses the whole change.
    std::optional<std::string> ApplyTo(std::string_view text) const;

  private:
    struct Step {
        std::string section;
        std::string key;  // empty for an edit of a whole section
        std::optional<std::string> value;
        TextEdit edit;
    };
    std::vector<Step> m_steps;
    std::string m_name;
    platform::FileAccess m_access = platform::FileAccess::kAsBefore;
};
