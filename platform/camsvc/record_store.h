// The camera's settings: one record per code (per key for keyed records),
// factory defaults until a record is written, every change persisted.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "records.h"

namespace camsvc {

class RecordStore {
public:
    RecordStore(DefaultsContext ctx, std::string statePath);

    // Reads the state file; a missing file leaves the defaults, a corrupt one
    // is ignored with a log line.
    void Load();

    // The stored record, else the default (empty when the record has none).
    std::vector<uint8_t> Get(const RecordSpec &spec, uint32_t key) const;
    // Whether a record was written (else Get answers the default).
    bool Has(uint32_t code, uint32_t key) const;
    // Stores a record of spec.size bytes and rewrites the state file.
    void Put(const RecordSpec &spec, uint32_t key, std::vector<uint8_t> data);
    // Forgets stored records of code (all keys), so their defaults apply again.
    void Reset(uint32_t code);

    const DefaultsContext &defaults() const { return ctx_; }
    const std::string &path() const { return path_; }

private:
    void PersistLocked();

    const DefaultsContext ctx_;
    const std::string path_;
    mutable std::mutex mutex_;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> records_;
};

}  // namespace camsvc
