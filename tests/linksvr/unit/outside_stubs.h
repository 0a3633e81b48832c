// In-process stand-ins for the camera SDK and the session library, so that
// linksvr's command code runs inside a test or fuzz program: every call
// succeeds at once, records are zero-filled with a plausible video size, and
// nothing leaves the process. The program can see what the server answered
// and how often it asked the camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stubs {

struct Response {
    uint32_t cmd = 0;
    int status = 0;
    std::vector<uint8_t> body;
};

// Responses sent since the last Reset, oldest first (at most the last 16).
const std::vector<Response> &Responses();
// Camera-service record reads and writes since the last Reset.
size_t ConfigCalls();
void Reset();

}  // namespace stubs
