#pragma once

#include <string>

class RecordStore;

// Enters the recordings of the save folder's day folders that no row of the database names
// (left by a program killed between creating a file and entering it), oldest first, so the
// reclamation can find them. One without a frame (empty, or only its header) is removed; one
// with frames is entered whether or not it was finished. A file that is no AVI file is neither
// entered nor touched. Files being recorded are left alone. The folders are read without
// holding the database, so its other users never wait for a scan. Returns how many were
// entered.
int EnterUnlistedRecordings(RecordStore& records, const std::string& recordDbPath,
                            const std::string& savePath);
