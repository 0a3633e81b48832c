/*
 * Keeps the camera's settings records in memory, one per pair of record code and key, and mirrors
 * them to a state file. Load fills the map once from the decoded file and drops any entry the
 * record table rejects. Get answers a stored record or builds the factory default. Put and Reset
 * change the map and then rewrite the whole file while still holding the mutex, so the file always
 * matches the map as of the last change.
 */
#include "record_store.h"

#include <cstdio>

#include "files.h"
#include "state_file.h"

namespace camsvc {

RecordStore::RecordStore(DefaultsContext ctx, std::string statePath) : ctx_(ctx), path_(std::move(statePath))
{
}

void RecordStore::Load()
{
    std::vector<uint8_t> raw;
    // Any read failure leaves records_ empty, so every Get answers the factory default.
    if (!ReadWholeFile(path_, kStateMaxFile, &raw)) {
        std::printf("camsvc: no state file %s, factory settings\n", path_.c_str());
        return;
    }
    std::vector<StoredRecord> entries;
    // A failed decode discards the whole file, not just the entries it could not read.
    if (!DecodeState(raw.data(), raw.size(), &entries)) {
        std::printf("camsvc: state file %s is corrupt, factory settings\n", path_.c_str());
        return;
    }
    size_t skipped = 0;
    // The lock is taken only after the file is read and decoded, so disk work happens outside it.
    std::lock_guard<std::mutex> lock(mutex_);
    for (StoredRecord &e : entries) {
        const RecordSpec *spec = FindRecord(e.code);
        // A keyed record must carry a key inside the spec's inclusive range that also equals the
        // key word inside its own data; a single record must have key 0. For example, MD_PARAM
        // allows keys 1 to 4, so an entry with key 5 is skipped.
        const bool keyOk =
            spec != nullptr && (spec->keyed() ? (e.key >= spec->keyMin && e.key <= spec->keyMax &&
                                                 RecordKey(*spec, e.data.data()) == e.key)
                                              : e.key == 0);
        // Dropping unknown codes, codes without kStored and wrong sizes means Get never returns a
        // stored record whose size differs from spec.size.
        if (spec == nullptr || (spec->flags & kStored) == 0 || e.data.size() != spec->size || !keyOk) {
            ++skipped;
            continue;
        }
        // When an entry repeats a code and key, the later one replaces the earlier one.
        records_[{e.code, e.key}] = std::move(e.data);
    }
    std::printf("camsvc: state file %s: %zu records loaded, %zu skipped\n", path_.c_str(), records_.size(),
                skipped);
}

std::vector<uint8_t> RecordStore::Get(const RecordSpec &spec, uint32_t key) const
{
    {
        // The lock is released before the default is built, since DefaultRecord reads only the
        // const ctx_.
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = records_.find({spec.code, key});
        if (it != records_.end()) {
            return it->second;
        }
    }
    return DefaultRecord(spec, key, ctx_);
}

bool RecordStore::Has(uint32_t code, uint32_t key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.count({code, key}) != 0;
}

void RecordStore::Put(const RecordSpec &spec, uint32_t key, std::vector<uint8_t> data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The map does not check the size, so the caller must pass spec.size bytes, or Load will drop
    // the record after a restart.
    records_[{spec.code, key}] = std::move(data);
    PersistLocked();
}

void RecordStore::Reset(uint32_t code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = records_.begin(); it != records_.end();) {
        // Removes every key of the code; erase returns the following iterator, which keeps the
        // loop valid.
        it = it->first.first == code ? records_.erase(it) : std::next(it);
    }
    PersistLocked();
}

// The caller must hold mutex_. A failed write is only logged, and the map keeps the change until
// the next successful write.
void RecordStore::PersistLocked()
{
    std::vector<StoredRecord> all;
    all.reserve(records_.size());
    for (const auto &[id, data] : records_) {
        all.push_back({id.first, id.second, data});
    }
    const std::vector<uint8_t> bytes = EncodeState(all);
    if (!WriteFileAtomic(path_, bytes.data(), bytes.size())) {
        std::printf("camsvc: cannot write state file %s\n", path_.c_str());
    }
}

}  // namespace camsvc
