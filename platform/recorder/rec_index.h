// Writing the per-day recording index "recdata.db" as the camera's recorder
// does: one record per recording and day, appended in the order the
// recordings were finished. The record format and its reader are the servers'
// own (record/rec_index_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/vr_calendar.h"
#include "record/rec_index_file.h"

namespace vrrec {

using RecIndexRecord = IndexRecord;
using RecDate = vr::CivilDay;

// "YYYYMMDD", the name of a day directory.
std::string DayDirName(const RecDate &date);

// Fills a record; false when the path does not fit its 128 bytes.
bool MakeIndexRecord(RecIndexRecord &rec, const std::string &path, uint32_t type, uint32_t start,
                     uint32_t end, uint32_t size);
// Appends one record to dayDir/recdata.db (creating the directory and file) with a
// single append-mode write, so concurrent recorders never interleave records.
// Returns 0 or -1.
int AppendIndexRecord(const std::string &dayDir, const RecIndexRecord &rec);
// All whole records of an index file as stored (paths cut to 127 bytes); a
// trailing partial record is ignored.
std::vector<RecIndexRecord> ReadIndexFile(const std::string &dbPath);

// mkdir -p; true when the directory exists afterwards.
bool MakeDirs(const std::string &dir);

}  // namespace vrrec
