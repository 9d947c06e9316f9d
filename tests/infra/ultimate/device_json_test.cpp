/*
 * Checks the two steps that turn a device's JSON reply into typed values. First read_device_reply
 * parses the body, takes out the error list and gathers the other members; its failures carry a
 * line and column. Then a record reader picks its values out of those members, and its failures
 * name the fault without a position. data_of joins the two steps for the record tests. The
 * expected texts are compared whole, so a change of wording or of column counting fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "infra/ultimate/device_json.hpp"
#include "infra/ultimate/device_records.hpp"
#include "infra/ultimate/drive_list_record.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

struct EnvelopeCase {
    std::string body;
    std::string reason;  // empty: the body reads
    // True for the bodies that stop before their JSON is complete, which are the ones whose reason
    // starts with EOF. It is compared only where a reason is expected.
    bool ended_early = false;
};

class DeviceReplyEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(DeviceReplyEnvelope, GivesTheReasonAndItsPosition) {
    const auto& c = GetParam();
    auto r = read_device_reply(c.body);
    if (c.reason.empty()) {
        ASSERT_TRUE(r.ok()) << r.error().reason;
        return;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().reason, c.reason);
    EXPECT_EQ(r.error().ended_early, c.ended_early);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DeviceReplyEnvelope,
    ::testing::Values(
        EnvelopeCase{"", "EOF while parsing a value at line 1 column 0", true},
        EnvelopeCase{"  \r\n", "EOF while parsing a value at line 2 column 0", true},
        EnvelopeCase{R"({"version":"1.0"})", "missing field `errors` at line 1 column 17"},
        EnvelopeCase{"{}", "missing field `errors` at line 1 column 2"},
        EnvelopeCase{R"({"errors":null})", "invalid type: null, expected a sequence at line 1 column 14"},
        EnvelopeCase{R"({"errors":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
        EnvelopeCase{R"({"errors":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 16"},
        EnvelopeCase{R"({"errors":[],"errors":[]})", "duplicate field `errors` at line 1 column 21"},
        EnvelopeCase{"{\"errors\":[]}x", "trailing characters at line 1 column 14"},
        EnvelopeCase{"{\"errors\":[]}\r\n\n\n", ""},
        EnvelopeCase{"[]", "invalid type: sequence, expected struct Reply at line 1 column 0"},
        EnvelopeCase{"\"ok\"", "invalid type: string \"ok\", expected struct Reply at line 1 column 4"},
        EnvelopeCase{"<html>", "expected value at line 1 column 1"},
        EnvelopeCase{R"({"errors":[)", "EOF while parsing a list at line 1 column 11", true},
        EnvelopeCase{R"({"errors":[],"a")", "EOF while parsing an object at line 1 column 16", true},
        EnvelopeCase{R"({"errors":[],"a":"x)", "EOF while parsing a string at line 1 column 19", true},
        EnvelopeCase{R"({"errors":[],"a":)", "EOF while parsing a value at line 1 column 17", true},
        EnvelopeCase{R"({"errors":[],"a" 1})", "expected `:` at line 1 column 18"},
        EnvelopeCase{R"({"errors":[] "a":1})", "expected `,` or `}` at line 1 column 14"},
        EnvelopeCase{R"({"errors":[],"a":[1 2]})", "expected `,` or `]` at line 1 column 21"},
        EnvelopeCase{R"({"errors":[],"a":[1,]})", "trailing comma at line 1 column 21"},
        EnvelopeCase{R"({"errors":[],"a":[1, )", "EOF while parsing a list at line 1 column 21", true},
        EnvelopeCase{R"({"errors":[],})", "trailing comma at line 1 column 14"},
        EnvelopeCase{R"({"errors":[],1:2})", "key must be a string at line 1 column 14"},
        EnvelopeCase{R"({"errors":[],"a":nul})", "expected ident at line 1 column 21"},
        EnvelopeCase{R"({"errors":[],"a":-x})", "invalid number at line 1 column 19"},
        EnvelopeCase{R"({"errors":[],"a":01})", "invalid number at line 1 column 19"},
        EnvelopeCase{R"({"errors":[],"a":1e999})", "number out of range at line 1 column 23"},
        EnvelopeCase{R"({"errors":[],"a":"\q"})", "invalid escape at line 1 column 20"},
        EnvelopeCase{R"({"errors":[],"a":"\u12g4"})", "invalid escape at line 1 column 23"},
        EnvelopeCase{"{\"errors\":[],\"a\":\"\x01\"}",
                     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 19"},
        EnvelopeCase{R"({"errors":[],"a":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 24"},
        EnvelopeCase{R"({"errors":[],"a":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 30"},
        EnvelopeCase{R"({"errors":[],"a":"\ud800xx"})", "unexpected end of hex escape at line 1 column 26"},
        EnvelopeCase{"{\"errors\":[],\"a\":\"\xff\"}", "invalid unicode code point at line 1 column 20"},
        EnvelopeCase{"{\"errors\":[],\n\"a\":tru", "EOF while parsing a value at line 2 column 7", true},
        EnvelopeCase{R"({"errors":[],"a":"\ud83d\ude00 ключ 鍵","b":[{"c":null}]})", ""}));

TEST(DeviceReplyEnvelopeNesting, RefusesDeepNestingAndTakesShallower) {
    // Builds a valid reply whose member a holds the given number of arrays, one inside the other.
    // The enclosing object is a level too.
    auto nested = [](int levels) {
        return "{\"errors\":[],\"a\":" + std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']') + "}";
    };
    // 126 arrays and the object make 127 levels, which still read; one array more makes 128 and is
    // refused.
    EXPECT_TRUE(read_device_reply(nested(126)).ok());
    auto deep = read_device_reply(nested(127));
    ASSERT_FALSE(deep.ok());
    // The text before the arrays is 17 bytes long, so column 17 + 127 = 144 is the opening bracket
    // that goes too deep. The reader stops there and does not look for the closing ones.
    EXPECT_EQ(deep.error().reason, "recursion limit exceeded at line 1 column 144");
    // A body far deeper than the limit fails the same way instead of
    // exhausting the stack.
    EXPECT_FALSE(read_device_reply(nested(100000)).ok());
}

// A repeated member is no error here, unlike a repeated errors list: the later value replaces the
// earlier one, even with another type (b goes from 1 to "late"), and the same holds inside a
// nested object.
TEST(DeviceReplyData, GathersOtherMembersLastOneWinning) {
    auto r = read_device_reply(R"({"b":1,"errors":["x","y"],"a":{"k":1,"k":2},"b":"late"})");
    ASSERT_TRUE(r.ok()) << r.error().reason;
    EXPECT_EQ(r->errors, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(r->data["b"], "late");
    EXPECT_EQ(r->data["a"]["k"], 2);
}

// Gives a record test its input. A body that does not read is recorded as a failure, but the test
// goes on with a JSON null, because a function that returns a value cannot use ASSERT.
nlohmann::json data_of(const std::string& body) {
    auto r = read_device_reply(body);
    EXPECT_TRUE(r.ok()) << body;
    return r.ok() ? r->data : nlohmann::json();
}

struct RecordCase {
    // Put straight after the errors list, so it starts with a comma unless it is empty.
    std::string data;    // members besides "errors"
    std::string reason;  // empty: reads
};

class DriveListRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(DriveListRecord, ReadsOrNamesTheFault) {
    const auto& c = GetParam();
    auto r = read_drive_list(data_of("{\"errors\":[]" + c.data + "}"));
    // The word "read" stands in when a bad reply is accepted: the comparison then fails with a
    // clear text, and error() is not called on a good result.
    if (c.reason.empty())
        EXPECT_TRUE(r.ok()) << r.error();
    else
        EXPECT_EQ(test::english(r.ok() ? std::string("read") : r.error()), c.reason);
}

// bus_id must be a whole number that fits u8: 256 and -1 are refused as values, 8.0 already as a
// type. Member names are matched by case, so Enabled does not count as enabled. IEC Drive and
// softiec are two names of one member, and giving both is a duplicate. An element may also be an
// array of exactly four slots in place of an object; one or five entries are refused. A null slot
// or a null bus_id reads as absent.
INSTANTIATE_TEST_SUITE_P(
    Replies, DriveListRecord,
    ::testing::Values(RecordCase{"", "missing field `drives`"}, RecordCase{R"(,"drives":null)", "invalid type: null, expected a sequence"},
                      RecordCase{R"(,"drives":[{"a":{"bus_id":8}}])", "missing field `enabled`"},
                      RecordCase{R"(,"drives":[{"a":{"enabled":true,"bus_id":256}}])",
                                 "invalid value: integer `256`, expected u8"},
                      RecordCase{R"(,"drives":[{"a":{"enabled":true,"bus_id":8.0}}])",
                                 "invalid type: floating point `8.0`, expected u8"},
                      RecordCase{R"(,"drives":[{"a":{"enabled":true,"bus_id":-1}}])",
                                 "invalid value: integer `-1`, expected u8"},
                      RecordCase{R"(,"drives":[{"a":{"enabled":"yes"}}])",
                                 "invalid type: string \"yes\", expected a boolean"},
                      RecordCase{R"(,"drives":[{"a":5}])", "invalid type: integer `5`, expected struct DriveData"},
                      RecordCase{R"(,"drives":[{"a":{"Enabled":true}}])", "missing field `enabled`"},
                      RecordCase{R"(,"drives":[{"IEC Drive":{},"softiec":{}}])", "duplicate field `IEC Drive`"},
                      RecordCase{R"(,"drives":[[null,null,null,null,null]])",
                                 "invalid length 5, expected fewer elements in array"},
                      RecordCase{R"(,"drives":[[null]])", "invalid length 1, expected struct Slots with 4 elements"},
                      RecordCase{R"(,"drives":[{"a":[true,8]}])", "invalid length 2, expected struct DriveData with 4 elements"},
                      RecordCase{R"(,"drives":[[{"enabled":true},null,null,null]])", ""},
                      RecordCase{R"(,"drives":[{"a":null,"b":{"enabled":false,"bus_id":null}}])", ""},
                      RecordCase{R"(,"drives":"a")", "invalid type: string \"a\", expected a sequence"}));

// The unknown member extra is passed over, and an optional member the device left out stays unset
// instead of taking a default.
TEST(DriveListRecordValues, KeepsWhatTheDeviceReported) {
    auto r = read_drive_list(data_of(R"({"errors":[],"drives":[
        {"a":{"enabled":true,"image_file":"GAME.D64","image_path":"/Usb0/","extra":[1]}},
        {"b":{"enabled":false,"bus_id":9}},
        {"softiec":{"partitions":[{"id":0,"path":"/Usb0/"}]}},
        {"printer":{"enabled":"yes"}}]})"));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->drives.size(), 4u);
    EXPECT_TRUE(r->drives[0].a->enabled);
    EXPECT_EQ(*r->drives[0].a->image_file, "GAME.D64");
    EXPECT_FALSE(r->drives[0].a->bus_id);
    EXPECT_EQ(*r->drives[1].b->bus_id, 9);
    EXPECT_FALSE(r->drives[1].b->image_file);
    // The softiec entry comes back under iec as unread JSON; read_iec_status does the second step.
    ASSERT_TRUE(r->drives[2].iec);
    auto iec = read_iec_status(*r->drives[2].iec);
    ASSERT_TRUE(iec.ok()) << iec.error();
    EXPECT_EQ(iec->partitions.at(0).path, "/Usb0/");
    // The printer entry is also kept unread, so its bad enabled value does not spoil the list for
    // the other drives. The fault appears when read_printer_status is called on it.
    ASSERT_TRUE(r->drives[3].printer);
    EXPECT_EQ(test::english(read_printer_status(*r->drives[3].printer).error()), "invalid type: string \"yes\", expected a boolean");
}

// Shows which members are required and what the others become when absent. A missing version is an
// error.
TEST(DeviceSmallRecords, ReadDefaultsAndNameMissingMembers) {
    auto empty = data_of(R"({"errors":[]})");
    EXPECT_EQ(test::english(read_version(empty).error()), "missing field `version`");
    EXPECT_EQ(read_version(data_of(R"({"errors":[],"version":"0.1"})"))->version, "0.1");

    auto info = read_device_info(data_of(R"({"errors":[],"fpga_version":"121"})"));
    ASSERT_TRUE(info.ok()) << info.error();
    // A missing product or firmware_version becomes an empty text, while a missing core_version
    // stays unset, so a caller can tell it from an empty one. Absent and null differ too: a null
    // product is refused.
    EXPECT_EQ(info->product, "");
    EXPECT_EQ(info->firmware_version, "");
    EXPECT_EQ(*info->fpga_version, "121");
    EXPECT_FALSE(info->core_version);
    EXPECT_EQ(test::english(read_device_info(data_of(R"({"errors":[],"product":null})")).error()),
              "invalid type: null, expected a string");

    // Partitions follow the same rule: left out they give an empty list, as null they are an
    // error.
    EXPECT_TRUE(read_iec_status(nlohmann::json::parse(R"({"enabled":true})"))->partitions.empty());
    EXPECT_EQ(test::english(read_iec_status(nlohmann::json::parse(R"({"partitions":null})")).error()),
              "invalid type: null, expected a sequence");
    EXPECT_EQ(test::english(read_joystick_setting(nlohmann::json::parse(R"({"current":"Normal"})")).error()), "missing field `values`");
    EXPECT_EQ(test::english(read_joystick_setting(nlohmann::json()).error()), "invalid type: null, expected struct JoystickSetting");
}

TEST(DriveReportsRecord, SeesEveryDriveNameAndNamesBadElements) {
    auto r = read_drive_reports(data_of(R"({"errors":[],"drives":[
        {"b":{"image_file":"x.d64"},"a":{"bus_id":"ignored"}},
        {"Flash Drive":{"partitions":[{"path":"/Flash/"}]}}]})"));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->drives.size(), 2u);
    // The body names b before a, yet a comes first, since nlohmann::json keeps object keys sorted.
    // The text in a's bus_id does no harm, as this reader does not check that member.
    EXPECT_EQ(r->drives[0][0].first, "a");
    EXPECT_EQ(*r->drives[0][1].second.image_file, "x.d64");
    EXPECT_EQ(r->drives[1][0].second.partitions->at(0).path, "/Flash/");

    // Here a null drive is an error, and so is an array in place of the object; read_drive_list
    // takes null as no drive and accepts an array of four slots.
    EXPECT_EQ(test::english(read_drive_reports(data_of(R"({"errors":[],"drives":[{"a":null}]})")).error()),
              "invalid type: null, expected struct Report");
    EXPECT_EQ(test::english(read_drive_reports(data_of(R"({"errors":[],"drives":[[]]})")).error()),
              "invalid type: sequence, expected a map");
    // A drive whose entry the stricter list refuses is still seen here.
    auto loose = data_of(R"({"errors":[],"drives":[{"a":{"bus_id":8,"image_file":"G.D64"}}]})");
    // The entry lacks enabled, which the list requires and the reports do not.
    EXPECT_FALSE(read_drive_list(loose).ok());
    EXPECT_TRUE(read_drive_reports(loose).ok());
}

}  // namespace
