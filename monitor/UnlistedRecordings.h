#pragma once

#include <string>

class CRecordDb;
class RecordStore;

// Enters the recordings of the save folder's day folders that no row of the database names
// (left by a program killed between creating a file and entering it), oldest first, so the
// reclamation can find them. One without a frame (empty, or only its header) is removed; one
// with frames is entered whether or not it was finished. A file that is no AVI file is neither
// entered nor touched. Files being recorded are left alone. Returns how many were entered.
int EnterUnlistedRecordings(RecordStore& records, const std::string& recordDbPath,
                            const std::string& savePath);
// The same on a database already open, under the caller's session.
int EnterUnlistedRecordings(CRecordDb& db, const RecordStore& records, const std::string& savePath);
