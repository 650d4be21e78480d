// The device-path fuzz target as a function, so a test can look at what one input did.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usbiffuzz {

struct Outcome {
    int replies = 0;          // reply frames the emulated device gave
    int okReplies = 0;        // ...with status Ok
    int malformedReplies = 0; // ...that do not decode as frames of our protocol (never expected)
    int listed = 0;           // devices the program lists from the bytes read as a device list
    int mislabelled = 0;      // listed devices whose "Version" is not their key (never expected)
};

// Device-side frame handling, the host's reading of reply frames and the device list, all from data.
Outcome run(const std::uint8_t* data, std::size_t size);

} // namespace usbiffuzz
