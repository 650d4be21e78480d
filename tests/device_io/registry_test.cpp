// Device registry rules over device-list bytes, the input-report text and the DeviceFunctions text
// conversions.
#include "device/device_functions.h"
#include "device/device_info.h"
#include "device/device_registry.h"
#include "test_support.h"

#include <gtest/gtest.h>

using testsupport::addRecord;

namespace {

// One row feeds a single record through buildDeviceListing. Rows that leave out inReadList expect
// the entry in the registry, and an empty key means the record is dropped altogether.
struct RegistryCase {
    const char* name;
    std::string version;
    std::u16string path;
    QString key;            // empty: no entry anywhere
    bool inReadList = false;
};

class RegistryRules : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryRules, RecordLandsWhereTheRulesSay)
{
    const RegistryCase& c = GetParam();
    auto block = testsupport::emptyBlock();
    addRecord(*block, c.version, c.path);
    const DeviceListing listing = buildDeviceListing(*block);
    // Both lists are checked here, so a record that merely moved to the other list does not pass
    // as dropped.
    if (c.key.isEmpty()) {
        EXPECT_TRUE(listing.registry.isEmpty());
        EXPECT_TRUE(listing.readList.isEmpty());
        return;
    }
    // The two references swap with inReadList, so the same checks cover both outcomes: the entry
    // is in one list and the other stays empty.
    const DeviceRegistry& target = c.inReadList ? listing.readList : listing.registry;
    const DeviceRegistry& other = c.inReadList ? listing.registry : listing.readList;
    // This is an ASSERT because the checks below read the entry under this key and would say
    // nothing useful about a missing one.
    ASSERT_EQ(target.keys(), QStringList{c.key});
    EXPECT_TRUE(other.isEmpty());
    const QJsonObject o = target.value(c.key);
    // Version carries the key, not the version text of the record. In the row EmptyVersionListedId
    // the record's version is empty, yet Version must be 258A0014, taken from the path.
    EXPECT_EQ(o.value("Version").toString(), c.key);
    EXPECT_EQ(o.value("ReadDevice").toString(), c.inReadList ? "EnableRead" : "DisableRead");
    // ReadDeviceID marks read-list entries only. A registry entry must lack the field entirely,
    // not hold it empty.
    EXPECT_EQ(o.contains("ReadDeviceID"), c.inReadList);
    if (c.inReadList) {
        EXPECT_EQ(o.value("ReadDeviceID").toString(), c.key);
    }
}

// The leading # ends the collection number. The suffix holds no further "vid_" or "&col", which
// matters because the path pattern is greedy and would otherwise match further to the right.
const std::u16string kSuffix = u"#8&2c8d5f2a&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// With an empty version the key is the upper-cased vid and pid, so vid_25a7&pid_fa91 gives
// 25A7FA91. Excluded ids are dropped whether they come from the path or from the version text, and
// a path without "&col" is dropped even with a usable version. Collection 05 leads to the read
// list for 25A7FA10, but not for 25A7FB10 or K1. GoogleTest uses each name in the test's name, so
// names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryRules,
    ::testing::Values(
        RegistryCase{"EmptyVersionExcludedId", "", u"\\\\?\\hid#vid_258a&pid_0013&mi_01&col02" + kSuffix, ""},
        RegistryCase{"EmptyVersionListedId", "", u"\\\\?\\hid#vid_258a&pid_0014&mi_01&col02" + kSuffix, "258A0014"},
        RegistryCase{"ExcludedId0012", "", u"\\\\?\\hid#vid_258a&pid_0012&mi_01&col01" + kSuffix, ""},
        RegistryCase{"ExcludedId0016AsVersion", "258A0016", u"\\\\?\\hid#vid_258a&pid_0016&mi_01&col01" + kSuffix, ""},
        RegistryCase{"NoCollection", "258A1011", u"\\\\?\\hid#vid_258a&pid_1011&mi_00" + kSuffix, ""},
        RegistryCase{"RangeCollection05ToReadList", "25A7FA10", u"\\\\?\\hid#vid_25a7&pid_fa10&mi_01&col05" + kSuffix,
                     "25A7FA10", true},
        RegistryCase{"RangeCollection07ToRegistry", "25A7FA10", u"\\\\?\\hid#vid_25a7&pid_fa10&mi_01&col07" + kSuffix,
                     "25A7FA10"},
        RegistryCase{"RangeCollection02ToRegistry", "25A7FA10", u"\\\\?\\hid#vid_25a7&pid_fa10&mi_01&col02" + kSuffix,
                     "25A7FA10"},
        RegistryCase{"OutOfRangeCollection05ToRegistry", "25A7FB10", u"\\\\?\\hid#vid_25a7&pid_fb10&mi_01&col05" + kSuffix,
                     "25A7FB10"},
        RegistryCase{"NonHexVersionKeptAsKey", "K1", u"\\\\?\\hid#vid_258a&pid_b101&mi_01&col05" + kSuffix, "K1"},
        RegistryCase{"UpperCasedVidPid", "", u"\\\\?\\hid#vid_25a7&pid_fa91&mi_01&col03" + kSuffix, "25A7FA91"},
        RegistryCase{"FullLengthVersionText", "ABCDEFGHIJKLMN", u"\\\\?\\hid#vid_258a&pid_1011&mi_01&col01" + kSuffix,
                     "ABCDEFGHIJKLMN"}),
    [](const ::testing::TestParamInfo<RegistryCase>& info) { return info.param.name; });

