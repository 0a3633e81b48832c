// Loads what the scripted transport link hands to the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_link {

// Splits the input into messages of the control and uplink channels; the next
// listen returns sid.
void Load(const uint8_t *data, size_t size, int sid);
// Puts a message in front of a channel's queue.
void Prepend(int chn, const std::vector<uint8_t> &msg);

}  // namespace fuzz_link
