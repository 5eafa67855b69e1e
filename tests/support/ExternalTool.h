#pragma once

#include <QString>
#include <QStringList>

#include <string>

// What an outside program printed and how it ended.
struct ToolResult {
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program (sqlite3, ffprobe, ...) from an argument vector and waits for it, at most 60 s.
ToolResult RunTool(const QString& program, const QStringList& args);