// The equal version texts give both records one key although their collections differ. The whole
// entry is replaced, so Sn and DevicePath both come from the second record.
TEST(DeviceRegistry, LaterRecordWithTheSameKeyReplacesTheEarlier)
{
    auto block = testsupport::emptyBlock();
    addRecord(*block, "258A1011", u"\\\\?\\hid#vid_258a&pid_1011&mi_01&col01#a", "FIRST");
    addRecord(*block, "258A1011", u"\\\\?\\hid#vid_258a&pid_1011&mi_01&col03#b", "SECOND");
    const DeviceListing listing = buildDeviceListing(*block);
    ASSERT_EQ(listing.registry.size(), 1);
    const QJsonObject o = listing.registry.value("258A1011");
    EXPECT_EQ(o.value("Sn").toString(), "SECOND");
    EXPECT_EQ(o.value("DevicePath").toString(), "\\\\?\\hid#vid_258a&pid_1011&mi_01&col03#b");
    EXPECT_EQ(o.value("LastVersionNum").toString(), "07");
    EXPECT_EQ(o.value("Mask").toString(), "1");
    EXPECT_EQ(o.value("DeviceId").toString(), "HID\\ID");
}

TEST(DeviceRegistry, CountBeyondFiftyReadsFiftyRecords)
{
    auto block = testsupport::emptyBlock();
    for (int i = 0; i < usbif::kMaxListedDevices; ++i) {
        // Versions run from 258A2100 to 258A2149, so no two records share a key and the size of
        // the registry equals the number of records read. The path is the same throughout and
        // could not tell them apart.
        const std::string version = "258A2" + std::to_string(100 + i);
        addRecord(*block, version, u"\\\\?\\hid#vid_258a&pid_2000&col01#x");
    }
    // This has to follow the loop, because addRecord uses count as the index of the next record.
    block->count = 0xFFFF;  // a library claiming more than the block holds
    EXPECT_EQ(buildDeviceListing(*block).registry.size(), usbif::kMaxListedDevices);
}

TEST(DeviceRegistry, LastPathMatchWinsAndUnterminatedFieldsStayInside)
{
    // The pattern is greedy: one match runs from the first "vid_" to the last "&col".
    const PathIds ids = parseDevicePath("\\\\?\\hid#vid_1111&pid_2222&col01#x\\\\?\\hid#vid_258a&pid_00ff&col04#y");
    // The ids come from the first device in the text and the collection from the last, so the
    // result mixes two paths: 11112222 with 04.
    EXPECT_EQ(ids.vidPid, "11112222");
    EXPECT_EQ(ids.collection, "04");
    const PathIds second = parseDevicePath("vid_1111&pid_2222#x&col01 vid_25a7&pid_fa91&mi_01&col05#y");
    EXPECT_EQ(second.vidPid, "11112222");
    // Without "&col" the collection is empty, which is the kind of path the row NoCollection
    // expects to be dropped.
    EXPECT_EQ(parseDevicePath("vid_258a&pid_0013&mi_00#x").collection, "");

    auto block = testsupport::emptyBlock();
    addRecord(*block, "258A3000", u"\\\\?\\hid#vid_258a&pid_3000&col01#z");
    DeviceListRecord& r = block->records[0];
    // With no zero byte in the field, only its width can end the text. Reading on would add bytes
    // of the neighbouring field to the 14 letters expected below.
    std::memset(r.sn, 'S', sizeof r.sn);  // no terminator inside the field
    const std::u16string fullId(usbif::kPathUnits, u'D');
    std::memcpy(r.deviceId, fullId.data(), sizeof r.deviceId); // the field sits at an odd offset
    const QJsonObject o = buildDeviceListing(*block).registry.value("258A3000");
    EXPECT_EQ(o.value("Sn").toString(), QString(14, 'S'));
    // The id is filled to its last unit, yet the text stops at 255 letters.
    EXPECT_EQ(o.value("DeviceId").toString(), QString(255, 'D'));
}

