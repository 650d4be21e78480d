// The device-path fuzz target over deterministic pseudo-random inputs in every build: the emulated device
// answers every frame with a frame of our protocol, and the device list read from any bytes keeps its
// labels. Well-formed inputs show the target does reach the parsers.
#include "tests/device_io/test_support.h"
#include "tests/fuzz/usbif_frames.h"
#include "usbif/protocol.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(UsbifFuzzSmoke, RandomInputsKeepTheInvariants)
{
    std::mt19937 random(20261217);
    std::vector<std::uint8_t> input;
    int replies = 0;
    for (int run = 0; run < 3000; ++run) {
        input.resize(random() % 4096);
        for (std::uint8_t& b : input)
            b = std::uint8_t(random());
        if (!input.empty() && run % 2 == 0)
            input[0] = usbif::proto::kReportId;  // our report id, so frames get past the first check
        const usbiffuzz::Outcome outcome = usbiffuzz::run(input.data(), input.size());
        ASSERT_EQ(outcome.malformedReplies, 0) << "run " << run;
        ASSERT_EQ(outcome.mislabelled, 0) << "run " << run;
        ASSERT_LE(outcome.listed, usbif::kMaxListedDevices) << "run " << run;
        replies += outcome.replies;
    }
    EXPECT_GT(replies, 0);
}

TEST(UsbifFuzzSmoke, WellFormedInputsReachTheParsers)
{
    usbif::proto::Message identify;
    identify.command = usbif::proto::Identify;
    identify.flagsOrStatus = usbif::proto::First | usbif::proto::Final;
    const usbif::proto::Frame frame = usbif::proto::encode(identify);
    const usbiffuzz::Outcome answered = usbiffuzz::run(frame.data(), frame.size());
    EXPECT_EQ(answered.replies, 1);
    EXPECT_EQ(answered.okReplies, 1);

    auto block = testsupport::emptyBlock();
    testsupport::addRecord(*block, "258A3000", u"\\\\?\\hid#vid_258a&pid_3000&col01#z");
    testsupport::addRecord(*block, "258A3001", u"\\\\?\\hid#vid_258a&pid_3001&col02#z");
    const usbiffuzz::Outcome listed =
        usbiffuzz::run(reinterpret_cast<const std::uint8_t*>(block.get()), sizeof *block);
    EXPECT_EQ(listed.listed, 2);
}