// Bytes are not padded to two digits: 0x05 becomes 5 and 0x1A becomes 1a. A zero byte still yields
// a 0, so the number of parts equals the number of bytes.
TEST(DeviceDataText, BytesAsShortHexJoinedByCommas)
{
    const std::uint8_t a[] = {0x05, 0x00, 0x1A};
    const std::uint8_t b[] = {0x00, 0xAB, 0x10};
    const std::uint8_t c[] = {0xFF};
    EXPECT_EQ(deviceDataText(a, 3), "5,0,1a");
    EXPECT_EQ(deviceDataText(b, 3), "0,ab,10");
    EXPECT_EQ(deviceDataText(c, 1), "ff");
}

// The range includes both ends, 25A7FA00 and 25A7FAFF, and ignores case. The next values on either
// side, 25A7F9FF and 25A7FB00, are outside, as is text that is not hexadecimal.
TEST(AddressWrittenRange, Bounds)
{
    EXPECT_TRUE(isAddressWrittenKey("25A7FA00"));
    EXPECT_TRUE(isAddressWrittenKey("25a7faff"));
    EXPECT_FALSE(isAddressWrittenKey("25A7FB00"));
    EXPECT_FALSE(isAddressWrittenKey("25A7F9FF"));
    EXPECT_FALSE(isAddressWrittenKey("K1"));
    EXPECT_FALSE(isAddressWrittenKey(""));
}

TEST(TextConversions, ReadPropertyTextsBecomeDecimalParts)
{
    EXPECT_EQ(DeviceFunctions::hexToDecimal("0x30"), "48");
    // Unreadable text gives the same 0 as a real zero, so a caller cannot tell the two apart by
    // the result.
    EXPECT_EQ(DeviceFunctions::hexToDecimal("zz"), "0");
    // Only the first two parts count: 0x04 is 4, 0x0a is 10, and the third is ignored.
    EXPECT_EQ(DeviceFunctions::decimalPair("0x04,0x0a,0x00"), "4,10");
    // Parts four to six are joined as unpadded hex, so ff, 0 and 80 give ff080, five characters
    // rather than six. The others become decimal. Ten parts go in and seven fields come out, so
    // one of the trailing zeros is not shown.
    EXPECT_EQ(DeviceFunctions::lightText("0x01,0x03,0x02,0xff,0x00,0x80,0x01,0x00,0x00,0x00"), "1,3,2,ff080,1,0,0");
    EXPECT_EQ(DeviceFunctions::lightText("0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00"), "0,0,0,000,0,0,0");
    // The values grow by 50 per step: 0x10 is 16 and gives 800, 0x20 is 32 and gives 1600.
    const auto dpi = DeviceFunctions::dpiValues("0x00,0x10,0x00,0x20,0x00,0x00,0x00,0x00");
    EXPECT_EQ(dpi.first, "800");
    EXPECT_EQ(dpi.second, "1600");
}

TEST(DeviceInfo, SixTextsFromARecord)
{
    auto block = testsupport::emptyBlock();
    addRecord(*block, "258A1011", u"\\\\?\\hid#vid_258a&pid_1011&col01#p", "SN42", u"HID\\VID_258A");
    const DeviceInfo info = DeviceInfo::fromRecord(block->records[0]);
    EXPECT_EQ(info.name, "Device");
    EXPECT_EQ(info.serialNumber, "SN42");
    EXPECT_EQ(info.devicePath, "\\\\?\\hid#vid_258a&pid_1011&col01#p");
    EXPECT_EQ(info.deviceId, "HID\\VID_258A");
    EXPECT_EQ(info.mask, "1");
    // The version text read over 18 bytes runs into the bytes behind its field when the field is full.
    addRecord(*block, "ABCDEFGHIJKLMN", u"x");
    // The text still ends after 14 letters because addRecord zeroed the record, and the byte
    // behind the field acts as the terminator.
    EXPECT_EQ(DeviceInfo::fromRecord(block->records[1]).versionText, "ABCDEFGHIJKLMN");
    // Filling that byte removes the terminator. The 18 bytes are then the 14 letters, this X, the
    // 07 of lastVersionNum and the S that starts SN1.
    block->records[1].reserved54 = 'X';
    EXPECT_EQ(DeviceInfo::fromRecord(block->records[1]).versionText, "ABCDEFGHIJKLMNX07S");
}

} // namespace
